/*
 * Runs the API over Qt's abstract HTTP server. handleRequest takes each request through the
 * framer's refusal, the WebSocket test, the exchange's reservation, preflights, the gate and then
 * routing, in that order. Scale routes go to ScaleRoutes, which replies through the answer
 * callback, possibly later. The rest are answered here at once. WebSocket openings that pass are
 * upgraded and then taken by acceptWebSockets, which parses their URL again and hands them to
 * WeightStream.
 */
#include "HttpService.h"

#include <QCoreApplication>
#include <QFile>
#include <QHttpServerRequest>
#include <QWebSocket>

#include "AnswerQueue.h"
#include "ApiJson.h"
#include "ArchivePages.h"
#include "ConnectionGuard.h"
#include "RequestFramer.h"
#include "ScaleFleet.h"
#include "ScaleRoutes.h"
#include "ServiceLog.h"
#include "StreamRequest.h"
#include "WeightStream.h"

namespace {

using Method = QHttpServerRequest::Method;

bool isWebSocketRequest(const QHttpServerRequest& request) {
    // Decided by the Upgrade header alone, compared case-insensitively.
    return request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0;
}

HttpAnswer builtInPage(const QByteArray& page) {
    // The page may run only its own inline script and style and talk only to this origin, and it
    // may not be framed.
    return {200,
            page,
            "text/html; charset=utf-8",
            {{"Content-Security-Policy",
              "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
              "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
             {"X-Frame-Options", "DENY"}}};
}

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
    scaleRoutes_ = new ScaleRoutes(
        fleet, *pages_,
        [this](const ExchangePtr& exchange, const HttpAnswer& reply) { answer(exchange, reply); },
        this);
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this,
            &HttpService::acceptWebSockets);
    loadPageResource();
    QFile page(QStringLiteral(":/qelscaled/index.html"));
    if (page.open(QIODevice::ReadOnly)) {
        // When the resource cannot be opened, page_ stays empty and "/" answers 200 with an empty
        // body.
        page_ = page.readAll();
    }
    // The archive opens with the first page asked for: a new archive is
    // created by the first collection, not raced for at start.
}

HttpService::~HttpService() = default;

bool HttpService::listen(QString* error) {
    // The guard is made here, so port() reads 0 until listen has been called.
    guard_ = new ConnectionGuard(this);
    if (!guard_->listen(config_.listenAddress, config_.listenPort)) {
        *error = QStringLiteral("cannot listen on %1: %2")
                     .arg(config_.listenText(), guard_->errorString());
        return false;
    }
    // Hands the guard to the server, which then takes its connections from the guard's pending
    // ones.
    bind(guard_);
    return true;
}

quint16 HttpService::port() const {
    return guard_ != nullptr ? guard_->serverPort() : 0;
}

void HttpService::answer(const ExchangePtr& exchange, const HttpAnswer& answer) {
    fleet_.metrics().countResponse(answer.status);
    // Every answer is counted; only errors and POST requests are logged.
    if (answer.status >= 400 || exchange->line.startsWith(u"POST")) {
        // Concatenated: the request line may hold "%1" of its own.
        ServiceLog::write(exchange->peer.toString() + QStringLiteral(" \"") + exchange->line +
                          QStringLiteral("\" ") + QString::number(answer.status));
    }
    QTcpSocket* socket = exchange->socket;
    if (socket == nullptr) {
        return;  // the client left before its answer
    }
    // Filled into the place reserved when the exchange was made, passing on whether the client
    // asked to close.
    AnswerQueue::of(socket)->fill(exchange->place, exchange->headOf(answer), answer.body,
                                  exchange->close);
}

bool HttpService::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    if (RequestFramer::isRefused(socket)) {
        return true;  // answered by the framer
    }
    if (isWebSocketRequest(request)) {
        // Returning false sends a refused opening to missingHandler, which answers it. An accepted
        // one is left to the server to upgrade.
        return !streamRefusal(request);
    }
    const ExchangePtr exchange = HttpExchange::of(request, socket);
    if (!exchange) {
        return true;  // cut off
    }
    // Preflights are answered before the gate, since browsers send them without credentials. Only
    // their origin is checked.
    if (request.method() == Method::Options) {
        answerPreflight(request, exchange);
        return true;
    }
    const RequestGate::Verdict verdict = gate_.check(request, false);
    // Set before the verdict is acted on, so a refusal also names the allowed origin and a page in
    // that origin can read it.
    exchange->corsOrigin = verdict.corsOrigin;
    if (!verdict.passed()) {
        answer(exchange, HttpAnswer::error(verdict.status, verdict.code, verdict.message));
        return true;
    }
    if (!route(request, exchange)) {
        answer(exchange,
               HttpAnswer::error(404, QStringLiteral("not-found"),
                                 QStringLiteral("no such route: %1").arg(request.url().path())));
    }
    return true;
}

