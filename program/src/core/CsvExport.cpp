#include "CsvExport.h"

#include <QAbstractProxyModel>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#include "CsvRowWriter.h"
#include "RecordFilterProxy.h"
#include "RecordTableModel.h"

namespace {

// How far ahead of the row being written its successors are fetched: far
// enough for memory to answer, near enough to stay in the cache.
constexpr int kPrefetchRows = 16;
// Rows are written a chunk at a time, by as many threads as there are
// processors (up to four), each into its own bytes; the chunks go to the
// file in order. A chunk is about 2 MiB.
constexpr size_t kChunkRows = 32768;
constexpr unsigned kMostThreads = 4;

bool writeBytes(QIODevice& out, const QByteArray& bytes) {
    return out.write(bytes) == bytes.size();
}

// Rows [first, end) of `order` into `out`.
void formatRows(CsvRowWriter& writer, const RecordTableModel& table, const std::vector<int>& order,
                size_t first, size_t end, QByteArray& out) {
    out.resize(0);
    for (size_t row = first; row < end; ++row) {
        if (row + kPrefetchRows < end) {
            table.prefetchValues(order[row + kPrefetchRows]);
        }
        if (row + kPrefetchRows / 2 < end) {
            table.prefetchTexts(order[row + kPrefetchRows / 2]);
        }
        writer.appendRow(order[row], out);
    }
}

unsigned threadsFor(size_t rows) {
    if (rows < 2 * kChunkRows) {
        return 1;
    }
    return std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads);
}

}  // namespace

QString csvFileNameFor(const QString& chosenPath) {
    const QFileInfo chosen(chosenPath);
    if (chosen.fileName().contains(QLatin1String(".csv"), Qt::CaseInsensitive)) {
        return chosenPath;
    }
    return chosenPath + QLatin1String(".csv");
}

CsvExportResult WriteGridCsv(const QAbstractProxyModel& shownRows, const RecordTableModel& table,
                             QIODevice& out) {
    // The grid's own row list, when it is the record filter's; any other
    // proxy is asked row by row once.
    std::vector<int> mapped;
    const auto* filter = dynamic_cast<const RecordFilterProxy*>(&shownRows);
    if (filter == nullptr) {
        for (int row = 0; row < shownRows.rowCount(); ++row) {
            mapped.push_back(shownRows.mapToSource(shownRows.index(row, 0)).row());
        }
    }
    const std::vector<int>& order = filter != nullptr ? filter->shownTableRows() : mapped;

    const unsigned threads = threadsFor(order.size());
    std::vector<CsvRowWriter> writers(threads, CsvRowWriter(table));
    std::vector<QByteArray> chunks(threads);
    writers[0].appendTitles(chunks[0]);
    if (!writeBytes(out, chunks[0])) {
        return {false, out.errorString()};
    }
    // The window's thread waits for the others: nobody changes the table
    // while they read it.
    for (size_t first = 0; first < order.size(); first += kChunkRows * threads) {
        std::vector<std::thread> helpers;
        for (unsigned chunk = 1; chunk < threads; ++chunk) {
            const size_t begin = std::min(order.size(), first + chunk * kChunkRows);
            const size_t end = std::min(order.size(), begin + kChunkRows);
            auto format = [&, chunk, begin, end] {
                formatRows(writers[chunk], table, order, begin, end, chunks[chunk]);
            };
            try {
                helpers.emplace_back(format);
            } catch (const std::system_error&) {
                format();  // no thread to be had: this one does it
            }
        }
        formatRows(writers[0], table, order, first, std::min(order.size(), first + kChunkRows),
                   chunks[0]);
        for (std::thread& helper : helpers) {
            helper.join();
        }
        for (const QByteArray& chunk : chunks) {
            if (!writeBytes(out, chunk)) {
                return {false, out.errorString()};
            }
        }
    }
    return {true, {}, static_cast<qint64>(order.size())};
}

CsvExportResult ExportGridToCsv(const QAbstractProxyModel& shownRows, const RecordTableModel& table,
                                const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return {false, file.errorString()};
    }
    const CsvExportResult written = WriteGridCsv(shownRows, table, file);
    if (!written.ok) {
        return written;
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
    return written;
}
