// A Windows test's TCP connection to the peer broker (tests/wine/broker), or
// to a data port it opened. The broker's address comes from QEL_PEER_BROKER,
// which scripts/wine-session.sh sets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qeltest {

class BrokerConnection {
public:
    // "127.0.0.90:PORT" from QEL_PEER_BROKER; throws std::runtime_error when
    // it is not set.
    static std::string BrokerEndpoint();

    // Connects to `endpoint` ("address:port"); throws std::runtime_error.
    explicit BrokerConnection(const std::string& endpoint = BrokerEndpoint());
    ~BrokerConnection();
    BrokerConnection(const BrokerConnection&) = delete;
    BrokerConnection& operator=(const BrokerConnection&) = delete;

    // A line of the broker's control talk: LF is added, and taken off.
    void SendLine(const std::string& line);
    // None when no whole line came within `timeoutMs` or the broker closed.
    std::optional<std::string> ReadLine(int timeoutMs);
    // Sends a line and waits for the answer; throws std::runtime_error
    // unless it starts with "ok".
    std::string Ask(const std::string& line, int timeoutMs = 10000);

    // Raw bytes, for a data connection.
    void Send(const std::string& bytes);
    bool WaitReadable(int timeoutMs);
    // What has arrived, without waiting; empty when nothing has.
    std::string ReadAvailable();

    std::string Host() const;

private:
    std::uintptr_t socket_;
    std::string endpoint_;
    std::string pending_;  // received, not yet read as lines
};

}  // namespace qeltest
