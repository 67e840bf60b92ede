/*
 * Connects a Windows test to the peer broker over TCP and speaks its protocol of LF-ended text
 * lines. The endpoint comes from QEL_PEER_BROKER, and Windows Sockets are started once for the
 * whole program before the first socket. Bytes received past a line wait in pending_ for the next
 * ReadLine or ReadAvailable, so mixing the two loses nothing. Ask sends one line and requires an
 * answer that starts with "ok".
 */
#include "BrokerConnection.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace qeltest {
namespace {

// Windows Sockets for the whole test program, started once.
void StartSockets() {
    // A function-local static is initialised once, even across threads; a failed start is
    // remembered, and every later call throws.
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) {
        throw std::runtime_error("Windows Sockets do not start");
    }
}

// socket_ is held as an integer; this casts it back to SOCKET for the Winsock calls.
SOCKET Handle(std::uintptr_t socket) {
    return static_cast<SOCKET>(socket);
}

}  // namespace

std::string BrokerConnection::BrokerEndpoint() {
    const char* endpoint = std::getenv("QEL_PEER_BROKER");
    if (endpoint == nullptr || *endpoint == '\0') {
        throw std::runtime_error(
            "QEL_PEER_BROKER is not set: run the Windows tests in a session of "
            "scripts/wine-session.sh, which starts the peer broker");
    }
    return endpoint;
}

BrokerConnection::BrokerConnection(const std::string& endpoint) : endpoint_(endpoint) {
    StartSockets();
    const size_t colon = endpoint.rfind(':');
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(std::atoi(endpoint.c_str() + colon + 1)));
    if (colon == std::string::npos ||
        ::inet_pton(AF_INET, endpoint.substr(0, colon).c_str(), &address.sin_addr) != 1) {
        throw std::runtime_error("not an address and port: " + endpoint);
    }
    const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // Small buffers, so that bytes for a pseudo-terminal wait here, as they
    // would at a full terminal, rather than pile up on the way.
    const int buffer = 4096;
    ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&buffer),
                 sizeof buffer);
    ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&buffer),
                 sizeof buffer);
    // The socket is closed on a failed connect, and socket_ is set only once the connection is
    // made.
    if (socket == INVALID_SOCKET ||
        ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (socket != INVALID_SOCKET) {
            ::closesocket(socket);
        }
        throw std::runtime_error("cannot reach the peer broker at " + endpoint);
    }
    // TCP_NODELAY sends each short line at once instead of holding it back to join later bytes.
    BOOL on = TRUE;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    socket_ = socket;
}

BrokerConnection::~BrokerConnection() {
    ::closesocket(Handle(socket_));
}

std::string BrokerConnection::Host() const {
    return endpoint_.substr(0, endpoint_.rfind(':'));
}

// send may take only part of the buffer, so it is called again for the rest; zero or an error
// throws.
void BrokerConnection::Send(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const int now =
            ::send(Handle(socket_), bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
        if (now <= 0) {
            throw std::runtime_error("the peer broker has gone");
        }
        sent += static_cast<size_t>(now);
    }
}

void BrokerConnection::SendLine(const std::string& line) {
    Send(line + "\n");
}

// select ignores its first argument on Windows; 2500 ms becomes 2 s and 500000 µs, and a timeout
// or an error gives false.
bool BrokerConnection::WaitReadable(int timeoutMs) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(Handle(socket_), &readable);
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    return ::select(0, &readable, nullptr, nullptr, &limit) > 0;
}

// Starts from the bytes ReadLine buffered, then reads only while FIONREAD reports waiting bytes,
// so it never blocks; clear() sets the moved-from pending_ to a known empty state.
std::string BrokerConnection::ReadAvailable() {
    std::string taken = std::move(pending_);
    pending_.clear();
    u_long waiting = 0;
    while (::ioctlsocket(Handle(socket_), FIONREAD, &waiting) == 0 && waiting > 0) {
        char buffer[4096];
        const int got = ::recv(Handle(socket_), buffer, sizeof buffer, 0);
        if (got <= 0) {
            break;
        }
        taken.append(buffer, static_cast<size_t>(got));
    }
    return taken;
}

// One deadline covers all the waits; on timeout or a closed connection the partial line stays in
// pending_ for the next call.
std::optional<std::string> BrokerConnection::ReadLine(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (pending_.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0 || !WaitReadable(static_cast<int>(left))) {
            return std::nullopt;
        }
        char buffer[4096];
        const int got = ::recv(Handle(socket_), buffer, sizeof buffer, 0);
        if (got <= 0) {
            return std::nullopt;
        }
        pending_.append(buffer, static_cast<size_t>(got));
    }
    const size_t end = pending_.find('\n');
    std::string line = pending_.substr(0, end);
    // Removes the line and its LF; a CR before the LF stays in the returned line.
    pending_.erase(0, end + 1);
    return line;
}

// The whole answer, "ok" included, is returned for the caller to parse; no answer or any other
// reply throws with the line that was sent.
std::string BrokerConnection::Ask(const std::string& line, int timeoutMs) {
    SendLine(line);
    std::optional<std::string> answer = ReadLine(timeoutMs);
    if (!answer || !answer->starts_with("ok")) {
        throw std::runtime_error("the peer broker refused \"" + line +
                                 "\": " + answer.value_or("no answer"));
    }
    return *answer;
}

}  // namespace qeltest
