#pragma once

#include <QMetaType>
#include <QtGlobal>
#include <chrono>
#include <optional>

// How far a running read has come: the value of ReadPipeline's one progress
// signal. The signal comes when the phase or the percentage changes, and a
// few times a second while records arrive.
struct ReadProgress {
    enum class Phase {
        Connecting,  // opening the line (and the archive's snapshot)
        Identity,    // the transfer's start: identity, count and column line
        Transfer,    // record lines arriving
        Converting,  // the records made into table rows (only with a table)
        Filing,      // the read going into the archive
    };

    Phase phase = Phase::Connecting;
    qint64 announced = 0;  // 0 until the count is known
    // Record lines this read asks the scale for: the announced count for a
    // full read; for an incremental read the new records plus the one
    // checked against the archive. 0 until known.
    qint64 toFetch = 0;
    qint64 received = 0;  // record lines received so far
    // Of the phase: the transfer's share of `toFetch`, the conversion's
    // share of the rows; 0 in the other phases.
    int percent = 0;
    // Known once records arrive at a measurable rate.
    std::optional<std::chrono::seconds> timeLeft;
};

Q_DECLARE_METATYPE(ReadProgress)
