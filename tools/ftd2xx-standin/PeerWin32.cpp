// The converter's far end on Windows: a COM port (under wine, one mapped to
// the tests' pseudo-terminal) or a loopback TCP connection.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "Peer.h"
#include "PeerDeadline.h"

namespace ftstandin {

// Owns the Windows handles of one open peer. The destructor closes each handle that was opened. It
// calls WSACleanup only when WSAStartup succeeded, so a startup is balanced even when the connect
// failed after it. Connect fills this before it knows whether opening works, so returning nullptr
// releases whatever was opened so far.
struct Peer::SystemParts {
    HANDLE serial = INVALID_HANDLE_VALUE;
    SOCKET socket = INVALID_SOCKET;
    bool socketsStarted = false;

    SystemParts() = default;
    SystemParts(const SystemParts&) = delete;
    SystemParts& operator=(const SystemParts&) = delete;
    ~SystemParts() {
        if (serial != INVALID_HANDLE_VALUE) {
            ::CloseHandle(serial);
        }
        if (socket != INVALID_SOCKET) {
            ::closesocket(socket);
        }
        if (socketsStarted) {
            ::WSACleanup();
        }
    }
};

namespace {

using Clock = std::chrono::steady_clock;

// How long a pending non-blocking connect may take before ConnectTcp gives up.
constexpr int kConnectTimeoutMs = 1000;

// Uses select to wait until the socket can be read (forWriting false) or written. A negative
// timeout passes a null timeval and waits without limit. It is true only when select reports the
// socket ready, and false on a timeout or an error. For example, 1500 ms becomes {1 s, 500000 us}.
bool WaitSocket(SOCKET socket, bool forWriting, int timeoutMs) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socket, &set);
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    return ::select(0, forWriting ? nullptr : &set, forWriting ? &set : nullptr, nullptr,
                    timeoutMs < 0 ? nullptr : &limit) > 0;
}

// The port is opened with no sharing and for overlapped I/O, so SerialTransfer can stop waiting on
// a transfer.
bool OpenSerial(const std::string& path, HANDLE& serial) {
    serial = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    COMMTIMEOUTS none{};  // a read waits for what it asks; Read asks for what is there
    return serial != INVALID_HANDLE_VALUE && ::SetCommTimeouts(serial, &none);
}

// `socket` is made whenever Windows Sockets started, also when the connect
// fails; `started` says whether they did.
bool ConnectTcp(const std::string& host, uint16_t port, SOCKET& socket, bool& started) {
    WSADATA data{};
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        return false;
    }
    started = true;
    socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET) {
        return false;
    }
    // Non-blocking, so connect returns at once with WSAEWOULDBLOCK and its wait can be bounded.
    // The socket stays non-blocking afterwards, which is why Read and Write wait with select and
    // treat WSAEWOULDBLOCK as nothing ready yet.
    u_long nonBlocking = 1;
    ::ioctlsocket(socket, FIONBIO, &nonBlocking);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        int error = 0;
        int length = sizeof error;
        // A pending connect that finished makes the socket writable; SO_ERROR then tells whether
        // it succeeded or was refused.
        if (::WSAGetLastError() != WSAEWOULDBLOCK || !WaitSocket(socket, true, kConnectTimeoutMs) ||
            ::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) !=
                0 ||
            error != 0) {
            return false;
        }
    }
    // Turns off Nagle's algorithm, so short writes leave at once instead of being held back to be
    // merged.
    BOOL on = TRUE;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    return true;
}

// One overlapped transfer on the serial handle, cut off after `timeoutMs`
// (-1: no limit); the bytes moved, -1 on an error.
template <typename Start>
int SerialTransfer(HANDLE serial, int timeoutMs, Start start) {
    // A manual-reset event signals completion. start returns true when the transfer finished at
    // once; ERROR_IO_PENDING means it is still running.
    OVERLAPPED record{};
    record.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD moved = 0;
    bool ok = start(&record, &moved);
    if (!ok && ::GetLastError() == ERROR_IO_PENDING) {
        if (::WaitForSingleObject(record.hEvent, timeoutMs < 0 ? INFINITE : timeoutMs) ==
            WAIT_TIMEOUT) {
            ::CancelIoEx(serial, &record);
        }
        // GetOverlappedResult waits (TRUE) until even a cancelled transfer is really over, so the
        // record and buffer outlive it. A cancellation counts as success, with the bytes moved
        // before it.
        ok = ::GetOverlappedResult(serial, &record, &moved, TRUE) ||
             ::GetLastError() == ERROR_OPERATION_ABORTED;
    }
    ::CloseHandle(record.hEvent);
    return ok ? static_cast<int>(moved) : -1;
}

}  // namespace

