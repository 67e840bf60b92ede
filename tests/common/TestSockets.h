// The few places where the tests' own sockets differ between systems: the
// handle, closing, errors and waiting. The POSIX version; the Windows build
// uses tests/wine/include/TestSockets.h. Everything else (socket, bind,
// sendto, recvfrom, the address functions) is the same call on both.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace qeltest {

using SocketHandle = int;
inline constexpr SocketHandle kNoSocket = -1;

// An IPv4 socket of `type` (SOCK_STREAM, SOCK_DGRAM), not inherited by
// programs the test starts.
inline SocketHandle OpenSocket(int type) {
    return ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
}

inline void CloseSocket(SocketHandle socket) {
    ::close(socket);
}

inline int LastSocketError() {
    return errno;
}

inline bool IsAddressInUse(int error) {
    return error == EADDRINUSE;
}

inline std::string SocketErrorText(int error) {
    return std::strerror(error);
}

inline bool WaitReadable(SocketHandle socket, int timeoutMs) {
    pollfd waiting{socket, POLLIN, 0};
    return ::poll(&waiting, 1, timeoutMs) > 0;
}

inline SocketHandle AcceptConnection(SocketHandle listener) {
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

// Sends without a SIGPIPE when the peer has gone; the count, or < 0.
inline long SendBytes(SocketHandle socket, const char* bytes, size_t size) {
    return static_cast<long>(::send(socket, bytes, size, MSG_NOSIGNAL));
}

}  // namespace qeltest
