#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "QELScale.h"

class RecordConverter;
struct RecordBatch;

// Records in arrival order, each with its line exactly as the scale sent it
// and, when the library could read the line, the AlibiRecord it parsed from
// it. Position 0 is the first line that arrived: for a scale that sends its
// memory newest first, the record numbered with the count. A read's records
// and records loaded from the archive take this one form, so that both fill
// the record table through the same RecordConverter.
//
// A plain value: filled on one thread, then moved or read on another. A copy
// shares the records until one of the two changes (a read's records go to
// the archive and to the caller without being held twice); copies may be
// read on different threads at once.
class RecordSet {
public:
    // `parsed` is null for a line the library could not read (its
    // GetAlibiRecord failed). The texts are copied.
    void append(QByteArrayView line, const AlibiRecord* parsed);
    // Adds the other set's records after these, in their order.
    void append(const RecordSet& other);
    void reserve(size_t records, size_t textBytes);

    size_t size() const { return d_ ? d_->entries.size() : 0; }
    bool empty() const { return size() == 0; }

    // The line as received, CR LF included.
    QByteArrayView line(size_t position) const;
    bool isParsed(size_t position) const { return d_->entries[position].parsed; }
    // The record's number; 0 for a line that was not parsed.
    qint64 recordId(size_t position) const { return d_->entries[position].recordId; }
    // The parsed record; its texts point into this set and stay valid until
    // the set changes. Only for a parsed position.
    AlibiRecord record(size_t position) const;

    // Appends the records' rows in the order the table takes them, last
    // arrival first (as a read copies GetAlibiRecord from the count down to
    // 1). A record that cannot become a row (a line the library could not
    // parse, a value the converter refuses) costs only itself: it is left
    // out and named by its record number, the first field of its line as
    // sent, in the returned list (in the order of the rows). `progress`,
    // when given, is told the share done in percent whenever it changes.
    QStringList appendRowsTo(RecordBatch& batch, const RecordConverter& converter,
                             const std::function<void(int percent)>& progress = {}) const;

    // Bytes held by the lines and texts, for the benchmarks.
    size_t textBytes() const { return d_ ? d_->bytes.size() : 0; }

private:
    // The texts of one record lie one after another in bytes_, each ended by
    // a NUL so that AlibiRecord can point at them: line, date, time, user,
    // product.
    struct Entry {
        size_t offset = 0;
        quint32 lineLength = 0;
        quint16 dateLength = 0;
        quint16 timeLength = 0;
        quint16 userLength = 0;
        quint16 productLength = 0;
        qint64 recordId = 0;
        qint32 number = 0;
        qint32 unit = 0;
        float net = 0;
        float gross = 0;
        float tare = 0;
        qint16 decimals = 0;
        bool stable = false;
        bool parsed = false;
    };

    struct Storage {
        std::vector<Entry> entries;
        std::vector<char> bytes;
    };

    // The storage to change: this set's own, copied first when shared.
    Storage& own();
    quint16 appendText(Storage& storage, const char* text);
    const char* textAt(size_t offset) const { return d_->bytes.data() + offset; }

    std::shared_ptr<Storage> d_;
};