// A None address gets no system parts. Apply runs at once so a serial line starts with the
// requested settings; if it refuses them, no peer is returned.
std::unique_ptr<Peer> Peer::Connect(const PeerAddress& address, const LineSettings& line) {
    auto parts = std::make_shared<SystemParts>();
    switch (address.kind) {
        case PeerAddress::Kind::None:
            break;
        case PeerAddress::Kind::Pty:
            if (!OpenSerial(address.path, parts->serial)) {
                return nullptr;
            }
            break;
        case PeerAddress::Kind::Tcp:
            if (!ConnectTcp(address.host, address.port, parts->socket, parts->socketsStarted)) {
                return nullptr;
            }
            break;
    }
    // The descriptor is -1 because on Windows the handles live in SystemParts.
    std::unique_ptr<Peer> peer(new Peer(address.kind, -1));
    if (address.kind != PeerAddress::Kind::None) {
        peer->system_ = std::move(parts);
    }
    if (!peer->Apply(line)) {
        return nullptr;
    }
    return peer;
}

Peer::~Peer() = default;

// Only a serial line has settings: its far end reads the speed back, as a
// scale notices a mismatched line. A line that refuses the frame (a
// pseudo-terminal under wine keeps neither parity nor 7 bits) gets the
// speed alone.
bool Peer::Apply(const LineSettings& line) {
    if (kind_ != PeerAddress::Kind::Pty) {
        return true;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(system_->serial, &dcb)) {
        return false;
    }
    dcb.BaudRate = line.baud;
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    // The fallback: the speed on a plain frame, whatever the line reported.
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    // The full frame is tried first. If SetCommState refuses it, the plain 8N1 frame with the
    // requested speed follows.
    DCB withFrame = dcb;
    withFrame.ByteSize = static_cast<BYTE>(line.dataBits);
    withFrame.StopBits = line.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    static constexpr char kLetters[] = "NOEMS";
    // A letter's position in "NOEMS" matches the Windows parity constants NOPARITY through
    // SPACEPARITY (0 to 4). For example, 'E' gives 2, which is EVENPARITY.
    withFrame.Parity = static_cast<BYTE>(std::string_view(kLetters).find(line.parity));
    return ::SetCommState(system_->serial, &withFrame) || ::SetCommState(system_->serial, &dcb);
}

int Peer::Read(char* buffer, int size, uint32_t timeoutMs) {
    const bool limited = timeoutMs != 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    if (kind_ == PeerAddress::Kind::None) {
        // Nothing attached: nothing ever arrives.
        if (!limited) {
            // With no limit and nothing attached, the calling thread never returns.
            for (;;) {
                std::this_thread::sleep_for(std::chrono::hours(1));
            }
        }
        std::this_thread::sleep_until(deadline);
        return 0;
    }
    int total = 0;
    // Stops at `size` bytes, at the deadline, or when the far end is gone; bytes already gathered
    // are still returned.
    while (total < size) {
        int got = 0;
        if (kind_ == PeerAddress::Kind::Tcp) {
            // A timeout or failed wait ends the read with whatever came so far.
            if (!WaitSocket(system_->socket, false, RemainingMs(limited, deadline))) {
                break;
            }
            got = ::recv(system_->socket, buffer + total, size - total, 0);
            if (got <= 0 && ::WSAGetLastError() != WSAEWOULDBLOCK) {
                return total > 0 ? total : -1;  // hung up: hand over what came first
            }
        } else {
            // Take what the line holds; look again shortly while time is left.
            COMSTAT status{};
            DWORD errors = 0;
            if (!::ClearCommError(system_->serial, &errors, &status)) {
                return total > 0 ? total : -1;
            }
            // Asks only for bytes already queued, so the overlapped read completes without
            // waiting. For example, with 10 bytes queued and 4 still wanted, it reads 4.
            const DWORD wanted = std::min<DWORD>(status.cbInQue, size - total);
            if (wanted > 0) {
                got = SerialTransfer(system_->serial, -1, [&](OVERLAPPED* record, DWORD* moved) {
                    return ::ReadFile(system_->serial, buffer + total, wanted, moved, record) !=
                           FALSE;
                });
                if (got < 0) {
                    return total > 0 ? total : -1;
                }
            } else if (RemainingMs(limited, deadline) == 0) {
                break;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        // recv gives -1 when nothing was ready after all; max keeps that from lowering the total.
        total += std::max(got, 0);
    }
    return total;
}

int Peer::Write(const char* data, int size, uint32_t timeoutMs) {
    if (kind_ == PeerAddress::Kind::None) {
        return size;  // an unconnected line swallows everything
    }
    const bool limited = timeoutMs != 0;
    // A serial write is one overlapped WriteFile bounded by the timeout. If it is cut off, it
    // returns the bytes moved before that.
    if (kind_ == PeerAddress::Kind::Pty) {
        return SerialTransfer(system_->serial, limited ? static_cast<int>(timeoutMs) : -1,
                              [&](OVERLAPPED* record, DWORD* moved) {
                                  return ::WriteFile(system_->serial, data, size, moved, record) !=
                                         FALSE;
                              });
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int total = 0;
    while (total < size) {
        const int sent = ::send(system_->socket, data + total, size - total, 0);
        if (sent > 0) {
            total += sent;
            continue;
        }
        if (::WSAGetLastError() != WSAEWOULDBLOCK) {
            return total > 0 ? total : -1;
        }
        // -1 here means no limit, which WaitSocket passes on as an endless select.
        const int waitMs = RemainingMs(limited, deadline);
        if (waitMs == 0 || !WaitSocket(system_->socket, true, waitMs)) {
            break;
        }
    }
    return total;
}

}  // namespace ftstandin
