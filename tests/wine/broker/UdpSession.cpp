/*
 * Serves one test's datagram socket: Run reads the address and port from the first line, Bind
 * makes and binds the socket, and Pass then loops until the control connection fails. Each pass
 * waits up to a second on the control socket and the datagram socket, hands at most one arrived
 * datagram to the test as a hex line, and carries out every whole control line through Send. The
 * destructor closes the socket.
 */
#include "UdpSession.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <sstream>
#include <thread>

#include "HexBytes.h"

namespace peerbroker {
namespace {

constexpr auto kBindWait = std::chrono::seconds(60);

// A loopback address, or none.
bool Endpoint(const std::string& address, int port, sockaddr_in& endpoint) {
    endpoint = sockaddr_in{};
    endpoint.sin_family = AF_INET;
    endpoint.sin_port = htons(static_cast<uint16_t>(port));
    return ::inet_pton(AF_INET, address.c_str(), &endpoint.sin_addr) == 1 &&
           (ntohl(endpoint.sin_addr.s_addr) >> 24) == 127;
}

}  // namespace

UdpSession::~UdpSession() {
    if (socket_ >= 0) {
        ::close(socket_);
    }
}

void UdpSession::Run(const std::string& first) {
    std::istringstream request(first);
    std::string word;
    std::string address;
    int port = -1;
    request >> word >> address >> port;
    if (!Bind(address, port)) {
        control_.Send("error cannot bind " + address + ":" + std::to_string(port));
        return;
    }
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length);
    // With port 0 the kernel picks the port, so the answer reports the bound port as read back
    // from the socket.
    control_.Send("ok " + std::to_string(ntohs(local.sin_port)));
    while (Pass()) {
    }
}

bool UdpSession::Bind(const std::string& address, int port) {
    sockaddr_in endpoint{};
    if (port < 0 || !Endpoint(address, port, endpoint)) {
        return false;
    }
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const auto deadline = std::chrono::steady_clock::now() + kBindWait;
    // Only EADDRINUSE is retried, every 20 ms until the deadline; any other error fails at once.
    while (::bind(socket_, reinterpret_cast<sockaddr*>(&endpoint), sizeof endpoint) != 0) {
        if (errno != EADDRINUSE || std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// One pass: a datagram to hand over, a send request; false when the test
// has gone.
bool UdpSession::Pass() {
    pollfd ends[2] = {{control_.Socket(), POLLIN, 0}, {socket_, POLLIN, 0}};
    // EINTR counts as a pass with nothing ready.
    if (::poll(ends, 2, 1000) < 0 && errno != EINTR) {
        return false;
    }
    if (ends[1].revents != 0) {
        // Large enough for any UDP datagram; a zero-length datagram is still reported, with empty
        // hex.
        char buffer[65536];
        sockaddr_in source{};
        socklen_t length = sizeof source;
        const ssize_t got = ::recvfrom(socket_, buffer, sizeof buffer, MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&source), &length);
        if (got >= 0) {
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &source.sin_addr, text, sizeof text);
            control_.Send("datagram " + std::string(text) + " " +
                          std::to_string(ntohs(source.sin_port)) + " " +
                          hexbytes::ToHex(std::string_view(buffer, static_cast<size_t>(got))));
        }
    }
    if (ends[0].revents != 0) {
        if (!control_.Fill()) {
            return false;
        }
        while (std::optional<std::string> line = control_.NextLine()) {
            Send(*line);
        }
    }
    return true;
}

void UdpSession::Send(const std::string& line) {
    std::istringstream request(line);
    std::string word;
    std::string address;
    int port = 0;
    std::string bytes;
    request >> word >> address >> port >> bytes;
    sockaddr_in to{};
    if (word == "send" && Endpoint(address, port, to)) {
        const std::string datagram = hexbytes::FromHex(bytes);
        ::sendto(socket_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to),
                 sizeof to);
    }
    // Every control line gets this answer, after sendto when it is called, even a line that is not
    // a send or that names a non-loopback target.
    control_.Send("sent");
}

}  // namespace peerbroker
