#pragma once

#include <memory>

#include "QELScale.h"

// What the library's listener thread calls during one read, or with one
// weight asked for.
class ReadListener {
public:
    virtual ~ReadListener() = default;
    virtual void onProgress(double fraction) { (void)fraction; }
    virtual void onStatus(int32_t status) { (void)status; }
    virtual void onWeight(const WeighingResult& result) { (void)result; }
};

// The library's callbacks are plain function pointers without a context, and
// several library objects may talk to their scales at once in one process
// (the scale service serves many scales, each reading or weighing on its own
// thread). A small fixed pool of distinct callback functions is bound, one
// set per route, to that route's listener: each library object calls its
// own set. Reads and weight requests share the pool.
//
// Threads: bind and destroy on any thread but the listener's. Destroying a
// route waits for a callback in progress on it to return; no callback
// reaches the listener afterwards.
class ListenerRoute {
public:
    // Routes bound at once in one process: a scale the service serves holds
    // one for its weight requests and one while it reads.
    static constexpr int kRouteCount = 64;

    // Null when every route is taken.
    static std::unique_ptr<ListenerRoute> bind(ReadListener& listener);
    ~ListenerRoute();
    ListenerRoute(const ListenerRoute&) = delete;
    ListenerRoute& operator=(const ListenerRoute&) = delete;

    ProgressCallback progress() const;
    StatusCallback status() const;
    WeighingCallback weighing() const;

private:
    explicit ListenerRoute(int slot) : slot_(slot) {}

    int slot_;
};
