#include "ReadTableFill.h"

#include "RecordTableError.h"
#include "RecordTableLanguage.h"
#include "RecordTableModel.h"

void ReadTableFill::start(const LanguageTexts& readTexts) {
    readTexts_ = readTexts;
    columnLine_.clear();
    fieldsAnnounced_ = false;
    definedGeneration_ = 0;
}

std::optional<RecordLayout> ReadTableFill::layoutIn(const LanguageTexts& texts) const {
    try {
        return RecordLayout::fromColumnLine(columnLine_, texts);
    } catch (const RecordTableError&) {
        // Names that are distinct in one language may clash in the other
        // (an extra column called "Net").
        return std::nullopt;
    }
}

bool ReadTableFill::defineFields(RecordTableModel& table, const RecordLayout& readLayout,
                                 const LanguageTexts& now) {
    fieldsAnnounced_ = true;
    return define(table, now.language() != readTexts_.language() ? layoutIn(now) : readLayout);
}

bool ReadTableFill::defineFields(RecordTableModel& table, const LanguageTexts& now) {
    fieldsAnnounced_ = true;
    return define(table, layoutIn(now));
}

bool ReadTableFill::define(RecordTableModel& table, const std::optional<RecordLayout>& layout) {
    if (!layout) {
        table.closeTable();
        return false;
    }
    table.defineFields(*layout);
    definedGeneration_ = table.layoutGeneration();
    return true;
}

bool ReadTableFill::appendRows(RecordTableModel& table, RecordBatch&& batch,
                               const LanguageTexts& now) {
    // A language switch closed the table this read defined.
    if (fieldsAnnounced_ && table.layoutGeneration() != definedGeneration_ &&
        !define(table, layoutIn(now))) {
        return false;
    }
    RecordTableLanguage::translateStability(batch, table.layout(), readTexts_.language(),
                                            now.language());
    table.appendRows(std::move(batch));
    return true;
}
