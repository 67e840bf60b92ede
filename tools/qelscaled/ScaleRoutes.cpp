/*
 * Answers the per-scale routes. The scale is found by name, and the rest of the path picks a
 * status read, a record or memory page, a weighing, a command, a limit or a collection. Commands
 * become WorkerTasks submitted through the fleet, and answerOf maps the worker's outcome to an
 * HTTP status. Pages come from ArchivePages. Every reply goes through reply_ with the request's
 * exchange. Asynchronous replies are bound to this object as context, so they are dropped if it is
 * destroyed first.
 */
#include "ScaleRoutes.h"

#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <cmath>

#include "ApiJson.h"
#include "ArchivePages.h"
#include "QueryFlag.h"
#include "RecordQuery.h"
#include "ScaleFleet.h"
#include "WorkerTask.h"

namespace {

using Method = QHttpServerRequest::Method;

// Commands that take no value and answer to POST only.
const std::pair<const char*, WorkerTask::Kind> kCommands[] = {
    {"tare", WorkerTask::Kind::Tare},
    {"zero", WorkerTask::Kind::Zero},
    {"ss", WorkerTask::Kind::Ss},
    {"sj", WorkerTask::Kind::Sj},
};

// Answers 404 because records and memories are found by the scale's type and serial number, which
// are known only once the scale has sent its identity.
HttpAnswer notYetKnown(const char* what) {
    return HttpAnswer::error(404, QStringLiteral("not-found"),
                             QStringLiteral("the scale has not told its identity since the "
                                            "service started, so its %1 cannot be found yet")
                                 .arg(QLatin1String(what)));
}

}  // namespace

ScaleRoutes::ScaleRoutes(ScaleFleet& fleet, ArchivePages& pages, Reply reply, QObject* parent)
    : QObject(parent), fleet_(fleet), pages_(pages), reply_(std::move(reply)) {}

bool ScaleRoutes::route(const QHttpServerRequest& request, const QStringList& parts,
                        const ExchangePtr& exchange) {
    // parts[3] holds the scale name. Everything after it, joined with '/', is the action, so an
    // empty action asks for the scale itself.
    const int scale = fleet_.indexOf(parts[3]);
    if (scale < 0) {
        reply_(exchange, HttpAnswer::error(404, QStringLiteral("not-found"),
                                           QStringLiteral("no scale is named '%1'").arg(parts[3])));
        // An unknown scale is answered here, so true means the request was handled.
        return true;
    }
    return routeAction(request, scale, parts.mid(4).join(u'/'), exchange);
}

bool ScaleRoutes::routeAction(const QHttpServerRequest& request, int scale, const QString& action,
                              const ExchangePtr& exchange) {
    const Method method = request.method();
    // These three are read-only, so any method but GET gets the wrong-method answer.
    if (action.isEmpty() || action == u"records" || action == u"memories") {
        if (method != Method::Get) {
            reply_(exchange, HttpAnswer::wrongMethod("GET"));
        } else if (action.isEmpty()) {
            reply_(exchange, {200, ApiJson::scale(fleet_.status(scale))});
        } else {
            action == u"records" ? records(request, scale, exchange) : memories(scale, exchange);
        }
        return true;
    }
    if (action == u"weight") {
        // The flag is parsed before the method check but used only after it, so a wrong method
        // gets the wrong-method answer even when sx3 is malformed.
        const std::optional<bool> sx3 = queryFlag(request.query(), QStringLiteral("sx3"));
        if (method != Method::Get) {
            reply_(exchange, HttpAnswer::wrongMethod("GET"));
        } else if (!sx3) {
            reply_(exchange, HttpAnswer::error(400, QStringLiteral("bad-request"),
                                               QStringLiteral("sx3 is 0 or 1")));
        } else {
            // The braces give the task kind, a number, and a flag that only collect sets.
            runTask(scale, {*sx3 ? WorkerTask::Kind::WeighSx3 : WorkerTask::Kind::Weigh, 0, false},
                    exchange);
        }
        return true;
    }
    for (const auto& [name, kind] : kCommands) {
        if (action == QLatin1String(name)) {
            method != Method::Post ? reply_(exchange, HttpAnswer::wrongMethod("POST"))
                                   : runTask(scale, {kind, 0, false}, exchange);
            return true;
        }
    }
    if (action == u"low" || action == u"high") {
        // The action picks the limit: "high" sets the high one and "low" the low one.
        method != Method::Post ? reply_(exchange, HttpAnswer::wrongMethod("POST"))
                               : setLimit(request, scale, exchange, action == u"high");
        return true;
    }
    if (action == u"collect") {
        const std::optional<bool> full = queryFlag(request.query(), QStringLiteral("full"));
        // GET reads the last collection status cached by the fleet, without asking the scale.
        if (method == Method::Get) {
            reply_(exchange, {200, ApiJson::collection(fleet_.status(scale).collection)});
        } else if (method != Method::Post) {
            reply_(exchange, HttpAnswer::wrongMethod("GET, POST"));
        } else if (!full) {
            reply_(exchange, HttpAnswer::error(400, QStringLiteral("bad-request"),
                                               QStringLiteral("full is 0 or 1")));
        } else {
            runTask(scale, {WorkerTask::Kind::Collect, 0, *full}, exchange);
        }
        return true;
    }
    // false lets the caller answer an action that matches no route here.
    return false;
}

