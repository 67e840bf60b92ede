#pragma once

#include <QObject>
#include <QStringList>
#include <functional>

#include "HttpExchange.h"

class ArchivePages;
class QHttpServerRequest;
class ScaleFleet;
struct WorkerAnswer;
struct WorkerTask;

// The routes of one scale, /api/v1/scales/NAME[/ACTION]: its status, the
// weight, the commands, the limits, the collection, and its records and
// memories from the archive. Scale work goes to the scale's worker, archive
// work to the archive's thread; `reply` is called when they answer, on the
// main thread, while this object exists.
//
// Threads: the main thread.
class ScaleRoutes : public QObject {
    Q_OBJECT

public:
    using Reply = std::function<void(const ExchangePtr&, const HttpAnswer&)>;

    ScaleRoutes(ScaleFleet& fleet, ArchivePages& pages, Reply reply, QObject* parent = nullptr);

    // `parts`: the path's parts, "api", "v1", "scales", NAME and the rest.
    // False when no route of a scale has this path.
    bool route(const QHttpServerRequest& request, const QStringList& parts,
               const ExchangePtr& exchange);

private:
    bool routeAction(const QHttpServerRequest& request, int scale, const QString& action,
                     const ExchangePtr& exchange);
    void setLimit(const QHttpServerRequest& request, int scale, const ExchangePtr& exchange,
                  bool high);
    void runTask(int scale, const WorkerTask& task, const ExchangePtr& exchange);
    static HttpAnswer answerOf(const WorkerAnswer& answer);
    void records(const QHttpServerRequest& request, int scale, const ExchangePtr& exchange);
    void memories(int scale, const ExchangePtr& exchange);

    ScaleFleet& fleet_;
    ArchivePages& pages_;
    Reply reply_;
};
