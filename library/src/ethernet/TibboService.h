// The service channel to the Ethernet module's management port, UDP 65535
// ("TibboServiceReceiver"). Commands are bare ASCII texts in one datagram;
// replies are one datagram whose first letter is the status ("A" accepted).
// The commands run on the thread that calls the transport; the channel's own
// thread only receives.
//
// Nothing in a reply says which command it answers: the module answers in
// order, one reply per command. A command whose reply did not come within
// its wait may still be answered later, so the next command first gives
// that reply the time left of kLateReplyMs and drops it; only a datagram
// that comes after its own command is its answer. Where nothing has
// answered for a while, only the first unanswered command of a run is
// waited for this way.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "ethernet/CEthernet.h"
#include "platform/Socket.h"

namespace qel {

class CEthernet::TibboService {
public:
    // Aims at port 65535 of `moduleAddress` and starts receiving. None when
    // its socket cannot be made, and why. With `broadcast` the address may
    // reach several modules: the first that answers is the one the channel
    // talks to from then on.
    static Outcome<std::unique_ptr<TibboService>> Start(uint32_t moduleAddress, bool broadcast);
    ~TibboService();  // StopService

    // Baud index 0..7 of the baud table; parity index 0 none, 1 even, 2 odd.
    bool SetModuleBaud(uint32_t baudIndex);
    bool SetModuleParity(uint32_t parityIndex);
    bool BeginSession();
    bool EndSession();
    // The rate the module's serial side runs at; 0 when the reply is unreadable.
    int32_t GetModuleBaud();
    // The rate and parity letter the module's serial side runs at, asked
    // with waits its answers fit in; 0 and none for what cannot be read.
    struct SerialSide {
        int32_t baud = 0;
        std::optional<char> parity;
    };
    SerialSide QuerySerialSide();
    // The raw identity reply: status letter, MAC, then fields split by '/'.
    std::string QueryIdentity();
    // The version text, without the status letter.
    std::string QueryFirmwareVersion();
    // Ends the receiving thread and waits for it; later calls do nothing.
    void StopService();

private:
    TibboService(std::unique_ptr<Socket> socket, Ipv4Endpoint peer, bool broadcast);
    // Sends `command` and returns the datagram that answered it within
    // `waitMs`; empty when none did.
    std::string Command(const std::string& command, int waitMs);
    // Called with replyMutex_ held: lets a late reply to the last command
    // come (or its time run out), then drops every reply received so far.
    void DropEarlierReplies(std::unique_lock<std::mutex>& replyLock);
    bool IsAccepted(const std::string& command);
    void Run();
    // Takes `source` for the module when it is one: only the module's
    // management port answers, and a datagram from anyone else must neither
    // pass for a reply nor draw the next command to its sender.
    bool IsFromModule(const Ipv4Endpoint& source);

    static constexpr int kBufferSize = 64;
    // A reply later than this after its command counts as lost.
    static constexpr std::chrono::milliseconds kLateReplyMs{500};
    // A module that answered this recently is there, however slow.
    static constexpr std::chrono::seconds kHeardLately{5};
    // Replies nobody waits for are dropped beyond this many.
    static constexpr size_t kMaxQueuedReplies = 16;

    std::unique_ptr<Socket> socket_;
    std::mutex commandMutex_;        // one command at a time
    mutable std::mutex replyMutex_;  // everything below up to peerAnswered_
    std::condition_variable replyArrived_;
    std::deque<std::string> replies_;  // in arrival order
    // Set while the last command's reply may still come.
    std::optional<std::chrono::steady_clock::time_point> lateReplyUntil_;
    int unansweredInRow_ = 0;
    std::optional<std::chrono::steady_clock::time_point> lastReplyAt_;
    Ipv4Endpoint peer_;
    const bool broadcast_;
    // Until then, with broadcast, commands go to the broadcast address.
    bool peerAnswered_ = false;
    std::atomic<bool> stopRequested_{false};
    std::mutex stopMutex_;
    std::thread thread_;
};

}  // namespace qel
