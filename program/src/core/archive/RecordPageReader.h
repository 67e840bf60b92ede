#pragma once

#include <QByteArray>
#include <QDateTime>
#include <optional>

#include "ArchiveProblem.h"
#include "ArchiveSnapshot.h"
#include "RecordSet.h"

class ArchiveDatabase;

// Which records of a scale a page holds: those of one memory, ascending by
// record number, after a cursor, with optional filters.
struct RecordPageQuery {
    ScaleKey scale;                // type compared without surrounding blanks
    qint64 memoryId = 0;           // 0: the scale's memory written last
    qint64 afterId = 0;            // only records numbered above this
    std::optional<qint64> fromId;  // numbered at least
    std::optional<qint64> toId;    // numbered at most
    // The record's date and time as the scale wrote them, read as local
    // time; records whose date cannot be read never match.
    std::optional<QDateTime> since;
    std::optional<QDateTime> until;
    std::optional<QByteArray> product;  // the product identifier, exactly
    std::optional<QByteArray> user;     // the user identifier, exactly
    int limit = 1000;
};

struct RecordPage {
    bool scaleFound = false;  // the archive holds records of the scale
    bool memoryFound = false;
    qint64 memoryId = 0;
    QString columnLine;  // of the memory's last read, for table fields
    // Ascending by record number; their fields only (each line is empty).
    RecordSet records;
    bool more = false;  // records after the last one match as well
};

// Pages through the records of one memory for the scale service, which
// hands out an archive page by page rather than as a whole.
class RecordPageReader {
public:
    explicit RecordPageReader(ArchiveDatabase& db) : db_(db) {}

    ArchiveResult<RecordPage> load(const RecordPageQuery& query);

private:
    ArchiveProblem findMemory(const RecordPageQuery& query, RecordPage& page);
    // Appends up to `count` rows numbered above `after`; the number of rows
    // read and the last record number seen.
    ArchiveProblem readChunk(const RecordPageQuery& query, qint64 memoryId, qint64 after, int count,
                             RecordSet& into, int* read, qint64* lastNumber);

    ArchiveDatabase& db_;
};
