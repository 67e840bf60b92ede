/*
 * Parses and checks the opening request of a weight stream: the path must name a scale the fleet
 * knows, and the interval and sx3 parameters must be readable.
 */
#include "StreamRequest.h"

#include <QStringList>
#include <QUrlQuery>

#include "QueryFlag.h"
#include "ScaleFleet.h"

namespace {

// ?interval=MS, at least the shortest the service polls; the scale's own
// interval when absent.
std::optional<int> streamInterval(const QUrlQuery& query, int defaultMs) {
    // Without interval, the scale's poll interval is used as given, with no range check.
    if (!query.hasQueryItem(QStringLiteral("interval"))) {
        return defaultMs;
    }
    bool ok = false;
    const int ms = query.queryItemValue(QStringLiteral("interval")).toInt(&ok);
    if (!ok || ms < ScaleSettings::kShortestPollIntervalMs || ms > 3600000) {
        return std::nullopt;
    }
    return ms;
}

}  // namespace

std::optional<StreamRequest> StreamRequest::parse(const QUrl& url, const ScaleFleet& fleet,
                                                  HttpAnswer* refusal) {
    // Empty segments are skipped, so a trailing or doubled slash is tolerated:
    // '/api/v1/scales/counter/weight/stream/' gives six parts, with the name at index 3.
    const QStringList parts = url.path().split(u'/', Qt::SkipEmptyParts);
    const int scale = parts.size() == 6 ? fleet.indexOf(parts[3]) : -1;
    if (parts.size() != 6 || parts.mid(0, 3) != QStringList{u"api"_qs, u"v1"_qs, u"scales"_qs} ||
        parts[4] != u"weight" || parts[5] != u"stream" || scale < 0) {
        *refusal = HttpAnswer::error(404, QStringLiteral("not-found"),
                                     QStringLiteral("no such stream: %1").arg(url.path()));
        return std::nullopt;
    }
    const QUrlQuery query(url);
    const std::optional<int> interval = streamInterval(query, fleet.pollIntervalMs(scale));
    const std::optional<bool> sx3 = queryFlag(query, QStringLiteral("sx3"));
    // A bad interval and a bad sx3 both get the same 400 answer.
    if (!interval || !sx3) {
        *refusal =
            HttpAnswer::error(400, QStringLiteral("bad-request"),
                              QStringLiteral("interval must be a number of milliseconds from %1, "
                                             "sx3 0 or 1")
                                  .arg(ScaleSettings::kShortestPollIntervalMs));
        return std::nullopt;
    }
    return StreamRequest{scale, *interval, *sx3};
}
