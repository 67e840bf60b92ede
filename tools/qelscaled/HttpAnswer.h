#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <utility>

// One answer of the API before it is written: status, body and the headers
// of its own (those every answer gets are added by HttpExchange).
struct HttpAnswer {
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    HttpAnswer() = default;
    HttpAnswer(int status, QByteArray body, QByteArray contentType = "application/json",
               Headers headers = {})
        : status(status),
          body(std::move(body)),
          contentType(std::move(contentType)),
          headers(std::move(headers)) {}

    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    Headers headers;

    // {"error": CODE, "message": TEXT}; a 401 names the scheme it wants.
    static HttpAnswer error(int status, const QString& code, const QString& message);
    // 405 for a route that takes other methods, named in Allow.
    static HttpAnswer wrongMethod(const char* allowed);
};
