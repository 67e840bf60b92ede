#pragma once

#include <QString>
#include <optional>

#include "ScaleStatus.h"

// What a request asks of a scale's worker.
struct WorkerTask {
    enum class Kind { Weigh, WeighSx3, Tare, Zero, Ss, Sj, Low, High, Collect };

    Kind kind = Kind::Weigh;
    double value = 0;   // Low, High
    bool full = false;  // Collect: every record, not only the new ones
};

// How the worker answered it.
struct WorkerAnswer {
    enum class Outcome {
        Done,      // acknowledged, weighed, or a collection started
        NoAnswer,  // the scale did not answer in time
        Offline,   // the line is down; the worker is reconnecting
        Busy,      // a collection held the line longer than a command waits
    };

    Outcome outcome = Outcome::Done;
    std::optional<ScaleReading> reading;
    // Busy: the collection in the way; Collect: the one started.
    std::optional<CollectionStatus> collection;
    QString message;
};
