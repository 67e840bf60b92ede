/*
 * Finishes a read by counting the parts that must end: the start call itself, the archive's filing
 * when it is awaited, and the rows when a table was asked for. done fires once the count reaches
 * zero. A generation number, raised on each start, cancel and completion, lets late answers from
 * the filing or the row job see that their assembly was dropped.
 */
#include "ResultAssembly.h"

#include "LineJobs.h"
#include "ReadFiling.h"

ResultAssembly::ResultAssembly(LineJobs& line, ReadFiling& filing, QObject* parent)
    : QObject(parent), line_(line), filing_(filing) {}

void ResultAssembly::start(Order order, std::function<void(int percent)> progress,
                           std::function<void(Assembled)> done) {
    const quint64 generation = ++generation_;
    order_ = std::move(order);
    progress_ = std::move(progress);
    done_ = std::move(done);
    assembled_ = Assembled();
    const bool awaitFiling = order_.waitForFiling || (order_.table && order_.rowsAfterFiling);
    // Example: a table with rowsAfterFiling and waitForFiling false still awaits the filing, so
    // pending is 1 + 1 + 1 = 3.
    pending_ = 1 + (awaitFiling ? 1 : 0) + (order_.table ? 1 : 0);
    if (awaitFiling) {
        filing_.whenFiled([this, generation](const WriteOutcome& outcome) {
            if (generation != generation_) {
                return;
            }
            if (order_.waitForFiling) {
                assembled_.archived = outcome;
            }
            if (order_.table && order_.rowsAfterFiling) {
                makeRows();
            }
            partDone();
        });
    }
    if (order_.table && !order_.rowsAfterFiling) {
        makeRows();
    }
    // The start's own share is counted last, so done cannot fire inside start even if whenFiled
    // answers at once.
    partDone();
}

void ResultAssembly::makeRows() {
    const quint64 generation = generation_;
    // The job gets its own copy of the order before order_ lets go of the memory. Only the job's
    // copy then keeps the records alive here.
    const Order order = order_;
    // The memory is the job's alone from here: no one else holds the records
    // once the rows are made.
    order_.memory.reset();
    line_.run<ReadRows>(
        [this, order, generation] {
            return ReadRows::make(*order.memory, order.columnLine, *order.table,
                                  [this, generation](int percent) {
                                      // Percentages arrive on the line's thread and are queued to
                                      // this object's thread. A stale generation drops them there.
                                      QMetaObject::invokeMethod(
                                          this,
                                          [this, generation, percent] {
                                              if (generation == generation_ && progress_) {
                                                  progress_(percent);
                                              }
                                          },
                                          Qt::QueuedConnection);
                                  });
        },
        this,
        [this, generation](ReadRows rows) {
            if (generation != generation_) {
                return;
            }
            assembled_.rows = std::move(rows);
            partDone();
        });
}

void ResultAssembly::partDone() {
    if (--pending_ == 0) {
        // The generation is raised before done runs, so any late callback is ignored. done_ is
        // moved out first, so done may call start again without its own callback being
        // overwritten.
        ++generation_;
        std::function<void(Assembled)> done = std::move(done_);
        progress_ = nullptr;
        done(std::move(assembled_));
    }
}
