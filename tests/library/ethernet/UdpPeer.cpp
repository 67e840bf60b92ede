// The tests' UDP peer on its own socket. Under wine, the broker binds it
// instead (tests/wine/UdpPeerThroughBroker.cpp).
#include "LoopbackPeers.h"
#include "LoopbackSockets.h"

namespace qeltest {

struct UdpPeer::Socket {
    // kNoSocket until OpenSocket succeeds; the constructor checks it before binding.
    SocketHandle handle = kNoSocket;
};

UdpPeer::UdpPeer(const std::string& address, uint16_t port) : socket_(std::make_unique<Socket>()) {
    socket_->handle = OpenSocket(SOCK_DGRAM);
    Check(socket_->handle != kNoSocket, "socket");
    BindWaiting(socket_->handle, Endpoint(address, port));
    // Read back from the socket, so a bind to port 0 reports the port the system picked.
    port_ = LocalPort(socket_->handle);
}

UdpPeer::~UdpPeer() {
    CloseSocket(socket_->handle);
}

// Returns nothing on timeout or on a receive error; otherwise the payload with the sender's dotted
// address and port in host order.
std::optional<Datagram> UdpPeer::Receive(int timeoutMs) {
    if (!WaitReadable(socket_->handle, timeoutMs)) {
        return std::nullopt;
    }
    // 65536 bytes holds any UDP payload, so a datagram is never cut short.
    char buffer[65536];
    sockaddr_in source{};
    socklen_t length = sizeof source;
    const long got = recvfrom(socket_->handle, buffer, sizeof buffer, 0,
                              reinterpret_cast<sockaddr*>(&source), &length);
    if (got < 0) {
        return std::nullopt;
    }
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &source.sin_addr, text, sizeof text);
    return Datagram{std::string(buffer, static_cast<size_t>(got)), text, ntohs(source.sin_port)};
}

void UdpPeer::SendTo(const std::string& bytes, const std::string& address, uint16_t port) {
    // The datagram leaves from the peer's bound socket, so the receiver sees this peer's address
    // and port as its source.
    sockaddr_in to = Endpoint(address, port);
    sendto(socket_->handle, bytes.data(), static_cast<int>(bytes.size()), 0,
           reinterpret_cast<sockaddr*>(&to), sizeof to);
}

}  // namespace qeltest
