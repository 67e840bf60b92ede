#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

#include "ArchiveNotice.h"
#include "ArchiveReader.h"
#include "ReadIdentity.h"
#include "ReadOutcome.h"
#include "ReadSetup.h"
#include "RecordLayout.h"
#include "RecordRows.h"

class ArchiveThread;

// An archived memory made ready for a record table, as a full read of it
// would have shown it.
struct ArchivedMemoryRows {
    ArchiveProblem problem;
    qint64 memoryId = 0;
    ReadIdentity identity;
    Language language = Language::Polish;  // of the layout's field names
    RecordLayout layout;
    std::shared_ptr<RecordBatch> batch;
    // Every record of the memory counts as announced and received; the ones
    // that cannot become rows are named here, as a read names them.
    ReadOutcome outcome;
};

// Browsing the record archive with no scale attached: the scales and
// memories it holds, and one memory's records as table rows. The work runs
// on the archive's thread, after the jobs queued before it.
//
// Threads: create, call and destroy on the archive thread's owner thread.
class ArchiveBrowser : public QObject {
    Q_OBJECT

public:
    // `openProblem` tells why the archive is not open, when it is not: a
    // list that fails says that rather than "not open".
    ArchiveBrowser(ArchiveThread& archive, std::function<ArchiveProblem()> openProblem,
                   QObject* parent = nullptr);

    // Answered by scalesListed().
    void listScales();
    // Answered by memoryLoaded(); the rows are made with `setup`.
    void loadMemory(qint64 memoryId, const ReadSetup& setup);

signals:
    void scalesListed(const ArchiveResult<std::vector<ArchivedScale>>& scales);
    void memoryLoaded(const ArchivedMemoryRows& rows);
    // Browsing (a memory shown) or BrowseFailed.
    void noticeChanged(const ArchiveNotice& notice);

private:
    ArchiveThread& archive_;
    std::function<ArchiveProblem()> openProblem_;
};
