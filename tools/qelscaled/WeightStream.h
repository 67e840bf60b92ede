#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QWebSocket>
#include <memory>
#include <vector>

#include "ScaleStatus.h"

class ScaleFleet;

// The WebSocket clients of /weight/stream: each gets one text message per
// reading at its interval, and {"state": ...} when its scale's state
// changes. The scale's worker polls at the shortest interval any client of
// the scale asks, so that every client of that interval gets every reading.
//
// Threads: the main thread.
class WeightStream : public QObject {
    Q_OBJECT

public:
    explicit WeightStream(ScaleFleet& fleet, QObject* parent = nullptr);
    ~WeightStream() override;

    void add(std::unique_ptr<QWebSocket> socket, int scale, int intervalMs, bool sx3);
    int clientCount() const { return int(clients_.size()); }

private:
    struct Client {
        QWebSocket* socket = nullptr;
        int scale = 0;
        int intervalMs = 0;
        bool sx3 = false;
        QElapsedTimer lastSent;
    };

    void onReading(int scale, const ScaleReading& reading);
    void onStatus(int scale, const ScaleStatus& status);
    void remove(QWebSocket* socket);
    void updateDemand(int scale);
    bool send(Client& client, const QByteArray& message);

    ScaleFleet& fleet_;
    std::vector<Client> clients_;
    std::vector<ScaleState> states_;
    // Per scale the poll intervals in force: SI and Sx3.
    std::vector<std::pair<int, int>> demand_;
};
