/*
 * Tracks one read's progress and reports a step only when a field changed. restart resets
 * everything and starts both clocks, setCounts zeroes received, and setReceived feeds the rate
 * from which Transfer steps estimate the time left.
 */
#include "ProgressTrack.h"

ReadProgress ProgressTrack::restart() {
    progress_ = ReadProgress();
    pace_.start();
    clock_.start();
    return progress_;
}

void ProgressTrack::setCounts(qint64 announced, qint64 toFetch) {
    progress_.announced = announced;
    progress_.toFetch = toFetch;
    progress_.received = 0;
}

std::optional<ReadProgress> ProgressTrack::step(ReadProgress::Phase phase, int percent) {
    ReadProgress next = progress_;
    next.phase = phase;
    next.percent = percent;
    // Time left holds only within Transfer; every other phase clears it.
    next.timeLeft.reset();
    if (phase == ReadProgress::Phase::Transfer) {
        pace_.update(next.received, clock_.elapsed());
        if (const std::optional<qint64> left = pace_.secondsLeft(next.toFetch)) {
            next.timeLeft = std::chrono::seconds(*left);
        }
    }
    const bool changed = next.phase != progress_.phase || next.percent != progress_.percent ||
                         next.received != progress_.received ||
                         next.announced != progress_.announced ||
                         next.toFetch != progress_.toFetch || next.timeLeft != progress_.timeLeft;
    progress_ = next;
    // progress_ is stored either way, so a repeat of the same step yields nothing.
    if (!changed) {
        return std::nullopt;
    }
    return progress_;
}
