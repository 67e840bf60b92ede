// Milliseconds on a clock that never jumps: every timeout and deadline of the
// library is measured on it.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

namespace qel {

using SteadyClock = std::chrono::steady_clock;

inline int64_t TickMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               SteadyClock::now().time_since_epoch())
        .count();
}

// Sleeps until the clock reaches `deadlineMs`; returns at once when it has.
inline void SleepUntil(int64_t deadlineMs) {
    const int64_t left = deadlineMs - TickMs();
    if (left > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(left));
    }
}

}  // namespace qel
