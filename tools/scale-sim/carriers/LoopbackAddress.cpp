/*
 * Parses and binds loopback-only IPv4 addresses for the simulator's listeners.
 * ParseLoopbackAddress checks "ADDR:PORT" text and fills a LoopbackAddress. BindLoopbackSocket
 * turns a LoopbackAddress into a nonblocking socket bound to it and writes back the port actually
 * bound.
 */
#include "carriers/LoopbackAddress.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace scalesim {

// The result of inet_pton is not checked here; the host is expected to have passed
// ParseLoopbackAddress.
sockaddr_in LoopbackAddress::ToSockaddr() const {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    return address;
}

bool ParseLoopbackAddress(const std::string& text, LoopbackAddress& address, std::string& error) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        error = "expected ADDR:PORT, got \"" + text + "\"";
        return false;
    }
    std::string host = text.substr(0, colon);
    if (host == "localhost") {
        host = "127.0.0.1";
    }
    in_addr parsed{};
    if (inet_pton(AF_INET, host.c_str(), &parsed) != 1) {
        error = "not an IPv4 address: \"" + host + "\"";
        return false;
    }
    if ((ntohl(parsed.s_addr) >> 24) != 127) {
        error = "refusing " + host + ": only loopback addresses (127.0.0.0/8) are served";
        return false;
    }
    const std::string portText = text.substr(colon + 1);
    int port = -1;
    auto [ptr, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // The end-pointer check rejects trailing characters such as "80x". Empty port text fails in
    // from_chars.
    if (ec != std::errc() || ptr != portText.data() + portText.size() || port < 0 || port > 65535) {
        error = "not a port number: \"" + portText + "\"";
        return false;
    }
    address.host = host;
    address.port = port;
    return true;
}

int BindLoopbackSocket(int type, LoopbackAddress& address, std::string& error) {
    const int fd = socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("cannot create a socket: ") + std::strerror(errno);
        return -1;
    }
    const int yes = 1;
    // SO_REUSEADDR lets a restarted simulator bind the same port again while old connections are
    // still closing.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in bound = address.ToSockaddr();
    if (bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0) {
        error = "cannot bind " + address.ToString() + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    socklen_t length = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    // With port 0 the kernel picks a free port, and getsockname reports which one it chose.
    address.port = ntohs(bound.sin_port);
    return fd;
}

}  // namespace scalesim
