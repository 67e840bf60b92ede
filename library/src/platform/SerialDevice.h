// The operating system's serial line, reduced to what the serial transport
// needs. The POSIX version lives in posix/, the Windows one in win32/;
// nothing else includes termios or the Windows headers.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Failure.h"

namespace qel {

struct LineSettings {
    int baud = 9600;    // one of the rates of the baud table
    char parity = 'N';  // 'N', 'O' or 'E'
    int dataBits = 8;   // 7 or 8; always one stop bit
};

class SerialDevice {
public:
    // Opens `path` exclusively, in raw mode with `settings`. No device on
    // failure, and why: a line another program holds is kBusy, naming the
    // holder's process where a lock tells it.
    static Outcome<std::unique_ptr<SerialDevice>> Open(const std::string& path,
                                                       const LineSettings& settings);
    ~SerialDevice();
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // Programs the line; true when the system took the request, which it
    // does when any part of it took (see Running).
    bool Apply(const LineSettings& settings);
    // What the line runs now, read back from the system; none when it cannot
    // be read. A speed outside the baud table reads as 0, a character size
    // other than 7 or 8 bits as 0.
    std::optional<LineSettings> Running();

    // Waits up to `timeoutMs` for input and reads what is there. Returns the
    // number of bytes read, 0 when nothing came, -1 when the line is gone
    // (device removed, pseudo-terminal closed).
    int ReadSome(char* buffer, int size, int timeoutMs);

    // Writes every byte, waiting while the driver's buffer is full; gives up
    // when the line accepts nothing for `stallTimeoutMs`.
    bool WriteAll(std::string_view data, int stallTimeoutMs);

    // Writes what the driver takes now without waiting; the number of bytes
    // written, or -1 when the line is gone.
    long WriteNow(std::string_view data);

    // Drops input the driver holds that nobody has read.
    void DiscardInput();

    // The receiving and sending threads record failures too: a copy.
    Failure LastFailure() const;

private:
    struct SystemParts;
    SerialDevice(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    void SetLastError(const char* what, int systemError);
    void SetLastError(const char* what, Failure failure);

    int fd_;  // the POSIX descriptor; -1 where a system keeps SystemParts instead
    const std::string path_;
    FailureRecord failure_;
    // What a system keeps for an open line besides a descriptor (Windows: the
    // handle, the pending read and the events); defined by its own file.
    std::shared_ptr<SystemParts> system_;
};

// Serial ports present on the machine, as "comports" lists them: on POSIX
// the device paths of real UARTs, USB and ACM converters (not virtual
// consoles, pseudo-terminals or UART slots with no hardware), naturally
// sorted; on Windows the names the system lists ("COM3").
std::vector<std::string> ListSerialPorts();

// The device a "COM" value names, as Open takes it: a port number n is the
// system's n-th port (/dev/ttyS{n-1} on POSIX, \\.\COMn on Windows); a
// device path as the system writes one (POSIX: starting with "/"; Windows:
// starting with "\\.\") is taken whole. Empty for 0 and for other text.
std::optional<std::string> SerialPortPath(const std::string& comValue);

}  // namespace qel
