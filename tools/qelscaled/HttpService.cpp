#include "HttpService.h"

#include <QCoreApplication>
#include <QFile>
#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QUrlQuery>
#include <QWebSocket>
#include <cmath>

#include "ApiJson.h"
#include "ArchivePages.h"
#include "ConnectionGuard.h"
#include "RecordQuery.h"
#include "RequestFramer.h"
#include "ScaleFleet.h"
#include "ServiceLog.h"
#include "WeightStream.h"
#include "WorkerTask.h"

namespace {

using Method = QHttpServerRequest::Method;

QByteArray reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 202:
            return "Accepted";
        case 204:
            return "No Content";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 409:
            return "Conflict";
        case 413:
            return "Payload Too Large";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        default:
            return "Status";
    }
}

QStringList pathParts(const QHttpServerRequest& request) {
    return request.url().path().split(u'/', Qt::SkipEmptyParts);
}

bool isWebSocketRequest(const QHttpServerRequest& request) {
    return request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0;
}

// "?sx3=1": true; absent or 0: false; anything else: null.
std::optional<bool> flag(const QUrlQuery& query, const QString& name) {
    const QString value = query.queryItemValue(name);
    if (!query.hasQueryItem(name) || value == u"0" || value == u"false") {
        return false;
    }
    if (value.isEmpty() || value == u"1" || value == u"true") {
        return true;
    }
    return std::nullopt;
}

// The stream's interval: ?interval=MS, at least the shortest the service polls.
std::optional<int> streamInterval(const QUrlQuery& query, int defaultMs) {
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

const std::pair<const char*, WorkerTask::Kind> kCommands[] = {
    {"tare", WorkerTask::Kind::Tare},
    {"zero", WorkerTask::Kind::Zero},
    {"ss", WorkerTask::Kind::Ss},
    {"sj", WorkerTask::Kind::Sj},
};

}  // namespace

// The page is a resource of a static library, which the linker keeps only
// when something names it.
static void loadPageResource() {
    Q_INIT_RESOURCE(qelscaled);
}

HttpService::HttpService(const ServiceConfig& config, ScaleFleet& fleet, QObject* parent)
    : QAbstractHttpServer(parent),
      config_(config),
      fleet_(fleet),
      gate_(config),
      pages_(std::make_unique<ArchivePages>(config.archive)) {
    stream_ = new WeightStream(fleet, this);
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this,
            &HttpService::acceptWebSockets);
    loadPageResource();
    QFile page(QStringLiteral(":/qelscaled/index.html"));
    if (page.open(QIODevice::ReadOnly)) {
        page_ = page.readAll();
    }
    // The archive opens with the first page asked for: a new archive is
    // created by the first collection, not raced for at start.
}

HttpService::~HttpService() = default;

bool HttpService::listen(QString* error) {
    guard_ = new ConnectionGuard(this);
    if (!guard_->listen(config_.listenAddress, config_.listenPort)) {
        *error = QStringLiteral("cannot listen on %1: %2")
                     .arg(config_.listenText(), guard_->errorString());
        return false;
    }
    bind(guard_);
    return true;
}

quint16 HttpService::port() const {
    return guard_ != nullptr ? guard_->serverPort() : 0;
}

// ---- answers ------------------------------------------------------------------

HttpService::ExchangePtr HttpService::exchangeFor(const QHttpServerRequest& request,
                                                  QTcpSocket* socket,
                                                  const QByteArray& corsOrigin) {
    auto exchange = std::make_shared<Exchange>(
        Exchange{makeResponder(request, socket),
                 socket,
                 corsOrigin,
                 request.value("connection").compare("close", Qt::CaseInsensitive) == 0,
                 {},
                 socket->peerAddress()});
    const QByteArray method = QMetaEnum::fromType<Method>().valueToKey(int(request.method()));
    exchange->line = QStringLiteral("%1 %2").arg(
        QString::fromLatin1(method).toUpper(),
        ServiceLog::escaped(request.url().path(QUrl::FullyEncoded).toUtf8()));
    return exchange;
}

