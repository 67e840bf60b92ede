#pragma once

#include <QObject>
#include <chrono>
#include <memory>
#include <optional>

#include "ArchiveConfig.h"
#include "ArchiveNotice.h"
#include "ReadIdentity.h"
#include "ReadProgress.h"
#include "ReadRequest.h"
#include "ReadResult.h"

class ArchiveThread;
class CVESKScaleInterface;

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
// by the pipeline alone while a read runs. Several pipelines, each with its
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
    // archive, then emits finished() once. A start while a read runs is
    // answered at once by a Failed result with Cause::Busy.
    void start(const ReadRequest& request);
    // Any phase, connecting included; finished() follows within a second.
    void stop();
    bool isRunning() const;

    // Opens another archive (or none) for the reads that follow.
    void setArchive(std::optional<ArchiveConfig> archive);
    // The archive's last note: opening, ready, unavailable, what the last
    // read made of it.
    const ArchiveNotice& archiveNotice() const;

    void setSilenceLimit(std::chrono::milliseconds limit);
    void setSnapshotWait(std::chrono::milliseconds wait);
    // For tests: the archive's thread runs its jobs in order, so a job
    // queued here answers after every job the pipeline queued before.
    ArchiveThread& archiveThread();

signals:
    void progressChanged(const ReadProgress& progress);
    // The scale's identity and announced count (its status 0).
    void identityReceived(const ReadIdentity& identity, qint64 announced);
    // The library refused a connection setting; the read goes on.
    void settingsRefused();
    void archiveNoticeChanged(const ArchiveNotice& notice);
    void finished(const ReadResult& result);

private:
    class Run;
    std::unique_ptr<Run> run_;
};
