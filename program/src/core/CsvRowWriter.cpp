#include "CsvRowWriter.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "RecordTableModel.h"

namespace {

// Dates beyond any real memory (corrupt records) must not grow it forever.
constexpr qsizetype kMaxDayTexts = 200'000;
// Room for any item of a known size: a number, a time, a text of 16
// characters quoted.
constexpr qsizetype kItemRoom = 128;

constexpr double kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
// Below this the general format writes an exponent; from 10^15 on a mass has
// no decimals to speak of and goes the slow way too.
constexpr double kSmallestFixed = 1e-4;
constexpr qint64 kLargestDigits = 1'000'000'000'000'000;

bool needsQuotes(const char* begin, const char* end) {
    for (const char* c = begin; c != end; ++c) {
        if (*c == ';' || *c == '"' || *c == '\r' || *c == '\n') {
            return true;
        }
    }
    return false;
}

}  // namespace

void CsvRowWriter::Cursor::grow(qsizetype bytes) {
    const qsizetype used = at - out.data();
    out.resize(used + std::max<qsizetype>(bytes, 4096));
    at = out.data() + used;
    end = out.data() + out.size();
}

CsvRowWriter::CsvRowWriter(const RecordTableModel& table)
    : table_(table), formats_(table.displayFormats()) {
    for (const FieldDefinition& field : table.layout().fields()) {
        types_.push_back(field.type);
    }
}

void CsvRowWriter::appendTitles(QByteArray& out) const {
    Cursor cursor{out, out.data() + out.size(), out.data() + out.size()};
    for (int column = 0; column < table_.columnCount(); ++column) {
        const qsizetype start = cursor.at - out.data();
        putText(cursor, table_.headerData(column, Qt::Horizontal).toString());
        quoteIfNeeded(cursor, start);
        cursor.put(";", 1);
    }
    cursor.put("\r\n", 2);
    out.resize(cursor.at - out.data());
}

void CsvRowWriter::appendRow(int row, QByteArray& out) {
    const qsizetype size = out.size();
    out.resize(size + kItemRoom * qsizetype(types_.size() + 1));
    Cursor cursor{out, out.data() + size, out.data() + out.size()};
    const int columns = static_cast<int>(types_.size());
    for (int column = 0; column < columns; ++column) {
        // Enough for a number and the ";" after any item.
        cursor.makeRoom(kItemRoom);
        if (!table_.isNull(row, column)) {
            const qsizetype start = cursor.at - out.data();
            switch (types_[column]) {
                case FieldType::Integer64:
                    cursor.at =
                        std::to_chars(cursor.at, cursor.end, table_.integerAt(row, column)).ptr;
                    break;
                case FieldType::DateTime:
                    putDateTime(cursor, table_.integerAt(row, column));
                    quoteIfNeeded(cursor, start);
                    break;
                case FieldType::Real:
                    putNumber(cursor, table_.realAt(row, column));
                    break;
                case FieldType::Text:
                    putText(cursor, table_.textAt(row, column));
                    quoteIfNeeded(cursor, start);
                    break;
            }
            cursor.makeRoom(1);
        }
        *cursor.at++ = ';';
    }
    cursor.put("\r\n", 2);
    out.resize(cursor.at - out.data());
}

// As the grid: the date, and the time unless it is midnight.
void CsvRowWriter::putDateTime(Cursor& cursor, qint64 value) {
    const QByteArray& day = dayText(decodeDate(value));
    cursor.put(day.constData(), day.size());
    const QTime time = decodeTime(value);
    if (time == QTime(0, 0)) {
        return;
    }
    cursor.put(" ", 1);
    cursor.makeRoom(formats_.timeUtf8Room());
    if (char* end = formats_.writeTimeUtf8(time, cursor.at)) {
        cursor.at = end;
        return;
    }
    const QByteArray text = formats_.time(time).toUtf8();
    cursor.put(text.constData(), text.size());
}

const QByteArray& CsvRowWriter::dayText(QDate date) {
    const qint64 day = date.toJulianDay();
    auto text = dayTexts_.constFind(day);
    if (text == dayTexts_.constEnd()) {
        if (dayTexts_.size() >= kMaxDayTexts) {
            dayTexts_.clear();
        }
        text = dayTexts_.insert(day, formats_.date(date).toUtf8());
    }
    return *text;
}

// The grid's general format, with an ASCII minus. A mass has a few
// decimals: the fewest with which it reads back exactly give the shortest
// text that does, which is the general format's; anything else goes through
// DisplayFormats.
void CsvRowWriter::putNumber(Cursor& cursor, double value) const {
    if (value == 0 && !std::signbit(value)) {
        *cursor.at++ = '0';
        return;
    }
    const double magnitude = std::fabs(value);
    if (magnitude >= kSmallestFixed && magnitude < double(kLargestDigits)) {
        for (int decimals = 0; decimals < int(std::size(kPowersOfTen)); ++decimals) {
            const double scaled = std::round(magnitude * kPowersOfTen[decimals]);
            if (scaled >= double(kLargestDigits) || scaled / kPowersOfTen[decimals] != magnitude) {
                continue;
            }
            char digits[24];
            const qint64 whole = static_cast<qint64>(scaled);
            char* end = std::to_chars(digits, digits + sizeof digits, whole).ptr;
            qsizetype length = end - digits;
            if (value < 0) {
                cursor.put("-", 1);
            }
            if (decimals == 0) {
                cursor.put(digits, length);
                return;
            }
            // 5 with 3 decimals is 0.005: the digits right-aligned behind zeros.
            char padded[32];
            const qsizetype zeros = std::max<qsizetype>(0, decimals + 1 - length);
            std::memset(padded, '0', static_cast<size_t>(zeros));
            std::memcpy(padded + zeros, digits, static_cast<size_t>(length));
            length += zeros;
            cursor.put(padded, length - decimals);
            const QByteArray& point = formats_.decimalPointUtf8();
            cursor.put(point.constData(), point.size());
            cursor.put(padded + length - decimals, decimals);
            return;
        }
    }
    QByteArray text;
    formats_.appendNumberUtf8(value, text);
    cursor.put(text.constData(), text.size());
}

// Texts are mostly ASCII (products, users, units): copied byte for byte.
void CsvRowWriter::putText(Cursor& cursor, QStringView text) {
    cursor.makeRoom(text.size());
    char* bytes = cursor.at;
    for (QChar c : text) {
        if (c.unicode() >= 0x80) {
            const QByteArray utf8 = text.toUtf8();
            cursor.put(utf8.constData(), utf8.size());
            return;
        }
        *bytes++ = static_cast<char>(c.unicode());
    }
    cursor.at = bytes;
}

// Quotes the item that begins at `itemStart` when it needs it.
void CsvRowWriter::quoteIfNeeded(Cursor& cursor, qsizetype itemStart) {
    const char* item = cursor.out.constData() + itemStart;
    if (!needsQuotes(item, cursor.at)) {
        return;
    }
    QByteArray quoted(item, cursor.at - item);
    quoted.replace('"', "\"\"");
    cursor.at = cursor.out.data() + itemStart;
    cursor.put("\"", 1);
    cursor.put(quoted.constData(), quoted.size());
    cursor.put("\"", 1);
}
