#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include "ScaleStatus.h"
#include "WorkerTask.h"

// What /metrics tells Prometheus: per scale the readings, the commands by
// result, the collections and their durations, the line failures and the
// state; and the HTTP answers by status code. Counted on the service's main
// thread.
class ServiceMetrics {
public:
    explicit ServiceMetrics(const QStringList& scaleNames);

    void countReading(int scale);
    void countCommand(int scale, WorkerTask::Kind kind, WorkerAnswer::Outcome outcome);
    void countCollection(int scale, const CollectionStatus& status);
    void countLineFailure(int scale);
    void setState(int scale, ScaleState state);
    void countResponse(int statusCode);

    // The Prometheus text exposition format, version 0.0.4.
    QByteArray text() const;

private:
    struct PerScale {
        QString name;
        quint64 readings = 0;
        QMap<QPair<QString, QString>, quint64> commands;  // (command, result)
        QMap<QString, quint64> collections;               // result
        double collectionSeconds = 0;
        quint64 collectionsTimed = 0;
        quint64 lineFailures = 0;
        ScaleState state = ScaleState::Offline;
    };

    QList<PerScale> scales_;
    QMap<int, quint64> responses_;
};
