/*
 * Offers the simulated scale on a pseudo-terminal, optionally reachable through a symlink, as an
 * endpoint of the event loop. Open creates and configures the terminal pair. Each pass reads
 * requests from the master while the conversation accepts input, taking the line's speed, parity
 * and frame size from the slave's current termios, and then flushes due replies back. When a reply
 * asks to hang up, a grace period starts: FinishHangUp waits for the program to read what was
 * already sent, then closes both descriptors and removes the link.
 */
#include "carriers/PtyServer.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "TermiosBaud.h"

namespace scalesim {

namespace {

// The hang-up waits at most this long for unread bytes to drain, and checks again at each poll
// interval.
constexpr auto kHangUpGrace = std::chrono::seconds(2);
constexpr auto kHangUpPoll = std::chrono::milliseconds(5);

// Start bit, data bits, parity bit and stop bits of one byte.
int FrameBits(const termios& settings) {
    // Example: CS8 with PARENB and one stop bit gives 1 + 8 + 1 + 1 = 11. Any size other than CS5
    // to CS7 counts as 8 bits.
    int dataBits = 8;
    switch (settings.c_cflag & CSIZE) {
        case CS5:
            dataBits = 5;
            break;
        case CS6:
            dataBits = 6;
            break;
        case CS7:
            dataBits = 7;
            break;
        default:
            break;
    }
    const int parityBits = (settings.c_cflag & PARENB) ? 1 : 0;
    const int stopBits = (settings.c_cflag & CSTOPB) ? 2 : 1;
    return 1 + dataBits + parityBits + stopBits;
}

}  // namespace

// Once the server exists, a failing symlink returns nullptr and the destructor's HangUp closes
// both descriptors.
std::unique_ptr<PtyServer> PtyServer::Open(const DeviceSetup& setup, const std::string& linkPath,
                                           std::string& error) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
        if (master >= 0) {
            close(master);
        }
        return nullptr;
    }
    const char* name = ptsname(master);
    // A null ptsname leaves the path empty, which is reported as a failure to open the slave.
    const std::string slavePath = name ? name : "";
    const int slave = slavePath.empty()
                          ? -1
                          : open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios settings{};
    if (slave < 0 || tcgetattr(slave, &settings) != 0) {
        error = "cannot open the pseudo-terminal's slave " + slavePath;
        close(master);
        if (slave >= 0) {
            close(slave);
        }
        return nullptr;
    }
    // A serial port as a scale program expects it: raw bytes at the scale's speed.
    cfmakeraw(&settings);
    cfsetspeed(&settings, qeltools::TermiosSpeed(setup.scale->baud));
    tcsetattr(slave, TCSANOW, &settings);

    std::unique_ptr<PtyServer> server(new PtyServer(setup, master, slave, slavePath));
    if (!linkPath.empty()) {
        struct stat existing {};
        // Only an existing symlink is replaced; a regular file at the path makes symlink fail, and
        // that error is reported.
        if (lstat(linkPath.c_str(), &existing) == 0 && S_ISLNK(existing.st_mode)) {
            unlink(linkPath.c_str());  // a link left behind by an earlier run
        }
        if (symlink(slavePath.c_str(), linkPath.c_str()) != 0) {
            error = "cannot create the link " + linkPath + ": " + std::strerror(errno);
            return nullptr;
        }
        server->linkPath_ = linkPath;
    }
    return server;
}

PtyServer::PtyServer(const DeviceSetup& setup, int master, int slave, std::string slavePath)
    : master_(master),
      slave_(slave),
      slavePath_(std::move(slavePath)),
      scaleBaud_(setup.scale->baud),
      conversation_(setup, "pty") {}

PtyServer::~PtyServer() {
    HangUp();
}

// The link is removed only if it still points to this slave, so a link that another run has
// repointed is left alone. readlink does not terminate its result, so the returned length is used.
void PtyServer::RemoveLink() {
    if (linkPath_.empty()) {
        return;
    }
    char target[4096];
    const ssize_t length = readlink(linkPath_.c_str(), target, sizeof target - 1);
    if (length > 0 && slavePath_ == std::string(target, static_cast<std::size_t>(length))) {
        unlink(linkPath_.c_str());
    }
    linkPath_.clear();
}

// Closing happens once: master_ at -1 marks the server as hung up, so later calls only clear the
// link path.
void PtyServer::HangUp() {
    RemoveLink();
    if (master_ >= 0) {
        close(master_);
        close(slave_);
        master_ = -1;
        slave_ = -1;
    }
}

