#pragma once

#include <netinet/in.h>

#include <deque>
#include <memory>
#include <string>

#include "carriers/Endpoint.h"
#include "carriers/LoopbackAddress.h"
#include "modules/ModuleSerial.h"
#include "modules/TibboModule.h"

namespace scalesim {

// The Ethernet module's management port: UDP 65535 of the scale's address.
class TibboServer : public Endpoint {
public:
    static std::unique_ptr<TibboServer> Open(const TibboSettings& settings, ModuleSerial& serial,
                                             const std::string& host, bool trace,
                                             std::string& error);
    ~TibboServer() override;

    const LoopbackAddress& Address() const { return address_; }

    void AddPollFds(std::vector<pollfd>& fds) override;
    void Process(const pollfd* fds, Clock::time_point now) override;
    std::optional<Clock::time_point> NextDeadline() const override;

private:
    struct PendingReply {
        Clock::time_point due;
        std::string bytes;
        sockaddr_in to;
    };

    TibboServer(const TibboSettings& settings, ModuleSerial& serial, int fd,
                LoopbackAddress address, bool trace);

    void SendDueReplies(Clock::time_point now);

    // A flood of commands cannot grow the replies that wait for their moment beyond this.
    static constexpr std::size_t kMaxPendingReplies = 1024;

    int fd_;
    LoopbackAddress address_;
    TibboModule module_;
    bool trace_;
    std::chrono::milliseconds replyDelay_;
    std::deque<PendingReply> pending_;  // due times in order
};

}  // namespace scalesim
