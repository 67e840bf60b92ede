#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

#include "ArchiveConfig.h"
#include "ArchiveNotice.h"
#include "ArchiveWriter.h"
#include "OlderRows.h"
#include "ProgressTrack.h"
#include "ReadIdentity.h"
#include "ReadProgress.h"
#include "ReadRequest.h"
#include "ReadResult.h"
#include "ResultAssembly.h"
#include "ScaleLine.h"
#include "WholeMemory.h"

class ArchiveThread;
class CVESKScaleInterface;
class LineJobs;
class ReadFiling;
class TransferHandle;

// One whole read of a scale's alibi memory, for every front: the window,
// qelscale and the scale service.
//
// start() connects off the caller's thread, reads the identity, plans the
// read against the record archive, runs the incremental or the full
// transfer, checks an incremental read's stop record and falls back to a
// full read by itself when the check fails, files the read into the archive
// and then emits finished() once, with one ReadResult. The archive never
// stops a read: when it cannot be opened, does not answer in time or fails a
// write, the read goes on without it and the result's notice says why.
//
// Threads: create, call and destroy a pipeline on one thread that runs a Qt
// event loop; its signals come on that thread. The library object is driven
// by the pipeline alone while a read runs (isLineBusy()); afterwards it holds
// none of the read's lines: the result has them. Several pipelines, each with its
// own library object, may read at the same time in one process. Destroying a
// pipeline ends its read without a signal; should a connect still hang, it
// waits for the library to give up on it (10 s at most over TCP).
class ReadPipeline : public QObject {
    Q_OBJECT

public:
    // How long a read waits for the archive's snapshot before it goes on
    // without the archive: longer than the archive's busy timeout, so that a
    // moment's lock by another program is waited out.
    static constexpr std::chrono::milliseconds kSnapshotWait{8000};
    // No callback from the library for this long ends the read as Silent,
    // with the records received so far.
    static constexpr std::chrono::milliseconds kDefaultSilenceLimit{5000};

    // `scale` is driven by this pipeline alone while a read runs (the caller
    // must not use it then). `archive`: the record archive to plan and file
    // reads with; none gives plain full reads.
    ReadPipeline(CVESKScaleInterface* scale, std::optional<ArchiveConfig> archive,
                 QObject* parent = nullptr);
    ~ReadPipeline() override;

    // Connects off the caller's thread, reads identity, plans, transfers
    // (incremental or full, with the automatic fallback), files into the
    // archive, then emits finished() once. False, and nothing happens,
    // while a read runs.
    bool start(const ReadRequest& request);
    // Any phase, connecting included; finished() follows within a second.
    void stop();
    bool isRunning() const;
    // The library object is in use: a read runs, or a connect that a stop
    // left behind has not returned yet. The caller must not touch it then.
    bool isLineBusy() const;
    // The last progress of the running (or last) read.
    ReadProgress progress() const;

    // Opens another archive (or none) for the reads that follow.
    void setArchive(std::optional<ArchiveConfig> archive);
    // The archive's last note: opening, ready, unavailable, what the last
    // read made of it.
    const ArchiveNotice& archiveNotice() const;

    void setSilenceLimit(std::chrono::milliseconds limit);
    void setSnapshotWait(std::chrono::milliseconds wait);
    // Runs on the archive's thread inside every write's transaction: for
    // tests that stop the program half-way through a write.
    void setWriteObserver(ArchiveWriter::Progress observer);
    // The archive's thread runs its jobs in order: a job queued here answers
    // after every job the pipeline queued before (tests, the archive browser).
    ArchiveThread& archiveThread();

signals:
    void progressChanged(const ReadProgress& progress);
    // The scale's identity and announced count (its status 0); again for
    // the full read that replaces an incremental one.
    void identityReceived(const ReadIdentity& identity, qint64 announced);
    // The library refused a connection setting; the read goes on.
    void settingsRefused();
    void archiveNoticeChanged(const ArchiveNotice& notice);
    // One transfer was filed in the archive (or could not be); a read whose
    // incremental transfer did not fit files two.
    void readFiled(const WriteOutcome& outcome);
    void finished(const ReadResult& result);

private:
    void beginAttempt();
    void onConnected(const ScaleLine::Opened& outcome);
    void useSnapshot(std::shared_ptr<const ArchiveSnapshot> snapshot);
    void snapshotLate();
    void startTransfer();
    void onTransferProgress(int percent);
    void onTransferPlanned(const ReadIdentity& identity, qint64 announced, const ReadPlan& plan);
    void tickProgress();
    void checkSilence();
    void abandonTransfer(ReadResult::End end);
    void stopTimers();
    void onTransferOver(ReadResult::End end);
    void releaseTransfer(std::shared_ptr<TransferHandle> transfer);
    void failTransfer(ReadResult::Cause cause, const QString& why);
    void evaluateTransfer();
    void loadOlder(const ReadIdentity& identity, qint64 announced, const ReadPlan& plan);
    void olderArrived();
    void finishIncremental();
    void fallBack(const ReadPlan& plan, ArchiveNotice::Kind why,
                  const ArchiveProblem& problem = {});
    void deliver(WholeMemory memory, ReadResult::Kind kind);
    void takeAssembled(ResultAssembly::Assembled assembled);
    void finish();
    void setPhase(ReadProgress::Phase phase, int percent);

    CVESKScaleInterface* scale_;
    std::unique_ptr<ArchiveThread> archive_;
    std::unique_ptr<ReadFiling> filing_;  // uses archive_: destroyed before it
    std::unique_ptr<LineJobs> line_;
    std::unique_ptr<ScaleLine> scaleLine_;      // uses line_
    std::unique_ptr<ResultAssembly> assembly_;  // uses line_ and filing_
    std::chrono::milliseconds silenceLimit_ = kDefaultSilenceLimit;
    std::chrono::milliseconds snapshotWait_ = kSnapshotWait;
    QTimer watchdog_;
    QTimer tick_;
    QTimer stopGrace_;
    QTimer snapshotTimer_;

    // The running read. Every attempt (the first transfer, the full read
    // after a fallback) and every end has its own number: news that come
    // late for an earlier one are void.
    bool running_ = false;
    quint64 readId_ = 0;
    quint64 attempt_ = 0;
    ReadRequest request_;
    bool stopRequested_ = false;
    std::shared_ptr<std::atomic<bool>> cancel_;  // the attempt's line jobs stop
    QDateTime startedAt_;
    bool connected_ = false;
    std::shared_ptr<const ArchiveSnapshot> snapshot_;
    std::optional<ReadPlan> forced_;
    ScaleKey forcedScale_;
    std::shared_ptr<TransferHandle> transfer_;  // while the transfer runs
    std::shared_ptr<TransferHandle> fetched_;   // the transfer whose records are used
    ReadResult::End ended_ = ReadResult::End::Complete;
    // The archived part of an incremental read: as records, or as rows
    // for a caller that wants only rows.
    std::optional<ArchiveResult<RecordSet>> older_;
    std::optional<OlderRows> olderRows_;
    bool awaitingOlder_ = false;
    ReadResult result_;
    ProgressTrack progress_;
};
