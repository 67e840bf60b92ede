// The broker's file descriptors: closed once, then marked closed.
#pragma once

#include <unistd.h>

namespace peerbroker {

inline void CloseIfOpen(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace peerbroker
