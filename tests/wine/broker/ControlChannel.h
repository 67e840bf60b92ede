// The broker's side of one client's control connection: text lines, each
// ended by LF.
#pragma once

#include <optional>
#include <string>

namespace peerbroker {

class ControlChannel {
public:
    explicit ControlChannel(int socket) : socket_(socket) {}
    ~ControlChannel();
    ControlChannel(const ControlChannel&) = delete;
    ControlChannel& operator=(const ControlChannel&) = delete;

    int Socket() const { return socket_; }
    // Reads what has arrived; false when the client has gone.
    bool Fill();
    // The next whole line, without its LF.
    std::optional<std::string> NextLine();
    // Waits up to `timeoutMs` for a whole line; none when none came or the
    // client went.
    std::optional<std::string> WaitLine(int timeoutMs);
    void Send(const std::string& line);

private:
    int socket_;
    std::string pending_;
};

}  // namespace peerbroker
