#include "ReadPipeline.h"

#include <QTimer>

#include "ArchiveThread.h"
#include "FreedMemory.h"
#include "LineJobs.h"
#include "ListenerRoute.h"
#include "QELScale.h"
#include "ReadFiling.h"
#include "ReadRows.h"
#include "ResultAssembly.h"
#include "ScaleLine.h"
#include "TransferHandle.h"
#include "WholeMemory.h"

namespace {

constexpr int kWatchdogMs = 200;
constexpr int kTickMs = 250;

// How long a stop waits for the library's own end (after the next record
// line) before the listener is stopped; with the join and the disconnect the
// read ends within a second.
constexpr int kStopGraceMs = 500;

}  // namespace

ReadPipeline::ReadPipeline(CVESKScaleInterface* scale, std::optional<ArchiveConfig> archive,
                           QObject* parent)
    : QObject(parent),
      scale_(scale),
      archive_(std::make_unique<ArchiveThread>()),
      filing_(std::make_unique<ReadFiling>(*archive_)),
      line_(std::make_unique<LineJobs>()),
      scaleLine_(std::make_unique<ScaleLine>(scale, *line_, this)),
      assembly_(std::make_unique<ResultAssembly>(*line_, *filing_)) {
    qRegisterMetaType<ReadProgress>();
    qRegisterMetaType<ReadResult>();
    qRegisterMetaType<ReadIdentity>();
    qRegisterMetaType<ArchiveNotice>();
    watchdog_.setInterval(kWatchdogMs);
    connect(&watchdog_, &QTimer::timeout, this, &ReadPipeline::checkSilence);
    tick_.setInterval(kTickMs);
    connect(&tick_, &QTimer::timeout, this, &ReadPipeline::tickProgress);
    stopGrace_.setSingleShot(true);
    connect(&stopGrace_, &QTimer::timeout, this,
            [this] { abandonTransfer(ReadResult::End::Stopped); });
    snapshotTimer_.setSingleShot(true);
    connect(&snapshotTimer_, &QTimer::timeout, this, &ReadPipeline::snapshotLate);
    connect(filing_.get(), &ReadFiling::noticeChanged, this, &ReadPipeline::archiveNoticeChanged);
    connect(filing_.get(), &ReadFiling::filed, this, &ReadPipeline::readFiled);
    connect(filing_.get(), &ReadFiling::writesDone, this, [this] {
        if (running_ && !snapshot_ && !snapshotTimer_.isActive()) {
            snapshotTimer_.start(snapshotWait_);
        }
    });
    setArchive(std::move(archive));
}

ReadPipeline::~ReadPipeline() {
    ++attempt_;  // nothing queued for the read may run any more
    if (cancel_) {
        *cancel_ = true;
    }
    if (transfer_) {
        transfer_->listener->abandon();
    }
    // A connect in progress is waited for: the library object must not be
    // left to a connect that returns later.
    line_->waitForDone();
    scale_->StopListener();
    if (transfer_) {
        transfer_.reset();
        scale_->Disconnect();
    }
}

// ---- settings ----------------------------------------------------------------

void ReadPipeline::setArchive(std::optional<ArchiveConfig> archive) {
    filing_->open(std::move(archive));
}

const ArchiveNotice& ReadPipeline::archiveNotice() const {
    return filing_->notice();
}

void ReadPipeline::setSilenceLimit(std::chrono::milliseconds limit) {
    silenceLimit_ = limit;
}

void ReadPipeline::setSnapshotWait(std::chrono::milliseconds wait) {
    snapshotWait_ = wait;
}

void ReadPipeline::setWriteObserver(ArchiveWriter::Progress observer) {
    filing_->setWriteObserver(std::move(observer));
}

ArchiveThread& ReadPipeline::archiveThread() {
    return *archive_;
}

bool ReadPipeline::isRunning() const {
    return running_;
}

bool ReadPipeline::isLineBusy() const {
    return running_ || line_->busy();
}

ReadProgress ReadPipeline::progress() const {
    return progress_.current();
}

// ---- starting ----------------------------------------------------------------

