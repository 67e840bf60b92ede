/*
 * Hands one weight from the listener thread to the scale's thread through a mutex-guarded slot and
 * a condition variable.
 */
#include "WeighingRoute.h"

std::unique_ptr<WeighingRoute> WeighingRoute::bind() {
    auto weighing = std::unique_ptr<WeighingRoute>(new WeighingRoute());
    weighing->route_ = ListenerRoute::bind(*weighing);
    return weighing->route_ ? std::move(weighing) : nullptr;
}

WeighingRoute::~WeighingRoute() {
    // A weight on its way finds the route gone before the waiter is.
    route_.reset();
}

WeighingCallback WeighingRoute::callback() const {
    return route_->weighing();
}

void WeighingRoute::expect() {
    std::lock_guard lock(mutex_);
    result_.reset();
}

std::optional<WeighingResult> WeighingRoute::wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The predicate catches a weight that arrived before wait began and ignores spurious wakeups;
    // after expect(), an older weight cannot satisfy it.
    arrived_.wait_for(lock, limit, [this] { return result_.has_value(); });
    return result_;
}

void WeighingRoute::onWeight(const WeighingResult& result) {
    {
        std::lock_guard lock(mutex_);
        result_ = result;
    }
    arrived_.notify_all();
}
