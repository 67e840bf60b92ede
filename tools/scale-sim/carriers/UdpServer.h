#pragma once

#include <netinet/in.h>

#include <map>
#include <memory>
#include <string>

#include "carriers/Conversation.h"
#include "carriers/Endpoint.h"
#include "carriers/LoopbackAddress.h"
#include "modules/ModuleSerial.h"

namespace scalesim {

// The scale's line as UDP datagrams: each sender address gets a conversation of its own
// (with a scale of its own unless --one-scale), and the replies go back to it.
class UdpServer : public Endpoint {
public:
    static std::unique_ptr<UdpServer> Open(const DeviceSetup& setup, const LoopbackAddress& where,
                                           const ModuleSerial* module, std::string& error);
    ~UdpServer() override;

    const LoopbackAddress& Address() const { return address_; }

    void AddPollFds(std::vector<pollfd>& fds) override;
    void Process(const pollfd* fds, Clock::time_point now) override;
    std::optional<Clock::time_point> NextDeadline() const override;

private:
    struct Peer {
        sockaddr_in address;
        Conversation conversation;
        Clock::time_point lastHeard;
        bool forgotten = false;
    };

    UdpServer(const DeviceSetup& setup, int fd, LoopbackAddress address,
              const ModuleSerial* module);

    void ReadDatagrams(Clock::time_point now);
    Peer& PeerFor(const sockaddr_in& address, Clock::time_point now);
    void FlushPeer(Peer& peer, Clock::time_point now);

    DeviceSetup setup_;
    int fd_;
    LoopbackAddress address_;
    const ModuleSerial* module_;
    std::map<std::string, std::unique_ptr<Peer>> peers_;
    bool wantWrite_ = false;
    int conversations_ = 0;
};

}  // namespace scalesim
