#pragma once

#include <QString>

#include "CollectionSchedule.h"
#include "ScaleConnection.h"

// One scale the service serves: its name in the routes, how to reach it, how
// often the weight stream asks it, how long a command waits for its answer,
// and when its memory is collected into the archive by itself.
struct ScaleSettings {
    // The weight stream's interval when a client asks none, and the shortest
    // one a client may ask.
    static constexpr int kDefaultPollIntervalMs = 200;
    static constexpr int kShortestPollIntervalMs = 50;
    static constexpr int kDefaultReplyTimeoutMs = 1000;

    QString name;
    ScaleConnection connection;
    int pollIntervalMs = kDefaultPollIntervalMs;
    int replyTimeoutMs = kDefaultReplyTimeoutMs;
    CollectionSchedule schedule;
};
