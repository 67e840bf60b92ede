#include "ArchivedRow.h"

#include <QSqlQuery>
#include <QVariant>
#include <charconv>
#include <cmath>

#include "ArchiveDatabase.h"
#include "RecordSet.h"

namespace {

float massFrom(const QByteArrayView text) {
    float mass = std::nanf("");
    std::from_chars(text.data(), text.data() + text.size(), mass);
    return mass;
}

// A mass is a short text ("-0.125", "nan"), read in place: pages of 10,000
// records read three of them a row. SQLite hands them over as bytes
// (ArchiveDatabase::textAsBytes), a server as text.
float massFrom(const QVariant& stored) {
    if (stored.typeId() == QMetaType::QByteArray) {
        return massFrom(QByteArrayView(stored.toByteArray()));
    }
    const QString text = stored.toString();
    char ascii[40];
    if (text.size() > qsizetype(sizeof ascii)) {  // not written by this archive
        return massFrom(QByteArrayView(text.toLatin1()));
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        ascii[i] = text[i].unicode() < 0x80 ? char(text[i].unicode()) : '?';
    }
    return massFrom(QByteArrayView(ascii, text.size()));
}

}  // namespace

QString archivedRowColumns(const ArchiveDatabase& db, ArchivedLine line) {
    // NULL in the line's place keeps every column where it is.
    return QStringLiteral(
               "record_no, %1, rec_date, rec_time, number, user_id, product_id, %2, %3, %4, "
               "unit, decimals, stable")
        .arg(line == ArchivedLine::Kept ? QStringLiteral("line") : QStringLiteral("NULL"),
             db.textAsBytes(QStringLiteral("net")), db.textAsBytes(QStringLiteral("gross")),
             db.textAsBytes(QStringLiteral("tare")));
}

qint64 appendArchivedRow(const QSqlQuery& row, RecordSet& into) {
    // The texts stay alive while the record set copies them.
    const QByteArray date = row.value(2).toByteArray();
    const QByteArray time = row.value(3).toByteArray();
    const QByteArray userId = row.value(5).toByteArray();
    const QByteArray productId = row.value(6).toByteArray();
    AlibiRecord record{};
    record.recordId = row.value(0).toLongLong();
    record.date = date.constData();
    record.time = time.constData();
    // Whole numbers read as 64 bits, as the driver holds them, then narrowed:
    // toInt() would take Qt's general conversion for each.
    record.number = static_cast<qint32>(row.value(4).toLongLong());
    record.userId = userId.constData();
    record.productId = productId.constData();
    record.net = massFrom(row.value(7));
    record.gross = massFrom(row.value(8));
    record.tare = massFrom(row.value(9));
    record.unit = static_cast<qint32>(row.value(10).toLongLong());
    record.decimals = static_cast<qint16>(row.value(11).toLongLong());
    record.stable = row.value(12).toLongLong() != 0;
    into.append(row.value(1).toByteArray(), &record);
    return record.recordId;
}
