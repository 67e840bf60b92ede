/*
 * Carries scale readings and state changes from ScaleFleet to WebSocket clients, and keeps the
 * fleet's per-scale stream poll intervals matched to the clients that are listening. The
 * constructor records each scale's current state and connects to the fleet's readingTaken and
 * statusChanged signals. add and remove change clients_ and then call updateDemand, which tells
 * the fleet the shortest SI and Sx3 interval per scale. onReading sends each client readings no
 * faster than its own interval and closes any client whose unsent backlog has grown past the
 * limit.
 */
#include "WeightStream.h"

#include <algorithm>

#include "ApiJson.h"
#include "HttpLimits.h"
#include "ScaleFleet.h"

namespace {

// Incoming frames: a client has nothing to say but a close.
constexpr quint64 kMaxIncomingBytes = 4096;

}  // namespace

// demand_ starts at {0, 0} for every scale: no interval is demanded until a client arrives.
WeightStream::WeightStream(ScaleFleet& fleet, QObject* parent)
    : QObject(parent), fleet_(fleet), demand_(size_t(fleet.count()), {0, 0}) {
    for (int i = 0; i < fleet.count(); ++i) {
        states_.push_back(fleet.status(i).state);
    }
    connect(&fleet, &ScaleFleet::readingTaken, this, &WeightStream::onReading);
    connect(&fleet, &ScaleFleet::statusChanged, this, &WeightStream::onStatus);
}

// Each socket is disconnected from this object first, so the disconnected signal that abort may
// emit cannot reach remove and erase from clients_ during this loop.
WeightStream::~WeightStream() {
    for (Client& client : clients_) {
        client.socket->disconnect(this);
        client.socket->abort();
        delete client.socket;
    }
}

// The scale is used as an unchecked index into states_ and demand_, so it must lie in [0, fleet
// count). The new client gets the scale's current state before any reading.
void WeightStream::add(std::unique_ptr<QWebSocket> socket, int scale, int intervalMs, bool sx3) {
    QWebSocket* raw = socket.release();
    raw->setParent(this);
    raw->setMaxAllowedIncomingFrameSize(kMaxIncomingBytes);
    raw->setMaxAllowedIncomingMessageSize(kMaxIncomingBytes);
    // remove may run for the same socket again after a close; it ignores sockets it no longer
    // knows.
    connect(raw, &QWebSocket::disconnected, this, [this, raw] { remove(raw); });
    clients_.push_back({raw, scale, intervalMs, sx3, {}});
    send(clients_.back(), ApiJson::stateMessage(states_[size_t(scale)]));
    updateDemand(scale);
}

// deleteLater is used rather than delete, because this runs from the socket's own disconnected
// signal.
void WeightStream::remove(QWebSocket* socket) {
    const auto found =
        std::find_if(clients_.begin(), clients_.end(),
                     [socket](const Client& client) { return client.socket == socket; });
    if (found == clients_.end()) {
        return;
    }
    const int scale = found->scale;
    clients_.erase(found);
    socket->deleteLater();
    updateDemand(scale);
}

// For example, clients of scale 1 asking SI at 500 and 200 ms and Sx3 at 1000 ms give wanted {200,
// 1000}; 0 means no client of that kind. The fleet is called only when the pair changes.
void WeightStream::updateDemand(int scale) {
    std::pair<int, int> wanted{0, 0};
    for (const Client& client : clients_) {
        if (client.scale != scale) {
            continue;
        }
        int& interval = client.sx3 ? wanted.second : wanted.first;
        interval = interval == 0 ? client.intervalMs : std::min(interval, client.intervalMs);
    }
    if (wanted != demand_[size_t(scale)]) {
        demand_[size_t(scale)] = wanted;
        fleet_.setStreamDemand(scale, wanted.first, wanted.second);
    }
}

// Due example: a client of 1000 ms with a poll of 200 ms takes a reading once 900 ms have passed,
// not at 1200 ms. Clients over their backlog are closed only after the loop, because remove erases
// from clients_.
void WeightStream::onReading(int scale, const ScaleReading& reading) {
    const auto [siMs, sx3Ms] = demand_[size_t(scale)];
    const int pollMs = reading.sx3 ? sx3Ms : siMs;
    const QByteArray message = ApiJson::reading(reading);
    std::vector<QWebSocket*> tooSlow;
    for (Client& client : clients_) {
        // A client of a longer interval gets the reading nearest its turn.
        const bool due = !client.lastSent.isValid() ||
                         client.lastSent.elapsed() >= client.intervalMs - pollMs / 2;
        if (client.scale == scale && client.sx3 == reading.sx3 && due) {
            client.lastSent.start();
            if (!send(client, message)) {
                tooSlow.push_back(client.socket);
            }
        }
    }
    for (QWebSocket* socket : tooSlow) {
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                      QStringLiteral("the client does not read its readings"));
        remove(socket);
    }
}

// Only an actual state change is broadcast. A send refused for backlog is not acted on here.
void WeightStream::onStatus(int scale, const ScaleStatus& status) {
    if (states_[size_t(scale)] == status.state) {
        return;
    }
    states_[size_t(scale)] = status.state;
    const QByteArray message = ApiJson::stateMessage(status.state);
    for (Client& client : clients_) {
        if (client.scale == scale) {
            send(client, message);
        }
    }
}

// Over the backlog limit the message is dropped and false is returned; onReading then closes that
// client.
bool WeightStream::send(Client& client, const QByteArray& message) {
    if (client.socket->bytesToWrite() > HttpLimits::kMaxStreamBacklogBytes) {
        return false;
    }
    client.socket->sendTextMessage(QString::fromUtf8(message));
    return true;
}
