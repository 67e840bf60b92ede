// The few places where the tests' own sockets differ between systems, for
// Windows: the handle, closing, errors and waiting. tests/common/TestSockets.h
// is the POSIX version.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

namespace qeltest {

using SocketHandle = SOCKET;
inline constexpr SocketHandle kNoSocket = INVALID_SOCKET;

// An IPv4 socket of `type` (SOCK_STREAM, SOCK_DGRAM), not inherited by
// programs the test starts. Windows Sockets start with the first one.
inline SocketHandle OpenSocket(int type) {
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) {
        return kNoSocket;
    }
    return ::WSASocketW(AF_INET, type, 0, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
}

inline void CloseSocket(SocketHandle socket) {
    ::closesocket(socket);
}

inline int LastSocketError() {
    return ::WSAGetLastError();
}

inline bool IsAddressInUse(int error) {
    return error == WSAEADDRINUSE;
}

inline std::string SocketErrorText(int error) {
    return "Windows Sockets error " + std::to_string(error);
}

inline bool WaitReadable(SocketHandle socket, int timeoutMs) {
    WSAPOLLFD waiting{socket, POLLRDNORM, 0};
    return ::WSAPoll(&waiting, 1, timeoutMs) > 0;
}

inline SocketHandle AcceptConnection(SocketHandle listener) {
    return ::accept(listener, nullptr, nullptr);
}

// Sends; the count, or < 0.
inline long SendBytes(SocketHandle socket, const char* bytes, size_t size) {
    return ::send(socket, bytes, static_cast<int>(size), 0);
}

}  // namespace qeltest