void HttpService::answer(const ExchangePtr& exchange, int status, const QByteArray& body,
                         const QByteArray& contentType,
                         const QList<std::pair<QByteArray, QByteArray>>& headers) {
    fleet_.metrics().countResponse(status);
    if (status >= 400 || exchange->line.startsWith(u"POST")) {
        // Concatenated: the request line may hold "%1" of its own.
        ServiceLog::write(exchange->peer.toString() + QStringLiteral(" \"") + exchange->line +
                          QStringLiteral("\" ") + QString::number(status));
    }
    QTcpSocket* socket = exchange->socket;
    if (socket == nullptr || socket->state() != QAbstractSocket::ConnectedState) {
        return;  // the client left before its answer
    }
    QHttpServerResponder& responder = exchange->responder;
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n");
    if (!body.isEmpty()) {
        responder.writeHeader("Content-Type", contentType);
    }
    responder.writeHeader("Content-Length", QByteArray::number(body.size()));
    responder.writeHeader("Cache-Control", "no-store");
    responder.writeHeader("X-Content-Type-Options", "nosniff");
    if (!exchange->corsOrigin.isEmpty()) {
        responder.writeHeader("Access-Control-Allow-Origin", exchange->corsOrigin);
        responder.writeHeader("Vary", "Origin");
    }
    if (exchange->close) {
        responder.writeHeader("Connection", "close");
    }
    for (const auto& [name, value] : headers) {
        responder.writeHeader(name, value);
    }
    socket->write("\r\n");
    socket->write(body);
    if (exchange->close) {
        socket->disconnectFromHost();
    }
}

void HttpService::answerError(const ExchangePtr& exchange, int status, const QString& code,
                              const QString& message) {
    QList<std::pair<QByteArray, QByteArray>> headers;
    if (status == 401) {
        headers.append(std::pair<QByteArray, QByteArray>("WWW-Authenticate", "Bearer"));
    }
    answer(exchange, status, ApiJson::error(code, message), "application/json", headers);
}

// ---- requests -------------------------------------------------------------------

bool HttpService::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    if (RequestFramer::isRefused(socket)) {
        return true;  // answered by the framer
    }
    if (isWebSocketRequest(request)) {
        int status = 0;
        QString code;
        QString message;
        return !refusalFor(request, &status, &code, &message);
    }
    if (request.method() == Method::Options) {
        answerPreflight(request, exchangeFor(request, socket, {}));
        return true;
    }
    const RequestGate::Verdict verdict = gate_.check(request, false);
    const ExchangePtr exchange = exchangeFor(request, socket, verdict.corsOrigin);
    if (!verdict.passed()) {
        answerError(exchange, verdict.status, verdict.code, verdict.message);
        return true;
    }
    if (!route(request, exchange)) {
        answerError(exchange, 404, QStringLiteral("not-found"),
                    QStringLiteral("no such route: %1").arg(request.url().path()));
    }
    return true;
}

void HttpService::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    int status = 404;
    QString code = QStringLiteral("not-found");
    QString message = QStringLiteral("no such route");
    refusalFor(request, &status, &code, &message);
    const ExchangePtr exchange = exchangeFor(request, socket, {});
    exchange->close = true;
    answerError(exchange, status, code, message);
}

// A WebSocket's opening request is answered here only when it is refused;
// the server upgrades the others.
bool HttpService::refusalFor(const QHttpServerRequest& request, int* status, QString* code,
                             QString* message) const {
    const RequestGate::Verdict verdict = gate_.check(request, true);
    if (!verdict.passed()) {
        *status = verdict.status;
        *code = verdict.code;
        *message = verdict.message;
        return true;
    }
    const QStringList parts = pathParts(request);
    const int scale = parts.size() == 6 ? fleet_.indexOf(parts[3]) : -1;
    if (parts.size() != 6 || parts.mid(0, 3) != QStringList{u"api"_qs, u"v1"_qs, u"scales"_qs} ||
        parts[4] != u"weight" || parts[5] != u"stream" || scale < 0) {
        *status = 404;
        *code = QStringLiteral("not-found");
        *message = QStringLiteral("no such stream: %1").arg(request.url().path());
        return true;
    }
    if (!streamInterval(request.query(), fleet_.pollIntervalMs(scale)) ||
        !flag(request.query(), QStringLiteral("sx3"))) {
        *status = 400;
        *code = QStringLiteral("bad-request");
        *message = QStringLiteral("interval must be a number of milliseconds from %1, sx3 0 or 1")
                       .arg(ScaleSettings::kShortestPollIntervalMs);
        return true;
    }
    return false;
}

void HttpService::acceptWebSockets() {
    while (hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = nextPendingWebSocketConnection();
        const QUrl url = socket->requestUrl();
        const QStringList parts = url.path().split(u'/', Qt::SkipEmptyParts);
        const int scale = parts.size() == 6 ? fleet_.indexOf(parts[3]) : -1;
        const QUrlQuery query(url);
        const std::optional<int> interval =
            scale >= 0 ? streamInterval(query, fleet_.pollIntervalMs(scale)) : std::nullopt;
        const std::optional<bool> sx3 = flag(query, QStringLiteral("sx3"));
        if (!interval || !sx3) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
            continue;
        }
        stream_->add(std::move(socket), scale, *interval, *sx3);
    }
}

