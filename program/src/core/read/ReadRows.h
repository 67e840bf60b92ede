#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "ReadSetup.h"
#include "RecordLayout.h"
#include "RecordRows.h"

struct WholeMemory;

// A read's rows for a record table, made off the caller's thread from the
// whole memory: the fields the column line defines, named in the read's
// language, and a row for every record that converts.
struct ReadRows {
    // A row's texts take about this many characters (number, user, product,
    // unit, stability).
    static constexpr size_t kTextCharsPerRow = 24;

    std::shared_ptr<RecordBatch> batch;
    std::optional<RecordLayout> layout;
    // Records that could not become rows, by record number, in row order.
    QStringList unreadable;
    // No table can take the records: the column line defines none, or
    // fewer than ten fields.
    bool tableFailed = false;

    // Takes the rows the memory's older part already has.
    static ReadRows make(WholeMemory& memory, const QString& columnLine, const ReadSetup& setup,
                         const std::function<void(int percent)>& progress);
};
