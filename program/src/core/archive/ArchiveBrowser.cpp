#include "ArchiveBrowser.h"

#include <algorithm>
#include <exception>
#include <tuple>

#include "ArchiveThread.h"
#include "RecordConversion.h"

namespace {

// Record numbers as the table orders its rows, lowest first; a first field
// that is no number after them.
QStringList inRowOrder(QStringList numbers) {
    auto key = [](const QString& number) {
        bool numeric = false;
        const qint64 value = number.toLongLong(&numeric);
        return std::make_tuple(!numeric, numeric ? value : 0, numeric ? QString() : number);
    };
    std::stable_sort(numbers.begin(), numbers.end(),
                     [&key](const QString& a, const QString& b) { return key(a) < key(b); });
    return numbers;
}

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
        const QStringList& unfiled = content.value.unfiledNumbers;
        rows.outcome.announced = rows.outcome.received = qint64(records.size() + unfiled.size());
        rows.outcome.unreadable =
            inRowOrder(records.appendRowsTo(*rows.batch, converter) + unfiled);
    } catch (const std::exception& error) {
        // The memory's column line defines no table.
        rows.problem =
            ArchiveProblem::make(ArchiveProblem::Kind::Failed, QString::fromUtf8(error.what()));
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
            emit noticeChanged(shown);
            emit memoryLoaded(rows);
        });
}
