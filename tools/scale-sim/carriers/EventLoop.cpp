/*
 * Runs a single-threaded ppoll loop over endpoints. SIGTERM and SIGINT only set a stop flag.
 * SIGUSR1 and SIGHUP are read from a signalfd and dispatched to registered actions. PrepareSignals
 * fills the process mask and the wait mask that ppoll swaps in, and the constructor opens the
 * signalfd. Each pass collects descriptors and the earliest deadline from every endpoint, waits,
 * runs the signal actions, lets each endpoint process its own slice of results, and then drops
 * endpoints that report Closed.
 */
#include "carriers/EventLoop.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace scalesim {

namespace {

// Written only by the signal handler; it is atomic so the loop condition sees the write.
std::atomic<bool> stopRequested{false};
// The mask in force during ppoll: the previous mask with SIGTERM and SIGINT unblocked and the
// control signals still blocked.
sigset_t waitMask;

sigset_t ControlSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGUSR1);
    sigaddset(&signals, SIGHUP);
    return signals;
}

void RequestStop(int) {
    stopRequested = true;
}

// For example, a deadline 3.5 ms ahead gives {0, 3'500'000}; a deadline already past gives 0; no
// deadline, or one more than a second away, gives 1 s.
timespec Timeout(std::optional<Clock::time_point> deadline, Clock::time_point now) {
    // Without a deadline the loop still wakes now and then; that costs nothing and bounds
    // any mistake in a deadline.
    auto wait = std::chrono::nanoseconds(std::chrono::seconds(1));
    if (deadline) {
        wait = std::clamp<std::chrono::nanoseconds>(*deadline - now, std::chrono::nanoseconds(0),
                                                    wait);
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
    return {static_cast<time_t>(seconds.count()), static_cast<long>((wait - seconds).count())};
}

}  // namespace

// Keeping SIGTERM and SIGINT blocked outside ppoll means a signal that arrives between the stop
// check and the wait stays pending, and it then interrupts the wait as soon as ppoll unblocks it.
// Ignoring SIGPIPE makes a write to a closed peer fail with EPIPE instead of ending the process.
void EventLoop::PrepareSignals() {
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    sigset_t blocked = ControlSignals();
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    // The previous mask is saved into waitMask and then adjusted for the wait.
    sigprocmask(SIG_BLOCK, &blocked, &waitMask);
    sigdelset(&waitMask, SIGTERM);
    sigdelset(&waitMask, SIGINT);
    // The control signals stay pending until the loop reads them from its descriptor.
    sigaddset(&waitMask, SIGUSR1);
    sigaddset(&waitMask, SIGHUP);
}

EventLoop::EventLoop() {
    const sigset_t signals = ControlSignals();
    // If signalfd fails, signalFd_ stays negative: RunSignalActions then does nothing, and poll
    // ignores the entry with a negative descriptor.
    signalFd_ = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
}

EventLoop::~EventLoop() {
    if (signalFd_ >= 0) {
        close(signalFd_);
    }
}

// A signal sent before a command is pending before that command's bytes arrive, so
// reading the signals first in every pass applies the change before the command.
void EventLoop::RunSignalActions() {
    signalfd_siginfo info{};
    // The descriptor is nonblocking, so the loop drains every pending signal and stops at EAGAIN.
    // A signal with no action is consumed silently.
    while (signalFd_ >= 0 && read(signalFd_, &info, sizeof info) == sizeof info) {
        const auto action = actions_.find(static_cast<int>(info.ssi_signo));
        if (action != actions_.end()) {
            action->second();
        }
    }
}

// Entry 0 of fds is always the signalfd. firstFd records where each endpoint's entries begin,
// because each endpoint may add any number of them.
void EventLoop::Run() {
    std::vector<pollfd> fds;
    std::vector<std::size_t> firstFd(endpoints_.size());
    while (!stopRequested && !endpoints_.empty()) {
        fds.clear();
        fds.push_back({signalFd_, POLLIN, 0});
        firstFd.resize(endpoints_.size());
        std::optional<Clock::time_point> deadline;
        for (std::size_t i = 0; i < endpoints_.size(); ++i) {
            firstFd[i] = fds.size();
            endpoints_[i]->AddPollFds(fds);
            const auto due = endpoints_[i]->NextDeadline();
            if (due && (!deadline || *due < *deadline)) {
                deadline = due;
            }
        }
        const timespec timeout = Timeout(deadline, Clock::now());
        const int ready = ppoll(fds.data(), fds.size(), &timeout, &waitMask);
        // Any error other than EINTR ends Run.
        if (ready < 0 && errno != EINTR) {
            return;
        }
        // After an interrupted wait the revents are cleared, so endpoints act on no events but
        // still run for their deadlines.
        if (ready < 0) {
            for (pollfd& fd : fds) {
                fd.revents = 0;
            }
        }
        RunSignalActions();
        const auto now = Clock::now();
        for (std::size_t i = 0; i < endpoints_.size(); ++i) {
            endpoints_[i]->Process(fds.data() + firstFd[i], now);
        }
        // Closed endpoints are removed after they are processed; once none remain, the loop ends.
        std::erase_if(endpoints_, [](const auto& endpoint) { return endpoint->Closed(); });
    }
}

}  // namespace scalesim
