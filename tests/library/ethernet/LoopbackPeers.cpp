/*
 * Implements the loopback test peers on the helpers of LoopbackSockets.h. It provides a TCP
 * connection whose sends and receives are bounded, a listener on a port the system picks, and a
 * listener stalled by a connection it never accepts. It also provides a UDP responder whose
 * background thread records each datagram and answers it with its script. That thread polls its
 * socket with a short timeout, so it sees the destructor's stop flag soon after it is set.
 * Commands and the last datagram are shared with the test thread under one mutex.
 */
#include "LoopbackPeers.h"

#include <chrono>
#include <stdexcept>

#include "LoopbackSockets.h"

namespace qeltest {
TcpConnection::~TcpConnection() {
    Close();
}

// Loops because one send may take only part of the bytes. A count of zero or less ends the call
// quietly and leaves the rest unsent.
void TcpConnection::Send(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const long now = SendBytes(handle_, bytes.data() + sent, bytes.size() - sent);
        if (now <= 0) {
            return;
        }
        sent += static_cast<size_t>(now);
    }
}

std::string TcpConnection::Receive(size_t size, int timeoutMs) {
    std::string received;
    // One deadline covers the whole call, so several partial reads together wait no longer than
    // timeoutMs. A timeoutMs of zero or less returns an empty string at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (received.size() < size) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0 || !WaitReadable(handle_, static_cast<int>(left))) {
            break;
        }
        char buffer[4096];
        // Reads up to 4096 bytes, which may be more than is still wanted, so the result can be
        // longer than size. A return of 0 (the peer closed) or an error stops collecting.
        const long got = recv(handle_, buffer, sizeof buffer, 0);
        if (got <= 0) {
            break;
        }
        received.append(buffer, static_cast<size_t>(got));
    }
    return received;
}

void TcpConnection::Reset() {
    // Lingering on with a zero timeout makes the following close drop unsent data and send a reset
    // instead of an orderly end.
    linger abort{1, 0};
    setsockopt(handle_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
    Close();
}

void TcpConnection::Close() {
    // Guards against a second close, because the destructor calls Close again after Reset or an
    // explicit Close.
    if (handle_ != kNoSocket) {
        CloseSocket(handle_);
        handle_ = kNoSocket;
    }
}

TcpListener::TcpListener(const std::string& address, int backlog) {
    handle_ = OpenSocket(SOCK_STREAM);
    Check(handle_ != kNoSocket, "socket");
    // Port 0 lets the system pick a free port, which is read back into port_ after listen.
    BindWaiting(handle_, Endpoint(address, 0));
    Check(listen(handle_, backlog) == 0, "listen");
    port_ = LocalPort(handle_);
}

TcpListener::~TcpListener() {
    CloseSocket(handle_);
}

std::unique_ptr<TcpConnection> TcpListener::Accept(int timeoutMs) {
    // Readability of a listening socket signals a pending connection, so the accept below does not
    // block.
    if (!WaitReadable(handle_, timeoutMs)) {
        return nullptr;
    }
    const SocketHandle connection = AcceptConnection(handle_);
    if (connection == kNoSocket) {
        return nullptr;
    }
    return std::make_unique<TcpConnection>(connection);
}

// A queue of length 0 holds one connection that nobody takes.
StalledListener::StalledListener(const std::string& address) : listener_(address, 0) {
    // filler_ stays connected for the object's lifetime. The destructor body closes it before
    // listener_ itself is destroyed.
    filler_ = OpenSocket(SOCK_STREAM);
    Check(filler_ != kNoSocket, "socket");
    sockaddr_in to = Endpoint(address, listener_.Port());
    Check(connect(filler_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0, "connect");
}

StalledListener::~StalledListener() {
    CloseSocket(filler_);
}

ModuleResponder::ModuleResponder(const std::string& address, Script script)
    : socket_(address, 65535), script_(std::move(script)), thread_([this] { Run(); }) {}

ModuleResponder::~ModuleResponder() {
    // Run checks stop_ after each receive, which times out after 20 ms. The join therefore returns
    // within about that time plus any script still running.
    stop_ = true;
    thread_.join();
}

std::vector<std::string> ModuleResponder::Commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

void ModuleResponder::ClearCommands() {
    std::lock_guard lock(mutex_);
    commands_.clear();
}

std::optional<Datagram> ModuleResponder::LastCommand() const {
    std::lock_guard lock(mutex_);
    return lastCommand_;
}

void ModuleResponder::Run() {
    while (!stop_) {
        std::optional<Datagram> command = socket_.Receive(20);
        if (!command) {
            continue;
        }
        {
            std::lock_guard lock(mutex_);
            commands_.push_back(command->bytes);
            // Recorded before the script runs, so a test sees the command even when the script
            // gives no reply.
            lastCommand_ = command;
        }
        if (std::optional<std::string> reply = script_(command->bytes)) {
            socket_.Reply(*command, *reply);
        }
    }
}

}  // namespace qeltest
