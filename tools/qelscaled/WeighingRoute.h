#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "QELScale.h"

// RequestSI reports its weight through a plain function without a context,
// while every scale of the service has a library object of its own, each
// weighing at the same time on its own thread. A fixed pool of distinct
// callback functions is bound, one per scale, to that scale's route: each
// library object calls its own function, and the scale's thread waits on the
// route for the answer.
//
// Threads: bind, wait and destroy on the scale's thread; the callback comes
// on the library's listener thread. Destroy a route only after the library
// object has stopped its listener (StopListener or Release).
class WeighingRoute {
public:
    static constexpr int kRouteCount = 32;

    // Null when every route is taken.
    static std::unique_ptr<WeighingRoute> bind();
    ~WeighingRoute();
    WeighingRoute(const WeighingRoute&) = delete;
    WeighingRoute& operator=(const WeighingRoute&) = delete;

    WeighingCallback callback() const;
    // Forgets an earlier answer; call before the request.
    void expect();
    // The weight, or nothing when none came within `limit`.
    std::optional<WeighingResult> wait(std::chrono::milliseconds limit);

    // Called by the pool's functions.
    void deliver(const WeighingResult& result);

private:
    explicit WeighingRoute(int slot) : slot_(slot) {}

    int slot_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::optional<WeighingResult> result_;
};
