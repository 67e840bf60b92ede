// Where the simulator serves, from the lines it prints before "ready"
// ("pty /dev/pts/4", "tcp 127.0.0.3:40001", "udp ...", "tibbo ..."). Both
// versions of ScaleSimProcess (tests/common, and tests/wine/include) keep
// them here.
#pragma once

#include <cstddef>
#include <string>

class SimEndpoints {
public:
    const std::string& PtyPath() const { return pty_; }
    std::string TcpAddress() const { return HostOf(tcp_); }
    int TcpPort() const { return PortOf(tcp_); }
    std::string UdpAddress() const { return HostOf(udp_); }
    int UdpPort() const { return PortOf(udp_); }
    std::string TibboAddress() const { return HostOf(tibbo_); }

protected:
    // Takes an endpoint line; other lines change nothing.
    void Remember(const std::string& line) {
        const std::size_t space = line.find(' ');
        const std::string kind = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (kind == "pty") {
            pty_ = value;
        } else if (kind == "tcp") {
            tcp_ = value;
        } else if (kind == "udp") {
            udp_ = value;
        } else if (kind == "tibbo") {
            tibbo_ = value;
        }
    }

private:
    static std::string HostOf(const std::string& endpoint) {
        return endpoint.substr(0, endpoint.rfind(':'));
    }

    static int PortOf(const std::string& endpoint) {
        const std::size_t colon = endpoint.rfind(':');
        if (colon == std::string::npos) {
            return 0;
        }
        int port = 0;
        for (std::size_t i = colon + 1; i < endpoint.size(); ++i) {
            port = port * 10 + (endpoint[i] - '0');
        }
        return port;
    }

    std::string pty_;
    std::string tcp_;
    std::string udp_;
    std::string tibbo_;
};
