#pragma once

#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>

// Runs a read's blocking library calls one after another on a thread of
// their own: a connect may hang for seconds, a listener that is stopped is
// joined, and the copy of a large memory takes a while; the caller's thread
// (the window's) waits for none of them. The jobs of one LineJobs never
// overlap, so the library object sees one thread at a time, and a job queued
// behind a hanging connect runs once that connect has returned.
//
// Threads: create, call and destroy on one thread; `done` runs there too,
// only while `context` exists. Destruction waits for the queued jobs.
class LineJobs : public QObject {
public:
    LineJobs() {
        pool_.setMaxThreadCount(1);
        pool_.setObjectName(QStringLiteral("ReadLine"));
    }
    ~LineJobs() { pool_.waitForDone(); }
    LineJobs(const LineJobs&) = delete;
    LineJobs& operator=(const LineJobs&) = delete;

    void run(std::function<void()> job) {
        ++pending_;
        pool_.start([this, job = std::move(job)] {
            job();
            --pending_;
        });
    }

    template <typename Result>
    void run(std::function<Result()> job, QObject* context, std::function<void(Result)> done) {
        QPointer<QObject> receiver(context);
        ++pending_;
        pool_.start([this, job = std::move(job), receiver, done = std::move(done)] {
            auto result = std::make_shared<Result>(job());
            --pending_;
            // Back through this object, which outlives its jobs; the context
            // is looked at only on its own thread.
            QMetaObject::invokeMethod(
                this,
                [receiver, done, result] {
                    if (receiver) {
                        done(std::move(*result));
                    }
                },
                Qt::QueuedConnection);
        });
    }

    void waitForDone() { pool_.waitForDone(); }
    // A job is queued or running: the library object is in use.
    bool busy() const { return pending_ > 0; }

private:
    QThreadPool pool_;
    std::atomic<int> pending_{0};
};
