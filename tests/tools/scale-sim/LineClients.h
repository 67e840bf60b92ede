/*
 * Gives tests byte-level access to the simulator through one file descriptor. FdClient owns the
 * descriptor and closes it when destroyed. It writes whole strings and reads back either until the
 * line goes quiet or until a number of line feeds has arrived. SerialClient opens a
 * pseudo-terminal path in raw mode at a chosen speed, and TcpClient connects an IPv4 socket to a
 * host and port. If opening or connecting fails, both leave the descriptor at -1, so IsOpen is the
 * check to make before talking.
 */
#pragma once

// Small clients that talk to the simulator the way a program does: a serial port on the
// pseudo-terminal, and a TCP connection.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "TermiosBaud.h"

class FdClient {
public:
    FdClient() = default;
    explicit FdClient(int fd) : fd_(fd) {}
    ~FdClient() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    // Copying is deleted because each copy's destructor would close the same descriptor.
    FdClient(const FdClient&) = delete;
    FdClient& operator=(const FdClient&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }

    // Succeeds only when a single write takes the whole string; a short or failed write returns
    // false and the rest stays unsent.
    bool Send(const std::string& bytes) {
        return write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // Collects bytes until `idle` passes without any (or `limit` bytes arrived).
    std::string Collect(std::chrono::milliseconds idle = std::chrono::milliseconds(150),
                        std::size_t limit = 1 << 20) {
        std::string text;
        // The limit is checked before each read, so the text can run past `limit` by up to one
        // buffer (4095 bytes).
        while (text.size() < limit) {
            pollfd waitFor{fd_, POLLIN, 0};
            // A poll timeout (0) or error (-1) ends collection, and `idle` restarts for each read,
            // so a steady trickle of bytes keeps collection going until `limit` is reached.
            if (poll(&waitFor, 1, static_cast<int>(idle.count())) <= 0) {
                break;
            }
            char buffer[4096];
            const ssize_t count = read(fd_, buffer, sizeof buffer);
            // End of file or a read error stops collection and returns what was gathered so far.
            if (count <= 0) {
                break;
            }
            text.append(buffer, static_cast<std::size_t>(count));
        }
        return text;
    }

    // Collects until the text holds `lines` line feeds or `timeout` passes.
    std::string CollectLines(int lines,
                             std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
        std::string text;
        const auto end = std::chrono::steady_clock::now() + timeout;
        int seen = 0;
        while (seen < lines) {
            // The time left is recomputed on each pass, so `timeout` bounds the whole wait rather
            // than each read.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd waitFor{fd_, POLLIN, 0};
            if (left.count() <= 0 || poll(&waitFor, 1, static_cast<int>(left.count())) <= 0) {
                break;
            }
            char buffer[4096];
            const ssize_t count = read(fd_, buffer, sizeof buffer);
            if (count <= 0) {
                break;
            }
            // Line feeds are counted over the whole chunk, so the returned text may go past the
            // `lines`-th line feed up to the end of that read.
            for (ssize_t i = 0; i < count; ++i) {
                seen += buffer[i] == '\n' ? 1 : 0;
            }
            text.append(buffer, static_cast<std::size_t>(count));
        }
        return text;
    }

    std::string Exchange(const std::string& command,
                         std::chrono::milliseconds idle = std::chrono::milliseconds(150)) {
        // The result of Send is not looked at; a failed send simply shows up as an empty
        // collection.
        Send(command);
        return Collect(idle);
    }

protected:
    int fd_ = -1;
};

// The slave side of the simulator's pseudo-terminal, opened like a serial port.
class SerialClient : public FdClient {
public:
    explicit SerialClient(const std::string& path, int baud = 9600)
        : FdClient(open(path.c_str(), O_RDWR | O_NOCTTY)) {
        if (fd_ >= 0) {
            SetSpeed(baud);
        }
    }

    void SetSpeed(int baud, bool evenParity = false) {
        termios settings{};
        tcgetattr(fd_, &settings);
        // cfmakeraw turns off echo, line editing and byte translation, and clears parity; PARENB
        // below turns parity back on when it is asked for.
        cfmakeraw(&settings);
        if (evenParity) {
            settings.c_cflag |= PARENB;
        }
        cfsetspeed(&settings, qeltools::TermiosSpeed(baud));
        // TCSANOW applies the new settings at once, without waiting for pending output to drain.
        tcsetattr(fd_, TCSANOW, &settings);
    }
};

class TcpClient : public FdClient {
public:
    TcpClient(const std::string& host, int port)
        : FdClient(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        // The family is AF_INET, so the host must be a dotted IPv4 address.
        inet_pton(AF_INET, host.c_str(), &address.sin_addr);
        // On a failed connect the socket is closed and the descriptor reset to -1, so the
        // destructor does not close it a second time and IsOpen reports false.
        if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
};
