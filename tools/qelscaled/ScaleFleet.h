#pragma once

#include <QObject>
#include <QThread>
#include <functional>
#include <memory>
#include <vector>

#include "ScaleStatus.h"
#include "ServiceConfig.h"
#include "ServiceMetrics.h"
#include "WorkerTask.h"

class ScaleWorker;

// The service's scales seen from its main thread: one ScaleWorker on a
// thread of its own per scale, the last status of each (so that listing the
// scales never waits for a line), and the metrics their signals feed.
//
// Threads: create, call and destroy on the main thread. Answers and signals
// come on it.
class ScaleFleet : public QObject {
    Q_OBJECT

public:
    explicit ScaleFleet(const ServiceConfig& config, QObject* parent = nullptr);
    // Stops every worker and waits for its thread.
    ~ScaleFleet() override;

    int count() const { return int(scales_.size()); }
    // -1 for a name that is no scale of this service.
    int indexOf(const QString& name) const;
    const ScaleStatus& status(int scale) const { return scales_[scale]->status; }
    int pollIntervalMs(int scale) const { return scales_[scale]->pollIntervalMs; }

    // Queues the task to the scale's worker; `done` runs on this thread, and
    // only while `context` exists.
    void submit(int scale, const WorkerTask& task, QObject* context,
                std::function<void(const WorkerAnswer&)> done);
    // The intervals the stream's clients want, 0 for none of that kind.
    void setStreamDemand(int scale, int siIntervalMs, int sx3IntervalMs);

    ServiceMetrics& metrics() { return metrics_; }

signals:
    void statusChanged(int scale, const ScaleStatus& status);
    void readingTaken(int scale, const ScaleReading& reading);

private:
    struct Scale {
        QThread thread;
        ScaleWorker* worker = nullptr;
        ScaleStatus status;
        int pollIntervalMs = 0;
    };

    void watch(int index);

    std::vector<std::unique_ptr<Scale>> scales_;
    ServiceMetrics metrics_;
};
