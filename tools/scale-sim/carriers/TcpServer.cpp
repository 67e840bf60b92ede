/*
 * Serves the scale's line to TCP clients on a loopback listener, giving each accepted connection
 * its own socket and Conversation. The event loop calls AddPollFds, which puts the listener first
 * and then one entry per client, and later calls Process with the same array, so fds[0] is the
 * listener and fds[i + 1] is clients_[i]. Process reads and flushes the polled clients, drops the
 * closed ones, and only then accepts new ones, so that mapping holds for the whole pass.
 * NextDeadline tells the loop when a client's timed output next falls due.
 */
#include "carriers/TcpServer.h"

#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace scalesim {

namespace {

// Enough for any test or person at once; a flood of connections cannot eat descriptors.
constexpr std::size_t kMaxClients = 32;

}  // namespace

std::unique_ptr<TcpServer> TcpServer::Open(const DeviceSetup& setup, const LoopbackAddress& where,
                                           const ModuleSerial* module, std::string& error) {
    LoopbackAddress address = where;
    const int listener = BindLoopbackSocket(SOCK_STREAM, address, error);
    if (listener < 0) {
        return nullptr;
    }
    // A backlog of 8 pending connections; the kMaxClients limit on served clients is applied
    // separately in AcceptClients.
    if (listen(listener, 8) != 0) {
        error = "cannot listen on " + address.ToString() + ": " + std::strerror(errno);
        close(listener);
        return nullptr;
    }
    return std::unique_ptr<TcpServer>(new TcpServer(setup, listener, address, module));
}

TcpServer::TcpServer(const DeviceSetup& setup, int listener, LoopbackAddress address,
                     const ModuleSerial* module)
    : setup_(setup), listener_(listener), address_(std::move(address)), module_(module) {}

TcpServer::~TcpServer() {
    for (const auto& client : clients_) {
        close(client->fd);
    }
    close(listener_);
}

void TcpServer::AddPollFds(std::vector<pollfd>& fds) {
    fds.push_back({listener_, POLLIN, 0});
    for (const auto& client : clients_) {
        const bool wantRead = client->conversation.WantsInput();
        fds.push_back(
            {client->fd,
             static_cast<short>((wantRead ? POLLIN : 0) | (client->wantWrite ? POLLOUT : 0)), 0});
    }
    // Remembered so that Process touches only clients that have an entry in this poll array, and
    // not any accepted afterwards.
    polledClients_ = clients_.size();
}

void TcpServer::Process(const pollfd* fds, Clock::time_point now) {
    for (std::size_t i = 0; i < polledClients_; ++i) {
        Client& client = *clients_[i];
        // An error or hang-up also goes to ReadClient, where recv returns 0 or fails and the
        // client is marked closed.
        if (fds[i + 1].revents & (POLLIN | POLLERR | POLLHUP)) {
            ReadClient(client, now);
        }
        if (!client.closed) {
            // Flushed on every pass, with or without POLLOUT, because Flush takes the current time
            // and output may have just come due.
            FlushClient(client, now);
        }
    }
    // Descriptors are closed here in the same pass that drops their clients, so the destructor
    // only closes those still held.
    std::erase_if(clients_, [](const std::unique_ptr<Client>& client) {
        if (client->closed) {
            close(client->fd);
        }
        return client->closed;
    });
    if (fds[0].revents & POLLIN) {
        AcceptClients();
    }
}

void TcpServer::AcceptClients() {
    for (;;) {
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        // Past the limit the connection is still accepted and then closed at once, so it does not
        // linger in the backlog; it is not counted in connections_.
        if (clients_.size() >= kMaxClients) {
            close(fd);
            continue;
        }
        const int yes = 1;
        // Turns off Nagle's algorithm so short scale replies are sent at once instead of being
        // held back for more data.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        // Conversations are named tcp#1, tcp#2 and so on in order of acceptance; a number is not
        // reused after its client leaves.
        ++connections_;
        clients_.push_back(std::unique_ptr<Client>(
            new Client{fd, Conversation(setup_, "tcp#" + std::to_string(connections_))}));
    }
}

void TcpServer::ReadClient(Client& client, Clock::time_point now) {
    char buffer[4096];
    // Reading stops once the conversation no longer wants input and the rest stays in the socket;
    // AddPollFds then also drops POLLIN.
    while (client.conversation.WantsInput()) {
        const ssize_t count = recv(client.fd, buffer, sizeof buffer, 0);
        // A count of 0 is an orderly close by the peer; any error other than EAGAIN or EINTR also
        // ends the client.
        if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR)) {
            client.closed = true;
            return;
        }
        if (count < 0) {
            return;
        }
        client.conversation.Receive(
            std::string_view(buffer, static_cast<std::size_t>(count)), NetworkLineState(module_),
            NetworkByteTime(module_, setup_.scale->baud, client.conversation.Model()), now);
    }
}

void TcpServer::FlushClient(Client& client, Clock::time_point now) {
    const auto state =
        client.conversation.Flush(now, [&client](const char* data, std::size_t size) {
            const ssize_t written = send(client.fd, data, size, MSG_NOSIGNAL);
            if (written < 0) {
                // 0 tells the queue that nothing was written yet, and -1 that the write failed.
                return (errno == EAGAIN || errno == EINTR) ? 0L : -1L;
            }
            return static_cast<long>(written);
        });
    // A blocked queue makes AddPollFds ask for POLLOUT next round and leaves this client out of
    // NextDeadline.
    client.wantWrite = state == OutputQueue::State::Blocked;
    if (state == OutputQueue::State::HangUp || state == OutputQueue::State::Failed) {
        client.closed = true;
    }
}

std::optional<Clock::time_point> TcpServer::NextDeadline() const {
    std::optional<Clock::time_point> earliest;
    for (const auto& client : clients_) {
        const auto due = client->conversation.NextDue();
        // Clients that are waiting for POLLOUT are skipped, because socket readiness and not a
        // timer wakes the loop for them.
        if (due && !client->wantWrite && (!earliest || *due < *earliest)) {
            earliest = due;
        }
    }
    return earliest;
}

}  // namespace scalesim
