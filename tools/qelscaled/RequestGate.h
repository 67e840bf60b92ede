#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "ServiceConfig.h"

class QHttpServerRequest;

// Who may ask what. A scale is a legal measuring instrument and this service
// can tare it, so before any route runs:
// - on loopback without a token, the Host must name a loopback address: a
//   foreign page that rebinds its own name to 127.0.0.1 is refused;
// - a request from a web page whose Origin is neither the service's own nor
//   an allowed one gets 403 on every method but GET (a WebSocket's opening
//   GET included); a plain GET goes on, without CORS headers, so the page
//   cannot read the answer;
// - with a token, /api (but health) and /metrics need "Authorization:
//   Bearer TOKEN"; a browser's WebSocket, which cannot send that header,
//   may give it as ?access_token=TOKEN instead.
class RequestGate {
public:
    struct Verdict {
        int status = 0;  // 0: the request may go on
        QString code;
        QString message;
        // The origin to name in Access-Control-Allow-Origin; empty for none.
        QByteArray corsOrigin;

        bool passed() const { return status == 0; }
    };

    explicit RequestGate(const ServiceConfig& config);

    Verdict check(const QHttpServerRequest& request, bool webSocket) const;
    // An OPTIONS preflight: allowed origins get their CORS answer.
    bool isAllowedOrigin(const QByteArray& origin) const;

private:
    bool hostIsLoopback(const QByteArray& host) const;
    bool isOwnOrigin(const QByteArray& origin, const QByteArray& host) const;
    bool hasToken(const QHttpServerRequest& request, bool webSocket) const;
    static bool needsToken(const QString& path);

    QByteArray token_;
    QList<QByteArray> allowedOrigins_;
    bool checkHost_;
};
