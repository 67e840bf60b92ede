/*
 * Records a request that its answer is later written against, and renders an answer's status line
 * and headers. A place in the connection's AnswerQueue is reserved when the exchange is made. Once
 * the answer is ready, headOf gives its head, and the head and body are filled into that place.
 */
#include "HttpExchange.h"

#include <QHttpServerRequest>
#include <QMetaEnum>

#include "AnswerQueue.h"
#include "ServiceLog.h"

namespace {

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
        // A status not listed still gets a phrase: the word "Status".
        default:
            return "Status";
    }
}

void appendHeader(QByteArray& out, const QByteArray& name, const QByteArray& value) {
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
}

}  // namespace

std::shared_ptr<HttpExchange> HttpExchange::of(const QHttpServerRequest& request,
                                               QTcpSocket* socket) {
    // Reserved first. When the connection already has too many answers waiting, no exchange is
    // made and the caller gets null.
    const qint64 place = AnswerQueue::of(socket)->reserve();
    if (place < 0) {
        return nullptr;
    }
    auto exchange = std::make_shared<HttpExchange>();
    exchange->socket = socket;
    exchange->place = place;
    exchange->close = request.value("connection").compare("close", Qt::CaseInsensitive) == 0;
    exchange->peer = socket->peerAddress();
    // The enum key is mixed case, so it is upper-cased for the log line, for example "GET
    // /api/v1/health".
    const QByteArray method =
        QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(int(request.method()));
    exchange->line = QStringLiteral("%1 %2").arg(
        QString::fromLatin1(method).toUpper(),
        ServiceLog::escaped(request.url().path(QUrl::FullyEncoded).toUtf8()));
    return exchange;
}

QByteArray HttpExchange::headOf(const HttpAnswer& answer) const {
    QByteArray out;
    out.reserve(256);
    out += "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reasonPhrase(answer.status) +
           "\r\n";
    // An answer without a body, such as a 204, carries no Content-Type but still says
    // Content-Length: 0.
    if (!answer.body.isEmpty()) {
        appendHeader(out, "Content-Type", answer.contentType);
    }
    appendHeader(out, "Content-Length", QByteArray::number(answer.body.size()));
    appendHeader(out, "Cache-Control", "no-store");
    appendHeader(out, "X-Content-Type-Options", "nosniff");
    if (!corsOrigin.isEmpty()) {
        appendHeader(out, "Access-Control-Allow-Origin", corsOrigin);
        appendHeader(out, "Vary", "Origin");
    }
    if (close) {
        appendHeader(out, "Connection", "close");
    }
    // The answer's own headers, such as Allow or WWW-Authenticate, come after the common ones.
    for (const auto& [name, value] : answer.headers) {
        appendHeader(out, name, value);
    }
    out += "\r\n";
    return out;
}
