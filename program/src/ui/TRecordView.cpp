/*
 * Widens the record grid's date-time columns to fit the longest text their display format can
 * produce, on top of Qt's own fit to the rows on screen.
 */
#include "TRecordView.h"

#include <QStyle>
#include <QStyleOptionViewItem>

#include "RecordTableModel.h"

TRecordView::TRecordView(const RecordTableModel& table, QWidget* parent)
    : QTableView(parent), table_(table) {}

int TRecordView::sizeHintForColumn(int column) const {
    const int contents = QTableView::sizeHintForColumn(column);
    const std::vector<FieldDefinition>& fields = table_.layout().fields();
    if (column < 0 || column >= static_cast<int>(fields.size()) ||
        fields[column].type != FieldType::DateTime || table_.rowCount() == 0) {
        return contents;
    }
    return std::max(contents, widestDateTimeWidth());
}

// Measured as the grid's delegate measures a cell, with the grid line.
int TRecordView::widestDateTimeWidth() const {
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.features |= QStyleOptionViewItem::HasDisplay;
    int widest = 0;
    for (const QString& text : table_.displayFormats().widestDateTimeCandidates()) {
        option.text = text;
        widest = std::max(
            widest,
            style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).width());
    }
    // The extra pixel is for the grid line, and only when lines are drawn.
    return widest + (showGrid() ? 1 : 0);
}
