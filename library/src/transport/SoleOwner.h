// The parts of an open line are shared by the exchanges that run on them, so
// that Close on another thread can take them away without pulling them out
// from under a Read in progress: Close takes them, wakes whoever waits on
// them, and then waits here until every other holder has let go.
#pragma once

#include <chrono>
#include <memory>
#include <thread>

namespace qel {

template <typename Parts>
void WaitUntilSoleOwner(const std::shared_ptr<Parts>& parts) {
    while (parts.use_count() > 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace qel
