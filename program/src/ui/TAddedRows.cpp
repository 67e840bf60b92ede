#include "TAddedRows.h"

#include <QTableView>
#include <QTimer>

#include "RecordFilterProxy.h"
#include "RecordTableModel.h"

// Paints the cells of added rows in bold.
class TAddedRows::Delegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.data(RecordTableModel::kAddedRole).toBool()) {
            option->font.setBold(true);
        }
    }
};

TAddedRows::TAddedRows(RecordTableModel& table, RecordFilterProxy& shown, QTableView& view,
                       QObject* parent)
    : QObject(parent), table_(table), shown_(shown), view_(view) {
    view_.setItemDelegate(new Delegate(&view_));
    connect(&shown_, &RecordFilterProxy::passApplied, this, [this] {
        if (scrollPending_) {
            scrollToNewest();
        }
    });
}

void TAddedRows::show(qint64 added) {
    const int rows = table_.rowCount();
    if (added <= 0 || added > rows) {
        return;
    }
    table_.markAddedFrom(rows - int(added));
    scrollPending_ = true;
    if (!shown_.isPassPending()) {
        scrollToNewest();
    }
}

// After the view has laid out the table's new rows, which it does once
// control returns to the event loop: a scroll before that would be undone.
void TAddedRows::scrollToNewest() {
    scrollPending_ = false;
    QTimer::singleShot(0, this, [this] {
        const int newest = table_.rowCount() - 1;
        const QModelIndex shownNewest = shown_.mapFromSource(table_.index(newest, 0));
        if (shownNewest.isValid()) {
            view_.scrollTo(shownNewest);
        }
    });
}
