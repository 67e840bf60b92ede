#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "ArchiveProblem.h"
#include "ReadSetup.h"
#include "RecordRows.h"

class RecordArchive;

// The archived records below an incremental read's stop record, made into
// table rows on the archive's thread page by page as they are loaded: the
// records of a million-record memory never stand whole beside their rows
// (about 150 MB of records against 120 MB of rows).
struct OlderRows {
    struct Order {
        qint64 memoryId = 0;
        qint64 stopAfter = 0;
        QString columnLine;  // of the read the rows join
        ReadSetup table;
        // Rows the read's table will hold with the fetched ones, so that
        // they join without the rows being moved again.
        qint64 fetchedRows = 0;
    };

    ArchiveProblem problem;  // the part does not fit: read the memory in full
    qint64 count = 0;        // the records below the stop record
    // Oldest first. None when the column line defines no record table: the
    // read's own rows fail the same way.
    std::optional<RecordBatch> rows;
    // Records that could not become rows, by record number, in row order.
    QStringList unreadable;

    static OlderRows load(RecordArchive& archive, const Order& order);
};
