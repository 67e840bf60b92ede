/*
 * Checks the query of a record page, fills a RecordPageQuery from it, and chooses the language of
 * a CSV answer. Every parameter must be known. Numbers and times are checked for range and form,
 * while format and lang are checked only for their value. The first bad parameter stops the check
 * with its message.
 */
#include "RecordQuery.h"

#include <QDateTime>

namespace RecordQuery {
namespace {

// access_token, format and lang are known but fill nothing: format and lang are only checked, and
// access_token is passed over.
const QStringList kKnown{
    QStringLiteral("after_id"), QStringLiteral("limit"), QStringLiteral("from_id"),
    QStringLiteral("to_id"),    QStringLiteral("since"), QStringLiteral("until"),
    QStringLiteral("product"),  QStringLiteral("user"),  QStringLiteral("memory"),
    QStringLiteral("format"),   QStringLiteral("lang"),  QStringLiteral("access_token"),
};

bool number(const QString& text, const QString& name, qint64 lowest, qint64* value,
            QString* error) {
    bool ok = false;
    *value = text.toLongLong(&ok);
    // toLongLong fails on text such as "12a" or "", and on numbers out of range.
    if (!ok || *value < lowest) {
        *error = QStringLiteral("%1 must be a whole number from %2").arg(name).arg(lowest);
        return false;
    }
    return true;
}

// "2024-05-01", "2024-05-01T10:00", "2024-05-01T10:00:00Z" (a zone is turned
// into local time, the time the scale writes).
bool time(const QString& text, const QString& name, QDateTime* value, QString* error) {
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid()) {
        const QDate day = QDate::fromString(text, Qt::ISODate);
        // A date alone is taken as midnight local time, so "2024-05-01" starts at 00:00 that day.
        parsed = day.isValid() ? QDateTime(day, QTime(0, 0)) : QDateTime();
    }
    if (!parsed.isValid()) {
        *error = QStringLiteral("%1 must be an ISO 8601 date or time, such as 2024-05-01T10:00")
                     .arg(name);
        return false;
    }
    *value = parsed.timeSpec() == Qt::LocalTime ? parsed : parsed.toLocalTime();
    return true;
}

}  // namespace

bool parse(const QUrlQuery& query, RecordPageQuery* page, QString* error) {
    // A parameter given twice is applied twice, so the last value wins.
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (!kKnown.contains(name)) {
            *error = QStringLiteral("unknown parameter '%1'").arg(name);
            return false;
        }
        qint64 n = 0;
        QDateTime at;
        bool ok = true;
        if (name == u"after_id" || name == u"from_id" || name == u"to_id" || name == u"memory") {
            // memory counts from 1, the ids from 0.
            ok = number(value, name, name == u"memory" ? 1 : 0, &n, error);
            if (name == u"after_id") {
                page->afterId = n;
            } else if (name == u"from_id") {
                page->fromId = n;
            } else if (name == u"to_id") {
                page->toId = n;
            } else {
                page->memoryId = n;
            }
        } else if (name == u"limit") {
            ok = number(value, name, 1, &n, error);
            if (ok && n > kMaxLimit) {
                *error = QStringLiteral("limit is at most %1").arg(kMaxLimit);
                ok = false;
            }
            // Stored even when out of range, but the check below then returns false.
            page->limit = int(n);
        } else if (name == u"since" || name == u"until") {
            ok = time(value, name, &at, error);
            (name == u"since" ? page->since : page->until) = at;
        } else if (name == u"product") {
            page->product = value.toUtf8();
        } else if (name == u"user") {
            page->user = value.toUtf8();
        } else if (name == u"format" && value != u"csv" && value != u"json") {
            *error = QStringLiteral("format is csv or json");
            ok = false;
        } else if (name == u"lang" && value != u"pl" && value != u"en") {
            *error = QStringLiteral("lang is pl or en");
            ok = false;
        }
        if (!ok) {
            return false;
        }
    }
    return true;
}

Language csvLanguage(const QUrlQuery& query, const QByteArray& acceptLanguage) {
    const QString asked = query.queryItemValue(QStringLiteral("lang"));
    if (!asked.isEmpty()) {
        // Any value other than "pl" gives English here; parse refuses values other than pl and en.
        return asked == u"pl" ? Language::Polish : Language::English;
    }
    // Without lang, an Accept-Language starting with "pl", such as "pl-PL,pl;q=0.9", gives Polish.
    // Anything else, including an empty header, gives English.
    return acceptLanguage.trimmed().toLower().startsWith("pl") ? Language::Polish
                                                               : Language::English;
}

}  // namespace RecordQuery