bool ReadPipeline::start(const ReadRequest& request) {
    if (running_) {
        return false;
    }
    running_ = true;
    // What the process freed since the last read (an export, the last
    // table) goes back before this read needs memory of its own.
    giveFreedMemoryBack();
    request_ = request;
    stopRequested_ = false;
    forced_.reset();
    forcedScale_ = ScaleKey();
    snapshot_.reset();
    result_ = ReadResult();
    filing_->beginRead();
    const quint64 readId = ++readId_;
    if (filing_->isUsable()) {
        filing_->loadSnapshot([this, readId](std::shared_ptr<const ArchiveSnapshot> snapshot) {
            if (readId == readId_ && running_ && !snapshot_) {
                snapshotTimer_.stop();
                useSnapshot(std::move(snapshot));
            }
        });
        // The snapshot comes after the archive has filed the last read. Its
        // wait is for other programs: the pipeline's own filing is waited
        // out, or a repeat read right after a large one would be a full one.
        if (!filing_->isWriting()) {
            snapshotTimer_.start(snapshotWait_);
        }
    } else {
        snapshot_ = std::make_shared<const ArchiveSnapshot>();
    }
    beginAttempt();
    return true;
}

// Connects for the first read or for the full read that replaces an
// incremental one that did not fit.
void ReadPipeline::beginAttempt() {
    ++attempt_;
    startedAt_ = QDateTime::currentDateTime();
    connected_ = false;
    older_.reset();
    olderRows_.reset();
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    emit progressChanged(progress_.restart());  // Connecting
    scaleLine_->open(request_.connection, cancel_,
                     [this, attempt = attempt_](ScaleLine::Opened opened) {
                         if (attempt == attempt_) {
                             onConnected(opened);
                         }
                     });
}

void ReadPipeline::onConnected(const ScaleLine::Opened& outcome) {
    if (!outcome.settingsAccepted) {
        result_.settingsRefused = true;
        emit settingsRefused();
    }
    if (!outcome.open) {
        result_.end = ReadResult::End::Failed;
        result_.cause = ReadResult::Cause::Connect;
        result_.connectFailure = outcome.failure;
        result_.failure = outcome.failure && !outcome.failure->isEmpty()
                              ? outcome.failure->libraryLine()
                              : QStringLiteral("the connection could not be opened");
        finish();
        return;
    }
    connected_ = true;
    if (snapshot_) {
        startTransfer();
    }
}

void ReadPipeline::useSnapshot(std::shared_ptr<const ArchiveSnapshot> snapshot) {
    snapshot_ = std::move(snapshot);
    if (connected_) {
        startTransfer();
    }
}

void ReadPipeline::snapshotLate() {
    if (!running_ || snapshot_) {
        return;
    }
    filing_->tellSnapshotLate();
    useSnapshot(std::make_shared<const ArchiveSnapshot>());
}

void ReadPipeline::startTransfer() {
    // The listener's news count only for the attempt they belong to.
    const quint64 attempt = attempt_;
    TransferHandle::News news;
    news.progressed = [this, attempt](int percent) {
        if (attempt == attempt_) {
            onTransferProgress(percent);
        }
    };
    news.planned = [this, attempt](const ReadIdentity& identity, qint64 announced,
                                   const ReadPlan& plan) {
        if (attempt == attempt_) {
            onTransferPlanned(identity, announced, plan);
        }
    };
    news.ended = [this, attempt] {
        if (attempt == attempt_) {
            onTransferOver(ReadResult::End::Complete);
        }
    };
    auto transfer = std::make_shared<TransferHandle>(this, std::move(news));
    TransferListener::Plan plan;
    plan.snapshot = snapshot_;
    plan.mode = request_.mode;
    plan.forced = forced_;
    plan.forcedScale = forcedScale_;
    plan.table = request_.table;
    transfer->listener = std::make_unique<TransferListener>(*scale_, std::move(plan), *transfer);
    transfer->route = ListenerRoute::bind(*transfer->listener);
    if (!transfer->route) {
        scaleLine_->disconnect();
        result_.end = ReadResult::End::Failed;
        result_.cause = ReadResult::Cause::NoAnswer;
        result_.failure = QStringLiteral("too many reads at once in this process");
        finish();
        return;
    }
    transfer_ = transfer;
    setPhase(ReadProgress::Phase::Identity, 0);
    watchdog_.start();
    tick_.start();
    scaleLine_->startTransfer(transfer->route->progress(), transfer->route->status(), cancel_,
                              [this, attempt = attempt_](bool started) {
                                  if (attempt == attempt_ && !started) {
                                      abandonTransfer(ReadResult::End::Failed);
                                  }
                              });
    if (stopRequested_) {
        transfer_->listener->endAfterNextRecord();
        stopGrace_.start(kStopGraceMs);
    }
}

