#include "ComPortPool.h"

#include <unistd.h>

#include <cstdio>

namespace peerbroker {

ComPortPool::ComPortPool(std::string folder, int first, int count)
    : folder_(std::move(folder)), first_(first), taken_(static_cast<size_t>(count), false) {}

std::string ComPortPool::LinkPath(int number) const {
    return folder_ + "/vcom" + std::to_string(number);
}

// Round the pool, starting after the number handed out last: a number just
// given back rests as long as possible, so that a late open by a finished
// test cannot reach the next test's terminal.
int ComPortPool::Take(const std::string& device) {
    std::lock_guard lock(mutex_);
    for (size_t step = 0; step < taken_.size(); ++step) {
        const size_t i = (next_ + step) % taken_.size();
        if (taken_[i]) {
            continue;
        }
        const int number = first_ + static_cast<int>(i);
        // A new link replaces the old one in one step: wine never sees the
        // name missing or half made.
        const std::string link = LinkPath(number);
        const std::string fresh = link + ".new";
        ::unlink(fresh.c_str());
        if (::symlink(device.c_str(), fresh.c_str()) != 0 ||
            std::rename(fresh.c_str(), link.c_str()) != 0) {
            return 0;
        }
        taken_[i] = true;
        next_ = i + 1;
        return number;
    }
    return 0;
}

void ComPortPool::Give(int number) {
    std::lock_guard lock(mutex_);
    const size_t index = static_cast<size_t>(number - first_);
    if (number <= 0 || index >= taken_.size()) {
        return;
    }
    ::unlink(LinkPath(number).c_str());
    taken_[index] = false;
}

}  // namespace peerbroker
