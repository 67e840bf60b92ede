/*
 * Browses the record archive for the window. Requests go to ArchiveThread, run against the
 * RecordArchive on that thread, and come back as callbacks on this object that emit signals.
 * listScales replaces a bare not-open problem with the reason openProblem_ supplies, when it gives
 * one. loadMemory turns a stored memory into table rows using the language and formats of a copied
 * ReadSetup. It emits a notice before handing the rows over.
 */
#include "ArchiveBrowser.h"

#include <exception>

#include "ArchiveThread.h"
#include "RecordConversion.h"

namespace {

// Runs on the archive thread. The layout comes from the memory's own column line, and unreadable
// counts the records that did not convert.
ArchivedMemoryRows memoryRows(RecordArchive& archive, qint64 memoryId, const ReadSetup& setup) {
    ArchivedMemoryRows rows;
    rows.memoryId = memoryId;
    rows.language = setup.texts.language();
    ArchiveResult<MemoryContent> content = archive.loadMemory(memoryId);
    if (!content.ok()) {
        rows.problem = content.problem;
        return rows;
    }
    rows.identity = content.value.identity;
    try {
        rows.layout = RecordLayout::fromColumnLine(rows.identity.columnLine, setup.texts);
        rows.batch = std::make_shared<RecordBatch>();
        const RecordConverter converter(rows.layout, setup.texts, setup.formats);
        const RecordSet& records = content.value.records;
        // Announced and received are both set to the number of stored records.
        rows.outcome.announced = rows.outcome.received = qint64(records.size());
        rows.outcome.unreadable = records.appendRowsTo(*rows.batch, converter);
    } catch (const std::exception& error) {
        // The memory's column line defines no table.
        rows.problem =
            ArchiveProblem::make(ArchiveProblem::Kind::Failed, QString::fromUtf8(error.what()));
        // The batch is cleared, so a failed memory carries no partial rows and its notice counts
        // 0.
        rows.batch.reset();
    }
    return rows;
}

}  // namespace

ArchiveBrowser::ArchiveBrowser(ArchiveThread& archive, std::function<ArchiveProblem()> openProblem,
                               QObject* parent)
    : QObject(parent), archive_(archive), openProblem_(std::move(openProblem)) {}

void ArchiveBrowser::listScales() {
    archive_.listScales(this, [this](ArchiveResult<std::vector<ArchivedScale>> scales) {
        if (!scales.ok() && scales.problem.kind == ArchiveProblem::Kind::NotOpen) {
            // A missing callback, or a reason that reports ok, leaves the NotOpen problem as it
            // was.
            const ArchiveProblem why = openProblem_ ? openProblem_() : ArchiveProblem();
            if (!why.ok()) {
                scales.problem = why;
            }
        }
        emit scalesListed(scales);
    });
}

void ArchiveBrowser::loadMemory(qint64 memoryId, const ReadSetup& setup) {
    archive_.run<ArchivedMemoryRows>(
        [memoryId, setup](RecordArchive& archive) { return memoryRows(archive, memoryId, setup); },
        this,
        [this](ArchivedMemoryRows rows) {
            ArchiveNotice shown;
            shown.kind = rows.problem.ok() ? ArchiveNotice::Kind::Browsing
                                           : ArchiveNotice::Kind::BrowseFailed;
            shown.problem = rows.problem;
            shown.scale = rows.identity.type;
            shown.serialNumber = rows.identity.serialNumber;
            shown.count = rows.batch ? static_cast<qint64>(rows.batch->rows.size()) : 0;
            // The notice is emitted before the rows.
            emit noticeChanged(shown);
            emit memoryLoaded(rows);
        });
}