// A WebSocket's opening request comes here when handleRequest refused it:
// it is answered with its refusal and the connection closed.
void HttpService::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    // When streamRefusal finds nothing to refuse, the opening still ends here, answered 404.
    const HttpAnswer refusal = streamRefusal(request).value_or(
        HttpAnswer::error(404, QStringLiteral("not-found"), QStringLiteral("no such route")));
    const ExchangePtr exchange = HttpExchange::of(request, socket);
    if (!exchange) {
        return;  // cut off
    }
    // A refused opening always ends the connection: close adds Connection: close to the head.
    exchange->close = true;
    answer(exchange, refusal);
}

std::optional<HttpAnswer> HttpService::streamRefusal(const QHttpServerRequest& request) const {
    const RequestGate::Verdict verdict = gate_.check(request, true);
    if (!verdict.passed()) {
        return HttpAnswer::error(verdict.status, verdict.code, verdict.message);
    }
    HttpAnswer refusal;
    // The same URL check that acceptWebSockets makes later, so a stream that would be closed there
    // is refused here with an HTTP answer instead.
    if (!StreamRequest::parse(request.url(), fleet_, &refusal)) {
        return refusal;
    }
    return std::nullopt;
}

void HttpService::acceptWebSockets() {
    while (hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = nextPendingWebSocketConnection();
        HttpAnswer refusal;
        // Parsed again because the upgraded socket arrives apart from its request. A failure here
        // closes with a policy-violation code instead of an HTTP answer.
        const std::optional<StreamRequest> stream =
            StreamRequest::parse(socket->requestUrl(), fleet_, &refusal);
        if (!stream) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
            continue;
        }
        stream_->add(std::move(socket), stream->scale, stream->intervalMs, stream->sx3);
    }
}

void HttpService::answerPreflight(const QHttpServerRequest& request, const ExchangePtr& exchange) {
    const QByteArray origin = request.value("origin").trimmed();
    // A preflight without an Origin, or from one the gate does not allow, is refused with 403.
    if (origin.isEmpty() || !gate_.isAllowedOrigin(origin)) {
        answer(exchange, HttpAnswer::error(403, QStringLiteral("forbidden"),
                                           QStringLiteral("pages of this origin may not use "
                                                          "this service")));
        return;
    }
    exchange->corsOrigin = origin;
    // No body: a 204 with the methods and headers pages may use, which browsers may cache for 600
    // seconds.
    answer(exchange, {204,
                      {},
                      {},
                      {{"Access-Control-Allow-Methods", "GET, POST, OPTIONS"},
                       {"Access-Control-Allow-Headers", "Authorization, Content-Type, Accept"},
                       {"Access-Control-Max-Age", "600"}}});
}

bool HttpService::route(const QHttpServerRequest& request, const ExchangePtr& exchange) {
    // Empty parts are skipped, so "/" gives no parts, and "/api//v1/health" routes like
    // "/api/v1/health".
    const QStringList parts = request.url().path().split(u'/', Qt::SkipEmptyParts);
    const bool get = request.method() == Method::Get;
    const bool api = parts.size() >= 3 && parts[0] == u"api" && parts[1] == u"v1";
    // Anything under /api/v1/scales/ with a further part belongs to ScaleRoutes.
    if (api && parts.size() > 3 && parts[2] == u"scales") {
        return scaleRoutes_->route(request, parts, exchange);
    }
    HttpAnswer reply;
    if (parts.isEmpty()) {
        reply = builtInPage(page_);
    } else if (parts == QStringList{u"metrics"_qs}) {
        reply = {200, fleet_.metrics().text(), "text/plain; version=0.0.4; charset=utf-8"};
    } else if (api && parts.size() == 3 && parts[2] == u"health") {
        reply = {200, ApiJson::health(QCoreApplication::applicationVersion())};
    } else if (api && parts.size() == 3 && parts[2] == u"scales") {
        QList<ScaleStatus> statuses;
        for (int i = 0; i < fleet_.count(); ++i) {
            statuses.append(fleet_.status(i));
        }
        reply = {200, ApiJson::scales(statuses)};
    } else {
        return false;
    }
    // A known route asked with another method gets 405 naming GET; POST /metrics is one example.
    // Returning false above leaves the 404 to handleRequest.
    answer(exchange, get ? reply : HttpAnswer::wrongMethod("GET"));
    return true;
}
