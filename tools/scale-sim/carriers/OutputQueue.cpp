/*
 * Schedules scale replies onto a simulated line and writes them out as they come due. Push gives
 * each reply a start time no earlier than the end of the request and the end of the previous reply
 * (lineFreeAt_), plus the reply's own delay. Flush writes the due bytes of the front item, works
 * out when it next needs to run, and reports the queue's state. NextDue passes that time to the
 * event loop, and queuedBytes_ counts unwritten bytes for Full.
 */
#include "carriers/OutputQueue.h"

#include <algorithm>

namespace scalesim {

namespace {

// Waking for every byte at 115200 baud would cost more than it shows; a few bytes per
// wake-up keep the timing within a fraction of a millisecond.
constexpr auto kMinPacingWake = std::chrono::microseconds(250);

}  // namespace

// Example: earliest t, lineFreeAt_ t+2 ms, delay 1 ms, 4 bytes at 1 ms each: start is t+3 ms and
// lineFreeAt_ becomes t+7 ms. Without pacing the byte time is 0, so the line is free again at the
// start time.
void OutputQueue::Push(const Replies& replies, Clock::time_point earliest,
                       std::chrono::nanoseconds byteTime) {
    for (const Reply& reply : replies) {
        Item item;
        item.bytes = reply.bytes;
        item.hangUp = reply.hangUp;
        item.byteTime = settings_.pace ? byteTime : std::chrono::nanoseconds(0);
        item.start = std::max(earliest, lineFreeAt_) + reply.delay;
        item.nextWrite = item.start;
        lineFreeAt_ = item.start + item.byteTime * static_cast<Clock::rep>(item.bytes.size());
        queuedBytes_ += item.bytes.size();
        items_.push_back(std::move(item));
    }
}

// Example: byteTime 1 ms, 2.5 ms elapsed, offset 1: 2 bytes have crossed the line, so 1 is due. A
// nonzero chunk caps the result further.
std::size_t OutputQueue::BytesDue(const Item& item, Clock::time_point now) const {
    const std::size_t remaining = item.bytes.size() - item.offset;
    std::size_t due = remaining;
    if (item.byteTime.count() > 0) {
        // A byte is delivered once its last bit would have crossed the line.
        const auto elapsed = now - item.start;
        const auto sent = static_cast<std::size_t>(elapsed / item.byteTime);
        due = std::min(remaining, sent > item.offset ? sent - item.offset : 0);
    }
    if (settings_.chunk > 0) {
        due = std::min(due, settings_.chunk);
    }
    return due;
}

OutputQueue::State OutputQueue::Flush(Clock::time_point now, const Writer& write) {
    while (!items_.empty()) {
        Item& item = items_.front();
        if (now < item.nextWrite) {
            return State::Waiting;
        }
        const std::size_t due = BytesDue(item, now);
        if (due > 0) {
            // A negative result is a carrier failure. A short write leaves the rest of the item
            // for a retry once the carrier is writable.
            const long written = write(item.bytes.data() + item.offset, due);
            if (written < 0) {
                return State::Failed;
            }
            item.offset += static_cast<std::size_t>(written);
            queuedBytes_ -= static_cast<std::size_t>(written);
            if (static_cast<std::size_t>(written) < due) {
                return State::Blocked;
            }
        }
        if (item.offset < item.bytes.size()) {
            if (item.byteTime.count() > 0) {
                // The last byte ends the reply, so its moment is kept exactly.
                const auto byteDone = [&item](std::size_t count) {
                    return item.start + item.byteTime * static_cast<Clock::rep>(count);
                };
                // Example: start s, byteTime 100 µs, offset 3 of 10 bytes: the next byte completes
                // at s+400 µs, or at now+250 µs if that is later, but never later than s+1000 µs.
                item.nextWrite = std::min(std::max(byteDone(item.offset + 1), now + kMinPacingWake),
                                          byteDone(item.bytes.size()));
            } else {
                // An unpaced chunked reply waits one chunkGap before its next piece.
                item.nextWrite = now + settings_.chunkGap;
            }
            return State::Waiting;
        }
        const bool hangUp = item.hangUp;
        items_.pop_front();
        // A hang-up discards every reply queued after this one.
        if (hangUp) {
            Clear();
            return State::HangUp;
        }
        // Only an unpaced next reply is delayed by the gap; a paced one keeps its own start time.
        if (settings_.chunk > 0 && !items_.empty() && items_.front().byteTime.count() == 0) {
            // Pieces of consecutive replies are kept apart as well.
            items_.front().nextWrite = std::max(items_.front().nextWrite, now + settings_.chunkGap);
        }
    }
    return State::Idle;
}

std::optional<Clock::time_point> OutputQueue::NextDue() const {
    if (items_.empty()) {
        return std::nullopt;
    }
    return items_.front().nextWrite;
}

}  // namespace scalesim
