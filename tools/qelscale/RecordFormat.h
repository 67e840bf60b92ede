#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "QELScale.h"

// One alibi record, copied out of the library's short-lived texts.
struct RecordFields {
    qint64 recordId = 0;
    QString date;
    QString time;
    qint32 number = 0;
    QString userId;
    QString productId;
    float net = 0;
    float gross = 0;
    float tare = 0;
    qint32 unit = 0;
    qint16 decimals = 0;
    bool stable = false;
};

// The identity that heads a read.
struct IdentityLine {
    QString type;
    qint32 serialNumber = 0;
    QString productionDate;
    qint64 count = 0;
};

// The two output formats of a read. Numbers never follow the user's locale:
// "." is the decimal separator, and masses carry the record's decimals.
namespace RecordFormat {

// The record copied out of the library's short-lived texts.
RecordFields rowOf(const AlibiRecord& record);
// The mass with `decimals` places (0 to 9); empty for a value that is not a number.
QString massText(float value, int decimals);
// A JSON string literal, quotes included.
QString jsonString(const QString& text);
// One JSON object on a line, from names and values already written as JSON.
QByteArray jsonObjectLine(const QList<std::pair<QString, QString>>& members);

// A weight as the scale gave it, in the shortest exact form (up to 12
// significant digits).
QString weightText(double value);
// One reading as a JSON object, `weigh --json`'s fields: SI
// {"value","unit","highOrLow"}, Sx3 {"value","unit","stable"}. `at`, when not
// empty, adds the reading's time as "at" (the scale service's stream).
QString siReadingJson(const WeighingResult& weight, const QString& at = QString());
QString sx3ReadingJson(const WeighingResult& weight, const QString& at = QString());

// JSON lines: the identity object, then one object per record. The
// record's texts are read as the library's texts (LibraryText.h); the
// scale service writes its /records pages with the same function.
QByteArray jsonIdentityLine(const IdentityLine& identity);
void appendJsonLine(QByteArray& out, const AlibiRecord& record);
// RFC 4180: a header of the field names, CR LF line ends, quotes where needed.
QByteArray csvHeader();
void appendCsvLine(QByteArray& out, const RecordFields& row);

}  // namespace RecordFormat