// ---- the transfer ------------------------------------------------------------

void ReadPipeline::onTransferProgress(int percent) {
    if (progress_.current().phase == ReadProgress::Phase::Transfer) {
        setPhase(ReadProgress::Phase::Transfer, percent);
    }
}

void ReadPipeline::onTransferPlanned(const ReadIdentity& identity, qint64 announced,
                                     const ReadPlan& plan) {
    result_.identity = identity;
    progress_.setCounts(announced, plan.kind == ReadPlan::Kind::Incremental
                                       ? std::max<qint64>(announced - plan.stopAfter + 1, 0)
                                       : std::max<qint64>(announced, 0));
    emit identityReceived(identity, announced);
    setPhase(ReadProgress::Phase::Transfer, 0);
    if (plan.kind == ReadPlan::Kind::Incremental) {
        loadOlder(identity, announced, plan);
    }
}

// The archived part of the memory is made ready meanwhile; a caller that
// keeps no records gets it as rows, made while the archive pages through it.
void ReadPipeline::loadOlder(const ReadIdentity& identity, qint64 announced, const ReadPlan& plan) {
    const quint64 attempt = attempt_;
    if (request_.table && !request_.keepRecords) {
        OlderRows::Order order;
        order.memoryId = plan.memoryId;
        order.stopAfter = plan.stopAfter;
        order.columnLine = identity.columnLine;
        order.table = *request_.table;
        order.fetchedRows = announced - plan.stopAfter + 1;
        filing_->loadOlderRows(order, [this, attempt](OlderRows older) {
            if (attempt == attempt_) {
                olderRows_ = std::move(older);
                olderArrived();
            }
        });
        return;
    }
    filing_->loadOlder(plan, [this, attempt](ArchiveResult<RecordSet> older) {
        if (attempt == attempt_) {
            older_ = std::move(older);
            olderArrived();
        }
    });
}

void ReadPipeline::olderArrived() {
    if (awaitingOlder_) {
        awaitingOlder_ = false;
        finishIncremental();
    }
}

void ReadPipeline::tickProgress() {
    if (transfer_ && progress_.current().phase == ReadProgress::Phase::Transfer) {
        setPhase(ReadProgress::Phase::Transfer, progress_.current().percent);
    }
}

void ReadPipeline::checkSilence() {
    if (transfer_ && transfer_->listener->msSinceLastCallback() >= silenceLimit_.count()) {
        abandonTransfer(ReadResult::End::Silent);
    }
}

void ReadPipeline::stop() {
    if (!running_ || stopRequested_) {
        return;
    }
    stopRequested_ = true;
    if (!transfer_) {
        if (progress_.current().phase == ReadProgress::Phase::Connecting) {
            // Nothing asked of the scale yet: the read ends now. A connect in
            // progress finishes on the line's thread and lets the line go.
            *cancel_ = true;
            if (connected_) {
                scaleLine_->disconnect();
            }
            result_.end = ReadResult::End::Stopped;
            finish();
        }
        return;
    }
    // The next record line ends the read as its end line would.
    transfer_->listener->endAfterNextRecord();
    stopGrace_.start(kStopGraceMs);
}

// Silence, or a stop the library did not end in time: the listener is
// stopped on the line's thread, and the lines stored so far are kept.
void ReadPipeline::abandonTransfer(ReadResult::End end) {
    if (!transfer_ || !transfer_->listener->abandon()) {
        return;  // the library ended the read; its news are on the way
    }
    stopTimers();
    const quint64 attempt = ++attempt_;  // late news of the abandoned transfer are void
    std::shared_ptr<TransferHandle> transfer = transfer_;
    scaleLine_->stopListener([transfer] { transfer->listener->collectAbandoned(); },
                             [this, attempt, end] {
                                 if (attempt == attempt_) {
                                     onTransferOver(end);
                                 }
                             });
}

void ReadPipeline::stopTimers() {
    watchdog_.stop();
    tick_.stop();
    stopGrace_.stop();
}

