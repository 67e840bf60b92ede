/*
 * Passes transfer news from the calling thread to context_'s thread. Each news_ callback is queued
 * with its arguments captured by value.
 */
#include "TransferHandle.h"

void TransferHandle::transferProgressed(int percent) {
    QMetaObject::invokeMethod(
        context_, [news = news_.progressed, percent] { news(percent); }, Qt::QueuedConnection);
}

void TransferHandle::transferPlanned(const ReadIdentity& identity, qint64 announced,
                                     const ReadPlan& plan) {
    // The identity and plan are copied into the queued call, so it does not depend on the caller's
    // references after this returns.
    QMetaObject::invokeMethod(
        context_,
        [news = news_.planned, identity, announced, plan] { news(identity, announced, plan); },
        Qt::QueuedConnection);
}

void TransferHandle::transferEnded() {
    QMetaObject::invokeMethod(context_, news_.ended, Qt::QueuedConnection);
}