void HttpService::answerPreflight(const QHttpServerRequest& request, const ExchangePtr& exchange) {
    const QByteArray origin = request.value("origin").trimmed();
    if (origin.isEmpty() || !gate_.isAllowedOrigin(origin)) {
        answerError(exchange, 403, QStringLiteral("forbidden"),
                    QStringLiteral("pages of this origin may not use this service"));
        return;
    }
    exchange->corsOrigin = origin;
    answer(exchange, 204, {}, {},
           {{"Access-Control-Allow-Methods", "GET, POST, OPTIONS"},
            {"Access-Control-Allow-Headers", "Authorization, Content-Type, Accept"},
            {"Access-Control-Max-Age", "600"}});
}

bool HttpService::route(const QHttpServerRequest& request, const ExchangePtr& exchange) {
    const QStringList parts = pathParts(request);
    const bool get = request.method() == Method::Get;
    auto onlyGet = [&] {
        answer(
            exchange, 405,
            ApiJson::error(QStringLiteral("bad-request"), QStringLiteral("this route takes GET")),
            "application/json", {{"Allow", "GET"}});
        return true;
    };
    if (parts.isEmpty()) {
        if (!get) {
            return onlyGet();
        }
        answer(exchange, 200, page_, "text/html; charset=utf-8",
               {{"Content-Security-Policy",
                 "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                 "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors "
                 "'none'"},
                {"X-Frame-Options", "DENY"}});
        return true;
    }
    if (parts == QStringList{u"metrics"_qs}) {
        if (!get) {
            return onlyGet();
        }
        answer(exchange, 200, fleet_.metrics().text(), "text/plain; version=0.0.4; charset=utf-8");
        return true;
    }
    if (parts.size() < 3 || parts[0] != u"api" || parts[1] != u"v1") {
        return false;
    }
    if (parts.size() == 3 && parts[2] == u"health") {
        if (!get) {
            return onlyGet();
        }
        answer(exchange, 200, ApiJson::health(QCoreApplication::applicationVersion()));
        return true;
    }
    if (parts[2] != u"scales") {
        return false;
    }
    if (parts.size() == 3) {
        if (!get) {
            return onlyGet();
        }
        QList<ScaleStatus> statuses;
        for (int i = 0; i < fleet_.count(); ++i) {
            statuses.append(fleet_.status(i));
        }
        answer(exchange, 200, ApiJson::scales(statuses));
        return true;
    }
    return routeScale(request, parts, exchange);
}

bool HttpService::routeScale(const QHttpServerRequest& request, const QStringList& parts,
                             const ExchangePtr& exchange) {
    const int scale = fleet_.indexOf(parts[3]);
    if (scale < 0) {
        answerError(exchange, 404, QStringLiteral("not-found"),
                    QStringLiteral("no scale is named '%1'").arg(parts[3]));
        return true;
    }
    const QString action = parts.mid(4).join(u'/');
    const Method method = request.method();
    auto wrongMethod = [&](const char* allowed) {
        answer(exchange, 405,
               ApiJson::error(QStringLiteral("bad-request"),
                              QStringLiteral("this route takes %1").arg(QLatin1String(allowed))),
               "application/json", {{"Allow", allowed}});
        return true;
    };
    if (action.isEmpty()) {
        if (method != Method::Get) {
            return wrongMethod("GET");
        }
        answer(exchange, 200, ApiJson::scale(fleet_.status(scale)));
        return true;
    }
    if (action == u"weight") {
        const std::optional<bool> sx3 = flag(request.query(), QStringLiteral("sx3"));
        if (method != Method::Get) {
            return wrongMethod("GET");
        }
        if (!sx3) {
            answerError(exchange, 400, QStringLiteral("bad-request"),
                        QStringLiteral("sx3 is 0 or 1"));
            return true;
        }
        runTask(scale, {*sx3 ? WorkerTask::Kind::WeighSx3 : WorkerTask::Kind::Weigh, 0, false},
                exchange);
        return true;
    }
    for (const auto& [name, kind] : kCommands) {
        if (action == QLatin1String(name)) {
            if (method != Method::Post) {
                return wrongMethod("POST");
            }
            runTask(scale, {kind, 0, false}, exchange);
            return true;
        }
    }
    if (action == u"low" || action == u"high") {
        if (method != Method::Post) {
            return wrongMethod("POST");
        }
        setLimit(request, scale, exchange, action == u"high");
        return true;
    }
    if (action == u"collect") {
        if (method == Method::Get) {
            answer(exchange, 200, ApiJson::collection(fleet_.status(scale).collection));
            return true;
        }
        if (method != Method::Post) {
            return wrongMethod("GET, POST");
        }
        const std::optional<bool> full = flag(request.query(), QStringLiteral("full"));
        if (!full) {
            answerError(exchange, 400, QStringLiteral("bad-request"),
                        QStringLiteral("full is 0 or 1"));
            return true;
        }
        runTask(scale, {WorkerTask::Kind::Collect, 0, *full}, exchange);
        return true;
    }
    if (action == u"records" || action == u"memories") {
        if (method != Method::Get) {
            return wrongMethod("GET");
        }
        action == u"records" ? records(request, scale, exchange) : memories(scale, exchange);
        return true;
    }
    return false;
}

