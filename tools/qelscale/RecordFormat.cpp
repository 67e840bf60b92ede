#include "RecordFormat.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "UnitNames.h"

namespace RecordFormat {
namespace {

// The field names, in field order, for both formats.
constexpr std::array<const char*, 12> kFields{"recordId", "date",      "time",     "number",
                                              "userId",   "productId", "net",      "gross",
                                              "tare",     "unit",      "decimals", "stable"};

using FieldValues = std::array<QByteArray, 12>;

int shownDecimals(qint16 decimals) {
    return std::clamp<int>(decimals, 0, 9);
}

QByteArray massBytes(float value, int decimals) {
    if (!std::isfinite(value)) {
        return QByteArray();
    }
    return QByteArray::number(double(value), 'f', std::clamp(decimals, 0, 9));
}

bool needsJsonEscape(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f || c == '"' || c == '\\';
}

// The escapes act on ASCII only, so escaping the UTF-8 bytes gives what
// escaping the characters would.
QByteArray jsonBytes(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out += '"';
    if (std::none_of(utf8.begin(), utf8.end(), needsJsonEscape)) {
        out += utf8;
        return out += '"';
    }
    for (const char c : utf8) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (needsJsonEscape(c)) {
                    out += "\\u00";
                    out += QByteArray::number(static_cast<unsigned char>(c), 16)
                               .rightJustified(2, '0');
                } else {
                    out += c;
                }
        }
    }
    return out += '"';
}

QByteArray jsonMass(float value, int decimals) {
    QByteArray text = massBytes(value, decimals);
    return text.isEmpty() ? QByteArrayLiteral("null") : text;
}

QByteArray csvField(const QByteArray& text) {
    if (!text.contains(',') && !text.contains('"') && !text.contains('\r') &&
        !text.contains('\n')) {
        return text;
    }
    QByteArray quoted = text;
    quoted.replace('"', QByteArrayLiteral("\"\""));
    return '"' + quoted + '"';
}

// The record's values in field order, as UTF-8 for either format: a record
// line is made without a QString of its own, which a read of 100,000
// records would pay for in whole seconds.
FieldValues values(const RecordFields& row, bool json) {
    const int decimals = shownDecimals(row.decimals);
    auto text = [json](const QString& value) { return json ? jsonBytes(value) : value.toUtf8(); };
    auto mass = [json, decimals](float value) {
        return json ? jsonMass(value, decimals) : massBytes(value, decimals);
    };
    return {QByteArray::number(row.recordId),
            text(row.date),
            text(row.time),
            QByteArray::number(row.number),
            text(row.userId),
            text(row.productId),
            mass(row.net),
            mass(row.gross),
            mass(row.tare),
            text(UnitName(row.unit)),
            QByteArray::number(row.decimals),
            row.stable ? QByteArrayLiteral("true") : QByteArrayLiteral("false")};
}

}  // namespace

QString massText(float value, int decimals) {
    return QString::fromLatin1(massBytes(value, decimals));
}

QString jsonString(const QString& text) {
    return QString::fromUtf8(jsonBytes(text));
}

QByteArray jsonObjectLine(const QList<std::pair<QString, QString>>& members) {
    QStringList texts;
    for (const auto& [name, json] : members) {
        texts.append(jsonString(name) + u':' + json);
    }
    return (u'{' + texts.join(u',') + QStringLiteral("}\n")).toUtf8();
}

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

void appendJsonLine(QByteArray& out, const RecordFields& row) {
    const FieldValues fieldValues = values(row, true);
    out += '{';
    for (size_t i = 0; i < kFields.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        out += '"';
        out += kFields[i];
        out += "\":";
        out += fieldValues[i];
    }
    out += "}\n";
}

QByteArray csvHeader() {
    QByteArray header;
    for (const char* field : kFields) {
        if (!header.isEmpty()) {
            header += ',';
        }
        header += field;
    }
    return header + "\r\n";
}

void appendCsvLine(QByteArray& out, const RecordFields& row) {
    const FieldValues fields = values(row, false);
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        out += csvField(fields[i]);
    }
    out += "\r\n";
}

}  // namespace RecordFormat
