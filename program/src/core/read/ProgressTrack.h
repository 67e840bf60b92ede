#pragma once

#include <QElapsedTimer>
#include <optional>

#include "ReadPace.h"
#include "ReadProgress.h"

// A read's progress as its one signal gives it: the phase and its share,
// the counts, and the time left from the rate of the records so far.
class ProgressTrack {
public:
    // A new attempt: back to Connecting, nothing known.
    ReadProgress restart();
    // The count and what this read asks for, once the plan is made.
    void setCounts(qint64 announced, qint64 toFetch);
    void setReceived(qint64 received) { progress_.received = received; }
    // The progress after this step; nothing when nothing changed.
    std::optional<ReadProgress> step(ReadProgress::Phase phase, int percent);
    const ReadProgress& current() const { return progress_; }

private:
    ReadProgress progress_;
    ReadPace pace_;
    QElapsedTimer clock_;
};