void HttpService::setLimit(const QHttpServerRequest& request, int scale,
                           const ExchangePtr& exchange, bool high) {
    QJsonParseError error{};
    const QJsonDocument body = QJsonDocument::fromJson(request.body(), &error);
    const QJsonValue value = body.isObject() ? body.object().value(u"value") : QJsonValue();
    if (error.error != QJsonParseError::NoError || !value.isDouble() ||
        !std::isfinite(value.toDouble())) {
        answerError(exchange, 400, QStringLiteral("bad-request"),
                    QStringLiteral("the body must be {\"value\": NUMBER}"));
        return;
    }
    runTask(scale, {high ? WorkerTask::Kind::High : WorkerTask::Kind::Low, value.toDouble(), false},
            exchange);
}

void HttpService::runTask(int scale, const WorkerTask& task, const ExchangePtr& exchange) {
    fleet_.submit(scale, task, this,
                  [this, exchange](const WorkerAnswer& reply) { answerWorker(exchange, reply); });
}

void HttpService::answerWorker(const ExchangePtr& exchange, const WorkerAnswer& reply) {
    switch (reply.outcome) {
        case WorkerAnswer::Outcome::Done:
            if (reply.reading) {
                answer(exchange, 200, ApiJson::reading(*reply.reading) + '\n');
            } else if (reply.collection) {
                answer(exchange, 202, ApiJson::collection(reply.collection));
            } else {
                answer(exchange, 200, "{\"ok\":true}\n");
            }
            return;
        case WorkerAnswer::Outcome::NoAnswer:
            answerError(exchange, 504, QStringLiteral("timeout"), reply.message);
            return;
        case WorkerAnswer::Outcome::Offline:
            answerError(exchange, 503, QStringLiteral("offline"),
                        QStringLiteral("the scale is offline: %1").arg(reply.message));
            return;
        case WorkerAnswer::Outcome::Busy:
            answer(exchange, 409, ApiJson::busy(reply.message, reply.collection));
            return;
    }
}

void HttpService::records(const QHttpServerRequest& request, int scale,
                          const ExchangePtr& exchange) {
    RecordPageQuery query;
    QString error;
    const QUrlQuery parameters = request.query();
    if (!RecordQuery::parse(parameters, &query, &error)) {
        answerError(exchange, 400, QStringLiteral("bad-request"), error);
        return;
    }
    const std::optional<ScaleIdentity>& identity = fleet_.status(scale).identity;
    if (!identity) {
        answerError(exchange, 404, QStringLiteral("not-found"),
                    QStringLiteral("the scale has not told its identity since the service "
                                   "started, so its records cannot be found yet"));
        return;
    }
    query.scale = {identity->type, identity->serialNumber};
    const bool csv = parameters.queryItemValue(QStringLiteral("format")) == u"csv" ||
                     request.value("accept").contains("text/csv");
    const std::optional<Language> language =
        csv ? std::optional(RecordQuery::csvLanguage(parameters, request.value("accept-language")))
            : std::nullopt;
    pages_->records(query, language, this, [this, exchange](const ArchivePages::Answer& page) {
        answer(exchange, page.status, page.body, page.contentType, page.headers);
    });
}

void HttpService::memories(int scale, const ExchangePtr& exchange) {
    const std::optional<ScaleIdentity> identity = fleet_.status(scale).identity;
    if (!identity) {
        answerError(exchange, 404, QStringLiteral("not-found"),
                    QStringLiteral("the scale has not told its identity since the service "
                                   "started, so its memories cannot be found yet"));
        return;
    }
    pages_->memories({identity->type, identity->serialNumber}, this,
                     [this, exchange](const ArchivePages::Answer& page) {
                         answer(exchange, page.status, page.body, page.contentType, page.headers);
                     });
}
