/*
 * Frames the incoming bytes of one connection into requests with a per-byte state machine that
 * goes from request line to headers to an optional body and back, without taking them from the
 * socket. onReadyRead peeks at the buffer, feeds only the bytes not counted yet, and then moves
 * its estimate of the parser's position to the next recorded request end. A broken limit ends in
 * refuse, which marks the socket with a dynamic property that isRefused reads, writes the error
 * answer and closes. A silent client ends in onDeadline, which aborts. One single-shot timer
 * serves both time limits: the request time from the first byte of each request, and the idle time
 * after each complete one.
 */
#include "RequestFramer.h"

#include <QTcpSocket>

#include "ApiJson.h"
#include "HttpLimits.h"

namespace {

// Kept on the socket itself, so the server can ask isRefused with only the socket in hand.
constexpr const char* kRefusedProperty = "qelscaledRefused";

// The value of a header in a block of "Name: value" lines; empty when absent.
QByteArray headerValue(const QByteArray& block, QByteArrayView name) {
    // Lines are split on '\n' alone, and trimming removes the '\r' of CRLF. The first matching
    // line wins, so "Content-Length: 12\r\n" gives "12".
    for (const QByteArray& rawLine : block.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        const qsizetype colon = line.indexOf(':');
        // colon > 0 skips lines with no name, such as one that starts with ':'.
        if (colon > 0 &&
            QByteArrayView(line).first(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            return line.mid(colon + 1).trimmed();
        }
    }
    return QByteArray();
}

}  // namespace

// Parenting to the socket makes the framer die with it. The timer starts at once, so a connection
// that never sends a request line is aborted after the request time.
RequestFramer::RequestFramer(QTcpSocket* socket) : QObject(socket), socket_(socket) {
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, &RequestFramer::onDeadline);
    connect(socket, &QTcpSocket::readyRead, this, &RequestFramer::onReadyRead);
    deadline_.start(HttpLimits::kRequestMs);
}

bool RequestFramer::isRefused(const QTcpSocket* socket) {
    return socket->property(kRefusedProperty).toBool();
}

void RequestFramer::onReadyRead() {
    if (state_ == State::Refused) {
        // Drains the buffer so that the parser never sees the refused request while
        // disconnectFromHost finishes.
        socket_->read(socket_->bytesAvailable());  // nothing of it reaches the parser
        return;
    }
    if (state_ == State::Upgraded) {
        return;
    }
    const qint64 available = socket_->bytesAvailable();
    // received_ - parserAt_ is the part of the buffer already fed here but not yet read by the
    // parser, and everything past it is new. Example: 100 bytes have been fed and the parser is at
    // 60, so 40 are known. If 60 are now available, fresh is 60 - 40 = 20.
    const qint64 fresh = available - (received_ - parserAt_);
    if (fresh > 0) {
        // peek leaves every byte in the socket for the parser. Only the last `fresh` of them are
        // fed here.
        const QByteArray bytes = socket_->peek(available);
        feed(bytes.constData() + (available - fresh), fresh);
    }
    if (state_ == State::Refused) {
        socket_->read(socket_->bytesAvailable());
        return;
    }
    // The parser now reads up to the end of the first complete request, or
    // everything.
    if (!requestEnds_.empty()) {
        parserAt_ = requestEnds_.front();
        requestEnds_.pop_front();
    } else {
        parserAt_ = received_;
    }
}

void RequestFramer::feed(const char* data, qsizetype size) {
    // Stops early once the connection is refused or upgraded, so received_ counts no byte past
    // that point.
    for (qsizetype i = 0; i < size && state_ != State::Refused && state_ != State::Upgraded; ++i) {
        ++received_;
        switch (state_) {
            case State::RequestLine:
                feedRequestLine(data[i]);
                break;
            case State::Headers:
                feedHeader(data[i]);
                break;
            case State::Body:
                // bodyLeft_ is at least 1 when Body is entered, because headersDone finishes
                // zero-length requests at once.
                if (--bodyLeft_ == 0) {
                    requestDone();
                }
                break;
            case State::Upgraded:
            case State::Refused:
                break;
        }
    }
}

