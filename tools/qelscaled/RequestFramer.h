#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <deque>

class QTcpSocket;

// Watches the bytes of one connection before Qt HTTP Server's parser reads
// them, and enforces the limits that parser lacks: header and body sizes,
// the time a request may take to arrive, the time a connection may idle.
// A request beyond a limit is answered here (431, 413, 400) and the
// connection closed, before the parser sees it whole.
//
// It finds request boundaries with the parser's own rules, and follows how
// far the parser has read: the parser stops after each complete request and
// takes the rest of the buffer in a later round, so that the bytes in the
// buffer are the ones it has not read, some of them seen here already.
//
// Threads: the socket's. Its slot must be connected to readyRead before the
// server's own, so that it runs first.
class RequestFramer : public QObject {
    Q_OBJECT

public:
    explicit RequestFramer(QTcpSocket* socket);

    // Set when a request was refused here; the server must ignore the socket.
    static bool isRefused(const QTcpSocket* socket);

private:
    enum class State { RequestLine, Headers, Body, Upgraded, Refused };

    void onReadyRead();
    void feed(const char* data, qsizetype size);
    void feedRequestLine(char c);
    void feedHeader(char c);
    void headersDone();
    void requestDone();
    void refuse(int status, const char* reason, const QString& code, const QString& message);
    void onDeadline();

    QTcpSocket* socket_;
    QTimer deadline_;
    State state_ = State::RequestLine;
    QByteArray header_;  // request line and headers of the request arriving
    qsizetype headerBytes_ = 0;
    qint64 bodyLeft_ = 0;
    // Stream offsets: bytes received, bytes the parser has taken, and where
    // the requests not yet taken by the parser end.
    qint64 received_ = 0;
    qint64 parserAt_ = 0;
    std::deque<qint64> requestEnds_;
};
