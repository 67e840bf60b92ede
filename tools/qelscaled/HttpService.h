#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>
#include <memory>

#include "RequestGate.h"
#include "ServiceConfig.h"

class ArchivePages;
class ConnectionGuard;
class ScaleFleet;
class WeightStream;
struct WorkerAnswer;
struct WorkerTask;

// The service's HTTP side: version 1 of the API, the WebSocket stream, the
// metrics and the built-in page, behind the gate and the connection guard.
// Every answer is JSON, errors {"error": CODE, "message": TEXT}.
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

public:
    // What an answer needs of its request, kept while the answer is awaited.
    struct Exchange {
        QHttpServerResponder responder;
        QPointer<QTcpSocket> socket;
        QByteArray corsOrigin;
        bool close = false;
        QString line;  // method and path, escaped, for the log
        QHostAddress peer;
    };
    using ExchangePtr = std::shared_ptr<Exchange>;

    // Writes the answer if the client is still connected.
    void answer(const ExchangePtr& exchange, int status, const QByteArray& body,
                const QByteArray& contentType = "application/json",
                const QList<std::pair<QByteArray, QByteArray>>& headers = {});
    void answerError(const ExchangePtr& exchange, int status, const QString& code,
                     const QString& message);

private:
    ExchangePtr exchangeFor(const QHttpServerRequest& request, QTcpSocket* socket,
                            const QByteArray& corsOrigin);
    void acceptWebSockets();
    bool route(const QHttpServerRequest& request, const ExchangePtr& exchange);
    bool routeScale(const QHttpServerRequest& request, const QStringList& parts,
                    const ExchangePtr& exchange);
    void answerPreflight(const QHttpServerRequest& request, const ExchangePtr& exchange);
    void runTask(int scale, const WorkerTask& task, const ExchangePtr& exchange);
    void answerWorker(const ExchangePtr& exchange, const WorkerAnswer& answer);
    void setLimit(const QHttpServerRequest& request, int scale, const ExchangePtr& exchange,
                  bool high);
    void records(const QHttpServerRequest& request, int scale, const ExchangePtr& exchange);
    void memories(int scale, const ExchangePtr& exchange);
    // The verdict for a request that cannot be served, as status, code and message.
    bool refusalFor(const QHttpServerRequest& request, int* status, QString* code,
                    QString* message) const;

    ServiceConfig config_;
    ScaleFleet& fleet_;
    RequestGate gate_;
    ConnectionGuard* guard_ = nullptr;
    WeightStream* stream_ = nullptr;
    std::unique_ptr<ArchivePages> pages_;
    QByteArray page_;
};
