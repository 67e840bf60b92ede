// How long a peer's read or write may still wait: both versions of Peer use
// this.
#pragma once

#include <chrono>

namespace ftstandin {

// Milliseconds left until `deadline`; -1 (wait without limit) when there is
// no deadline.
inline int RemainingMs(bool limited, std::chrono::steady_clock::time_point deadline) {
    if (!limited) {
        return -1;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace ftstandin