void RequestFramer::feedRequestLine(char c) {
    // The parser skips blank bytes before a request line.
    if (header_.isEmpty() && (c == '\v' || c == '\n' || c == '\r' || c == ' ' || c == '\t')) {
        // header_ stays empty while bytes are skipped, so stray line breaks between requests do
        // not restart the deadline.
        return;
    }
    if (header_.isEmpty()) {
        // The first real byte switches the timer from the idle limit set by requestDone to the
        // request limit.
        deadline_.start(HttpLimits::kRequestMs);
    }
    header_.append(c);
    if (header_.size() > HttpLimits::kMaxHeaderBytes) {
        refuse(431, "Request Header Fields Too Large", QStringLiteral("too-large"),
               QStringLiteral("the request line and headers are over 16 KiB"));
        return;
    }
    if (c == '\n') {
        // headerBytes_ marks where the header block starts, just after the request line.
        headerBytes_ = header_.size();
        state_ = State::Headers;
    }
}

void RequestFramer::feedHeader(char c) {
    header_.append(c);
    if (header_.size() > HttpLimits::kMaxHeaderBytes) {
        refuse(431, "Request Header Fields Too Large", QStringLiteral("too-large"),
               QStringLiteral("the request line and headers are over 16 KiB"));
        return;
    }
    if (c != '\n') {
        return;
    }
    const QByteArrayView block = QByteArrayView(header_).sliced(headerBytes_);
    // The block is complete when it is only an empty line (no headers at all) or ends with an
    // empty line, in either LF or CRLF form.
    if (block == "\r\n" || block == "\n" || block.endsWith("\n\r\n") || block.endsWith("\n\n")) {
        headersDone();
    }
}

void RequestFramer::headersDone() {
    const QByteArray block = header_.mid(headerBytes_);
    if (headerValue(block, "upgrade").compare("websocket", Qt::CaseInsensitive) == 0) {
        // The server hands the socket to its WebSocket server, which bounds
        // its frames itself.
        state_ = State::Upgraded;
        deadline_.stop();
        return;
    }
    // Any Transfer-Encoding is refused, chunked or not, because the body length would then be
    // unknown here.
    if (!headerValue(block, "transfer-encoding").isEmpty()) {
        refuse(400, "Bad Request", QStringLiteral("bad-request"),
               QStringLiteral("request bodies must come with Content-Length"));
        return;
    }
    const QByteArray length = headerValue(block, "content-length");
    bool ok = true;
    // An absent Content-Length means no body. Values such as "12x" or "-5" are refused below.
    const qint64 bytes = length.isEmpty() ? 0 : length.toLongLong(&ok);
    if (!ok || bytes < 0) {
        refuse(400, "Bad Request", QStringLiteral("bad-request"),
               QStringLiteral("Content-Length is not a number"));
        return;
    }
    if (bytes > HttpLimits::kMaxBodyBytes) {
        refuse(413, "Payload Too Large", QStringLiteral("too-large"),
               QStringLiteral("a request body is at most 64 KiB"));
        return;
    }
    bodyLeft_ = bytes;
    if (bodyLeft_ == 0) {
        requestDone();
    } else {
        state_ = State::Body;
    }
}

void RequestFramer::requestDone() {
    // The end offset lets onReadyRead move parserAt_ to the end of this request in a later round.
    requestEnds_.push_back(received_);
    header_.clear();
    headerBytes_ = 0;
    state_ = State::RequestLine;
    deadline_.start(HttpLimits::kIdleMs);
}

void RequestFramer::refuse(int status, const char* reason, const QString& code,
                           const QString& message) {
    state_ = State::Refused;
    deadline_.stop();
    // The property is set before the write, so the server's slot, which runs after this one,
    // already ignores the socket.
    socket_->setProperty(kRefusedProperty, true);
    const QByteArray body = ApiJson::error(code, message);
    socket_->write(QByteArray("HTTP/1.1 ") + QByteArray::number(status) + ' ' + reason +
                   "\r\nContent-Type: application/json\r\nContent-Length: " +
                   QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    // disconnectFromHost closes only after the written answer has gone out, unlike abort in
    // onDeadline.
    socket_->disconnectFromHost();
}

void RequestFramer::onDeadline() {
    // Mid-request: the client is too slow; between requests: it idles.
    socket_->setProperty(kRefusedProperty, true);
    // abort drops the connection at once and sends no answer.
    socket_->abort();
}
