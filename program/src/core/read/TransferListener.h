#pragma once

#include <QDateTime>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "ArchiveSnapshot.h"
#include "IncrementalRead.h"
#include "ListenerRoute.h"
#include "ReadIdentity.h"
#include "ReadSetup.h"
#include "RecordSet.h"

class CVESKScaleInterface;

// What a transfer tells its read while it runs, on the library's listener
// thread. An implementation posts to its own thread and returns at once.
class TransferObserver {
public:
    virtual ~TransferObserver() = default;
    virtual void transferProgressed(int percent) = 0;
    // Status 0 with a column line: the plan is made and in force.
    virtual void transferPlanned(const ReadIdentity& identity, qint64 announced,
                                 const ReadPlan& plan) = 0;
    // The transfer is over (see TransferListener::end()).
    virtual void transferEnded() = 0;
};

// The listener-thread side of one transfer: it answers the library's
// callbacks while they are valid. At status 0 it takes the identity and the
// count, plans the read against the archive's snapshot and, for an
// incremental plan, sets the library's early end at the stop record before
// the first record is asked for. At the end it keeps every stored line, as
// the scale sent it, with what the library parsed from it, and checks an
// incremental read's lines against the snapshot. Then it lets the line go.
//
// The read's owner may abandon the transfer (silence, a stop the library did
// not end in time); abandon() and the library's own end exclude each other.
//
// Threads: constructed and abandoned on the owner's thread; the callbacks on
// the listener thread. The results are the owner's to read once it was told
// transferEnded(), or after it stopped the listener itself.
class TransferListener : public ReadListener {
public:
    enum class End {
        Running,
        Transferred,    // status 1: the end line, or the early end
        NoAnswer,       // status 2
        NoColumnLine,   // status 0 without a column line
        BadColumnLine,  // the column line defines no record table (table reads only)
        Abandoned,      // the owner stopped the listener
    };

    struct Plan {
        std::shared_ptr<const ArchiveSnapshot> snapshot;
        ReadMode mode = ReadMode::Automatic;
        // A plan forced on the scale `forcedScale` (the full read after a
        // failed check); other scales are planned as usual.
        std::optional<ReadPlan> forced;
        ScaleKey forcedScale;
        // With a table, the column line must define one.
        std::optional<ReadSetup> table;
    };

    TransferListener(CVESKScaleInterface& scale, Plan plan, TransferObserver& observer);

    void onProgress(double fraction) override;
    void onStatus(int32_t status) override;

    // Owner's thread: ends the transfer's own way of ending, unless the
    // library has ended it already (false then). The owner then stops the
    // listener and calls collectAbandoned() on a thread that may block.
    bool abandon();
    // After the listener was stopped: keeps the lines stored so far, and lets
    // the line go.
    void collectAbandoned();
    // Owner's thread, any time: the next record line ends the transfer.
    void endAfterNextRecord();

    // Any thread, any time.
    qint64 receivedLines() const { return received_; }
    qint64 msSinceLastCallback() const;

    // Results, once the transfer is over.
    End end() const { return end_; }
    bool identitySeen() const { return identitySeen_; }
    const ReadIdentity& identity() const { return identity_; }
    qint64 announced() const { return announced_; }
    const ReadPlan& plan() const { return plan_; }
    // Incremental plans only.
    const ReadVerdict& verdict() const { return verdict_; }
    QDateTime finishedAt() const { return finishedAt_; }
    // Every stored line, in arrival order.
    const RecordSet& records() const { return records_; }
    RecordSet takeRecords() { return std::move(records_); }
    // The read ended early on the library's word (the stop record, or a
    // stop): the scale did not reach its end line and stays at the
    // transfer settings.
    bool endedEarly() const { return endedEarly_; }
    // What the transfer asks the scale for (0 before the plan).
    qint64 toFetch() const { return toFetch_; }

private:
    void handleIdentity();
    void handleTransferred();
    void handleNoAnswer();
    // Marks the library's end unless the owner abandoned the transfer.
    bool claimEnd();
    void finish(End end, bool transferred);
    // Checks an incremental read's lines, lets the line go, and marks the end.
    void checkAndLetGo(End end, bool transferred);
    void keepStoredLines();
    static RecordSet storedLines(CVESKScaleInterface& scale);

    CVESKScaleInterface& scale_;
    const Plan setup_;
    TransferObserver& observer_;

    std::atomic<qint64> received_{0};
    std::atomic<qint64> lastCallbackMs_;
    std::atomic<bool> endAfterNext_{false};
    std::atomic<qint64> toFetch_{0};

    std::mutex endMutex_;
    bool libraryEnded_ = false;  // guarded by endMutex_
    bool abandoned_ = false;     // guarded by endMutex_

    // The listener's, then the owner's once the transfer is over.
    End end_ = End::Running;
    bool identitySeen_ = false;
    ReadIdentity identity_;
    qint64 announced_ = 0;
    qint64 endAfter_ = 0;
    ReadPlan plan_;
    ReadVerdict verdict_;
    QDateTime finishedAt_;
    RecordSet records_;
    bool endedEarly_ = false;
    int lastPercent_ = -1;
};