// The transfer is over, by the library's word or after its listener was
// stopped: its results are this thread's now.
void ReadPipeline::onTransferOver(ReadResult::End end) {
    stopTimers();
    std::shared_ptr<TransferHandle> transfer = std::move(transfer_);
    releaseTransfer(transfer);
    TransferListener& listener = *transfer->listener;
    if (listener.identitySeen() && result_.identity.columnLine.isEmpty()) {
        result_.identity = listener.identity();
        emit identityReceived(listener.identity(), listener.announced());
    }
    if (!listener.identitySeen() && !listener.identity().type.isEmpty()) {
        result_.identity = listener.identity();  // status 0 without a column line
        emit identityReceived(listener.identity(), 0);
    }
    ended_ = listener.end() == TransferListener::End::Abandoned ? end
             : stopRequested_                                   ? ReadResult::End::Stopped
                                                                : ReadResult::End::Complete;
    switch (listener.end()) {
        case TransferListener::End::NoAnswer:
            failTransfer(ReadResult::Cause::NoAnswer,
                         QStringLiteral("the scale did not answer the alibi transfer"));
            return;
        case TransferListener::End::NoColumnLine:
            failTransfer(ReadResult::Cause::NoColumnLine,
                         QStringLiteral("the scale sent its identity without a column line"));
            return;
        case TransferListener::End::BadColumnLine:
            filing_->file(listener, request_.connection, startedAt_, false);
            failTransfer(ReadResult::Cause::BadColumnLine,
                         QStringLiteral("the column line defines no record table"));
            return;
        case TransferListener::End::Abandoned:
            if (end == ReadResult::End::Failed) {
                failTransfer(ReadResult::Cause::NoAnswer,
                             QStringLiteral("the alibi transfer could not be started"));
                return;
            }
            break;
        case TransferListener::End::Transferred:
        case TransferListener::End::Running:
            break;
    }
    fetched_ = std::move(transfer);
    evaluateTransfer();
}

// The listener is joined, its route given back, and the library's stored
// lines let go, on the line's thread.
void ReadPipeline::releaseTransfer(std::shared_ptr<TransferHandle> transfer) {
    scaleLine_->letGo([transfer]() mutable { transfer->route.reset(); });
}

void ReadPipeline::failTransfer(ReadResult::Cause cause, const QString& why) {
    result_.end = ReadResult::End::Failed;
    result_.cause = cause;
    result_.failure = why;
    finish();
}

// What the transfer brought decides what follows: the merge with the
// archived records, a full read instead, or the records as they came.
void ReadPipeline::evaluateTransfer() {
    TransferListener& listener = *fetched_->listener;
    result_.leftInTransfer = listener.endedEarly();
    const ReadPlan& plan = listener.plan();
    if (plan.kind == ReadPlan::Kind::Incremental) {
        const ReadVerdict& verdict = listener.verdict();
        if (verdict.kind == ReadVerdict::Kind::Verified) {
            filing_->file(listener, request_.connection, startedAt_, true);
            if (older_ || olderRows_) {
                finishIncremental();
            } else {
                awaitingOlder_ = true;
            }
            return;
        }
        if (verdict.kind == ReadVerdict::Kind::Mismatch && ended_ == ReadResult::End::Complete) {
            // Filed apart from the memory it did not fit, then read again whole.
            filing_->file(listener, request_.connection, startedAt_, false);
            fallBack(fallbackPlan(verdict), ArchiveNotice::Kind::Fallback);
            return;
        }
        // Stopped or silent before the stop record: what came is filed and shown.
    }
    const bool whole = ended_ == ReadResult::End::Complete && !listener.endedEarly() &&
                       qint64(listener.records().size()) == listener.announced();
    filing_->file(listener, request_.connection, startedAt_, whole);
    WholeMemory memory;
    memory.fetched = listener.records();
    deliver(std::move(memory), ReadResult::Kind::Full);
}