void ScaleRoutes::setLimit(const QHttpServerRequest& request, int scale,
                           const ExchangePtr& exchange, bool high) {
    QJsonParseError error{};
    const QJsonDocument body = QJsonDocument::fromJson(request.body(), &error);
    // A body that is not an object, or has no "value", yields an undefined value that fails the
    // check below.
    const QJsonValue value = body.isObject() ? body.object().value(u"value") : QJsonValue();
    // {"value": 12.5} sets the limit to 12.5, while {"value": "3"} is refused because a string is
    // not a number.
    if (error.error != QJsonParseError::NoError || !value.isDouble() ||
        !std::isfinite(value.toDouble())) {
        reply_(exchange, HttpAnswer::error(400, QStringLiteral("bad-request"),
                                           QStringLiteral("the body must be {\"value\": NUMBER}")));
        return;
    }
    runTask(scale, {high ? WorkerTask::Kind::High : WorkerTask::Kind::Low, value.toDouble(), false},
            exchange);
}

void ScaleRoutes::runTask(int scale, const WorkerTask& task, const ExchangePtr& exchange) {
    // this is the context, so the answer is dropped if these routes are destroyed before the
    // worker answers.
    fleet_.submit(scale, task, this, [this, exchange](const WorkerAnswer& answer) {
        reply_(exchange, answerOf(answer));
    });
}

HttpAnswer ScaleRoutes::answerOf(const WorkerAnswer& answer) {
    switch (answer.outcome) {
        case WorkerAnswer::Outcome::Done:
            // A weighing answers with its reading, a started collection with 202 and its status,
            // and other commands with {"ok":true}.
            if (answer.reading) {
                return {200, ApiJson::reading(*answer.reading) + '\n'};
            }
            if (answer.collection) {
                return {202, ApiJson::collection(answer.collection)};
            }
            return {200, "{\"ok\":true}\n"};
        case WorkerAnswer::Outcome::NoAnswer:
            // No reply from the scale becomes 504.
            return HttpAnswer::error(504, QStringLiteral("timeout"), answer.message);
        case WorkerAnswer::Outcome::Offline:
            return HttpAnswer::error(
                503, QStringLiteral("offline"),
                QStringLiteral("the scale is offline: %1").arg(answer.message));
        case WorkerAnswer::Outcome::Busy:
            // The busy answer also carries answer.collection along with the message.
            return {409, ApiJson::busy(answer.message, answer.collection)};
    }
    // Reached only for an outcome value outside the enum.
    return HttpAnswer::error(500, QStringLiteral("internal"), QStringLiteral("no answer"));
}

void ScaleRoutes::records(const QHttpServerRequest& request, int scale,
                          const ExchangePtr& exchange) {
    RecordPageQuery query;
    QString error;
    const QUrlQuery parameters = request.query();
    // The query is checked before the identity, so a malformed query gets 400 even before the
    // scale is known.
    if (!RecordQuery::parse(parameters, &query, &error)) {
        reply_(exchange, HttpAnswer::error(400, QStringLiteral("bad-request"), error));
        return;
    }
    const std::optional<ScaleIdentity>& identity = fleet_.status(scale).identity;
    if (!identity) {
        reply_(exchange, notYetKnown("records"));
        return;
    }
    query.scale = {identity->type, identity->serialNumber};
    // CSV is chosen by format=csv or by an Accept header containing text/csv.
    const bool csv = parameters.queryItemValue(QStringLiteral("format")) == u"csv" ||
                     request.value("accept").contains("text/csv");
    const std::optional<Language> language =
        csv ? std::optional(RecordQuery::csvLanguage(parameters, request.value("accept-language")))
            : std::nullopt;
    pages_.records(query, language, this,
                   [this, exchange](const HttpAnswer& page) { reply_(exchange, page); });
}

void ScaleRoutes::memories(int scale, const ExchangePtr& exchange) {
    const std::optional<ScaleIdentity> identity = fleet_.status(scale).identity;
    if (!identity) {
        reply_(exchange, notYetKnown("memories"));
        return;
    }
    // Memories are looked up by type and serial number, like records.
    pages_.memories({identity->type, identity->serialNumber}, this,
                    [this, exchange](const HttpAnswer& page) { reply_(exchange, page); });
}
