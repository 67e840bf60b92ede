#include "PtySession.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "FileDescriptor.h"
#include "TermiosBaud.h"

namespace peerbroker {
namespace {

constexpr int kAcceptTimeoutMs = 10000;

// A terminal holds a few kilobytes; the relay's connection, whose buffers
// its accepted socket inherits, holds no more than that.
constexpr int kRelayBuffer = 4096;

int ListenOn(const std::string& address) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &kRelayBuffer, sizeof kRelayBuffer);
    ::setsockopt(listener, SOL_SOCKET, SO_SNDBUF, &kRelayBuffer, sizeof kRelayBuffer);
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    ::inet_pton(AF_INET, address.c_str(), &endpoint.sin_addr);
    if (listener < 0 ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&endpoint), sizeof endpoint) != 0 ||
        ::listen(listener, 1) != 0) {
        if (listener >= 0) {
            ::close(listener);
        }
        return -1;
    }
    return listener;
}

int PortOf(int socket) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
}

}  // namespace

PtySession::PtySession(ControlChannel& control, ComPortPool& ports, const std::string& address)
    : control_(control), ports_(ports), address_(address) {}

PtySession::~PtySession() {
    ports_.Give(com_);
    CloseIfOpen(data_);
    CloseIfOpen(master_);
    CloseIfOpen(slave_);
}

void PtySession::Run() {
    if (!Open()) {
        control_.Send("error cannot make a pseudo-terminal");
        return;
    }
    const int listener = ListenOn(address_);
    if (listener < 0) {
        control_.Send("error cannot listen on " + address_);
        return;
    }
    control_.Send("ok " + std::to_string(com_) + " " + std::to_string(PortOf(listener)));
    const bool accepted = AcceptData(listener);
    ::close(listener);
    if (accepted) {
        while (Relay()) {
        }
    }
}

// The slave stays open here as long as the session lasts, as the tests'
// own pseudo-terminals keep theirs: the master then reads the test's end
// without a hang-up between two opens of the port, and the rate the port
// runs can be read at any time.
bool PtySession::Open() {
    char name[256] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        return false;
    }
    termios raw{};
    ::tcgetattr(slave_, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave_, TCSANOW, &raw);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    com_ = ports_.Take(name);
    return com_ != 0;
}

bool PtySession::AcceptData(int listener) {
    pollfd waiting{listener, POLLIN, 0};
    if (::poll(&waiting, 1, kAcceptTimeoutMs) <= 0) {
        return false;
    }
    data_ = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    int on = 1;
    ::setsockopt(data_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return data_ >= 0;
}

// One pass over the three ends; false when the session is over.
bool PtySession::Relay() {
    // Bytes from the test wait in the connection while the master has not
    // taken the last ones: the test's sending then stalls as it would on a
    // full terminal.
    pollfd ends[3] = {
        {control_.Socket(), POLLIN, 0},
        {data_, static_cast<short>(toMaster_.empty() ? POLLIN : 0), 0},
        {master_, static_cast<short>(POLLIN | (toMaster_.empty() ? 0 : POLLOUT)), 0},
    };
    const nfds_t count = master_ >= 0 ? 3 : 2;
    if (::poll(ends, count, 1000) < 0 && errno != EINTR) {
        return false;
    }
    if ((ends[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !FromTest()) {
        return false;
    }
    if (count == 3 && (ends[2].revents & POLLOUT) != 0) {
        FlushToMaster();
    }
    if (count == 3 && (ends[2].revents & POLLIN) != 0 && !ToTest()) {
        return false;
    }
    if ((ends[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        if (!control_.Fill()) {
            return false;
        }
        while (std::optional<std::string> line = control_.NextLine()) {
            if (!Answer(*line)) {
                return false;
            }
        }
    }
    return true;
}

bool PtySession::Answer(const std::string& line) {
    if (line == "speed") {
        termios settings{};
        ::tcgetattr(slave_, &settings);
        control_.Send("ok " + std::to_string(qeltools::ScaleBaudOfSpeed(cfgetospeed(&settings))));
        return true;
    }
    if (line == "hangup") {
        // What the test sent before it asked goes out first.
        FromTest();
        FlushToMaster();
        CloseIfOpen(master_);
        toMaster_.clear();
        control_.Send("ok");
        return true;
    }
    control_.Send("error unknown command: " + line);
    return true;
}

// Takes what the test sent; false when it has closed the connection.
bool PtySession::FromTest() {
    char buffer[4096];
    const ssize_t got = ::recv(data_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
        return false;
    }
    if (got > 0 && master_ >= 0) {
        toMaster_.append(buffer, static_cast<size_t>(got));
        FlushToMaster();
    }
    return true;
}

void PtySession::FlushToMaster() {
    if (master_ < 0 || toMaster_.empty()) {
        return;
    }
    const ssize_t written = ::write(master_, toMaster_.data(), toMaster_.size());
    if (written > 0) {
        toMaster_.erase(0, static_cast<size_t>(written));
    }
}

// Hands what the port sent to the test; false when the test has gone.
bool PtySession::ToTest() {
    char buffer[4096];
    const ssize_t got = ::read(master_, buffer, sizeof buffer);
    if (got <= 0) {
        return true;  // nothing, or no slave open at the moment
    }
    size_t sent = 0;
    while (sent < static_cast<size_t>(got)) {
        const ssize_t now =
            ::send(data_, buffer + sent, static_cast<size_t>(got) - sent, MSG_NOSIGNAL);
        if (now <= 0) {
            return false;
        }
        sent += static_cast<size_t>(now);
    }
    return true;
}

}  // namespace peerbroker
