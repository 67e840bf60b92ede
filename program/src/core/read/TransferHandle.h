#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "ListenerRoute.h"
#include "TransferListener.h"

// One transfer of a read: its listener, the callback route the library
// calls it through, and the listener's news, queued to the thread of
// `context` (which must outlive the listener).
class TransferHandle : public TransferObserver {
public:
    struct News {
        std::function<void(int percent)> progressed;
        std::function<void(const ReadIdentity&, qint64 announced, const ReadPlan&)> planned;
        std::function<void()> ended;
    };

    TransferHandle(QObject* context, News news) : context_(context), news_(std::move(news)) {}

    void transferProgressed(int percent) override;
    void transferPlanned(const ReadIdentity& identity, qint64 announced,
                         const ReadPlan& plan) override;
    void transferEnded() override;

    std::unique_ptr<TransferListener> listener;
    std::unique_ptr<ListenerRoute> route;

private:
    QObject* context_;
    const News news_;
};
