/*
 * Holds records as one byte buffer plus a fixed-size entry per record, each entry's texts stored
 * back to back and NUL-ended from its offset. Every change goes through own(), which copies the
 * storage first whenever another set shares it, so copies stay cheap until one of them is
 * modified. record rebuilds an AlibiRecord whose texts point into that buffer, and appendRowsTo
 * feeds those records, last first, to a RecordConverter.
 */
#include "RecordSet.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "ReadOutcome.h"
#include "RecordConversion.h"
#include "RecordRows.h"
#include "RecordTableError.h"

namespace {

// A record's texts are fields of one short line; anything longer is cut
// rather than let one length spill into the next text.
constexpr size_t kMaxFieldLength = std::numeric_limits<quint16>::max();

}  // namespace

RecordSet::Storage& RecordSet::own() {
    // Storage is created on the first change; until then size and textBytes report zero.
    if (!d_) {
        d_ = std::make_shared<Storage>();
    } else if (d_.use_count() > 1) {
        d_ = std::make_shared<Storage>(*d_);
    }
    return *d_;
}

quint16 RecordSet::appendText(Storage& storage, const char* text) {
    // A null text is stored as empty, and a longer text keeps only its first 65535 bytes, so the
    // returned length always fits the entry's quint16.
    const size_t length = text == nullptr ? 0 : std::min(std::strlen(text), kMaxFieldLength);
    storage.bytes.insert(storage.bytes.end(), text, text + length);
    storage.bytes.push_back('\0');
    return static_cast<quint16>(length);
}

void RecordSet::append(QByteArrayView line, const AlibiRecord* parsed) {
    Storage& storage = own();
    Entry entry;
    // The offset of the line's first byte; the parsed texts follow the line's NUL.
    entry.offset = storage.bytes.size();
    const auto lineLength =
        static_cast<size_t>(std::min<qsizetype>(line.size(), std::numeric_limits<quint32>::max()));
    entry.lineLength = static_cast<quint32>(lineLength);
    storage.bytes.insert(storage.bytes.end(), line.data(), line.data() + lineLength);
    storage.bytes.push_back('\0');
    // An unparsed entry stores only its line, leaving parsed false and recordId 0.
    if (parsed != nullptr) {
        entry.parsed = true;
        entry.dateLength = appendText(storage, parsed->date);
        entry.timeLength = appendText(storage, parsed->time);
        entry.userLength = appendText(storage, parsed->userId);
        entry.productLength = appendText(storage, parsed->productId);
        entry.recordId = parsed->recordId;
        entry.number = parsed->number;
        entry.unit = parsed->unit;
        entry.net = parsed->net;
        entry.gross = parsed->gross;
        entry.tare = parsed->tare;
        entry.decimals = parsed->decimals;
        entry.stable = parsed->stable;
    }
    storage.entries.push_back(entry);
}

void RecordSet::append(const RecordSet& other) {
    if (other.empty()) {
        return;
    }
    if (empty()) {
        d_ = other.d_;  // shared until one of them changes
        return;
    }
    // Held apart from `other` while this one grows: the other may be this one.
    const std::shared_ptr<const Storage> more = other.d_;
    // Because `more` holds a reference, own() sees the storage as shared even when other is this
    // set and copies it, so the insert below reads from a buffer it is not growing.
    Storage& storage = own();
    const size_t moved = storage.bytes.size();
    storage.bytes.insert(storage.bytes.end(), more->bytes.begin(), more->bytes.end());
    storage.entries.reserve(storage.entries.size() + more->entries.size());
    // Offsets shift by the bytes already held: with 120 bytes here, an entry of the other set at
    // offset 0 lands at 120.
    for (Entry entry : more->entries) {
        entry.offset += moved;
        storage.entries.push_back(entry);
    }
}

void RecordSet::reserve(size_t records, size_t textBytes) {
    // Goes through own(), so it also creates the storage or detaches it from a shared copy.
    Storage& storage = own();
    storage.entries.reserve(records);
    storage.bytes.reserve(textBytes);
}

QByteArrayView RecordSet::line(size_t position) const {
    // d_ must exist and position must be below size(); there is no check here.
    const Entry& entry = d_->entries[position];
    return QByteArrayView(textAt(entry.offset), entry.lineLength);
}

AlibiRecord RecordSet::record(size_t position) const {
    const Entry& entry = d_->entries[position];
    AlibiRecord record{};
    // Skips the line and its NUL, then steps over each text and its NUL in the order append wrote
    // them: a 10-byte line at offset 0 puts the date at 11, and an 8-byte date puts the time at
    // 20.
    size_t offset = entry.offset + entry.lineLength + 1;
    auto next = [&](quint16 length) {
        const char* text = textAt(offset);
        offset += size_t(length) + 1;
        return text;
    };
    record.date = next(entry.dateLength);
    record.time = next(entry.timeLength);
    record.userId = next(entry.userLength);
    record.productId = next(entry.productLength);
    record.recordId = entry.recordId;
    record.number = entry.number;
    record.unit = entry.unit;
    record.net = entry.net;
    record.gross = entry.gross;
    record.tare = entry.tare;
    record.decimals = entry.decimals;
    record.stable = entry.stable;
    return record;
}

QStringList RecordSet::appendRowsTo(RecordBatch& batch, const RecordConverter& converter,
                                    const std::function<void(int percent)>& progress) const {
    QStringList unreadable;
    const size_t count = size();
    batch.rows.reserve(batch.rows.size() + count);
    int shown = -1;
    // Walks from the last position down to 0.
    for (size_t position = count; position-- > 0;) {
        if (progress) {
            // The share done before this record: with 4 records, positions 3, 2, 1, 0 report 0,
            // 25, 50 and 75, so 100 is never reported; an empty set never reaches the division.
            const int percent = int(100 * (count - 1 - position) / count);
            if (percent != shown) {
                shown = percent;
                progress(percent);
            }
        }
        try {
            // An unparsed line is thrown into the same catch as a record the converter refuses, so
            // both end up named in the returned list.
            if (!isParsed(position)) {
                throw RecordTableError("the library could not read the line");
            }
            converter.append(record(position), batch);
        } catch (const std::exception&) {
            // Named by the line's own first field, since an unparsed entry's recordId is 0.
            unreadable.append(recordNumberOfLine(line(position)));
        }
    }
    return unreadable;
}
