/*
 * Serves the scale's line over a single UDP socket, keeping a Peer with its own Conversation for
 * each sender address and sending that conversation's output back to it. Process reads all waiting
 * datagrams into their peers, flushes every peer, then removes peers whose conversation hung up or
 * failed. The map holds at most kMaxPeers; a new sender beyond that evicts the peer heard from
 * longest ago. Because every peer shares the one socket, wantWrite_ is rebuilt on each Process
 * from all of them.
 */
#include "carriers/UdpServer.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace scalesim {

namespace {

// A program reads datagrams of up to 512 bytes; longer replies go out in several.
constexpr std::size_t kMaxDatagram = 512;
// Senders beyond this many are forgotten, the longest silent first.
constexpr std::size_t kMaxPeers = 16;

std::string PeerKey(const sockaddr_in& address) {
    char host[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(address.sin_port));
}

}  // namespace

std::unique_ptr<UdpServer> UdpServer::Open(const DeviceSetup& setup, const LoopbackAddress& where,
                                           const ModuleSerial* module, std::string& error) {
    LoopbackAddress address = where;
    const int fd = BindLoopbackSocket(SOCK_DGRAM, address, error);
    if (fd < 0) {
        return nullptr;
    }
    return std::unique_ptr<UdpServer>(new UdpServer(setup, fd, address, module));
}

UdpServer::UdpServer(const DeviceSetup& setup, int fd, LoopbackAddress address,
                     const ModuleSerial* module)
    : setup_(setup), fd_(fd), address_(std::move(address)), module_(module) {}

UdpServer::~UdpServer() {
    close(fd_);
}

void UdpServer::AddPollFds(std::vector<pollfd>& fds) {
    // One socket serves every peer, so a single blocked peer makes the whole socket wait for
    // POLLOUT.
    fds.push_back({fd_, static_cast<short>(POLLIN | (wantWrite_ ? POLLOUT : 0)), 0});
}

void UdpServer::Process(const pollfd* fds, Clock::time_point now) {
    if (fds[0].revents & POLLIN) {
        ReadDatagrams(now);
    }
    // Cleared before the flushes so it reflects only the peers still blocked after this pass.
    wantWrite_ = false;
    for (auto& [key, peer] : peers_) {
        FlushPeer(*peer, now);
    }
    std::erase_if(peers_, [](const auto& entry) { return entry.second->forgotten; });
}

void UdpServer::ReadDatagrams(Clock::time_point now) {
    char buffer[65536];
    for (;;) {
        sockaddr_in sender{};
        socklen_t length = sizeof sender;
        const ssize_t count =
            recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender), &length);
        if (count < 0) {
            return;
        }
        // The peer is looked up or created before the WantsInput check, so even a dropped datagram
        // refreshes the sender's lastHeard.
        Peer& peer = PeerFor(sender, now);
        if (!peer.conversation.WantsInput()) {
            continue;  // a datagram carrier loses what it cannot take
        }
        peer.conversation.Receive(
            std::string_view(buffer, static_cast<std::size_t>(count)), NetworkLineState(module_),
            NetworkByteTime(module_, setup_.scale->baud, peer.conversation.Model()), now);
    }
}

UdpServer::Peer& UdpServer::PeerFor(const sockaddr_in& address, Clock::time_point now) {
    const std::string key = PeerKey(address);
    auto found = peers_.find(key);
    if (found == peers_.end()) {
        if (peers_.size() >= kMaxPeers) {
            // A linear search for the smallest lastHeard over at most 16 peers; on a tie, the
            // strict < keeps the peer earliest in key order.
            auto oldest = peers_.begin();
            for (auto it = peers_.begin(); it != peers_.end(); ++it) {
                if (it->second->lastHeard < oldest->second->lastHeard) {
                    oldest = it;
                }
            }
            peers_.erase(oldest);
        }
        // This counts every conversation ever created, so an evicted sender that returns gets a
        // new name such as udp#17, not its old one.
        ++conversations_;
        found = peers_
                    .emplace(key, std::unique_ptr<Peer>(new Peer{
                                      address,
                                      Conversation(setup_, "udp#" + std::to_string(conversations_)),
                                      now}))
                    .first;
    }
    found->second->lastHeard = now;
    return *found->second;
}

void UdpServer::FlushPeer(Peer& peer, Clock::time_point now) {
    const auto state = peer.conversation.Flush(now, [&](const char* data, std::size_t size) {
        // At most 512 bytes leave per datagram; returning the count sent lets the conversation
        // keep the rest, e.g. 512 of 1200 leaves 688 still to send.
        const std::size_t length = std::min(size, kMaxDatagram);
        const ssize_t sent =
            sendto(fd_, data, length, MSG_NOSIGNAL,
                   reinterpret_cast<const sockaddr*>(&peer.address), sizeof peer.address);
        if (sent < 0) {
            return (errno == EAGAIN || errno == EINTR) ? 0L : -1L;
        }
        return static_cast<long>(sent);
    });
    wantWrite_ = wantWrite_ || state == OutputQueue::State::Blocked;
    // A datagram carrier has no connection to drop: the scale forgets the conversation.
    if (state == OutputQueue::State::HangUp || state == OutputQueue::State::Failed) {
        // The peer is erased at the end of Process, and a later datagram from the same address
        // starts a fresh conversation.
        peer.forgotten = true;
    }
}

std::optional<Clock::time_point> UdpServer::NextDeadline() const {
    if (wantWrite_) {
        return std::nullopt;  // the socket's readiness wakes the loop
    }
    std::optional<Clock::time_point> earliest;
    for (const auto& [key, peer] : peers_) {
        const auto due = peer->conversation.NextDue();
        if (due && (!earliest || *due < *earliest)) {
            earliest = due;
        }
    }
    return earliest;
}

}  // namespace scalesim
