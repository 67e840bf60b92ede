#pragma once

#include <QByteArray>
#include <QObject>
#include <deque>

class QTcpSocket;

// The answers of one connection, written in the order of its requests.
// HTTP/1.1 lets a client send requests one after another without waiting
// for the answers (pipelining) and wants them back in that order, while the
// service answers some at once and others when a scale or the archive
// replies: an answer waits here for those before it.
//
// It also bounds what one client can make the service hold. A client that
// leaves more than HttpLimits::kMaxUnreadAnswerBytes of answers unread, or
// has more than HttpLimits::kMaxWaitingAnswers requests unanswered, is cut
// off (and the log says why) instead of being served ever more.
//
// Threads: the socket's (the main thread). A child of its socket.
class AnswerQueue : public QObject {
    Q_OBJECT

public:
    // The queue of `socket`, made with its first request.
    static AnswerQueue* of(QTcpSocket* socket);

    // The place of the answer of the request just read; -1 when the
    // connection was cut off instead (too many requests unanswered).
    qint64 reserve();
    // The answer of the request at `place`: its head and body, and whether
    // the connection closes after it. Written once every earlier one is.
    void fill(qint64 place, QByteArray head, QByteArray body, bool close);

private:
    struct Answer {
        bool ready = false;
        QByteArray head;
        QByteArray body;
        bool close = false;
    };

    explicit AnswerQueue(QTcpSocket* socket);
    void flush();
    void cutOff(const QString& why);

    QTcpSocket* socket_;
    std::deque<Answer> waiting_;  // from the oldest unwritten answer on
    qint64 firstPlace_ = 0;       // the place of waiting_.front()
    qint64 heldBytes_ = 0;        // of ready answers behind an unready one
    bool ended_ = false;          // closed after an answer, or cut off
};
