/*
 * Formats alibi records and readings. CSV goes through QString: rowOf copies the record, csvValues
 * writes each field, csvField quotes where needed. Record JSON lines skip QString: appendJsonLine
 * reserves room for the worst case in the output buffer, writes each field with JsonWriter, then
 * trims the buffer. Smaller objects such as readings, the identity line and jsonObjectLine are
 * built as QString, with texts quoted by jsonString. Mass decimals are clamped to 0 to 9
 * everywhere.
 */
#include "RecordFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "JsonWriter.h"
#include "LibraryText.h"
#include "QELScale.h"
#include "UnitNames.h"

namespace RecordFormat {
namespace {

// Must list fields in the same order as csvValues, because the header and the rows are joined
// separately.
const QStringList kFields{
    QStringLiteral("recordId"), QStringLiteral("date"),     QStringLiteral("time"),
    QStringLiteral("number"),   QStringLiteral("userId"),   QStringLiteral("productId"),
    QStringLiteral("net"),      QStringLiteral("gross"),    QStringLiteral("tare"),
    QStringLiteral("unit"),     QStringLiteral("decimals"), QStringLiteral("stable")};

// The field names and punctuation of a JSON line, with room to spare.
constexpr qsizetype kJsonLineBytes = 160;

// Copies a literal without its terminating NUL (N - 1 bytes) and returns the position just past
// it.
template <size_t N>
char* put(char* at, const char (&literal)[N]) {
    std::memcpy(at, literal, N - 1);
    return at + N - 1;
}

// A null library pointer becomes an empty view, so the field is written as an empty string.
QByteArrayView libraryText(const char* text) {
    return text == nullptr ? QByteArrayView() : QByteArrayView(text);
}

// Clamps to the 0 to 9 range that writeFixed accepts: -1 gives 0 and 12 gives 9.
int shownDecimals(qint16 decimals) {
    return std::clamp<int>(decimals, 0, 9);
}

// Quotes only when the text holds a comma, quote, CR or LF, and doubles inner quotes: a"b becomes
// "a""b".
QString csvField(const QString& text) {
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\r') &&
        !text.contains(u'\n')) {
        return text;
    }
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString bool_(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The record's values in field order, as CSV texts before quoting.
QStringList csvValues(const RecordFields& row) {
    // The decimals column keeps the raw value, while the masses use the clamped count.
    const int decimals = shownDecimals(row.decimals);
    return {QString::number(row.recordId),
            row.date,
            row.time,
            QString::number(row.number),
            row.userId,
            row.productId,
            massText(row.net, decimals),
            massText(row.gross, decimals),
            massText(row.tare, decimals),
            UnitName(row.unit),
            QString::number(row.decimals),
            bool_(row.stable)};
}

}  // namespace

RecordFields rowOf(const AlibiRecord& record) {
    RecordFields row;
    row.recordId = record.recordId;
    row.date = fromLibraryText(record.date);
    row.time = fromLibraryText(record.time);
    row.number = record.number;
    row.userId = fromLibraryText(record.userId);
    row.productId = fromLibraryText(record.productId);
    row.net = record.net;
    row.gross = record.gross;
    row.tare = record.tare;
    row.unit = record.unit;
    row.decimals = record.decimals;
    row.stable = record.stable;
    return row;
}

// A non-finite mass becomes an empty CSV field. Decimals are clamped here too, because callers
// pass any int.
QString massText(float value, int decimals) {
    if (!std::isfinite(value)) {
        return QString();
    }
    return QString::number(double(value), 'f', std::clamp(decimals, 0, 9));
}

// Goes through JsonWriter so readings and objects are escaped exactly like record lines.
QString jsonString(const QString& text) {
    QByteArray out;
    JsonWriter::appendString(out, text.toUtf8());
    return QString::fromUtf8(out);
}

// Twelve significant digits with trailing zeros dropped: 12.5 gives "12.5" and 0.1 gives "0.1".
QString weightText(double value) {
    return QString::number(value, 'g', 12);
}

namespace {

QString readingJson(const WeighingResult& weight, const QString& flagName, bool flag,
                    const QString& at) {
    // flagName is inserted unquoted, so it must be a plain name; the callers below pass fixed
    // ones.
    QString text = QStringLiteral("{\"value\":%1,\"unit\":%2,\"%3\":%4")
                       .arg(weightText(weight.value), jsonString(UnitName(weight.unit)), flagName,
                            bool_(flag));
    if (!at.isEmpty()) {
        text += QStringLiteral(",\"at\":") + jsonString(at);
    }
    return text + u'}';
}

}  // namespace

// highOrLow is true when the reading carries a high or low mark, that is, when noHighLow is false.
QString siReadingJson(const WeighingResult& weight, const QString& at) {
    return readingJson(weight, QStringLiteral("highOrLow"), !weight.noHighLow, at);
}

QString sx3ReadingJson(const WeighingResult& weight, const QString& at) {
    return readingJson(weight, QStringLiteral("stable"), weight.status == qelscale::kWeighingStable,
                       at);
}

// Names are quoted here, but values are inserted as they are, so each value must already be valid
// JSON; an empty list gives "{}\n".
QByteArray jsonObjectLine(const QList<std::pair<QString, QString>>& members) {
    QStringList texts;
    for (const auto& [name, json] : members) {
        texts.append(jsonString(name) + u':' + json);
    }
    return (u'{' + texts.join(u',') + QStringLiteral("}\n")).toUtf8();
}

// serialNumber and count are written as bare numbers; the two texts are quoted.
QByteArray jsonIdentityLine(const IdentityLine& identity) {
    return QStringLiteral(
               "{\"type\":%1,\"serialNumber\":%2,\"productionDate\":%3,"
               "\"count\":%4}\n")
        .arg(jsonString(identity.type))
        .arg(identity.serialNumber)
        .arg(jsonString(identity.productionDate))
        .arg(identity.count)
        .toUtf8();
}

void appendJsonLine(QByteArray& out, const AlibiRecord& record) {
    // Field by field as bytes, into room made once: pages of 10,000 records
    // go out this way.
    using namespace JsonWriter;
    const QByteArrayView date = libraryText(record.date);
    const QByteArrayView time = libraryText(record.time);
    const QByteArrayView userId = libraryText(record.userId);
    const QByteArrayView productId = libraryText(record.productId);
    const char* const unit = unitSymbol(record.unit);
    const int decimals = shownDecimals(record.decimals);
    const qsizetype start = out.size();
    // Reserves the worst case so the writers never run past the end: fixed text, two integers,
    // three masses, all four texts at six bytes per byte plus one pair of quotes, the unit, and 6
    // bytes for the other three pairs of quotes. For example, a 10-byte date and an 8-byte time
    // give 6 * 18 + 2 + 6 = 116 bytes.
    out.resize(start + kJsonLineBytes + 2 * kMaxIntegerBytes + 3 * kMaxFixedBytes +
               maxStringBytes(date.size() + time.size() + userId.size() + productId.size()) +
               maxStringBytes(qsizetype(std::strlen(unit))) + 3 * maxStringBytes(0));
    char* at = out.data() + start;
    at = put(at, "{\"recordId\":");
    at = writeInteger(at, record.recordId);
    at = put(at, ",\"date\":");
    at = writeLibraryText(at, date);
    at = put(at, ",\"time\":");
    at = writeLibraryText(at, time);
    at = put(at, ",\"number\":");
    at = writeInteger(at, record.number);
    at = put(at, ",\"userId\":");
    at = writeLibraryText(at, userId);
    at = put(at, ",\"productId\":");
    at = writeLibraryText(at, productId);
    at = put(at, ",\"net\":");
    at = writeFixed(at, record.net, decimals);
    at = put(at, ",\"gross\":");
    at = writeFixed(at, record.gross, decimals);
    at = put(at, ",\"tare\":");
    at = writeFixed(at, record.tare, decimals);
    at = put(at, ",\"unit\":");
    at = writeString(at, unit);
    at = put(at, ",\"decimals\":");
    at = writeInteger(at, record.decimals);
    // Closes the object and the line in one literal.
    at = record.stable ? put(at, ",\"stable\":true}\n") : put(at, ",\"stable\":false}\n");
    // Trims the buffer to what was actually written, so the next record appends right after this
    // one.
    out.resize(at - out.constData());
}

// RFC 4180 line ends are CR LF, in the header as in every row.
QByteArray csvHeader() {
    return (kFields.join(u',') + QStringLiteral("\r\n")).toUtf8();
}

// Each value is quoted on its own before the values are joined, so commas inside values cannot
// split a field.
void appendCsvLine(QByteArray& out, const RecordFields& row) {
    QStringList fields = csvValues(row);
    for (QString& field : fields) {
        field = csvField(field);
    }
    out += (fields.join(u',') + QStringLiteral("\r\n")).toUtf8();
}

}  // namespace RecordFormat
