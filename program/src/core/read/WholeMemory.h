#pragma once

#include <QStringList>
#include <functional>
#include <optional>

#include "ArchiveProblem.h"
#include "OlderRows.h"
#include "RecordSet.h"

class RecordConverter;
struct RecordBatch;

// A scale's whole memory as a full read gives it, newest first: the lines a
// read fetched and, after an incremental read, the archived records below
// its stop record, either as records or already made into table rows.
struct WholeMemory {
    RecordSet fetched;
    RecordSet older;
    std::optional<OlderRows> olderRows;  // then `older` is empty

    // Takes the archive's records below `stopAfter`. They must carry exactly
    // the numbers stopAfter - 1 down to 1, each once, in that order: a
    // damaged or crafted archive must neither add rows that a full read
    // would not show nor leave out any it would.
    ArchiveProblem takeOlder(ArchiveResult<RecordSet> archived, qint64 stopAfter);
    // The same part, made into rows as the archive gave it (checked there).
    ArchiveProblem takeOlder(OlderRows archived);

    // The checks of takeOlder, for a part that comes in pages: the count of
    // the records below `stopAfter`, and records numbered `below` - 1 down
    // to `lowest`, newest first.
    static ArchiveProblem checkOlderCount(qint64 count, qint64 stopAfter);
    static ArchiveProblem checkOlderRange(const RecordSet& records, qint64 lowest, qint64 below,
                                          qint64 stopAfter);

    size_t size() const {
        return fetched.size() + older.size() + size_t(olderRows ? olderRows->count : 0);
    }
    // The whole as one set (shares the fetched lines when nothing is older).
    // Without the older part when it came as rows.
    RecordSet joined() const;
    // The record numbers of the lines the library could not parse, in the
    // order of the rows.
    QStringList unparsedRecordNumbers() const;
    // The rows of every record of the two sets that converts, oldest first,
    // as a full read fills the table; the others are named in the returned
    // list. The rows of `olderRows` are not among them: they go first.
    QStringList appendRowsTo(RecordBatch& batch, const RecordConverter& converter,
                             const std::function<void(int percent)>& progress = {}) const;
};
