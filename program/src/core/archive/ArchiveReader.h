#pragma once

#include <functional>

#include <QDateTime>
#include <limits>
#include <vector>

#include "ArchiveProblem.h"
#include "ArchiveSnapshot.h"
#include "FinishedRead.h"
#include "RecordSet.h"

class ArchiveDatabase;

// One memory of a scale, for browsing.
struct ArchivedMemory {
    qint64 memoryId = 0;
    QDateTime createdAt;
    QDateTime lastReadAt;  // the end of the last read that wrote to it
    qint64 recordCount = 0;
    qint64 newestNumber = 0;
    qint64 unbrokenTop = 0;
};

// A scale the archive holds records of, for browsing.
struct ArchivedScale {
    qint64 scaleId = 0;
    QString type;
    qint32 serialNumber = 0;
    QString productionDate;                // as its last read received it
    std::vector<ArchivedMemory> memories;  // most recently written first
};

// A whole memory for the grid: the records as a full read of it would have
// brought them, and the identity and column line of its last read, from
// which the table's fields are defined (RecordLayout::fromColumnLine).
struct MemoryContent {
    qint64 memoryId = 0;
    ReadIdentity identity;
    RecordSet records;
    // The record numbers (first field, as sent) of lines its reads brought
    // but could not file as records, because the library could not read
    // them, where no read brought that record since: a full read named them
    // as unreadable, and so must a browse. Each once, in the order filed.
    QStringList unfiledNumbers;
};

// The archive's reading side: the snapshot a read is planned on, records
// for the grid, and the list of what the archive holds.
class ArchiveReader {
public:
    explicit ArchiveReader(ArchiveDatabase& db) : db_(db) {}

    // Per scale the memory its next read continues: the one its last
    // complete read filed records in, else the one written last. A read
    // broken off among new records (kept as a memory of its own, see
    // ArchiveWriter) thus does not cost the next read its early stop.
    ArchiveResult<ArchiveSnapshot> loadSnapshot();

    // The memory's records numbered below `belowNumber`, newest first: the
    // order in which the scale sends them, so that RecordSet::appendRowsTo
    // fills the table as a read does.
    ArchiveResult<RecordSet> loadRecords(qint64 memoryId,
                                         qint64 belowNumber = std::numeric_limits<qint64>::max());
    // The same records in pages, so that a caller that turns them into
    // something else never holds them all: first their count, then the
    // numbers 1 to belowNumber - 1 in ranges of `pageSize`, oldest range
    // first, each newest first as loadRecords gives them (a range may hold
    // fewer or other records in a damaged archive). `take` returns false to
    // stop early.
    struct RecordPages {
        std::function<bool(qint64 count)> counted;
        std::function<bool(RecordSet page, qint64 lowest, qint64 below)> take;
    };
    ArchiveProblem loadRecordPages(qint64 memoryId, qint64 belowNumber, qint64 pageSize,
                                   const RecordPages& pages);
    ArchiveResult<MemoryContent> loadMemory(qint64 memoryId);

    // Every scale with records, by type and serial number.
    ArchiveResult<std::vector<ArchivedScale>> listScales();

private:
    ArchiveProblem loadUpperLines(MemoryState& memory);
    // The memory's records numbered below `belowNumber`.
    ArchiveResult<qint64> countRecords(qint64 memoryId, qint64 belowNumber);
    ArchiveResult<QStringList> loadUnfiledNumbers(qint64 memoryId, const RecordSet& records);

    ArchiveDatabase& db_;
};
