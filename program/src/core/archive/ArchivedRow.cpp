#include "ArchivedRow.h"

#include <QSqlQuery>
#include <QVariant>
#include <charconv>
#include <cmath>

#include "RecordSet.h"

namespace {

float massFrom(const QVariant& stored) {
    const QByteArray text = stored.toString().toLatin1();
    float mass = std::nanf("");
    std::from_chars(text.constData(), text.constData() + text.size(), mass);
    return mass;
}

}  // namespace

QString archivedRowColumns() {
    return QStringLiteral(
        "record_no, line, rec_date, rec_time, number, user_id, product_id, net, gross, tare, "
        "unit, decimals, stable");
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
    record.number = row.value(4).toInt();
    record.userId = userId.constData();
    record.productId = productId.constData();
    record.net = massFrom(row.value(7));
    record.gross = massFrom(row.value(8));
    record.tare = massFrom(row.value(9));
    record.unit = row.value(10).toInt();
    record.decimals = static_cast<qint16>(row.value(11).toInt());
    record.stable = row.value(12).toInt() != 0;
    into.append(row.value(1).toByteArray(), &record);
    return record.recordId;
}
