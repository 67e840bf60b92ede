// A load at a fixed rate of HTTP GET requests against a service on
// 127.0.0.1, and the latency its clients meet: wrk measures how fast a
// service can go, this measures how it answers at the rate it must hold.
//
//   fixed-rate-load PORT PATH RATE SECONDS [CONNECTIONS]
//
// Request i is due at start + i / RATE; its latency counts from when it was
// due, not from when a connection was free to send it, so that a stalled
// service shows in the figures instead of slowing the load (what wrk2 calls
// coordinated omission). Connections are kept alive, one request in flight
// on each. Bounded: RATE * SECONDS requests (at most 1,000,000, at most
// 100,000 a second, for at most 600 s), and it stops waiting 10 s after the
// last was due. Only ever connects to 127.0.0.1.
//
// Prints: sent, answered, failed, the achieved rate, and the latency's
// median, p90, p99, p99.9 and maximum in milliseconds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Connection {
    int fd = -1;
    std::string received;
    bool busy = false;
    Clock::time_point due;  // of the request in flight
};

int connectLoopback(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("connect to 127.0.0.1");
        std::exit(1);
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// The length of the first complete answer in `bytes` (headers and a body of
// Content-Length), 0 while incomplete; its status in `status`.
size_t completeAnswer(const std::string& bytes, int* status) {
    const size_t headEnd = bytes.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
        return 0;
    }
    size_t length = 0;
    const size_t field = bytes.find("Content-Length:");
    if (field != std::string::npos && field < headEnd) {
        length = std::strtoul(bytes.c_str() + field + 15, nullptr, 10);
    }
    if (bytes.size() < headEnd + 4 + length) {
        return 0;
    }
    *status = std::atoi(bytes.c_str() + 9);
    return headEnd + 4 + length;
}

double percentile(const std::vector<double>& sorted, double share) {
    if (sorted.empty()) {
        return 0;
    }
    return sorted[std::min(sorted.size() - 1, static_cast<size_t>(sorted.size() * share))];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s PORT PATH RATE SECONDS [CONNECTIONS]\n", argv[0]);
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const std::string request =
        std::string("GET ") + argv[2] +
        " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: fixed-rate-load\r\n\r\n";
    const double rate = std::atof(argv[3]);
    const double seconds = std::atof(argv[4]);
    const int connectionCount = argc > 5 ? std::atoi(argv[5]) : 32;
    if (port <= 0 || rate <= 0 || rate > 100000 || seconds <= 0 || seconds > 600 ||
        rate * seconds > 1000000 || connectionCount < 1 || connectionCount > 1000) {
        std::fprintf(stderr,
                     "out of bounds: 0 < RATE <= 100000, 0 < SECONDS <= 600, at most 1,000,000 "
                     "requests, 1 to 1000 connections\n");
        return 2;
    }
    const auto total = static_cast<long>(rate * seconds);
    const auto interval = std::chrono::duration<double>(1.0 / rate);

    std::vector<Connection> connections(static_cast<size_t>(connectionCount));
    for (Connection& connection : connections) {
        connection.fd = connectLoopback(port);
    }
    std::vector<double> latenciesMs;
    latenciesMs.reserve(static_cast<size_t>(total));
    std::deque<Clock::time_point> waiting;  // due but not yet sent: every connection was busy
    long scheduled = 0;
    long failed = 0;
    const Clock::time_point start = Clock::now();
    const Clock::time_point giveUp = start +
                                     std::chrono::duration_cast<Clock::duration>(interval * total) +
                                     std::chrono::seconds(10);
    auto dueOf = [&](long i) {
        return start + std::chrono::duration_cast<Clock::duration>(interval * i);
    };

    std::vector<pollfd> polled(connections.size());
    while (static_cast<long>(latenciesMs.size()) + failed < total && Clock::now() < giveUp) {
        const Clock::time_point now = Clock::now();
        while (scheduled < total && dueOf(scheduled) <= now) {
            waiting.push_back(dueOf(scheduled++));
        }
        for (Connection& connection : connections) {
            if (waiting.empty()) {
                break;
            }
            if (connection.busy || connection.fd < 0) {
                continue;
            }
            if (send(connection.fd, request.data(), request.size(), MSG_NOSIGNAL) !=
                static_cast<ssize_t>(request.size())) {
                close(connection.fd);
                connection.fd = -1;
                continue;
            }
            connection.busy = true;
            connection.due = waiting.front();
            waiting.pop_front();
        }
        for (size_t i = 0; i < connections.size(); ++i) {
            polled[i] = {connections[i].fd, POLLIN, 0};
        }
        const auto untilNext = scheduled < total
                                   ? std::chrono::duration_cast<std::chrono::microseconds>(
                                         dueOf(scheduled) - Clock::now())
                                   : std::chrono::microseconds(100000);
        // To the microsecond: a poll in whole milliseconds would either spin
        // (taking a core from the service under test) or send in bursts.
        const long waitUs = std::max<long>(0, untilNext.count());
        const timespec wait{waitUs / 1000000, (waitUs % 1000000) * 1000};
        if (ppoll(polled.data(), polled.size(), &wait, nullptr) <= 0) {
            continue;
        }
        for (size_t i = 0; i < connections.size(); ++i) {
            Connection& connection = connections[i];
            if (connection.fd < 0 || (polled[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            char buffer[65536];
            const ssize_t count = recv(connection.fd, buffer, sizeof buffer, 0);
            if (count <= 0) {
                failed += connection.busy ? 1 : 0;
                close(connection.fd);
                connection.fd = -1;
                continue;
            }
            connection.received.append(buffer, static_cast<size_t>(count));
            int status = 0;
            const size_t length = completeAnswer(connection.received, &status);
            if (length == 0) {
                continue;
            }
            connection.received.erase(0, length);
            connection.busy = false;
            if (status == 200) {
                latenciesMs.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - connection.due)
                        .count());
            } else {
                ++failed;
            }
        }
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    for (Connection& connection : connections) {
        if (connection.fd >= 0) {
            close(connection.fd);
        }
    }
    std::sort(latenciesMs.begin(), latenciesMs.end());
    std::printf(
        "sent %ld answered %zu failed %ld rate %.0f/s latency ms: median %.2f p90 %.2f p99 %.2f "
        "p99.9 %.2f max %.2f\n",
        scheduled, latenciesMs.size(), failed, static_cast<double>(latenciesMs.size()) / elapsed,
        percentile(latenciesMs, 0.5), percentile(latenciesMs, 0.9), percentile(latenciesMs, 0.99),
        percentile(latenciesMs, 0.999), latenciesMs.empty() ? 0.0 : latenciesMs.back());
    return latenciesMs.size() + failed == static_cast<size_t>(total) && failed == 0 ? 0 : 1;
}
