// A TCP listener that never accepts, its queue already full: a connect to it
// gets no answer at all, as with a module whose backlog is full, and hangs
// until the connecting side gives up. Plain C++ and POSIX.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace qeltest {

class StalledListener {
public:
    explicit StalledListener(const std::string& address) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at = Endpoint(address, 0);
        Check(listener_ >= 0 && bind(listener_, Address(at), sizeof at) == 0 &&
                  listen(listener_, 0) == 0,
              "listen");
        socklen_t length = sizeof at;
        Check(getsockname(listener_, Address(at), &length) == 0, "getsockname");
        port_ = ntohs(at.sin_port);
        // A queue of none still holds one connection: this one.
        filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        Check(filler_ >= 0 && connect(filler_, Address(at), sizeof at) == 0, "connect");
    }
    ~StalledListener() {
        close(filler_);
        close(listener_);
    }
    StalledListener(const StalledListener&) = delete;
    StalledListener& operator=(const StalledListener&) = delete;

    uint16_t Port() const { return port_; }

private:
    static sockaddr_in Endpoint(const std::string& address, uint16_t port) {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        Check(inet_pton(AF_INET, address.c_str(), &at.sin_addr) == 1, "address");
        return at;
    }
    static sockaddr* Address(sockaddr_in& at) { return reinterpret_cast<sockaddr*>(&at); }
    static void Check(bool ok, const char* what) {
        if (!ok) {
            throw std::runtime_error(std::string("stalled listener: ") + what);
        }
    }

    int listener_ = -1;
    int filler_ = -1;
    uint16_t port_ = 0;
};

}  // namespace qeltest
