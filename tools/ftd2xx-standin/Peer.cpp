/*
 * Opens the byte channel behind one converter and moves bytes through it with D2XX-style time
 * limits. The channel is a non-blocking pseudo-terminal, a TCP connection, or nothing at all.
 * Connect opens the descriptor and applies the first line settings. Apply sets speed and frame
 * only on a pseudo-terminal. Read and Write loop over poll until the count is reached, the
 * deadline passes or the line fails. A timeout of 0 means no limit, and each Peer closes its own
 * descriptor when destroyed.
 */
#include "Peer.h"
#include "PeerDeadline.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "TermiosBaud.h"

namespace ftstandin {
namespace {

using Clock = std::chrono::steady_clock;

// The longest wait for a non-blocking connect to complete.
constexpr int kConnectTimeoutMs = 1000;

// O_NONBLOCK makes reads and writes return at once, leaving all waiting to poll. O_NOCTTY keeps
// the pseudo-terminal from becoming the controlling terminal.
int OpenPty(const std::string& path) {
    return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

int ConnectTcp(const std::string& host, uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        pollfd pfd{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        // An in-progress connect counts only if poll reports the socket writable within the limit
        // and SO_ERROR reads 0. Anything else, including a timeout, closes the socket and gives
        // -1.
        if (errno != EINPROGRESS || ::poll(&pfd, 1, kConnectTimeoutMs) != 1 ||
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            ::close(fd);
            return -1;
        }
    }
    // Turns on TCP_NODELAY so each short write is sent at once rather than held back to batch with
    // later ones.
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

}  // namespace

std::unique_ptr<Peer> Peer::Connect(const PeerAddress& address, const LineSettings& line) {
    int fd = -1;
    switch (address.kind) {
        // Leaves fd at -1. Apply then succeeds, Read never gets bytes and Write accepts
        // everything.
        case PeerAddress::Kind::None:
            break;
        case PeerAddress::Kind::Pty:
            fd = OpenPty(address.path);
            if (fd < 0) {
                return nullptr;
            }
            break;
        case PeerAddress::Kind::Tcp:
            fd = ConnectTcp(address.host, address.port);
            if (fd < 0) {
                return nullptr;
            }
            break;
    }
    std::unique_ptr<Peer> peer(new Peer(address.kind, fd));
    // On failure, the unique_ptr's destructor closes the descriptor just opened.
    if (!peer->Apply(line)) {
        return nullptr;
    }
    return peer;
}

Peer::~Peer() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// Only a pseudo-terminal has a line to set: its far end reads the speed back
// from it, as a scale notices a mismatched line. Some kernels refuse parity
// and 7-bit frames on a pseudo-terminal; the converter itself would take
// them, so the speed alone is set then.
bool Peer::Apply(const LineSettings& line) {
    if (kind_ != PeerAddress::Kind::Pty) {
        return true;
    }
    // B0 marks a rate with no constant, which is refused before the line is touched.
    speed_t speed = qeltools::TermiosSpeed(line.baud);
    termios settings{};
    if (speed == B0 || ::tcgetattr(fd_, &settings) != 0) {
        return false;
    }
    // Raw mode with VMIN and VTIME at 0, so a read never waits in the kernel; poll does the
    // waiting.
    cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    cfsetispeed(&settings, speed);
    cfsetospeed(&settings, speed);
    termios withFrame = settings;
    // Clears size, parity, stop bits and hardware flow control, then sets the requested frame. For
    // example, 7 data bits, 'E' and 2 stop bits give CS7 | PARENB | CSTOPB.
    withFrame.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    withFrame.c_cflag |= line.dataBits == 7 ? CS7 : CS8;
    if (line.stopBits == 2) {
        withFrame.c_cflag |= CSTOPB;
    }
    if (line.parity == 'E') {
        withFrame.c_cflag |= PARENB;
    } else if (line.parity == 'O') {
        withFrame.c_cflag |= PARENB | PARODD;
    }
    // If the kernel refuses the frame, a second attempt sets the raw speed-only settings.
    return ::tcsetattr(fd_, TCSANOW, &withFrame) == 0 || ::tcsetattr(fd_, TCSANOW, &settings) == 0;
}

int Peer::Read(char* buffer, int size, uint32_t timeoutMs) {
    const bool limited = timeoutMs != 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    if (fd_ < 0) {
        // Nothing attached: nothing ever arrives.
        if (!limited) {
            // An unattached line with no time limit blocks forever, since no byte can ever come.
            for (;;) {
                std::this_thread::sleep_for(std::chrono::hours(1));
            }
        }
        std::this_thread::sleep_until(deadline);
        return 0;
    }
    int total = 0;
    while (total < size) {
        int waitMs = RemainingMs(limited, deadline);
        pollfd pfd{fd_, POLLIN, 0};
        int ready = ::poll(&pfd, 1, waitMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // A timeout or a poll error ends the loop with whatever has come so far.
        if (ready <= 0) {
            break;
        }
        ssize_t got = ::read(fd_, buffer + total, static_cast<size_t>(size - total));
        if (got > 0) {
            total += static_cast<int>(got);
        } else if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        } else {
            return total > 0 ? total : -1;  // hung up: hand over what came first
        }
        // A wait of 0 means poll only checked without waiting. Once what was there has been taken,
        // the loop stops.
        if (waitMs == 0) {
            break;
        }
    }
    return total;
}

int Peer::Write(const char* data, int size, uint32_t timeoutMs) {
    if (fd_ < 0) {
        return size;  // an unconnected line swallows everything
    }
    const bool limited = timeoutMs != 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int total = 0;
    while (total < size) {
        // TCP uses send with MSG_NOSIGNAL, so a closed far end gives an error instead of SIGPIPE.
        // A pseudo-terminal uses write.
        ssize_t sent =
            kind_ == PeerAddress::Kind::Tcp
                ? ::send(fd_, data + total, static_cast<size_t>(size - total), MSG_NOSIGNAL)
                : ::write(fd_, data + total, static_cast<size_t>(size - total));
        if (sent > 0) {
            total += static_cast<int>(sent);
            continue;
        }
        // A hard error returns the partial count if any bytes went out, and -1 otherwise.
        if (sent < 0 && errno != EAGAIN && errno != EINTR) {
            return total > 0 ? total : -1;
        }
        int waitMs = RemainingMs(limited, deadline);
        pollfd pfd{fd_, POLLOUT, 0};
        // On a full buffer, waits for room up to the remaining time. A zero wait or a timeout
        // stops with the partial count.
        if (waitMs == 0 || ::poll(&pfd, 1, waitMs) <= 0) {
            break;
        }
    }
    return total;
}

}  // namespace ftstandin
