/*
 * Drives a serial line through a non-blocking descriptor and termios. Open locks the line with
 * flock, sets it raw through Apply and BuildTermios, and flushes it. Running reads the settings
 * back, since a driver may take only part of them. ReadSome and WriteAll wait in a poll with a
 * bound rather than in read or write, and they record failures through SetLastError.
 */
#include "platform/SerialDevice.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "QELScale.h"
#include "platform/Clock.h"
#include "platform/PortHolder.h"
#include "posix/SerialTermios.h"

namespace qel {
namespace {

// A line in use is worth a pid: the operator can close that program.
Failure BusyFailure(const std::string& path) {
    std::string detail = path + ": in use by another program";
    if (std::optional<int64_t> holder = FindPortHolder(path)) {
        detail += " (process " + std::to_string(*holder) + ")";
    }
    return Failure(FailureCode::kBusy, std::move(detail));
}

Failure OpenFailure(const std::string& path, int systemError) {
    // open gives EBUSY on a line held under TIOCEXCL, and flock with LOCK_NB gives EWOULDBLOCK on
    // one another process has locked; both become kBusy.
    if (systemError == EBUSY || systemError == EWOULDBLOCK) {
        return BusyFailure(path);
    }
    return SystemFailure(systemError, path);
}

// USB serial drivers hold short replies for their latency timer (16 ms by
// default); low latency asks them not to. Not every driver supports it.
void RequestLowLatency(int fd) {
    serial_struct serial{};
    // Read, modify, write keeps the driver's other fields as they were; a driver without
    // TIOCGSERIAL is left alone.
    if (ioctl(fd, TIOCGSERIAL, &serial) == 0) {
        serial.flags |= ASYNC_LOW_LATENCY;
        ioctl(fd, TIOCSSERIAL, &serial);
    }
}

}  // namespace

speed_t BaudConstant(int baud) {
    using qelscale::kBaudRates;
    // The termios speed of each accepted rate, in the rates' order.
    static constexpr speed_t kSpeeds[] = {B1200,  B2400,  B4800,  B9600,
                                          B19200, B38400, B57600, B115200};
    static_assert(std::size(kSpeeds) == std::size(kBaudRates));
    // Matches by position: the rate at index i of kBaudRates yields kSpeeds[i], so if 9600 is
    // fourth in the table it gives B9600; a rate not in the table gives B0.
    const auto* rate = std::find(std::begin(kBaudRates), std::end(kBaudRates), baud);
    return rate == std::end(kBaudRates) ? B0 : kSpeeds[rate - std::begin(kBaudRates)];
}

void BuildTermios(termios& settings, const LineSettings& line) {
    cfmakeraw(&settings);
    // Clears both forms of flow control, input parity checking and stripping, whatever the line
    // had before.
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | ISTRIP);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    // Any dataBits other than 7 becomes 8 bits, and any parity other than 'E' or 'O' becomes none;
    // there is one stop bit because CSTOPB was cleared above.
    settings.c_cflag |= CLOCAL | CREAD | (line.dataBits == 7 ? CS7 : CS8);
    if (line.parity == 'E') {
        settings.c_cflag |= PARENB;
    } else if (line.parity == 'O') {
        settings.c_cflag |= PARENB | PARODD;
    }
    // With VMIN and VTIME both 0, a read returns at once with what is there; ReadSome does its
    // waiting in poll instead.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    speed_t speed = BaudConstant(line.baud);
    // An unknown rate leaves the speed the line already had, as read by Apply's tcgetattr.
    if (speed != B0) {
        cfsetispeed(&settings, speed);
        cfsetospeed(&settings, speed);
    }
}

Outcome<std::unique_ptr<SerialDevice>> SerialDevice::Open(const std::string& path,
                                                          const LineSettings& settings) {
    Outcome<std::unique_ptr<SerialDevice>> opened;
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        opened.failure = OpenFailure(path, errno);
        return opened;
    }
    // Two programs must never share one line. TIOCEXCL stops other openers
    // (but not root); the lock is honoured by other serial tools as well.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        opened.failure = OpenFailure(path, errno);
        ::close(fd);
        return opened;
    }
    termios current{};
    // tcgetattr fails on a path that is not a terminal, so such a path is refused before any
    // ioctl.
    if (tcgetattr(fd, &current) != 0) {
        opened.failure = SystemFailure(errno, path);
        ::close(fd);
        return opened;
    }
    ioctl(fd, TIOCEXCL);
    RequestLowLatency(fd);
    std::unique_ptr<SerialDevice> device(new SerialDevice(fd, path));
    // On failure, device goes out of scope here and its destructor closes fd.
    if (!device->Apply(settings)) {
        opened.failure = device->LastFailure();
        return opened;
    }
    tcflush(fd, TCIOFLUSH);
    opened.value = std::move(device);
    return opened;
}

