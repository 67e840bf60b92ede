/*
 * Runs the service channel's commands and its receiving thread. Start makes a datagram socket
 * bound to any port and aims it at the module's port 65535. The constructor starts Run, which
 * queues each datagram from the module in replies_ under replyMutex_ and signals replyArrived_.
 * Command runs one command at a time: it first clears stale replies, then sends, then takes the
 * first reply that arrives within its wait. The setting and query methods build on Command and
 * read indexed replies through IndexedReply. StopService wakes any waiter, interrupts the socket
 * and joins the thread.
 */
#include "ethernet/TibboService.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <optional>
#include <type_traits>

#include "platform/ThreadName.h"
#include "text/TextUtil.h"

namespace qel {
namespace {

// Each wait is counted from the moment the command is sent.
constexpr int kShortWaitMs = 50;  // settings and sessions
constexpr int kLongWaitMs = 200;  // identity and version
// Asking the serial side's settings to restore them later: a reply missed
// here would leave the module at settings nobody knows.
constexpr int kSettingsQueryWaitMs = 500;
constexpr int kReceivePassMs = 100;
constexpr int kCommandSendStallMs = 1000;

// The entry of `table` whose index is the reply's second character; none
// when there is no such character or entry.
template <typename Table>
auto IndexedReply(const std::string& reply, const Table& table)
    -> std::optional<std::decay_t<decltype(table[0])>> {
    const auto size = static_cast<int>(std::size(table));
    // With kParityLetters (3 entries), "A2" gives 'O', while "A3" or a one-letter reply "A" gives
    // none.
    if (reply.size() < 2 || reply[1] < '0' || reply[1] >= '0' + size) {
        return std::nullopt;
    }
    return table[reply[1] - '0'];
}

// The module's parity indices: 0 none, 1 even, 2 odd.
constexpr char kParityLetters[] = {'N', 'E', 'O'};

}  // namespace

Outcome<std::unique_ptr<CEthernet::TibboService>> CEthernet::TibboService::Start(
    uint32_t moduleAddress, bool broadcast) {
    Outcome<std::unique_ptr<TibboService>> started;
    Outcome<std::unique_ptr<Socket>> created = Socket::Create(Socket::Kind::kDatagram);
    if (!created.value) {
        started.failure = std::move(created.failure);
        return started;
    }
    if (Failure bound = created.value->BindAnyPort(); bound.Failed()) {
        started.failure = std::move(bound);
        return started;
    }
    Ipv4Endpoint peer{moduleAddress, static_cast<uint16_t>(CEthernet::kModulePort)};
    started.value.reset(new TibboService(std::move(created.value), peer, broadcast));
    return started;
}

// thread_ is declared last, so it is initialized last and Run starts only after the socket, peer
// and flags are set.
CEthernet::TibboService::TibboService(std::unique_ptr<Socket> socket, Ipv4Endpoint peer,
                                      bool broadcast)
    : socket_(std::move(socket)), peer_(peer), broadcast_(broadcast), thread_([this] { Run(); }) {}

CEthernet::TibboService::~TibboService() {
    StopService();
}

void CEthernet::TibboService::StopService() {
    // stopMutex_ lets two stops overlap safely; the second finds the thread no longer joinable and
    // returns.
    std::lock_guard lock(stopMutex_);
    {
        // Setting the flag under replyMutex_ keeps a waiter in DropEarlierReplies from checking it
        // just before the notify and missing the wakeup.
        std::lock_guard replyLock(replyMutex_);
        stopRequested_ = true;  // a command waiting for a late reply gives up
    }
    replyArrived_.notify_all();
    socket_->Interrupt();
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::string CEthernet::TibboService::Command(const std::string& command, int waitMs) {
    std::lock_guard lock(commandMutex_);
    std::unique_lock replyLock(replyMutex_);
    DropEarlierReplies(replyLock);
    // peer_ is copied under the lock because IsFromModule may replace it during a broadcast.
    const Ipv4Endpoint peer = peer_;
    const bool toBroadcast = broadcast_ && !peerAnswered_;
    replyLock.unlock();
    // Taken before SendTo, so time spent stalled in the send counts against the wait.
    const auto sentAt = std::chrono::steady_clock::now();
    // A lost command shows as a missing reply, which the caller handles.
    socket_->SendTo(command, peer, toBroadcast, kCommandSendStallMs);
    replyLock.lock();
    // Example: with a 50 ms wait, the first unanswered command sets lateReplyUntil_ to sentAt +
    // 500 ms. If it is the second in a row and nothing was heard for 5 s, no late wait is armed.
    if (!replyArrived_.wait_until(replyLock, sentAt + std::chrono::milliseconds(waitMs),
                                  [this] { return !replies_.empty(); })) {
        // Where no module answers at all, waiting for each command's late
        // reply would only slow every command down: after the first of a
        // run, only a module heard from lately is waited for.
        const bool heardLately =
            lastReplyAt_ && std::chrono::steady_clock::now() - *lastReplyAt_ < kHeardLately;
        if (++unansweredInRow_ == 1 || heardLately) {
            lateReplyUntil_ = sentAt + kLateReplyMs;
        }
        return std::string();
    }
    unansweredInRow_ = 0;
    // A reply that arrived while the lock was released for the send is already queued and is taken
    // here.
    std::string reply = std::move(replies_.front());
    replies_.pop_front();
    return reply;
}

void CEthernet::TibboService::DropEarlierReplies(std::unique_lock<std::mutex>& replyLock) {
    if (lateReplyUntil_) {
        replyArrived_.wait_until(replyLock, *lateReplyUntil_,
                                 [this] { return !replies_.empty() || stopRequested_; });
        lateReplyUntil_.reset();
    }
    // Anything queued now is a late reply, which shows the module is still present.
    if (!replies_.empty()) {
        unansweredInRow_ = 0;  // late, but the module is there
    }
    replies_.clear();
}

bool CEthernet::TibboService::IsAccepted(const std::string& command) {
    return Command(command, kShortWaitMs) == "A";
}

bool CEthernet::TibboService::SetModuleBaud(uint32_t baudIndex) {
    return IsAccepted("PBR" + FormatInt(baudIndex));
}

bool CEthernet::TibboService::SetModuleParity(uint32_t parityIndex) {
    return IsAccepted("PPR" + FormatInt(parityIndex));
}

bool CEthernet::TibboService::BeginSession() {
    return IsAccepted("L");
}

bool CEthernet::TibboService::EndSession() {
    return IsAccepted("O");
}

int32_t CEthernet::TibboService::GetModuleBaud() {
    // The session replies are ignored; an unreadable "GBR" reply still yields 0.
    BeginSession();
    const int32_t baud =
        IndexedReply(Command("GBR", kShortWaitMs), CInterfejs::kBaudRates).value_or(0);
    EndSession();
    return baud;
}

char CEthernet::TibboService::GetModuleParity() {
    BeginSession();
    const char parity = IndexedReply(Command("GPR", kShortWaitMs), kParityLetters).value_or(0);
    EndSession();
    return parity;
}

CEthernet::TibboService::SerialSide CEthernet::TibboService::QuerySerialSide() {
    SerialSide side;
    // Any reply to "L" counts here, not only "A": the query goes on whenever something answers.
    if (Command("L", kSettingsQueryWaitMs).empty()) {
        return side;  // nothing answers: nothing to ask
    }
    side.baud =
        IndexedReply(Command("GBR", kSettingsQueryWaitMs), CInterfejs::kBaudRates).value_or(0);
    side.parity = IndexedReply(Command("GPR", kSettingsQueryWaitMs), kParityLetters);
    Command("O", kSettingsQueryWaitMs);
    return side;
}

std::string CEthernet::TibboService::QueryIdentity() {
    return Command("X", kLongWaitMs);
}

std::string CEthernet::TibboService::QueryFirmwareVersion() {
    const std::string reply = Command("V", kLongWaitMs);
    // A reply of only the status letter yields an empty version.
    return reply.size() > 1 ? reply.substr(1) : std::string();
}

void CEthernet::TibboService::Run() {
    NameCurrentThread("TibboServiceReceiver");
    char buffer[kBufferSize];
    while (!stopRequested_) {
        Ipv4Endpoint source;
        // The 100 ms pass bounds how long a stop request goes unnoticed.
        int got = socket_->Receive(buffer, kBufferSize, &source, kReceivePassMs);
        if (got == Socket::kEnded) {
            return;
        }
        if (got <= 0) {
            continue;
        }
        {
            std::lock_guard lock(replyMutex_);
            if (!IsFromModule(source)) {
                continue;
            }
            // With 16 replies queued, the oldest is dropped to make room for the 17th.
            if (replies_.size() >= kMaxQueuedReplies) {
                replies_.pop_front();
            }
            // The reply keeps the bytes up to the first zero byte, or all received bytes when
            // there is none.
            replies_.emplace_back(buffer, std::find(buffer, buffer + got, '\0'));
            lastReplyAt_ = std::chrono::steady_clock::now();
        }
        replyArrived_.notify_all();
    }
}

// Called with replyMutex_ held.
bool CEthernet::TibboService::IsFromModule(const Ipv4Endpoint& source) {
    // The port is checked before a broadcast peer is adopted, so a sender from another port never
    // becomes the peer.
    if (source.port != CEthernet::kModulePort) {
        return false;
    }
    if (broadcast_ && !peerAnswered_) {
        peer_ = source;
        peerAnswered_ = true;
    }
    return source.address == peer_.address;
}

}  // namespace qel
