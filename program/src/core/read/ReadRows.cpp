/*
 * Builds a read's table rows from the whole memory. It parses the column line into a layout; then,
 * when there are records and the layout has enough fields, it converts them into one shared batch.
 * A failure is reported through tableFailed rather than thrown, so the caller always gets a
 * ReadRows with a batch.
 */
#include "ReadRows.h"

#include "RecordConversion.h"
#include "WholeMemory.h"

ReadRows ReadRows::make(WholeMemory& memory, const QString& columnLine, const ReadSetup& setup,
                        const std::function<void(int percent)>& progress) {
    ReadRows rows;
    rows.batch = std::make_shared<RecordBatch>();
    try {
        rows.layout = RecordLayout::fromColumnLine(columnLine, setup.texts);
    } catch (const std::exception&) {
        // A column line that will not parse fails the table only when there are records to put in
        // it. An empty memory yields an empty batch with no layout.
        rows.tableFailed = memory.size() > 0;
        return rows;
    }
    if (memory.size() == 0) {
        return rows;
    }
    // With a layout but no records, the rows stay empty and the table is not marked as failed.
    if (rows.layout->fieldCount() < RecordLayout::kRecordFieldCount) {
        rows.tableFailed = true;
        return rows;
    }
    const RecordConverter converter(*rows.layout, setup.texts, setup.formats);
    RecordBatch& batch = *rows.batch;
    // The older part's rows are moved in first, so the rows that appendRowsTo adds follow them.
    // The part is reset so that its rows are not held twice.
    if (memory.olderRows && memory.olderRows->rows) {
        // The archive's part, made as it was loaded, holds the oldest rows.
        batch = std::move(*memory.olderRows->rows);
        rows.unreadable = std::move(memory.olderRows->unreadable);
        memory.olderRows.reset();
    }
    const size_t converted = memory.fetched.size() + memory.older.size();
    // The reservation is an estimate: 1000 records to convert add room for 24000 characters on top
    // of the texts already moved in.
    batch.texts.reserve(batch.texts.size() + converted * kTextCharsPerRow);
    rows.unreadable += memory.appendRowsTo(batch, converter, progress);
    return rows;
}
