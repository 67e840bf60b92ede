// What the tests' loopback peers do with their sockets: loopback endpoints
// only, errors as exceptions, and a bind that waits for another test.
#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>

#include "TestSockets.h"

namespace qeltest {

inline constexpr int kBindWaitMs = 60000;

inline sockaddr_in Endpoint(const std::string& address, uint16_t port) {
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    endpoint.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &endpoint.sin_addr) != 1) {
        throw std::runtime_error("bad test address " + address);
    }
    if ((ntohl(endpoint.sin_addr.s_addr) >> 24) != 127) {
        throw std::runtime_error("tests stay on loopback: " + address);
    }
    return endpoint;
}

inline void Check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string(what) + ": " + SocketErrorText(LastSocketError()));
    }
}

inline uint16_t LocalPort(SocketHandle handle) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    Check(getsockname(handle, reinterpret_cast<sockaddr*>(&local), &length) == 0, "getsockname");
    return ntohs(local.sin_port);
}

// Binds, waiting while another test process holds the same address and port.
inline void BindWaiting(SocketHandle handle, const sockaddr_in& endpoint) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBindWaitMs);
    while (bind(handle, reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) != 0) {
        if (!IsAddressInUse(LastSocketError()) || std::chrono::steady_clock::now() > deadline) {
            Check(false, "bind");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace qeltest
