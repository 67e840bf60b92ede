#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QPointer>
#include <QString>
#include <QTcpSocket>
#include <memory>

#include "HttpAnswer.h"

class QHttpServerRequest;

// A request read from a connection, kept until its answer is written: what
// the answer needs of it and what the log says of it. The answer may come
// later (from a scale's worker, from the archive's thread), when the client
// may have gone.
struct HttpExchange {
    QPointer<QTcpSocket> socket;
    QByteArray corsOrigin;  // named in Access-Control-Allow-Origin; empty for none
    bool close = false;     // the client asked to close after the answer
    QString line;           // method and path, escaped, for the log
    QHostAddress peer;
    qint64 place = -1;  // of its answer in the connection's AnswerQueue

    // Null when the connection was cut off instead: it has too many
    // requests unanswered (AnswerQueue).
    static std::shared_ptr<HttpExchange> of(const QHttpServerRequest& request, QTcpSocket* socket);

    // The status line and headers of the answer as they go on the line,
    // before its body.
    QByteArray headOf(const HttpAnswer& answer) const;
};

using ExchangePtr = std::shared_ptr<HttpExchange>;
