// The address functions of the POSIX socket API (the Windows build takes
// win32/SocketApi.h instead).
#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

inline bool socketApiReady() {
    return true;
}
