/*
 * Loads the archived records below an incremental read's stop record in pages of kPageRecords and
 * converts each page to rows as it arrives. The callbacks check the announced count and each
 * page's range through WholeMemory and return false with the problem recorded. Any problem, from
 * them or from the archive, leaves neither rows nor an unreadable list, only the problem.
 */
#include "OlderRows.h"

#include <algorithm>
#include "ReadRows.h"
#include "RecordArchive.h"
#include "RecordConversion.h"
#include "RecordLayout.h"
#include "WholeMemory.h"

namespace {

// Small enough to hold beside the rows, large enough that the queries cost
// little next to the conversion.
constexpr qint64 kPageRecords = 20000;

// None when the column line throws or defines fewer fields than a record needs; pages are then
// still loaded and checked, but nothing is converted.
std::optional<RecordLayout> tableLayout(const OlderRows::Order& order) {
    try {
        RecordLayout layout = RecordLayout::fromColumnLine(order.columnLine, order.table.texts);
        if (layout.fieldCount() >= RecordLayout::kRecordFieldCount) {
            return layout;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

}  // namespace

OlderRows OlderRows::load(RecordArchive& archive, const Order& order) {
    OlderRows older;
    const std::optional<RecordLayout> layout = tableLayout(order);
    std::optional<RecordConverter> converter;
    if (layout) {
        converter.emplace(*layout, order.table.texts, order.table.formats);
        older.rows.emplace();
    }
    ArchiveReader::RecordPages pages;
    pages.counted = [&](qint64 count) {
        older.problem = WholeMemory::checkOlderCount(count, order.stopAfter);
        if (!older.problem.ok()) {
            return false;
        }
        older.count = count;
        if (older.rows) {
            // Never more room for the fetched rows than the archived ones
            // take: the scale's announced count is not trusted that far.
            const size_t rows = size_t(count + std::clamp<qint64>(order.fetchedRows, 0, count));
            older.rows->rows.reserve(rows);
            older.rows->texts.reserve(rows * ReadRows::kTextCharsPerRow);
        }
        return true;
    };
    pages.take = [&](RecordSet page, qint64 lowest, qint64 below) {
        older.problem = WholeMemory::checkOlderRange(page, lowest, below, order.stopAfter);
        if (!older.problem.ok()) {
            return false;
        }
        if (converter) {
            older.unreadable += page.appendRowsTo(*older.rows, *converter);
        }
        return true;
    };
    // The stop record is passed as at least 1.
    const ArchiveProblem problem = archive.loadRecordPages(
        order.memoryId, std::max<qint64>(order.stopAfter, 1), kPageRecords, pages);
    if (!problem.ok()) {
        older.problem = problem;
    }
    // Covers both the callbacks' checks and the archive's own problem; count may stay set.
    if (!older.problem.ok()) {
        older.rows.reset();
        older.unreadable.clear();
    }
    return older;
}
