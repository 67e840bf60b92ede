#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "FinishedRead.h"
#include "ReadRows.h"
#include "ReadSetup.h"
#include "WholeMemory.h"

class LineJobs;
class ReadFiling;

// The last steps of a read that brought records: what the archive made of
// them, and the rows for a record table, made on the line's thread.
//
// Memory decides the order. A read's records are held by the archive's
// write until it is done; a caller that keeps no records of its own (the
// window) gets its rows made after that write, so that the records and the
// rows of a large first read are not held together beside the write's own
// work (a million records: 150 MB of records, 120 MB of rows, 40 MB for the
// write). Other callers get both side by side.
//
// Threads: create, call and destroy on the pipeline's thread; `done` and
// `progress` come there.
class ResultAssembly : public QObject {
public:
    struct Order {
        std::shared_ptr<WholeMemory> memory;
        QString columnLine;
        std::optional<ReadSetup> table;  // no rows without it
        bool waitForFiling = true;       // the archive's word is awaited
        bool rowsAfterFiling = false;    // the rows wait for the write
    };
    struct Assembled {
        std::optional<WriteOutcome> archived;  // when it was awaited
        std::optional<ReadRows> rows;          // with a table
    };

    ResultAssembly(LineJobs& line, ReadFiling& filing, QObject* parent = nullptr);

    // Starts assembling; an assembly under way is dropped.
    void start(Order order, std::function<void(int percent)> progress,
               std::function<void(Assembled)> done);
    // Drops the assembly under way: neither `progress` nor `done` follow.
    void cancel() { ++generation_; }

private:
    void makeRows();
    void partDone();

    LineJobs& line_;
    ReadFiling& filing_;
    quint64 generation_ = 0;
    Order order_;
    std::function<void(int)> progress_;
    std::function<void(Assembled)> done_;
    Assembled assembled_;
    int pending_ = 0;
};
