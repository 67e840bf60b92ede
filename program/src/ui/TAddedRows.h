#pragma once

#include <QObject>
#include <QStyledItemDelegate>

class QTableView;
class RecordFilterProxy;
class RecordTableModel;

// The records an incremental read added are the newest, at the end of the
// table, where the operator would have to scroll for them: the grid marks
// them (bold) and brings the newest one into view, wherever the filter and
// the sort put it. A filter pass still under way on a large table is waited
// for.
class TAddedRows : public QObject {
    Q_OBJECT

public:
    TAddedRows(RecordTableModel& table, RecordFilterProxy& shown, QTableView& view,
               QObject* parent = nullptr);

    // The last `added` rows of the table are the read's new records.
    void show(qint64 added);

private:
    class Delegate;
    void scrollToNewest();

    RecordTableModel& table_;
    RecordFilterProxy& shown_;
    QTableView& view_;
    bool scrollPending_ = false;
};
