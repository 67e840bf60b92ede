/*
 * Answers management commands on a UDP socket bound to the given host at port 65535. Each datagram
 * goes to a TibboModule, and its reply is sent back to the sender after the configured delay.
 * Replies wait in pending_ with their due time. Process first sends any that are due, then reads
 * every waiting datagram, then sends again, so a zero delay is answered within the same pass.
 * NextDeadline reports the front reply's due time so the loop wakes for it.
 */
#include "carriers/TibboServer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

namespace scalesim {

namespace {

std::string Printable(std::string_view bytes) {
    std::string shown;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // Control and non-ASCII bytes print as \x and two hex digits, so byte 10 shows as \x0a;
        // escaped holds those four characters plus the terminator.
        if (byte < 32 || byte >= 127) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}

}  // namespace

std::unique_ptr<TibboServer> TibboServer::Open(const TibboSettings& settings, ModuleSerial& serial,
                                               const std::string& host, bool trace,
                                               std::string& error) {
    LoopbackAddress address{host, 65535};
    const int fd = BindLoopbackSocket(SOCK_DGRAM, address, error);
    if (fd < 0) {
        return nullptr;
    }
    return std::unique_ptr<TibboServer>(new TibboServer(settings, serial, fd, address, trace));
}

TibboServer::TibboServer(const TibboSettings& settings, ModuleSerial& serial, int fd,
                         LoopbackAddress address, bool trace)
    : fd_(fd),
      address_(std::move(address)),
      module_(settings, serial),
      trace_(trace),
      replyDelay_(settings.replyDelay) {}

TibboServer::~TibboServer() {
    close(fd_);
}

void TibboServer::AddPollFds(std::vector<pollfd>& fds) {
    fds.push_back({fd_, POLLIN, 0});
}

std::optional<Clock::time_point> TibboServer::NextDeadline() const {
    if (pending_.empty()) {
        return std::nullopt;
    }
    return pending_.front().due;
}

void TibboServer::SendDueReplies(Clock::time_point now) {
    while (!pending_.empty() && pending_.front().due <= now) {
        const PendingReply& reply = pending_.front();
        sendto(fd_, reply.bytes.data(), reply.bytes.size(), MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(&reply.to), sizeof reply.to);
        pending_.pop_front();
    }
}

void TibboServer::Process(const pollfd* fds, Clock::time_point now) {
    SendDueReplies(now);
    if (!(fds[0].revents & POLLIN)) {
        return;
    }
    char buffer[2048];
    for (;;) {
        sockaddr_in sender{};
        socklen_t length = sizeof sender;
        const ssize_t count =
            recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender), &length);
        if (count < 0) {
            // recvfrom failing ends the pass, as when no datagram is left.
            break;
        }
        const std::string_view command(buffer, static_cast<std::size_t>(count));
        const auto reply = module_.Handle(command);
        if (trace_) {
            std::fprintf(stderr, "scale-sim tibbo < %s\nscale-sim tibbo > %s\n",
                         Printable(command.substr(0, 16)).c_str(),
                         reply ? Printable(*reply).c_str() : "(silent)");
        }
        // Past kMaxPendingReplies the command is still handled, so its effect on the module
        // remains, but its reply is dropped.
        if (reply && pending_.size() < kMaxPendingReplies) {
            // Every reply in a pass shares now and the same delay, so appending keeps pending_ in
            // due order as long as now does not go backwards.
            pending_.push_back({now + replyDelay_, *reply, sender});
        }
    }
    SendDueReplies(now);
}

}  // namespace scalesim
