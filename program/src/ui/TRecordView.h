#pragma once

#include <QTableView>

class RecordTableModel;

// The record grid ("DBGrid1"). A column fitted to its contents measures the
// rows on screen, which hold few of a memory's dates; a date-time column is
// made as wide as the longest text its format can produce, so that no time
// is cut off further down ("16.01.2023 07:04…").
class TRecordView : public QTableView {
    Q_OBJECT

public:
    TRecordView(const RecordTableModel& table, QWidget* parent = nullptr);

protected:
    int sizeHintForColumn(int column) const override;

private:
    int widestDateTimeWidth() const;

    const RecordTableModel& table_;
};
