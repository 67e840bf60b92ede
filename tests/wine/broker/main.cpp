// peer-broker: the Linux side of the library's tests under wine. A Windows
// test cannot make a pseudo-terminal or start a Linux program, so it asks
// this broker over TCP on a loopback address: for a pseudo-terminal that its
// serial port opens as a COM port (PtySession), for a datagram socket on a
// loopback address of its own (UdpSession), or for the simulator or a
// Windows program of its own (ProcessSession).
//
//   peer-broker --address 127.0.0.X --ports DIR --first-com N --coms COUNT
//               --scale-sim PATH [--wine PATH]
//
// Prints "broker ADDRESS:PORT", then "ready", and serves until SIGTERM or
// SIGINT. The wine prefix maps COM<N>..COM<N+COUNT-1> to DIR/vcom<n>.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "ComPortPool.h"
#include "ControlChannel.h"
#include "ProcessSession.h"
#include "PtySession.h"
#include "UdpSession.h"

namespace {

using namespace peerbroker;

std::atomic<bool> stopRequested{false};

void RequestStop(int) {
    stopRequested = true;
}

struct Options {
    std::string address = "127.0.0.90";
    std::string portsDir;
    int firstCom = 10;
    int coms = 40;
    Programs programs{"", "wine"};
};

bool ParseOptions(int argc, char** argv, Options& options) {
    std::map<std::string, std::string> values;
    for (int i = 1; i + 1 < argc; i += 2) {
        values[argv[i]] = argv[i + 1];
    }
    if (argc % 2 != 1 || !values.contains("--ports") || !values.contains("--scale-sim")) {
        return false;
    }
    options.portsDir = values["--ports"];
    options.programs.scaleSim = values["--scale-sim"];
    options.address = values.contains("--address") ? values["--address"] : options.address;
    options.firstCom = values.contains("--first-com") ? std::atoi(values["--first-com"].c_str())
                                                      : options.firstCom;
    options.coms = values.contains("--coms") ? std::atoi(values["--coms"].c_str()) : options.coms;
    options.programs.wine = values.contains("--wine") ? values["--wine"] : options.programs.wine;
    return options.firstCom > 1 && options.coms > 0;
}

// The first line says what the test wants: "pty", "udp ..." or a program.
void Serve(int socket, ComPortPool& ports, const Options& options) {
    ControlChannel control(socket);
    std::optional<std::string> first = control.WaitLine(10000);
    if (!first) {
        return;
    }
    if (*first == "pty") {
        PtySession(control, ports, options.address).Run();
    } else if (first->starts_with("udp ")) {
        UdpSession(control).Run(*first);
    } else {
        ProcessSession(control, ports, options.programs).Run(*first);
    }
}

int Listen(const std::string& address) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    if (listener < 0 || ::inet_pton(AF_INET, address.c_str(), &endpoint.sin_addr) != 1 ||
        (ntohl(endpoint.sin_addr.s_addr) >> 24) != 127 ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&endpoint), sizeof endpoint) != 0 ||
        ::listen(listener, 64) != 0) {
        return -1;
    }
    return listener;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s --ports DIR --scale-sim PATH [--address 127.0.0.X] "
                     "[--first-com N] [--coms COUNT] [--wine PATH]\n",
                     argv[0]);
        return 2;
    }
    const int listener = Listen(options.address);
    if (listener < 0) {
        std::fprintf(stderr, "peer-broker: cannot listen on %s (loopback only): %s\n",
                     options.address.c_str(), std::strerror(errno));
        return 1;
    }
    struct sigaction stop {};
    stop.sa_handler = RequestStop;
    ::sigaction(SIGTERM, &stop, nullptr);
    ::sigaction(SIGINT, &stop, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&local), &length);
    std::printf("broker %s:%d\nready\n", options.address.c_str(), ntohs(local.sin_port));
    std::fflush(stdout);

    ComPortPool ports(options.portsDir, options.firstCom, options.coms);
    while (!stopRequested) {
        pollfd waiting{listener, POLLIN, 0};
        if (::poll(&waiting, 1, 200) <= 0) {
            continue;
        }
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            // Short lines back and forth: none may wait for the last one's
            // acknowledgement.
            int on = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            // Each test's session on a thread of its own; it ends with the
            // test's connection.
            std::thread(Serve, client, std::ref(ports), std::cref(options)).detach();
        }
    }
    // The sessions' threads still use the pool: end here, without unwinding
    // under them. Their programs end with the broker (see ProcessSession).
    ::_exit(0);
}
