/*
 * Keeps the broker's end of one client's control socket, which it owns and closes when destroyed.
 * Fill adds whatever has arrived to pending_ without blocking, NextLine cuts off one LF-ended
 * line, and WaitLine alternates the two with poll until a deadline. Send writes the whole line
 * with its LF.
 */
#include "ControlChannel.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace peerbroker {

ControlChannel::~ControlChannel() {
    ::close(socket_);
}

bool ControlChannel::Fill() {
    char buffer[4096];
    // MSG_DONTWAIT keeps this from blocking: EAGAIN or EINTR still count as connected with nothing
    // read, while 0 (the client closed) or another error gives false.
    const ssize_t got = ::recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) {
        pending_.append(buffer, static_cast<size_t>(got));
        return true;
    }
    return got < 0 && (errno == EAGAIN || errno == EINTR);
}

std::optional<std::string> ControlChannel::NextLine() {
    const size_t end = pending_.find('\n');
    if (end == std::string::npos) {
        return std::nullopt;
    }
    std::string line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    return line;
}

std::optional<std::string> ControlChannel::WaitLine(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        if (std::optional<std::string> line = NextLine()) {
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd waiting{socket_, POLLIN, 0};
        // Stops at the deadline, on poll's 0 for a timeout, or when Fill finds the client gone.
        if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0 ||
            !Fill()) {
            return std::nullopt;
        }
    }
}

void ControlChannel::Send(const std::string& line) {
    const std::string text = line + "\n";
    size_t sent = 0;
    while (sent < text.size()) {
        // MSG_NOSIGNAL keeps a write to a closed client from raising SIGPIPE, which would end the
        // broker.
        const ssize_t now = ::send(socket_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (now <= 0) {
            return;  // the client has gone; its session ends at the next read
        }
        sent += static_cast<size_t>(now);
    }
}

}  // namespace peerbroker
