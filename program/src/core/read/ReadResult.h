#pragma once

#include <QMetaType>
#include <QString>
#include <memory>
#include <optional>

#include "ArchiveNotice.h"
#include "ConnectionFailureText.h"
#include "FinishedRead.h"
#include "ReadIdentity.h"
#include "ReadOutcome.h"
#include "RecordLayout.h"
#include "RecordRows.h"
#include "RecordSet.h"

// The one result of a read, whatever way it ended.
struct ReadResult {
    enum class End {
        Complete,  // the scale ended its listing (or the incremental read its check)
        Stopped,   // the caller stopped the read; the records received so far are kept
        Silent,    // the scale went silent part-way; the records received so far are kept
        Failed,    // no records: see `failure`
    };
    // Why a Failed read failed, for callers that answer each cause their own way.
    enum class Cause {
        None,
        Connect,        // the line could not be opened: `connectFailure`
        NoAnswer,       // the scale did not answer the transfer
        NoColumnLine,   // the scale sent its identity without a column line
        BadColumnLine,  // the column line defines no record table (only with a table)
    };
    enum class Kind { Full, Incremental };

    End end = End::Failed;
    Cause cause = Cause::None;
    Kind kind = Kind::Full;  // what the read finally was (after any fallback)
    // Announced, received and the unreadable record numbers, of the whole
    // memory as a full read gives it.
    ReadOutcome outcome;
    QString failure;  // why a Failed read failed, for people (English)
    std::optional<ConnectionFailure> connectFailure;  // a Connect that failed
    // The library refused a connection setting; the read went on all the same.
    bool settingsRefused = false;
    ReadIdentity identity;   // empty before the scale sent its identity
    qint64 fetched = 0;      // record lines the scale sent in this read
    qint64 fresh = 0;        // records the archive did not hold before ("new")
    qint64 fromArchive = 0;  // records taken from the archive instead of the scale
    // What the archive made of the read: its problem when it could not file
    // it, or NotOpen without an archive.
    WriteOutcome archived;
    ArchiveNotice notice;  // the archive's note for the operator
    // The read ended without waiting for the archive (a stopped read, or a
    // request that said so): its filing is still under way, `archived` says
    // nothing yet, and archiveNoticeChanged() tells what the archive made of it.
    bool filingPending = false;
    // The scale was left in the middle of its transfer, at the transfer
    // settings (115200 baud, even parity): an incremental read ends before
    // the listing does, and so does a stopped one. See TransferRecovery.
    bool leftInTransfer = false;
    // The whole memory exactly as a full read gives it, newest first
    // (arrival order): every line with what the library parsed from it.
    // Null when the request said keepRecords = false.
    std::shared_ptr<const RecordSet> records;
    // Only when the request asked for table rows: the rows for the grid and
    // their layout. The rows are the caller's to move.
    std::shared_ptr<RecordBatch> rows;
    std::optional<RecordLayout> layout;

    // Every announced record arrived and could be read.
    bool isComplete() const { return end == End::Complete && outcome.isComplete(); }
};

Q_DECLARE_METATYPE(ReadResult)
