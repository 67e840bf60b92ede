#pragma once

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "ArchiveConfig.h"
#include "ScaleSettings.h"
#include "ScaleStatus.h"
#include "WorkerTask.h"

class CVESKScaleInterface;
class Collection;
class QTimer;
class TransferRecovery;
class WeighingRoute;

// The one owner of a scale's line. It keeps the line open, runs the
// requests queued to it one after another, polls the weight for the stream,
// collects the memory through the read pipeline, and, when the line fails,
// marks the scale offline and reconnects with a backoff of up to 30 s. A
// command never interleaves with a collection on the line: it waits for the
// collection up to 2 s, then gets Busy with the collection's progress.
//
// Threads: lives on a QThread of its own (ScaleFleet makes it), where every
// call below runs; the library calls block that thread and no other. The
// signals reach the fleet queued.
class ScaleWorker : public QObject {
    Q_OBJECT

public:
    using Reply = std::function<void(const WorkerAnswer&)>;

    // How long a command waits for a running collection.
    static constexpr int kCollectionWaitMs = 2000;
    // The reconnect backoff: the first retry, then doubled up to the last.
    static constexpr int kFirstRetryMs = 1000;
    static constexpr int kLongestRetryMs = 30000;
    // With no stream to feed, how often the line is checked.
    static constexpr int kProbeIntervalMs = 5000;
    // Exchanges in a row without an answer that mean the line is gone.
    static constexpr int kSilentExchangesForLoss = 2;

    ScaleWorker(ScaleSettings settings, ArchiveConfig archive);
    ~ScaleWorker() override;

    // Creates the library object and opens the line.
    void start();
    // Stops the collection and the line and releases the library object.
    void shutdown();
    // `reply` runs on this thread, once.
    void perform(const WorkerTask& task, const Reply& reply);
    // The stream's intervals in ms (0: no client of that kind).
    void setStreamDemand(int siIntervalMs, int sx3IntervalMs);

    ScaleStatus status() const;

signals:
    void statusChanged(const ScaleStatus& status);
    void readingTaken(const ScaleReading& reading);
    // For the metrics: a command's outcome (WorkerTask::Kind, WorkerAnswer::Outcome).
    void commandFinished(int taskKind, int outcome);
    void collectionFinished(const CollectionStatus& status);
    void lineFailed();

private:
    struct Waiting {
        WorkerTask task;
        Reply reply;
        QDeadlineTimer deadline;
    };

    void connectLine();
    void closeLine();
    void lineLost(const QString& reason);
    void scheduleReconnect();
    std::optional<ScaleConnection> resolvedConnection(QString* problem) const;
    void learnIdentity();

    WorkerAnswer execute(const WorkerTask& task);
    WorkerAnswer weigh(bool sx3);
    WorkerAnswer acknowledged(const std::function<bool()>& command);
    std::optional<WeighingResult> requestSi();
    std::optional<WeighingResult> requestSx3();
    void noteExchange(bool answered);
    void probe();

    void startCollection(bool full, const Reply& reply);
    void onCollectionFinished(const CollectionStatus& status);
    void answerWaiting();
    void expireWaiting();
    void scheduleCollection();
    void collectOnSchedule();

    void updatePolling();
    void poll();
    void setState(ScaleState state, const QString& offlineReason = QString());

    ScaleSettings settings_;
    ArchiveConfig archive_;
    CVESKScaleInterface* scale_ = nullptr;
    std::unique_ptr<WeighingRoute> route_;
    std::unique_ptr<TransferRecovery> recovery_;
    Collection* collection_ = nullptr;
    bool leftInTransfer_ = false;

    ScaleState state_ = ScaleState::Offline;
    QString offlineReason_;
    std::optional<ScaleIdentity> identity_;
    int silentExchanges_ = 0;
    int retryMs_ = kFirstRetryMs;

    std::deque<Waiting> waiting_;
    QTimer* waitTimer_ = nullptr;
    QTimer* reconnectTimer_ = nullptr;
    QTimer* pollTimer_ = nullptr;
    QTimer* probeTimer_ = nullptr;
    QTimer* scheduleTimer_ = nullptr;
    QDateTime lastCollectionStart_;

    int siIntervalMs_ = 0;
    int sx3IntervalMs_ = 0;
    QElapsedTimer sinceSi_;
    QElapsedTimer sinceSx3_;
};