// POLLIN is asked only while the queue accepts more input, so a program that does not read stalls;
// POLLOUT is asked only after a blocked flush.
void PtyServer::AddPollFds(std::vector<pollfd>& fds) {
    const bool wantRead = conversation_.WantsInput();
    fds.push_back(
        {master_, static_cast<short>((wantRead ? POLLIN : 0) | (wantWrite_ ? POLLOUT : 0)), 0});
}

void PtyServer::Process(const pollfd* fds, Clock::time_point now) {
    if (master_ < 0) {
        return;
    }
    // While a hang-up is pending, nothing is read or written.
    if (hangUpBy_) {
        FinishHangUp(now);
        return;
    }
    // POLLERR and POLLHUP also lead to a read; a read returning 0 or -1 then simply ends it.
    if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
        ReadAvailable(now);
    }
    FlushOutput(now);
}

void PtyServer::ReadAvailable(Clock::time_point now) {
    char buffer[4096];
    // The master is nonblocking, so reading stops at EAGAIN, at end of input, or once the queue is
    // full. The slave's settings are read again for each chunk, so a speed change between chunks
    // takes effect.
    while (conversation_.WantsInput()) {
        const ssize_t count = read(master_, buffer, sizeof buffer);
        if (count <= 0) {
            return;
        }
        // The speed the program applied to its end of the terminal decides whether the
        // scale can make sense of the bytes. A pseudo-terminal keeps the speed but drops
        // parity, so a parity bit is counted only when the scale itself uses one.
        termios settings{};
        LineState line;
        // If tcgetattr fails, the defaults stay: an impossible speed and 10 bits per byte.
        line.baud = -1;  // a speed the scale cannot have
        int bitsPerByte = 10;
        if (tcgetattr(slave_, &settings) == 0) {
            const int baud = qeltools::ScaleBaudOfSpeed(cfgetospeed(&settings));
            line.baud = baud > 0 ? baud : -1;
            if (settings.c_cflag & PARENB) {
                line.parity = (settings.c_cflag & PARODD) ? 'O' : 'E';
            }
            bitsPerByte = FrameBits(settings);
        }
        // Example: the program's terminal has 8 data bits, no parity and 1 stop bit (10 bits), but
        // the scale uses parity E, so each byte is counted as 11 bits.
        if (line.parity == 0 && conversation_.Model().CurrentParity() != 'N') {
            bitsPerByte = std::max(bitsPerByte, 11);
        }
        // When the program's speed is not one the scale knows, the byte time uses the scale's own
        // baud.
        conversation_.Receive(std::string_view(buffer, static_cast<std::size_t>(count)), line,
                              ByteTime(line.baud > 0 ? line.baud : scaleBaud_, bitsPerByte), now);
    }
}

void PtyServer::FlushOutput(Clock::time_point now) {
    // EAGAIN and EINTR map to 0, so the queue reports Blocked and the loop waits for POLLOUT.
    const auto state = conversation_.Flush(now, [this](const char* data, std::size_t size) {
        const ssize_t written = write(master_, data, size);
        if (written < 0) {
            return (errno == EAGAIN || errno == EINTR) ? 0L : -1L;
        }
        return static_cast<long>(written);
    });
    wantWrite_ = state == OutputQueue::State::Blocked;
    if (state == OutputQueue::State::Failed) {
        HangUp();
    } else if (state == OutputQueue::State::HangUp) {
        // The grace deadline is counted from the moment the hang-up reply finished writing.
        hangUpBy_ = now + kHangUpGrace;
    }
}

// Closing the master discards what the program has not read yet; a line that drops
// delivers what was already sent, so the hang-up waits until that has been read.
void PtyServer::FinishHangUp(Clock::time_point now) {
    int unread = 0;
    // FIONREAD on the slave counts bytes the program has not read yet. An ioctl failure also ends
    // the wait, since there is nothing more to learn.
    if (ioctl(slave_, FIONREAD, &unread) != 0 || unread == 0 || now >= *hangUpBy_) {
        HangUp();
    }
}

std::optional<Clock::time_point> PtyServer::NextDeadline() const {
    // While waiting for POLLOUT there is no deadline: the writable event wakes the loop.
    if (master_ < 0 || wantWrite_) {
        return std::nullopt;
    }
    if (hangUpBy_) {
        // During a hang-up the loop checks back every kHangUpPoll until the bytes are read or the
        // grace period ends.
        return Clock::now() + kHangUpPoll;
    }
    return conversation_.NextDue();
}

}  // namespace scalesim