void ReadPipeline::finishIncremental() {
    TransferListener& listener = *fetched_->listener;
    const ReadPlan plan = listener.plan();
    WholeMemory memory;
    memory.fetched = listener.records();
    const ArchiveProblem problem = olderRows_
                                       ? memory.takeOlder(std::move(*olderRows_))
                                       : memory.takeOlder(std::move(*older_), plan.stopAfter);
    older_.reset();
    olderRows_.reset();
    if (!problem.ok()) {
        ReadPlan full;
        full.reason = ReadPlan::Reason::CheckFailed;
        full.memoryId = plan.memoryId;
        fallBack(full, ArchiveNotice::Kind::OlderMissing, problem);
        return;
    }
    result_.fresh = listener.announced() - plan.stopAfter;
    result_.fromArchive = plan.stopAfter - 1;
    filing_->tellIncremental(result_.fresh, plan.stopAfter);
    deliver(std::move(memory), ReadResult::Kind::Incremental);
}

// The read did not fit the archive: the same scale is read again in full,
// by the pipeline itself, into a memory of its own.
void ReadPipeline::fallBack(const ReadPlan& plan, ArchiveNotice::Kind why,
                            const ArchiveProblem& problem) {
    forced_ = plan;
    forcedScale_ = fetched_->listener->identity().key();
    fetched_.reset();
    filing_->tellFallback(why, problem);
    if (stopRequested_) {
        result_.end = ReadResult::End::Stopped;
        finish();
        return;
    }
    beginAttempt();
}

// ---- the result --------------------------------------------------------------

void ReadPipeline::deliver(WholeMemory memory, ReadResult::Kind kind) {
    TransferListener& listener = *fetched_->listener;
    progress_.setReceived(qint64(listener.records().size()));
    result_.kind = kind;
    result_.end = ended_;
    result_.fetched = qint64(listener.records().size());
    result_.outcome.announced = listener.announced();
    result_.outcome.received = qint64(memory.size());
    result_.outcome.unreadable = memory.unparsedRecordNumbers();
    if (ended_ != ReadResult::End::Complete) {
        result_.outcome.end =
            ended_ == ReadResult::End::Silent ? ReadEnd::Silent : ReadEnd::Stopped;
    }
    if (request_.keepRecords) {
        result_.records = std::make_shared<const RecordSet>(memory.joined());
    }
    ResultAssembly::Order order;
    order.memory = std::make_shared<WholeMemory>(std::move(memory));
    order.columnLine = listener.identity().columnLine;
    order.table = request_.table;
    // A stopped read ends within a second, whatever the archive does.
    order.waitForFiling = request_.waitForFiling && !stopRequested_;
    order.rowsAfterFiling = !request_.keepRecords && !stopRequested_ && filing_->isWriting();
    fetched_.reset();
    setPhase(order.rowsAfterFiling ? ReadProgress::Phase::Filing : ReadProgress::Phase::Converting,
             0);
    const quint64 attempt = attempt_;
    assembly_->start(
        std::move(order),
        [this](int percent) { setPhase(ReadProgress::Phase::Converting, percent); },
        [this, attempt](ResultAssembly::Assembled assembled) {
            if (attempt == attempt_) {
                takeAssembled(std::move(assembled));
            }
        });
}

void ReadPipeline::takeAssembled(ResultAssembly::Assembled assembled) {
    if (assembled.archived) {
        result_.archived = *assembled.archived;
    } else {
        result_.filingPending = filing_->isWriting();
    }
    if (assembled.rows) {
        ReadRows& rows = *assembled.rows;
        result_.rows = std::move(rows.batch);
        result_.layout = std::move(rows.layout);
        result_.outcome.unreadable = rows.unreadable;
        if (rows.tableFailed) {
            result_.outcome.tableFailed = true;
            result_.end = ReadResult::End::Failed;
            result_.cause = ReadResult::Cause::BadColumnLine;
            result_.failure = QStringLiteral("the column line defines no record table");
        }
    }
    finish();
}

void ReadPipeline::finish() {
    assembly_->cancel();
    stopTimers();
    snapshotTimer_.stop();
    ++attempt_;
    fetched_.reset();
    older_.reset();
    olderRows_.reset();
    awaitingOlder_ = false;
    running_ = false;
    result_.notice = filing_->notice();
    ReadResult result = std::move(result_);
    result_ = ReadResult();
    emit finished(result);
}

void ReadPipeline::setPhase(ReadProgress::Phase phase, int percent) {
    if (transfer_) {
        progress_.setReceived(transfer_->listener->receivedLines());
    }
    if (const std::optional<ReadProgress> next = progress_.step(phase, percent)) {
        emit progressChanged(*next);
    }
}
