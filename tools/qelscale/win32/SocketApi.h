// The address functions of Winsock (the Linux build takes posix/SocketApi.h
// instead).
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

// Winsock resolves nothing before its start-up; the process keeps it.
inline bool socketApiReady() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}
