#pragma once

#include <memory>

#include "QELScale.h"

// What the library's listener thread calls during one read.
class ReadListener {
public:
    virtual ~ReadListener() = default;
    virtual void onProgress(double fraction) = 0;
    virtual void onStatus(int32_t status) = 0;
};

// The library's callbacks are plain function pointers without a context, and
// several reads may run at once in one process (the scale service reads
// every scale it serves). A small fixed pool of distinct callback functions
// is bound, one pair per running read, to that read's listener: each
// library object calls its own pair.
//
// Threads: bind and destroy on any thread but the listener's. Destroying a
// route waits for a callback in progress on it to return; no callback
// reaches the listener afterwards.
class ListenerRoute {
public:
    // Reads that may run at once in one process.
    static constexpr int kRouteCount = 32;

    // Null when every route is taken.
    static std::unique_ptr<ListenerRoute> bind(ReadListener& listener);
    ~ListenerRoute();
    ListenerRoute(const ListenerRoute&) = delete;
    ListenerRoute& operator=(const ListenerRoute&) = delete;

    ProgressCallback progress() const;
    StatusCallback status() const;

private:
    explicit ListenerRoute(int slot) : slot_(slot) {}

    int slot_;
};
