#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QTcpSocket>
#include <memory>

#include "HttpExchange.h"
#include "RequestGate.h"
#include "ServiceConfig.h"

class ArchivePages;
class ConnectionGuard;
class ScaleFleet;
class ScaleRoutes;
class WeightStream;

// The service's HTTP side: version 1 of the API, the WebSocket stream, the
// metrics and the built-in page, behind the gate and the connection guard.
// Every answer is JSON, errors {"error": CODE, "message": TEXT}. The routes
// of one scale are ScaleRoutes'; this class routes the rest, answers
// preflights and hands accepted streams to WeightStream.
//
// Threads: the main thread. Scale work goes to the scale's worker and
// archive work to the archive's thread; the answer is written when they
// reply, if the client is still there.
class HttpService : public QAbstractHttpServer {
    Q_OBJECT

public:
    HttpService(const ServiceConfig& config, ScaleFleet& fleet, QObject* parent = nullptr);
    ~HttpService() override;

    // False and `error` set when the address cannot be listened on.
    bool listen(QString* error);
    quint16 port() const;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    // Logs and counts the answer, and writes it if the client is still there.
    void answer(const ExchangePtr& exchange, const HttpAnswer& answer);
    void acceptWebSockets();
    bool route(const QHttpServerRequest& request, const ExchangePtr& exchange);
    void answerPreflight(const QHttpServerRequest& request, const ExchangePtr& exchange);
    // The refusal of a WebSocket's opening request; null when it may open.
    std::optional<HttpAnswer> streamRefusal(const QHttpServerRequest& request) const;

    ServiceConfig config_;
    ScaleFleet& fleet_;
    RequestGate gate_;
    ConnectionGuard* guard_ = nullptr;
    WeightStream* stream_ = nullptr;
    std::unique_ptr<ArchivePages> pages_;
    ScaleRoutes* scaleRoutes_ = nullptr;
    QByteArray page_;
};
