#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <optional>

#include "QELScale.h"

enum class ScaleState { Ready, Busy, Offline };

// The scale's identity lines, as its last answer gave them.
struct ScaleIdentity {
    QString type;
    qint32 serialNumber = 0;
    QString productionDate;
};

// The running or last collection of a scale's memory into the archive.
struct CollectionStatus {
    enum class State { Running, Done, Failed };
    enum class Kind { Full, Incremental };

    State state = State::Running;
    Kind kind = Kind::Full;  // what the read finally was
    qint64 announced = 0;
    qint64 fetched = 0;
    qint64 fresh = 0;     // records the archive did not hold before
    qint64 archived = 0;  // the read's records the archive holds now
    int progress = 0;     // percent of the transfer
    QString error;        // why it failed, or the archive's complaint
    QDateTime startedAt;
    QDateTime finishedAt;
};

// One scale as the API lists it.
struct ScaleStatus {
    QString name;
    QString connection;  // "/dev/ttyUSB0", "TCP 10.0.0.5:1001"
    ScaleState state = ScaleState::Offline;
    QString offlineReason;  // why the line is not usable, for people
    std::optional<ScaleIdentity> identity;
    std::optional<CollectionStatus> collection;
};

// One weight the stream hands out.
struct ScaleReading {
    bool sx3 = false;  // an Sx3 reading (with stability) rather than SI
    WeighingResult weight{};
    QDateTime at;
};

Q_DECLARE_METATYPE(ScaleStatus)
Q_DECLARE_METATYPE(ScaleReading)
