/*
 * Runs a background thread that waits on the pseudo-terminal, cuts the bytes that arrive into
 * commands, logs each command with the speed read just before it was handled, and queues the
 * matching reply parts by the time each is due. Due parts are written out on the same thread. The
 * reply table, the log, the unframed bytes and the queue are shared with the test's thread under
 * one mutex. The constructor fills in the default replies before it starts the thread. The
 * destructor sets the stop flag and joins the thread.
 */
#include "ModulePeer.h"

#include <algorithm>

namespace qeltest {
namespace {

// An ESC byte and "+++" count as whole commands with no CR LF after them.
constexpr char kEscape = '\x1b';
const std::string kPlusses = "+++";

// Cuts the next whole command off the front of `buffer`; empty when the
// buffer holds none yet.
std::string TakeCommand(std::string& buffer) {
    // Checks run in order: ESC, then "+++", then a CR LF line. "+++AT\r\n" therefore yields "+++"
    // first and "AT\r\n" next. For a partial "AT", length stays 0, so the result is empty and the
    // buffer is left whole until more bytes arrive.
    size_t length = 0;
    if (buffer.empty()) {
        return {};
    }
    if (buffer[0] == kEscape) {
        length = 1;
    } else if (buffer.starts_with(kPlusses)) {
        length = kPlusses.size();
    } else if (size_t end = buffer.find("\r\n"); end != std::string::npos) {
        length = end + 2;
    }
    std::string command = buffer.substr(0, length);
    buffer.erase(0, length);
    return command;
}

}  // namespace

// The default replies go in before the thread starts, so the first command can already be
// answered. lastArrival_ starts now, so WaitForQuiet counts from construction.
ModulePeer::ModulePeer() {
    Answer("Swificfg\r\n", "Mwificfg\r\n");
    Answer("+++", "CLOSED\r\n");
    Answer("AT\r\n", "\r\nOK\r\n");
    Answer("ATE0\r\n", "\r\nOK\r\n");
    Answer("SJ\r\n", "MJ\r\n");
    lastArrival_ = Clock::now();
    thread_ = std::thread([this] { Run(); });
}

ModulePeer::~ModulePeer() {
    {
        // Run reads stop_ under the same lock. Its waits last at most 20 ms, so the join returns
        // soon after.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    thread_.join();
}

void ModulePeer::Answer(const std::string& command, const std::string& reply) {
    Answer(command, {{std::chrono::milliseconds(0), reply}});
}

// A second Answer for the same command replaces the parts given earlier.
void ModulePeer::Answer(const std::string& command, std::vector<ReplyPart> parts) {
    std::lock_guard lock(mutex_);
    replies_[command] = std::move(parts);
}

// A command that is ignored is still logged in heard_; it just gets no reply.
void ModulePeer::Ignore(const std::string& command) {
    std::lock_guard lock(mutex_);
    replies_.erase(command);
}

std::vector<Heard> ModulePeer::HeardCommands() const {
    std::lock_guard lock(mutex_);
    // The log is returned as a copy, so the caller can walk it without holding the lock.
    return heard_;
}

void ModulePeer::ForgetHeard() {
    std::lock_guard lock(mutex_);
    heard_.clear();
}

std::vector<std::string> ModulePeer::CommandTexts() const {
    std::vector<std::string> texts;
    // This goes through HeardCommands for the lock instead of locking itself; locking twice would
    // deadlock on the non-recursive mutex.
    for (const Heard& heard : HeardCommands()) {
        texts.push_back(heard.text);
    }
    return texts;
}

std::string ModulePeer::Unframed() const {
    std::lock_guard lock(mutex_);
    return pending_;
}

// Checks every 20 ms. It returns only once the last arrival is at least `quiet` old, so a line
// that never falls silent keeps it waiting.
void ModulePeer::WaitForQuiet(std::chrono::milliseconds quiet) const {
    while (true) {
        Clock::time_point last;
        {
            std::lock_guard lock(mutex_);
            last = lastArrival_;
        }
        if (Clock::now() - last >= quiet) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int ModulePeer::SlaveBaud() const {
    return line_.SlaveBaud();
}

void ModulePeer::Run() {
    while (true) {
        int timeoutMs;
        {
            std::lock_guard lock(mutex_);
            if (stop_) {
                return;
            }
            // The wait time depends on the queue, so it is computed under the lock.
            timeoutMs = PollTimeoutMs(Clock::now());
        }
        // The wait runs outside the lock, so calls from the test's thread are not held up
        // meanwhile.
        const bool ready = line_.WaitUntilReadable(timeoutMs);
        // The speed is read before anything is answered, so it is the one
        // the command went out at: the library changes it only after a reply.
        int baud = SlaveBaud();
        const std::string got = ready ? line_.ReadAvailable() : std::string();
        std::lock_guard lock(mutex_);
        Clock::time_point now = Clock::now();
        if (!got.empty()) {
            pending_ += got;
            lastArrival_ = now;
            // Commands are cut and queued only when new bytes came in; the speed read before the
            // read goes into each log entry.
            TakeCommands(now, baud);
        }
        // Runs on every pass, with or without input, so that delayed reply parts go out once their
        // time comes.
        SendDue(now);
    }
}

void ModulePeer::TakeCommands(Clock::time_point now, int baud) {
    for (std::string command = TakeCommand(pending_); !command.empty();
         command = TakeCommand(pending_)) {
        heard_.push_back({command, baud, now});
        auto reply = replies_.find(command);
        if (reply == replies_.end()) {
            continue;
        }
        // Each pause is added to the previous part's due time. With parts {100 ms, "a"} and {50
        // ms, "b"}, "a" is due at now+100 and "b" at now+150. Equal times keep the order they were
        // inserted in.
        Clock::time_point due = now;
        for (const ReplyPart& part : reply->second) {
            due += part.pause;
            outgoing_.emplace(due, part.bytes);
        }
    }
}

void ModulePeer::SendDue(Clock::time_point now) {
    // Sends the earliest parts first, while the earliest is due.
    while (!outgoing_.empty() && outgoing_.begin()->first <= now) {
        line_.Send(outgoing_.begin()->second);
        outgoing_.erase(outgoing_.begin());
    }
}

// The wait is 20 ms when nothing is queued; otherwise it is the time to the next part, clamped to
// 0..20. A part due in 7 ms gives 7, one already late gives 0, and one due in 90 ms gives 20.
int ModulePeer::PollTimeoutMs(Clock::time_point now) const {
    constexpr int kIdlePollMs = 20;
    if (outgoing_.empty()) {
        return kIdlePollMs;
    }
    auto untilDue =
        std::chrono::duration_cast<std::chrono::milliseconds>(outgoing_.begin()->first - now);
    return static_cast<int>(std::clamp<int64_t>(untilDue.count(), 0, kIdlePollMs));
}

}  // namespace qeltest
