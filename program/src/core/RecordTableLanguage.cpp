/*
 * Moves the record table from one language to another. closeAndRefill takes the rows out of the
 * table and renames the layout's fields through inLanguage. It then rewrites the stability texts,
 * defines the table again and puts the rows back. The rows travel as one RecordBatch, so their
 * text arena goes with them. translateStability adds its two new texts to that same arena before
 * appendRows hands the arena back to the table.
 */
#include "RecordTableLanguage.h"

#include "RecordLayout.h"
#include "RecordRows.h"
#include "RecordTableError.h"
#include "RecordTableModel.h"

namespace {

// The tenth field (index 9), where records place the stability value whatever its name.
constexpr int kStabilityPosition = 9;

}  // namespace

bool RecordTableLanguage::closeAndRefill(RecordTableModel& table, Language from,
                                         const LanguageTexts& to) {
    const bool wasOpen = table.isOpen();
    const RecordLayout layout = table.layout();
    // The rows are taken out before the new names are checked, so a clash in the new language
    // returns false with the table closed and the rows dropped.
    RecordBatch rows = table.closeTable();
    if (!wasOpen) {
        return false;
    }
    RecordLayout renamed;
    try {
        renamed = layout.inLanguage(to);
    } catch (const RecordTableError&) {
        return false;
    }
    // Runs on the batch before appendRows, so the new text references point into rows.texts, the
    // arena the table takes over with the rows.
    translateStability(rows, renamed, from, to.language());
    table.defineFields(renamed);
    table.appendRows(std::move(rows));
    return true;
}

// Every row shares one reference to the new text.
void RecordTableLanguage::translateStability(RecordBatch& rows, const RecordLayout& layout,
                                             Language from, Language to) {
    // Leaves the rows untouched when the languages match, the layout is too short, the tenth field
    // is not text or there are no rows, so no texts are added to the arena in vain.
    if (from == to || layout.fieldCount() <= kStabilityPosition ||
        layout.fields()[kStabilityPosition].type != FieldType::Text || rows.rows.empty()) {
        return;
    }
    const QString oldYes = LanguageTexts::text(from, u"Y");
    const QString oldNo = LanguageTexts::text(from, u"N");
    // Each new text is added once, and every translated row points at that one entry.
    const quint64 yes = rows.texts.add(LanguageTexts::text(to, u"Y"), RecordLayout::kTextSize);
    const quint64 no = rows.texts.add(LanguageTexts::text(to, u"N"), RecordLayout::kTextSize);
    for (RecordRow& row : rows.rows) {
        if (row.isNull(kStabilityPosition)) {
            continue;
        }
        const QStringView text = rows.texts.view(row.values[kStabilityPosition]);
        // A value equal to neither the old "Y" nor the old "N" text keeps its old reference.
        if (text == oldYes) {
            row.values[kStabilityPosition] = yes;
        } else if (text == oldNo) {
            row.values[kStabilityPosition] = no;
        }
    }
}
