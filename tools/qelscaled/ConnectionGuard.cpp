/*
 * Admits accepted TCP connections into the HTTP server only within the bounds of HttpLimits. It
 * tracks admitted sockets by guarded pointers, which become null once a socket is deleted.
 */
#include "ConnectionGuard.h"

#include "ApiJson.h"
#include "HttpLimits.h"
#include "RequestFramer.h"

ConnectionGuard::ConnectionGuard(QObject* parent) : QTcpServer(parent) {}

void ConnectionGuard::prune() {
    sockets_.removeIf([](const QPointer<QTcpSocket>& socket) { return socket.isNull(); });
}

int ConnectionGuard::openConnections() {
    prune();
    return int(sockets_.size());
}

void ConnectionGuard::incomingConnection(qintptr handle) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    // Pruned first, so closed connections count neither toward the total nor toward the
    // per-address bound, and the loop below meets no null pointer.
    prune();
    const QHostAddress peer = socket->peerAddress();
    int fromPeer = 0;
    for (const QPointer<QTcpSocket>& open : sockets_) {
        fromPeer += open->peerAddress() == peer ? 1 : 0;
    }
    if (sockets_.size() >= HttpLimits::kMaxConnections ||
        fromPeer >= HttpLimits::kMaxConnectionsPerAddress) {
        // The refused socket is never appended, so it does not count against later connections.
        turnAway(socket);
        return;
    }
    // Sockets are counted by a guarded pointer rather than their signals:
    // the server disconnects every signal of a socket it upgrades to a
    // WebSocket, which keeps it.
    sockets_.append(socket);
    new RequestFramer(socket);
    addPendingConnection(socket);
}

void ConnectionGuard::turnAway(QTcpSocket* socket) {
    const QByteArray body = ApiJson::error(
        QStringLiteral("busy"), QStringLiteral("the service has as many connections as it takes"));
    socket->write(
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
        "Retry-After: 1\r\nConnection: close\r\nContent-Length: " +
        QByteArray::number(body.size()) + "\r\n\r\n" + body);
    // Deleted once the peer has gone, after the 503 has been written.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromHost();
}