SerialDevice::~SerialDevice() {
    ioctl(fd_, TIOCNXCL);
    ::close(fd_);
}

bool SerialDevice::Apply(const LineSettings& settings) {
    // Starts from the current termios so that fields BuildTermios leaves alone keep their values.
    termios termiosSettings{};
    if (tcgetattr(fd_, &termiosSettings) != 0) {
        SetLastError("tcgetattr", errno);
        return false;
    }
    BuildTermios(termiosSettings, settings);
    // Success may mean that only part of the request was taken; Running shows what the line
    // actually runs.
    if (tcsetattr(fd_, TCSANOW, &termiosSettings) != 0) {
        SetLastError("tcsetattr", errno);
        return false;
    }
    return true;
}

std::optional<LineSettings> SerialDevice::Running() {
    termios current{};
    if (tcgetattr(fd_, &current) != 0) {
        SetLastError("tcgetattr", errno);
        return std::nullopt;
    }
    LineSettings running;
    running.baud = 0;
    // Compares the output speed with each rate's constant; no match leaves baud at 0.
    for (int baud : {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200}) {
        if (cfgetospeed(&current) == BaudConstant(baud)) {
            running.baud = baud;
        }
    }
    const tcflag_t size = current.c_cflag & CSIZE;
    running.dataBits = size == CS8 ? 8 : size == CS7 ? 7 : 0;
    if ((current.c_cflag & PARENB) == 0) {
        running.parity = 'N';
    } else {
        running.parity = (current.c_cflag & PARODD) != 0 ? 'O' : 'E';
    }
    return running;
}

int SerialDevice::ReadSome(char* buffer, int size, int timeoutMs) {
    pollfd pfd{fd_, POLLIN, 0};
    int ready = ::poll(&pfd, 1, timeoutMs);
    // A timeout and a signal both answer 0, so the caller simply polls again.
    if (ready == 0 || (ready < 0 && errno == EINTR)) {
        return 0;
    }
    if (ready < 0) {
        SetLastError("poll", errno);
        return -1;
    }
    ssize_t got = ::read(fd_, buffer, static_cast<size_t>(size));
    if (got > 0) {
        return static_cast<int>(got);
    }
    // A signal, or another reader taking the bytes after the poll, does not end the line.
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
        return 0;
    }
    // Readable but nothing to read, or EIO: the other end has gone.
    if (got == 0) {
        SetLastError("read", Failure(FailureCode::kClosed, path_ + ": line hung up"));
    } else {
        SetLastError("read", errno);
    }
    return -1;
}

bool SerialDevice::WriteAll(std::string_view data, int stallTimeoutMs) {
    while (!data.empty()) {
        // A partial write trims data and writes again at once; only a refusal or a zero count
        // reaches the poll.
        ssize_t sent = ::write(fd_, data.data(), data.size());
        if (sent > 0) {
            data.remove_prefix(static_cast<size_t>(sent));
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EINTR) {
            SetLastError("write", errno);
            return false;
        }
        pollfd pfd{fd_, POLLOUT, 0};
        int ready = ::poll(&pfd, 1, stallTimeoutMs);
        // The stall timer restarts at each poll, so a slow line that keeps taking bytes never
        // times out.
        if (ready == 0) {
            SetLastError("write", Failure(FailureCode::kTimeout, path_ + ": write stalled"));
            return false;
        }
        if (ready > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            SetLastError("write", Failure(FailureCode::kClosed, path_ + ": line hung up"));
            return false;
        }
    }
    return true;
}

long SerialDevice::WriteNow(std::string_view data) {
    ssize_t sent = ::write(fd_, data.data(), data.size());
    if (sent >= 0) {
        return static_cast<long>(sent);
    }
    if (errno == EAGAIN || errno == EINTR) {
        return 0;
    }
    SetLastError("write", errno);
    return -1;
}

void SerialDevice::DiscardInput() {
    // Flushes only the receive queue; output still waiting to go is kept.
    tcflush(fd_, TCIFLUSH);
}

}  // namespace qel
