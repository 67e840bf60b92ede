#pragma once

#include <QStringList>
#include <functional>

#include "ArchiveProblem.h"
#include "RecordSet.h"

class RecordConverter;
struct RecordBatch;

// A scale's whole memory as a full read gives it, newest first: the lines a
// read fetched and, after an incremental read, the archived records below
// its stop record.
struct WholeMemory {
    RecordSet fetched;
    RecordSet older;

    // Takes the archive's records below `stopAfter`. They must carry exactly
    // the numbers stopAfter - 1 down to 1, each once, in that order: a
    // damaged or crafted archive must neither add rows that a full read
    // would not show nor leave out any it would.
    ArchiveProblem takeOlder(ArchiveResult<RecordSet> archived, qint64 stopAfter);

    size_t size() const { return fetched.size() + older.size(); }
    // The whole as one set (shares the fetched lines when nothing is older).
    RecordSet joined() const;
    // The record numbers of the lines the library could not parse, in the
    // order of the rows.
    QStringList unparsedRecordNumbers() const;
    // The rows of every record that converts, oldest first, as a full read
    // fills the table; the others are named in the returned list.
    QStringList appendRowsTo(RecordBatch& batch, const RecordConverter& converter,
                             const std::function<void(int percent)>& progress = {}) const;
};
