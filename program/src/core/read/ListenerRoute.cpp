#include "ListenerRoute.h"

#include <array>
#include <mutex>
#include <utility>

namespace {

// One route: the listener it leads to. A callback holds the route's lock
// while it runs, so that the listener is not unbound under its feet; each
// route has its own lock, so that one read's long callback (the copy of a
// million records) never holds up another read's.
struct Route {
    std::mutex mutex;
    ReadListener* listener = nullptr;  // guarded by mutex
    bool taken = false;                // guarded by routesMutex
};

std::mutex routesMutex;
std::array<Route, ListenerRoute::kRouteCount> routes;

// The function the library calls for route `Slot`: it hands `value` to the
// listener's `Handler`, if the route still leads to one.
template <int Slot, auto Handler, typename Value>
void routed(Value value) {
    Route& route = routes[Slot];
    std::lock_guard lock(route.mutex);
    if (route.listener != nullptr) {
        (route.listener->*Handler)(value);
    }
}

struct Callbacks {
    ProgressCallback progress;
    StatusCallback status;
    WeighingCallback weighing;
};

template <int... Slots>
constexpr std::array<Callbacks, sizeof...(Slots)> callbacksOf(
    std::integer_sequence<int, Slots...>) {
    return {Callbacks{&routed<Slots, &ReadListener::onProgress, double>,
                      &routed<Slots, &ReadListener::onStatus, int32_t>,
                      &routed<Slots, &ReadListener::onWeight, WeighingResult>}...};
}

constexpr auto callbacks =
    callbacksOf(std::make_integer_sequence<int, ListenerRoute::kRouteCount>());

}  // namespace

std::unique_ptr<ListenerRoute> ListenerRoute::bind(ReadListener& listener) {
    std::lock_guard taking(routesMutex);
    for (int slot = 0; slot < kRouteCount; ++slot) {
        Route& route = routes[size_t(slot)];
        if (!route.taken) {
            route.taken = true;
            std::lock_guard lock(route.mutex);
            route.listener = &listener;
            return std::unique_ptr<ListenerRoute>(new ListenerRoute(slot));
        }
    }
    return nullptr;
}

ListenerRoute::~ListenerRoute() {
    Route& route = routes[size_t(slot_)];
    {
        std::lock_guard lock(route.mutex);
        route.listener = nullptr;
    }
    std::lock_guard freeing(routesMutex);
    route.taken = false;
}

ProgressCallback ListenerRoute::progress() const {
    return callbacks[size_t(slot_)].progress;
}

StatusCallback ListenerRoute::status() const {
    return callbacks[size_t(slot_)].status;
}

WeighingCallback ListenerRoute::weighing() const {
    return callbacks[size_t(slot_)].weighing;
}
