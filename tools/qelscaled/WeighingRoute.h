#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "ListenerRoute.h"
#include "QELScale.h"

// RequestSI reports its weight through a plain function without a context,
// while every scale of the service has a library object of its own, each
// weighing at the same time on its own thread. A scale's worker takes one of
// the read pipeline's listener routes for its weights and waits here for the
// answer the library's listener thread delivers.
//
// Threads: bind, wait and destroy on the scale's thread; the callback comes
// on the library's listener thread. Destroying the route waits for a weight
// being delivered.
class WeighingRoute : public ReadListener {
public:
    // Null when every listener route is taken.
    static std::unique_ptr<WeighingRoute> bind();
    ~WeighingRoute() override;
    WeighingRoute(const WeighingRoute&) = delete;
    WeighingRoute& operator=(const WeighingRoute&) = delete;

    WeighingCallback callback() const;
    // Forgets an earlier answer; call before the request.
    void expect();
    // The weight, or nothing when none came within `limit`.
    std::optional<WeighingResult> wait(std::chrono::milliseconds limit);

    void onWeight(const WeighingResult& result) override;

private:
    WeighingRoute() = default;

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::optional<WeighingResult> result_;
    std::unique_ptr<ListenerRoute> route_;  // unbound first when destroyed
};
