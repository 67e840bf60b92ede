#pragma once

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <cstring>
#include <vector>

#include "DisplayFormats.h"
#include "RecordLayout.h"

class RecordTableModel;

// The record table's rows as CSV lines in UTF-8: ";" after every item, CR
// LF after every line, each value as the grid shows it (the masses with an
// ASCII minus), quoted with its quotes doubled when it holds ";", a quote,
// CR or LF. Written straight into the bytes, column by column as the field's
// type says: an export of a million rows spends its time here. Writers on
// several threads may share a table that nobody changes meanwhile: each has
// its own formats and its own texts of days.
class CsvRowWriter {
public:
    explicit CsvRowWriter(const RecordTableModel& table);

    void appendTitles(QByteArray& out) const;
    void appendRow(int tableRow, QByteArray& out);

private:
    // Where the next byte goes, with room made on demand.
    struct Cursor {
        QByteArray& out;
        char* at;
        char* end;
        void makeRoom(qsizetype bytes) {
            if (end - at < bytes) {
                grow(bytes);
            }
        }
        void put(const char* bytes, qsizetype size) {
            makeRoom(size);
            std::memcpy(at, bytes, static_cast<size_t>(size));
            at += size;
        }
        void grow(qsizetype bytes);
    };

    void putDateTime(Cursor& cursor, qint64 value);
    const QByteArray& dayText(QDate date);
    void putNumber(Cursor& cursor, double value) const;
    static void putText(Cursor& cursor, QStringView text);
    static void quoteIfNeeded(Cursor& cursor, qsizetype itemStart);

    const RecordTableModel& table_;
    DisplayFormats formats_;
    std::vector<FieldType> types_;
    // A memory holds a few thousand days: each is formatted once.
    QHash<qint64, QByteArray> dayTexts_;
};
