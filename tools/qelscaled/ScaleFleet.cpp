/*
 * Starts one ScaleWorker on its own QThread for each configured scale. Their cross-thread signals
 * are relayed to the main thread, where the fleet caches each scale's last status and feeds the
 * metrics. Scale indices follow the configuration order, and that order is shared by scales_,
 * metrics_ and every index in signals and calls. Requests to a worker go as queued calls into its
 * thread. Answers come back as queued calls on the fleet, so callers only ever see the main
 * thread.
 */
#include "ScaleFleet.h"

#include <QPointer>

#include "ApiJson.h"
#include "ScaleWorker.h"
#include "ServiceLog.h"

namespace {

QStringList scaleNames(const ServiceConfig& config) {
    QStringList names;
    for (const ScaleSettings& scale : config.scales) {
        names << scale.name;
    }
    return names;
}

}  // namespace

ScaleFleet::ScaleFleet(const ServiceConfig& config, QObject* parent)
    : QObject(parent), metrics_(scaleNames(config)) {
    // Registered so these types can travel in queued signals between threads.
    qRegisterMetaType<ScaleStatus>();
    qRegisterMetaType<ScaleReading>();
    qRegisterMetaType<CollectionStatus>();
    for (const ScaleSettings& settings : config.scales) {
        auto scale = std::make_unique<Scale>();
        scale->status.name = settings.name;
        scale->status.connection = settings.connection.displayName();
        scale->status.offlineReason = QStringLiteral("connecting");
        scale->pollIntervalMs = settings.pollIntervalMs;
        // Created without a parent, since an object that has a parent cannot be moved to another
        // thread.
        scale->worker = new ScaleWorker(settings, config.archive);
        scale->worker->moveToThread(&scale->thread);
        scale->thread.setObjectName(QStringLiteral("scale ") + settings.name);
        scales_.push_back(std::move(scale));
        // Connected before any thread starts, so no early signal is lost.
        watch(int(scales_.size()) - 1);
    }
    for (auto& scale : scales_) {
        scale->thread.start();
        // Queued, so start runs in the worker's own thread.
        QMetaObject::invokeMethod(scale->worker, &ScaleWorker::start, Qt::QueuedConnection);
    }
}

ScaleFleet::~ScaleFleet() {
    for (auto& scale : scales_) {
        ScaleWorker* worker = scale->worker;
        // Shutdown and deletion are queued into the thread where the worker lives, ahead of the
        // quit request.
        QMetaObject::invokeMethod(
            worker,
            [worker] {
                worker->shutdown();
                delete worker;
            },
            Qt::QueuedConnection);
        scale->thread.quit();
    }
    // Every thread is told to quit first and all are waited for afterwards, so they wind down
    // together.
    for (auto& scale : scales_) {
        scale->thread.wait();
    }
}

void ScaleFleet::watch(int index) {
    ScaleWorker* worker = scales_[index]->worker;
    connect(worker, &ScaleWorker::statusChanged, this, [this, index](const ScaleStatus& status) {
        const ScaleStatus& before = scales_[index]->status;
        // Only a change of state is logged. An offline state gets its reason appended in
        // parentheses.
        if (before.state != status.state) {
            ServiceLog::write(QStringLiteral("scale %1: %2%3")
                                  .arg(status.name, ApiJson::stateName(status.state),
                                       status.state == ScaleState::Offline
                                           ? QStringLiteral(" (%1)").arg(status.offlineReason)
                                           : QString()));
        }
        // The cache is updated before the signal, so listeners that call status() see the new
        // value.
        scales_[index]->status = status;
        metrics_.setState(index, status.state);
        emit statusChanged(index, status);
    });
    connect(worker, &ScaleWorker::readingTaken, this, [this, index](const ScaleReading& reading) {
        metrics_.countReading(index);
        emit readingTaken(index, reading);
    });
    connect(worker, &ScaleWorker::commandFinished, this, [this, index](int kind, int outcome) {
        metrics_.countCommand(index, WorkerTask::Kind(kind), WorkerAnswer::Outcome(outcome));
    });
    connect(
        worker, &ScaleWorker::collectionFinished, this,
        [this, index](const CollectionStatus& status) { metrics_.countCollection(index, status); });
    connect(worker, &ScaleWorker::lineFailed, this,
            [this, index] { metrics_.countLineFailure(index); });
}

int ScaleFleet::indexOf(const QString& name) const {
    for (size_t i = 0; i < scales_.size(); ++i) {
        // The first match wins, and -1 comes back when there is none.
        if (scales_[i]->status.name == name) {
            return int(i);
        }
    }
    return -1;
}

void ScaleFleet::submit(int scale, const WorkerTask& task, QObject* context,
                        std::function<void(const WorkerAnswer&)> done) {
    ScaleWorker* worker = scales_[scale]->worker;
    // The QPointer turns null if the context is destroyed before the answer returns.
    QPointer<QObject> receiver(context);
    QMetaObject::invokeMethod(
        worker,
        [this, worker, task, receiver, done = std::move(done)] {
            // perform runs on the worker thread. Its callback posts the answer back to this
            // fleet's thread instead of calling done there.
            worker->perform(task, [this, receiver, done](const WorkerAnswer& answer) {
                QMetaObject::invokeMethod(
                    this,
                    [receiver, done, answer] {
                        // If the context was destroyed in the meantime, the answer is dropped.
                        if (receiver) {
                            done(answer);
                        }
                    },
                    Qt::QueuedConnection);
            });
        },
        Qt::QueuedConnection);
}

void ScaleFleet::setStreamDemand(int scale, int siIntervalMs, int sx3IntervalMs) {
    ScaleWorker* worker = scales_[scale]->worker;
    // Queued, so the worker changes its demand on its own thread.
    QMetaObject::invokeMethod(
        worker,
        [worker, siIntervalMs, sx3IntervalMs] {
            worker->setStreamDemand(siIntervalMs, sx3IntervalMs);
        },
        Qt::QueuedConnection);
}
