/*
 * Carries a read's traffic with the archive thread: open() starts the archive and keeps its
 * answer, the load calls queue reads whose answers return through callbacks, and file() turns a
 * finished transfer into a FinishedRead and queues its write. Each answer updates the state kept
 * here (archiveOpen_, openProblem_, lastWrite_, writing_) and, through setNotice, the single
 * operator notice that noticeChanged reports. beginRead() resets lastWrite_, so a later whenFiled
 * answers with a NotOpen outcome if none of that read was written. writesDone fires when the count
 * of writes in flight drops back to zero.
 */
#include "ReadFiling.h"

#include "ArchiveThread.h"
#include "FreedMemory.h"
#include "ScaleConnection.h"
#include "TransferListener.h"

namespace {

// Builds a failed outcome whose NotOpen problem carries the given text; it stands for "no write
// happened".
WriteOutcome nothingFiled(const char* why) {
    WriteOutcome outcome;
    outcome.problem = ArchiveProblem::make(ArchiveProblem::Kind::NotOpen, QLatin1String(why));
    return outcome;
}

}  // namespace

ReadFiling::ReadFiling(ArchiveThread& archive, QObject* parent)
    : QObject(parent), archive_(archive) {
    beginRead();
}

void ReadFiling::beginRead() {
    lastWrite_ = nothingFiled("nothing of the read was filed");
}

void ReadFiling::open(std::optional<ArchiveConfig> config) {
    // Until the open's callback runs, openProblem_ stays default, so isUsable() treats a
    // configured archive whose open is still pending as usable.
    configured_ = config.has_value();
    archiveOpen_ = false;
    openProblem_ = ArchiveProblem();
    if (!config) {
        location_.clear();
        return;
    }
    location_ = config->location();
    ArchiveNotice opening;
    opening.kind = ArchiveNotice::Kind::Opening;
    setNotice(opening);
    // The callback sets archiveOpen_ only on success and keeps the problem for later NotArchived
    // notices.
    archive_.open(*config, this, [this](ArchiveProblem problem) {
        archiveOpen_ = problem.ok();
        openProblem_ = problem;
        ArchiveNotice opened;
        opened.kind = problem.ok() ? ArchiveNotice::Kind::Ready : ArchiveNotice::Kind::Unavailable;
        opened.problem = problem;
        opened.location = location_;
        setNotice(opened);
    });
}

bool ReadFiling::isUsable() const {
    return configured_ && openProblem_.ok();
}

void ReadFiling::loadSnapshot(std::function<void(std::shared_ptr<const ArchiveSnapshot>)> done) {
    archive_.loadSnapshot(this, [this, done](ArchiveResult<ArchiveSnapshot> snapshot) {
        if (!snapshot.ok()) {
            // An archive that failed its open has said so already; one that
            // is open but cannot be read leaves the read a full one, and the
            // operator is told why.
            if (archiveOpen_) {
                ArchiveNotice failed;
                failed.kind = ArchiveNotice::Kind::SnapshotFailed;
                failed.problem = snapshot.problem;
                setNotice(failed);
            }
            // A failed load still calls done, with an empty snapshot, so the caller never waits on
            // it.
            done(std::make_shared<const ArchiveSnapshot>());
            return;
        }
        done(std::make_shared<const ArchiveSnapshot>(std::move(snapshot.value)));
    });
}

void ReadFiling::tellSnapshotLate() {
    ArchiveNotice late;
    late.kind = ArchiveNotice::Kind::NoAnswer;
    setNotice(late);
}

void ReadFiling::loadOlder(const ReadPlan& plan,
                           std::function<void(ArchiveResult<RecordSet>)> done) {
    archive_.loadRecords(plan.memoryId, plan.stopAfter, this, std::move(done));
}

void ReadFiling::loadOlderRows(const OlderRows::Order& order, std::function<void(OlderRows)> done) {
    archive_.run<OlderRows>(
        [order](RecordArchive& archive) { return OlderRows::load(archive, order); }, this,
        std::move(done));
}

void ReadFiling::file(const TransferListener& transfer, const ScaleConnection& connection,
                      const QDateTime& startedAt, bool complete) {
    // Returning here leaves writing_ untouched, so no filed or writesDone signal follows this
    // call.
    if (!configured_ || !transfer.identitySeen()) {
        return;
    }
    FinishedRead read;
    read.identity = transfer.identity();
    read.connection = connection.archiveText();
    read.startedAt = startedAt;
    read.finishedAt = transfer.finishedAt();
    read.announcedCount = transfer.announced();
    read.applyPlan(transfer.plan());
    read.complete = complete;
    // Only an incremental read carries a verdict; its success is reported by tellIncremental, so
    // noteWritten posts no archived notice for it.
    const bool incremental = read.kind == ReadPlan::Kind::Incremental;
    if (incremental) {
        read.applyVerdict(transfer.verdict());
    }
    read.records = transfer.records();  // shared, not copied
    const bool whole = read.complete;
    // Counted before queueing and decremented in the callback: two overlapping writes emit
    // writesDone once, after the second answers.
    ++writing_;
    archive_.write(
        std::move(read), this,
        [this, incremental, whole](WriteOutcome outcome) {
            // The write's own blocks (a million records bound one by one)
            // are freed by now.
            giveFreedMemoryBack();
            noteWritten(outcome, incremental, whole);
            emit filed(outcome);
            if (--writing_ == 0) {
                emit writesDone();
            }
        },
        writeObserver_);
}

void ReadFiling::noteWritten(const WriteOutcome& outcome, bool incremental, bool whole) {
    lastWrite_ = outcome;
    ArchiveNotice filed;
    if (!outcome.ok()) {
        filed.kind = ArchiveNotice::Kind::NotArchived;
        // "Not open" says less than why it could not be opened.
        filed.problem = archiveOpen_ || openProblem_.ok() ? outcome.problem : openProblem_;
        setNotice(filed);
    } else if (!incremental) {
        filed.kind = whole ? ArchiveNotice::Kind::FullArchived : ArchiveNotice::Kind::PartArchived;
        filed.fresh = outcome.added;
        setNotice(filed);
    }
}

void ReadFiling::whenFiled(std::function<void(const WriteOutcome&)> done) {
    if (!configured_) {
        // With no archive configured, done runs at once, before whenFiled returns.
        done(nothingFiled("no record archive"));
        return;
    }
    // The archive runs its jobs in order, and their answers come back in
    // order: this one answers after every write queued before it.
    archive_.run<int>([](RecordArchive&) { return 0; }, this,
                      [this, done](int) { done(lastWrite_); });
}

void ReadFiling::tellIncremental(qint64 fresh, qint64 fromArchive) {
    ArchiveNotice done;
    done.kind = ArchiveNotice::Kind::Incremental;
    done.fresh = fresh;
    done.fromArchive = fromArchive;
    setNotice(done);
}

void ReadFiling::tellFallback(ArchiveNotice::Kind why, const ArchiveProblem& problem) {
    ArchiveNotice notice;
    notice.kind = why;
    notice.problem = problem;
    setNotice(notice);
}

void ReadFiling::setNotice(ArchiveNotice notice) {
    // Each notice replaces the last one whole; fields the caller did not set take their defaults.
    notice_ = std::move(notice);
    emit noticeChanged(notice_);
}
