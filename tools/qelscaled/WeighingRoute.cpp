#include "WeighingRoute.h"

#include <array>
#include <atomic>
#include <utility>

namespace {

std::array<std::atomic<WeighingRoute*>, WeighingRoute::kRouteCount> routes{};

template <int Slot>
void onWeight(WeighingResult result) {
    if (WeighingRoute* route = routes[Slot].load()) {
        route->deliver(result);
    }
}

template <int... Slots>
constexpr std::array<WeighingCallback, sizeof...(Slots)> callbacksFor(
    std::integer_sequence<int, Slots...>) {
    return {&onWeight<Slots>...};
}

constexpr auto kCallbacks =
    callbacksFor(std::make_integer_sequence<int, WeighingRoute::kRouteCount>());

}  // namespace

std::unique_ptr<WeighingRoute> WeighingRoute::bind() {
    for (int slot = 0; slot < kRouteCount; ++slot) {
        WeighingRoute* expected = nullptr;
        auto route = std::unique_ptr<WeighingRoute>(new WeighingRoute(slot));
        if (routes[slot].compare_exchange_strong(expected, route.get())) {
            return route;
        }
    }
    return nullptr;
}

WeighingRoute::~WeighingRoute() {
    // Only its own slot: a route that lost the race for a slot owns none.
    WeighingRoute* self = this;
    routes[slot_].compare_exchange_strong(self, nullptr);
}

WeighingCallback WeighingRoute::callback() const {
    return kCallbacks[slot_];
}

void WeighingRoute::expect() {
    std::lock_guard lock(mutex_);
    result_.reset();
}

std::optional<WeighingResult> WeighingRoute::wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, limit, [this] { return result_.has_value(); });
    return result_;
}

void WeighingRoute::deliver(const WeighingResult& result) {
    {
        std::lock_guard lock(mutex_);
        result_ = result;
    }
    arrived_.notify_all();
}
