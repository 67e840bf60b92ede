#pragma once

#include <QObject>
#include <memory>
#include <optional>

#include "ArchiveConfig.h"
#include "ScaleConnection.h"
#include "ScaleStatus.h"

class CVESKScaleInterface;
class ReadPipeline;
struct ReadProgress;
struct ReadResult;

// One scale's collections: an archived read through the read pipeline,
// incremental where the archive allows it, and what the API says of it.
//
// Threads: the scale worker's (a thread with an event loop). While a
// collection runs, the pipeline alone drives the library object.
class Collection : public QObject {
    Q_OBJECT

public:
    Collection(CVESKScaleInterface* scale, const ArchiveConfig& archive, QObject* parent = nullptr);
    ~Collection() override;

    // `connection` with its host already an address.
    void start(const ScaleConnection& connection, bool full);
    void stop();
    // Until the pipeline has let go of the library object: the worker must
    // not touch it before.
    bool isRunning() const { return running_; }

    // The running or last collection; null before the first.
    const std::optional<CollectionStatus>& status() const { return status_; }
    // What the last collection learnt: the scale's identity, and whether it
    // left the scale at the transfer settings.
    const std::optional<ScaleIdentity>& identity() const { return identity_; }
    bool leftInTransfer() const { return leftInTransfer_; }

signals:
    void progressed(const CollectionStatus& status);
    void finished(const CollectionStatus& status);

private:
    void onProgress(const ReadProgress& progress);
    void onFinished(const ReadResult& result);
    void handBackLine();

    std::unique_ptr<ReadPipeline> pipeline_;
    bool running_ = false;
    std::optional<CollectionStatus> status_;
    std::optional<ScaleIdentity> identity_;
    bool leftInTransfer_ = false;
};
