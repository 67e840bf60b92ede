#pragma once

#include <QString>

#include "ArchiveSnapshot.h"

// The scale's identity texts and column line as a read received them.
struct ReadIdentity {
    QString type;
    qint32 serialNumber = 0;
    QString productionDate;
    QString columnLine;

    ScaleKey key() const { return {type, serialNumber}; }
};
