#pragma once

#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// The listening socket handed to Qt HTTP Server: it bounds the connections,
// all together and from one address, and puts a RequestFramer in front of
// the parser of every connection it lets in. A connection over the bound is
// answered 503 and closed.
class ConnectionGuard : public QTcpServer {
    Q_OBJECT

public:
    explicit ConnectionGuard(QObject* parent = nullptr);

    int openConnections();

protected:
    void incomingConnection(qintptr handle) override;

private:
    void prune();
    void turnAway(QTcpSocket* socket);

    QList<QPointer<QTcpSocket>> sockets_;
};
