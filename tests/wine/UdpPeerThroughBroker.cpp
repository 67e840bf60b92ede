// The tests' UDP peer under wine: the peer broker binds the socket on the
// Linux side, on the loopback address the test asked for, and relays its
// datagrams (see tests/wine/broker/UdpSession.h). wine itself would bind a
// Windows datagram socket to the loopback interface: every peer would then
// send from 127.0.0.1, and two modules could not both have port 65535.
#include <deque>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "BrokerConnection.h"
#include "HexBytes.h"
#include "LoopbackPeers.h"

namespace qeltest {
// Datagrams that came while a send waited for the broker's "sent" wait here
// for the next Receive. One thread at a time talks to the broker.
struct UdpPeer::Socket {
    BrokerConnection control;
    std::mutex mutex;
    std::deque<Datagram> arrived;
};

namespace {

Datagram ParseDatagram(const std::string& line) {
    std::istringstream message(line);
    std::string word;
    Datagram datagram;
    std::string hex;
    message >> word >> datagram.fromAddress >> datagram.fromPort >> hex;
    if (word != "datagram") {
        throw std::runtime_error("the peer broker sent: " + line);
    }
    datagram.bytes = hexbytes::FromHex(hex);
    return datagram;
}

}  // namespace

UdpPeer::UdpPeer(const std::string& address, uint16_t port) : socket_(std::make_unique<Socket>()) {
    // The broker waits up to a minute while another test holds the port.
    std::istringstream answer(
        socket_->control.Ask("udp " + address + " " + std::to_string(port), 70000));
    std::string ok;
    answer >> ok >> port_;
}

UdpPeer::~UdpPeer() = default;

std::optional<Datagram> UdpPeer::Receive(int timeoutMs) {
    std::lock_guard lock(socket_->mutex);
    if (!socket_->arrived.empty()) {
        Datagram first = std::move(socket_->arrived.front());
        socket_->arrived.pop_front();
        return first;
    }
    std::optional<std::string> line = socket_->control.ReadLine(timeoutMs);
    if (!line) {
        return std::nullopt;
    }
    return ParseDatagram(*line);
}

// Returns once the datagram has gone, as a send on a socket of its own would.
void UdpPeer::SendTo(const std::string& bytes, const std::string& address, uint16_t port) {
    std::lock_guard lock(socket_->mutex);
    socket_->control.SendLine("send " + address + " " + std::to_string(port) + " " +
                              hexbytes::ToHex(bytes));
    while (std::optional<std::string> line = socket_->control.ReadLine(10000)) {
        if (*line == "sent") {
            return;
        }
        socket_->arrived.push_back(ParseDatagram(*line));
    }
    throw std::runtime_error("the peer broker did not send a datagram");
}

}  // namespace qeltest
