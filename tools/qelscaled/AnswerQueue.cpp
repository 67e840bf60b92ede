/*
 * Writes each connection's answers in the order of its requests. reserve gives a request its
 * place, fill stores the answer, and flush writes every ready answer at the front. Places count up
 * from firstPlace_, which rises as answers leave, so a place minus firstPlace_ indexes waiting_.
 * heldBytes_ counts ready answers stuck behind an unready one, and cutOff aborts the socket once a
 * limit is passed.
 */
#include "AnswerQueue.h"

#include <QTcpSocket>

#include "HttpLimits.h"
#include "ServiceLog.h"

AnswerQueue* AnswerQueue::of(QTcpSocket* socket) {
    auto* queue = socket->findChild<AnswerQueue*>(QString(), Qt::FindDirectChildrenOnly);
    // A child of the socket, so the next call finds this same queue and it goes away with the
    // socket.
    return queue != nullptr ? queue : new AnswerQueue(socket);
}

AnswerQueue::AnswerQueue(QTcpSocket* socket) : QObject(socket), socket_(socket) {}

qint64 AnswerQueue::reserve() {
    if (ended_) {
        return -1;
    }
    if (qsizetype(waiting_.size()) >= HttpLimits::kMaxWaitingAnswers) {
        cutOff(QStringLiteral("too many requests unanswered (%1)").arg(waiting_.size()));
        return -1;
    }
    waiting_.emplace_back();
    // For example, with firstPlace_ 5 and two entries after the push, the place is 6.
    return firstPlace_ + qint64(waiting_.size()) - 1;
}

void AnswerQueue::fill(qint64 place, QByteArray head, QByteArray body, bool close) {
    const qint64 index = place - firstPlace_;
    // Places already written, or dropped by a close or a cut-off, fall outside this range.
    if (ended_ || index < 0 || index >= qint64(waiting_.size())) {
        return;  // the connection ended before this answer
    }
    Answer& answer = waiting_[size_t(index)];
    answer = {true, std::move(head), std::move(body), close};
    // An answer behind the front is held, because the front is not ready yet; an answer at the
    // front is written at once by flush.
    if (index > 0) {
        heldBytes_ += answer.head.size() + answer.body.size();
    }
    flush();
}

void AnswerQueue::flush() {
    while (!ended_ && !waiting_.empty() && waiting_.front().ready) {
        // Answers written but not yet taken by the client, and those ready
        // behind an unready one: both are held for this client alone.
        if (socket_->bytesToWrite() + heldBytes_ > HttpLimits::kMaxUnreadAnswerBytes) {
            cutOff(QStringLiteral("it does not read its answers (%1 bytes unread)")
                       .arg(socket_->bytesToWrite() + heldBytes_));
            return;
        }
        Answer answer = std::move(waiting_.front());
        waiting_.pop_front();
        ++firstPlace_;
        // The new front stops counting as held, because if it is ready this loop writes it next.
        if (!waiting_.empty() && waiting_.front().ready) {
            heldBytes_ -= waiting_.front().head.size() + waiting_.front().body.size();
        }
        if (socket_->state() != QAbstractSocket::ConnectedState) {
            continue;  // the client left; what it asked is answered to no one
        }
        socket_->write(answer.head);
        socket_->write(answer.body);
        // Nothing after a closing answer is written; the answers still waiting are dropped.
        if (answer.close) {
            ended_ = true;
            waiting_.clear();
            socket_->disconnectFromHost();
        }
    }
}

void AnswerQueue::cutOff(const QString& why) {
    ended_ = true;
    waiting_.clear();
    heldBytes_ = 0;
    ServiceLog::write(socket_->peerAddress().toString() + QStringLiteral(" cut off: ") + why);
    socket_->abort();
}
