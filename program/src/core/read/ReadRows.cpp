#include "ReadRows.h"

#include "RecordConversion.h"
#include "WholeMemory.h"

namespace {

// A row's texts take about this many characters (number, user, product,
// unit, stability).
constexpr size_t kTextCharsPerRow = 24;

}  // namespace

ReadRows ReadRows::make(const WholeMemory& memory, const QString& columnLine,
                        const ReadSetup& setup, const std::function<void(int percent)>& progress) {
    ReadRows rows;
    rows.batch = std::make_shared<RecordBatch>();
    try {
        rows.layout = RecordLayout::fromColumnLine(columnLine, setup.texts);
    } catch (const std::exception&) {
        rows.tableFailed = memory.size() > 0;
        return rows;
    }
    if (memory.size() == 0) {
        return rows;
    }
    if (rows.layout->fieldCount() < RecordLayout::kRecordFieldCount) {
        rows.tableFailed = true;
        return rows;
    }
    const RecordConverter converter(*rows.layout, setup.texts, setup.formats);
    rows.batch->texts.reserve(memory.size() * kTextCharsPerRow);
    rows.unreadable = memory.appendRowsTo(*rows.batch, converter, progress);
    return rows;
}
