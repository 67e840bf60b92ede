// A transport's parameter as the tests compare it: "<null>" where the
// transport has none.
#pragma once

#include <string>

#include "ethernet/CEthernet.h"

namespace qeltest {

inline std::string ParamText(qel::CEthernet& transport, const char* key) {
    const char* value = transport.GetParam(key);
    return value == nullptr ? "<null>" : value;
}

}  // namespace qeltest
