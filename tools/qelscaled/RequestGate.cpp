/*
 * Decides whether a request may reach the routes by checking, in turn, the Host header, the Origin
 * and the bearer token. It stops at the first failure and returns a Verdict with the status and
 * the JSON error parts. The Host rule applies only on a loopback listener that has no token.
 * Origins are compared lowercased against the list the constructor builds. A passing Verdict may
 * still carry an origin to echo for CORS.
 */
#include "RequestGate.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QUrlQuery>

namespace {

// Compares without telling by its time how much of the token was right.
bool sameSecret(QByteArrayView given, QByteArrayView secret) {
    // Lengths are compared first, so only equal-length tokens are scanned, and an empty secret
    // never matches. Every byte difference is ORed in, so the loop runs the full length wherever
    // the first mismatch lies.
    if (given.size() != secret.size() || secret.isEmpty()) {
        return false;
    }
    unsigned char difference = 0;
    for (qsizetype i = 0; i < secret.size(); ++i) {
        difference |= static_cast<unsigned char>(secret[i] ^ given[i]);
    }
    return difference == 0;
}

// "127.0.0.1:8321" -> "127.0.0.1", "[::1]:8321" -> "::1", "localhost" -> "localhost".
QString hostName(const QByteArray& host) {
    QString text = QString::fromLatin1(host).trimmed();
    if (text.startsWith(u'[')) {
        // The name sits between the brackets, and the port after them is dropped.
        return text.mid(1, text.indexOf(u']') - 1);
    }
    const qsizetype colon = text.lastIndexOf(u':');
    return colon >= 0 ? text.left(colon) : text;
}

}  // namespace

RequestGate::RequestGate(const ServiceConfig& config)
    : token_(config.token),
      checkHost_(config.listenAddress.isLoopback() && config.token.isEmpty()) {
    for (const QString& origin : config.allowedOrigins) {
        allowedOrigins_.append(origin.toLatin1().toLower());
    }
}

RequestGate::Verdict RequestGate::check(const QHttpServerRequest& request, bool webSocket) const {
    Verdict verdict;
    const QByteArray host = request.value("host");
    const QByteArray origin = request.value("origin").trimmed().toLower();
    // A missing Host gives an empty name, which is not loopback, so the request is refused.
    if (checkHost_ && !hostIsLoopback(host)) {
        verdict.status = 403;
        verdict.code = QStringLiteral("forbidden");
        verdict.message =
            QStringLiteral("the Host header must name this computer's loopback address");
        return verdict;
    }
    if (!origin.isEmpty() && !isOwnOrigin(origin, host)) {
        if (isAllowedOrigin(origin)) {
            // The header's own casing is kept for echoing, while the match used the lowercased
            // copy.
            verdict.corsOrigin = request.value("origin").trimmed();
        } else if (webSocket || request.method() != QHttpServerRequest::Method::Get) {
            verdict.status = 403;
            verdict.code = QStringLiteral("forbidden");
            verdict.message = QStringLiteral("pages of this origin may not use this service");
            return verdict;
        }
    }
    // The token is required even for allowed origins.
    if (needsToken(request.url().path()) && !hasToken(request, webSocket)) {
        verdict.status = 401;
        verdict.code = QStringLiteral("unauthorized");
        verdict.message = QStringLiteral("this service needs 'Authorization: Bearer TOKEN'");
    }
    return verdict;
}

bool RequestGate::isAllowedOrigin(const QByteArray& origin) const {
    return allowedOrigins_.contains(origin.trimmed().toLower());
}

bool RequestGate::hostIsLoopback(const QByteArray& host) const {
    const QString name = hostName(host);
    if (name.compare(u"localhost", Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QHostAddress address(name);
    // A name that is not an IP literal, such as "example.test", parses to a null address and is
    // refused.
    return !address.isNull() && address.isLoopback();
}

bool RequestGate::isOwnOrigin(const QByteArray& origin, const QByteArray& host) const {
    return !host.isEmpty() && (origin == "http://" + host.trimmed().toLower());
}

bool RequestGate::hasToken(const QHttpServerRequest& request, bool webSocket) const {
    // With no configured token, every request counts as authorized.
    if (token_.isEmpty()) {
        return true;
    }
    const QByteArray authorization = request.value("authorization").trimmed();
    // size > 7 requires something after "Bearer ".
    if (authorization.size() > 7 &&
        QByteArrayView(authorization).first(7).compare("Bearer ", Qt::CaseInsensitive) == 0 &&
        sameSecret(QByteArrayView(authorization).sliced(7).trimmed(), token_)) {
        return true;
    }
    // The query-string fallback applies only to WebSocket openings.
    return webSocket &&
           sameSecret(request.query()
                          .queryItemValue(QStringLiteral("access_token"), QUrl::FullyDecoded)
                          .toUtf8(),
                      token_);
}

bool RequestGate::needsToken(const QString& path) {
    // "/api" itself and "/api/v1/health" are open, while "/api/v1/scales" and "/metrics" need the
    // token.
    return (path.startsWith(QLatin1String("/api/")) && path != u"/api/v1/health") ||
           path == u"/metrics";
}
