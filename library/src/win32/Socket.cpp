#include "platform/Socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// After the two above, which it needs for RtlIpv4StringToAddressA.
#include <mstcpip.h>

#include <algorithm>
#include <string>

#include "platform/Clock.h"
#include "text/TextUtil.h"

namespace qel {

// A Winsock socket, non-blocking, and one event that the network signals
// when data, a connection or the peer's end arrive. Interrupt sets the same
// event: on Windows neither shutdown nor closing a socket wakes a thread
// that waits on it. Every socket starts Windows Sockets for itself; the
// system counts the starts and the clean-ups.
struct Socket::SystemParts {
    SOCKET socket = INVALID_SOCKET;
    WSAEVENT event = WSA_INVALID_EVENT;
    bool started = false;

    SystemParts() = default;
    SystemParts(const SystemParts&) = delete;
    SystemParts& operator=(const SystemParts&) = delete;
    ~SystemParts() {
        if (socket != INVALID_SOCKET) {
            ::closesocket(socket);
        }
        if (event != WSA_INVALID_EVENT) {
            ::WSACloseEvent(event);
        }
        if (started) {
            ::WSACleanup();
        }
    }
};

namespace {

sockaddr_in ToSockaddr(const Ipv4Endpoint& endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(endpoint.address);
    address.sin_port = htons(endpoint.port);
    return address;
}

Ipv4Endpoint FromSockaddr(const sockaddr_in& address) {
    return Ipv4Endpoint{ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

// The longest a wait goes without looking for an Interrupt.
constexpr int64_t kPassMs = 100;

int LastSocketError() {
    return ::WSAGetLastError();
}

int ClampMs(int64_t ms) {
    return static_cast<int>(std::clamp<int64_t>(ms, 0, 0x7fffffff));
}

// Whether `socket` can take more bytes within `timeoutMs`.
bool WritableWithin(SOCKET socket, int timeoutMs) {
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(socket, &writable);
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    return ::select(0, nullptr, &writable, nullptr, &limit) > 0;
}

}  // namespace

// The system's own reading (ntdll, since Windows Vista): not strict, so with
// the short forms and the octal and hexadecimal parts that inet_addr takes.
std::optional<uint32_t> ParseIpv4(const std::string& text) {
    in_addr address{};
    LPSTR end = nullptr;
    if (RtlIpv4StringToAddressA(text.c_str(), FALSE, &end, &address) != 0) {
        return std::nullopt;
    }
    // As inet_aton: the address may be followed by blanks and whatever
    // comes after them, but by nothing else.
    if (*end != '\0' && *end != ' ' && *end != '\t' && *end != '\n' && *end != '\r') {
        return std::nullopt;
    }
    return ntohl(address.s_addr);
}

std::string FormatIpv4(uint32_t address) {
    return FormatInt(address >> 24) + "." + FormatInt((address >> 16) & 0xff) + "." +
           FormatInt((address >> 8) & 0xff) + "." + FormatInt(address & 0xff);
}

Outcome<std::unique_ptr<Socket>> Socket::Create(Kind kind) {
    Outcome<std::unique_ptr<Socket>> created;
    const char* subject = kind == Kind::kStream ? "TCP socket" : "UDP socket";
    auto parts = std::make_shared<SystemParts>();
    WSADATA data{};
    if (const int result = ::WSAStartup(MAKEWORD(2, 2), &data); result != 0) {
        created.failure = SystemFailure(result, subject);
        return created;
    }
    parts->started = true;
    const int type = kind == Kind::kStream ? SOCK_STREAM : SOCK_DGRAM;
    const int protocol = kind == Kind::kStream ? IPPROTO_TCP : IPPROTO_UDP;
    // Not inherited: a program the caller starts must not keep the
    // connection open.
    parts->socket = ::WSASocketW(AF_INET, type, protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (parts->socket == INVALID_SOCKET) {
        created.failure = SystemFailure(LastSocketError(), subject);
        return created;
    }
    parts->event = ::WSACreateEvent();
    // Event selection also makes the socket non-blocking, so that every wait
    // is a bounded one of our own.
    const long events = kind == Kind::kStream ? FD_CONNECT | FD_READ | FD_CLOSE : FD_READ;
    if (parts->event == WSA_INVALID_EVENT ||
        ::WSAEventSelect(parts->socket, parts->event, events) != 0) {
        created.failure = SystemFailure(LastSocketError(), subject);
        return created;
    }
    created.value.reset(new Socket(-1, kind));
    created.value->system_ = std::move(parts);
    return created;
}

Socket::~Socket() = default;

Failure Socket::Connect(const Ipv4Endpoint& peer, int timeoutMs) {
    sockaddr_in address = ToSockaddr(peer);
    if (::connect(system_->socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        peer_ = peer;
        return Failure();
    }
    if (const int error = LastSocketError(); error != WSAEWOULDBLOCK) {
        return SystemFailure(error, FormatEndpoint(peer));
    }
    if (Failure waited = WaitConnected(peer, timeoutMs); waited.Failed()) {
        return waited;
    }
    peer_ = peer;
    return Failure();
}

// The network signals the outcome of the connect on the socket's event, and
// Interrupt sets that event too: either ends the wait at once.
Failure Socket::WaitConnected(const Ipv4Endpoint& peer, int timeoutMs) {
    const int64_t deadline = TickMs() + timeoutMs;
    while (!interrupted_) {
        const int64_t left = deadline - TickMs();
        if (left <= 0) {
            return SystemFailure(WSAETIMEDOUT, FormatEndpoint(peer));
        }
        const DWORD waited = ::WSAWaitForMultipleEvents(
            1, &system_->event, FALSE, static_cast<DWORD>(std::min(left, kPassMs)), FALSE);
        if (interrupted_) {
            break;
        }
        if (waited == WSA_WAIT_TIMEOUT) {
            continue;
        }
        WSANETWORKEVENTS happened{};
        if (::WSAEnumNetworkEvents(system_->socket, system_->event, &happened) != 0) {
            return SystemFailure(LastSocketError(), FormatEndpoint(peer));
        }
        if ((happened.lNetworkEvents & FD_CONNECT) != 0) {
            const int error = happened.iErrorCode[FD_CONNECT_BIT];
            return error == 0 ? Failure() : SystemFailure(error, FormatEndpoint(peer));
        }
    }
    return SystemFailure(ERROR_OPERATION_ABORTED, FormatEndpoint(peer));
}

Failure Socket::BindAnyPort() {
    sockaddr_in address = ToSockaddr(Ipv4Endpoint{INADDR_ANY, 0});
    if (::bind(system_->socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return SystemFailure(LastSocketError(), "UDP socket");
    }
    return Failure();
}

bool Socket::WaitWritable(int timeoutMs) {
    return WritableWithin(system_->socket, timeoutMs);
}

Failure Socket::SendAll(std::string_view data, int stallTimeoutMs) {
    while (!data.empty()) {
        const int chunk = static_cast<int>(std::min<size_t>(data.size(), 1 << 20));
        const int sent = ::send(system_->socket, data.data(), chunk, 0);
        if (sent >= 0) {
            data.remove_prefix(static_cast<size_t>(sent));
            continue;
        }
        const int error = LastSocketError();
        if (error != WSAEWOULDBLOCK) {
            return SystemFailure(error, FormatEndpoint(peer_));
        }
        if (!WaitWritable(stallTimeoutMs)) {
            return SystemFailure(WSAETIMEDOUT, FormatEndpoint(peer_));
        }
    }
    return Failure();
}

Failure Socket::SendTo(std::string_view datagram, const Ipv4Endpoint& peer, bool allowBroadcast,
                       int stallTimeoutMs) {
    if (allowBroadcast && !broadcastEnabled_) {
        BOOL on = TRUE;
        ::setsockopt(system_->socket, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on),
                     sizeof on);
        broadcastEnabled_ = true;
    }
    sockaddr_in address = ToSockaddr(peer);
    while (true) {
        const int sent =
            ::sendto(system_->socket, datagram.data(), static_cast<int>(datagram.size()), 0,
                     reinterpret_cast<sockaddr*>(&address), sizeof address);
        if (sent >= 0) {
            return Failure();
        }
        const int error = LastSocketError();
        if (error != WSAEWOULDBLOCK) {
            return SystemFailure(error, FormatEndpoint(peer));
        }
        if (!WaitWritable(stallTimeoutMs)) {
            return SystemFailure(WSAETIMEDOUT, FormatEndpoint(peer));
        }
    }
}

int Socket::Receive(char* buffer, int size, Ipv4Endpoint* from, int timeoutMs) {
    const bool stream = kind_ == Kind::kStream;
    for (bool waited = false;; waited = true) {
        if (interrupted_) {
            return kEnded;
        }
        sockaddr_in source{};
        int sourceLength = sizeof source;
        const int got = ::recvfrom(system_->socket, buffer, size, 0,
                                   reinterpret_cast<sockaddr*>(&source), &sourceLength);
        if (got > 0) {
            if (from != nullptr) {
                *from = stream ? peer_ : FromSockaddr(source);
            }
            return got;
        }
        if (got == 0) {
            return stream ? kEnded : 0;  // a stream's end; an empty datagram
        }
        const int error = LastSocketError();
        if (error == WSAEMSGSIZE && !stream) {
            // A datagram longer than the buffer: Windows hands over its start
            // and calls it an error.
            if (from != nullptr) {
                *from = FromSockaddr(source);
            }
            return size;
        }
        if (error != WSAEWOULDBLOCK) {
            // A datagram socket reports a previous send's failure (an ICMP
            // "port unreachable") here and goes on; a stream that failed is
            // done.
            return stream ? kEnded : 0;
        }
        if (waited) {
            return 0;
        }
        // Nothing yet: one wait for the network or Interrupt, then one more
        // look. Reading the events resets the event; the socket sets it
        // again for data that a later recv leaves behind.
        if (::WSAWaitForMultipleEvents(1, &system_->event, FALSE,
                                       static_cast<DWORD>(ClampMs(timeoutMs)),
                                       FALSE) == WSA_WAIT_TIMEOUT) {
            return interrupted_ ? kEnded : 0;
        }
        if (interrupted_) {
            return kEnded;
        }
        WSANETWORKEVENTS happened{};
        ::WSAEnumNetworkEvents(system_->socket, system_->event, &happened);
    }
}

Failure Socket::ShutdownSend() {
    if (::shutdown(system_->socket, SD_SEND) != 0) {
        return SystemFailure(LastSocketError(), FormatEndpoint(peer_));
    }
    return Failure();
}

void Socket::Interrupt() {
    // The flag first: a waiter that finds the event already reset by its own
    // look at the network still sees the flag before it waits again.
    interrupted_ = true;
    ::WSASetEvent(system_->event);
}

uint16_t Socket::LocalPort() const {
    sockaddr_in address{};
    int length = sizeof address;
    if (::getsockname(system_->socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

}  // namespace qel
