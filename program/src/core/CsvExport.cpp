#include "CsvExport.h"

#include <QAbstractProxyModel>
#include <QFileInfo>
#include <QSaveFile>

#include "CsvRowWriter.h"
#include "RecordFilterProxy.h"
#include "RecordTableModel.h"

namespace {

// Written a chunk at a time: a million rows are tens of megabytes.
constexpr qsizetype kFlushBytes = 1 << 19;
// How far ahead of the row being written its successors are fetched: far
// enough for memory to answer, near enough to stay in the cache.
constexpr int kPrefetchRows = 16;

bool writeChunk(QSaveFile& file, QByteArray& bytes) {
    const bool written = file.write(bytes) == bytes.size();
    bytes.resize(0);
    return written;
}

}  // namespace

QString csvFileNameFor(const QString& chosenPath) {
    const QFileInfo chosen(chosenPath);
    if (chosen.fileName().contains(QLatin1String(".csv"), Qt::CaseInsensitive)) {
        return chosenPath;
    }
    return chosenPath + QLatin1String(".csv");
}

CsvExportResult ExportGridToCsv(const QAbstractProxyModel& shownRows, const RecordTableModel& table,
                                const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return {false, file.errorString()};
    }
    CsvRowWriter writer(table);
    QByteArray bytes;
    bytes.reserve(kFlushBytes + 4096);
    writer.appendTitles(bytes);
    // The grid's own row list, when it is the record filter's: 800,000
    // index look-ups through the model interface cost more than a vector.
    const auto* filter = dynamic_cast<const RecordFilterProxy*>(&shownRows);
    const int rows = shownRows.rowCount();
    auto tableRowAt = [&](int row) {
        return filter != nullptr ? filter->shownTableRows()[static_cast<size_t>(row)]
                                 : shownRows.mapToSource(shownRows.index(row, 0)).row();
    };
    for (int row = 0; row < rows; ++row) {
        if (filter != nullptr && row + kPrefetchRows < rows) {
            table.prefetchValues(tableRowAt(row + kPrefetchRows));
        }
        if (filter != nullptr && row + kPrefetchRows / 2 < rows) {
            table.prefetchTexts(tableRowAt(row + kPrefetchRows / 2));
        }
        writer.appendRow(tableRowAt(row), bytes);
        if (bytes.size() >= kFlushBytes && !writeChunk(file, bytes)) {
            return {false, file.errorString()};
        }
    }
    if (!writeChunk(file, bytes)) {
        return {false, file.errorString()};
    }
    // Qt 6.4's commit() ignores a failed flush of the last buffered bytes and
    // would rename a truncated file into place: flush and check first.
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        const QString reason = file.errorString();
        file.cancelWriting();
        file.commit();  // discards the temporary file
        return {false, reason};
    }
    if (!file.commit()) {
        return {false, file.errorString()};
    }
    return {true, {}, rows};
}
