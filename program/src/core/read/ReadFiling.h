#pragma once

#include <QDateTime>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

#include "ArchiveConfig.h"
#include "ArchiveNotice.h"
#include "ArchiveSnapshot.h"
#include "ArchiveWriter.h"
#include "FinishedRead.h"
#include "IncrementalRead.h"
#include "OlderRows.h"

class ArchiveThread;
class TransferListener;
struct ScaleConnection;

// A read's dealings with the record archive: its snapshot before the
// transfer, the archived records below an incremental read's stop record,
// the filing of every transfer (whole or broken off), and the archive's
// note for the operator. The archive never stops a read: whatever it cannot
// do, the read goes on without it, and the note says why.
//
// Threads: create, call and destroy on one thread (the pipeline's); the
// archive's work runs on `archive`'s thread and every answer comes back here.
class ReadFiling : public QObject {
    Q_OBJECT

public:
    ReadFiling(ArchiveThread& archive, QObject* parent = nullptr);

    // Opens the archive (none: reads go without one).
    void open(std::optional<ArchiveConfig> config);
    // A new read: nothing of it is filed yet.
    void beginRead();
    // An archive is configured and not known to have failed its open.
    bool isUsable() const;
    const ArchiveNotice& notice() const { return notice_; }
    void setWriteObserver(ArchiveWriter::Progress observer) {
        writeObserver_ = std::move(observer);
    }

    // An empty snapshot when the archive cannot give one; said in the note
    // when the archive is open but failed to read.
    void loadSnapshot(std::function<void(std::shared_ptr<const ArchiveSnapshot>)> done);
    // The read goes on without the snapshot it waited for.
    void tellSnapshotLate();
    // The archived records numbered below the plan's stop record, newest first.
    void loadOlder(const ReadPlan& plan, std::function<void(ArchiveResult<RecordSet>)> done);
    // The same records made into table rows as they are loaded.
    void loadOlderRows(const OlderRows::Order& order, std::function<void(OlderRows)> done);

    // Files what the transfer brought (nothing before its identity).
    void file(const TransferListener& transfer, const ScaleConnection& connection,
              const QDateTime& startedAt, bool complete);
    // After every filing asked for so far: what the last one made of its read.
    void whenFiled(std::function<void(const WriteOutcome&)> done);
    // A filing asked for is still under way (a million records take a while).
    bool isWriting() const { return writing_ > 0; }

    void tellIncremental(qint64 fresh, qint64 fromArchive);
    void tellFallback(ArchiveNotice::Kind why, const ArchiveProblem& problem);

signals:
    void noticeChanged(const ArchiveNotice& notice);
    // One read was filed (or could not be).
    void filed(const WriteOutcome& outcome);
    // No filing is under way any more.
    void writesDone();

private:
    void setNotice(ArchiveNotice notice);
    void noteWritten(const WriteOutcome& outcome, bool incremental, bool whole);

    ArchiveThread& archive_;
    bool configured_ = false;
    bool archiveOpen_ = false;
    ArchiveProblem openProblem_;
    QString location_;
    ArchiveNotice notice_;
    ArchiveWriter::Progress writeObserver_;
    WriteOutcome lastWrite_;
    int writing_ = 0;
};
