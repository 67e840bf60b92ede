#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "ConnectionFailureText.h"
#include "QELScale.h"
#include "ScaleConnection.h"

class LineJobs;

// The calls of a read that make the library object wait: opening the line
// (a TCP connect may hang for seconds), starting the transfer, stopping a
// listener (a join), and letting the line and the library's copy of the
// lines go. They run one after another on the read's line thread
// (LineJobs), never on the caller's; their answers come back on the thread
// of `context`, while it exists.
class ScaleLine {
public:
    struct Opened {
        bool open = false;
        bool settingsAccepted = true;  // false: the library refused a setting
        std::optional<ConnectionFailure> failure;
    };
    // Set when the read the job was for has ended: the job lets the line go
    // instead of using it.
    using Cancel = std::shared_ptr<std::atomic<bool>>;

    ScaleLine(CVESKScaleInterface* scale, LineJobs& jobs, QObject* context)
        : scale_(scale), jobs_(jobs), context_(context) {}

    // Sets the connection up on the device and opens it.
    void open(const ScaleConnection& connection, Cancel cancel, std::function<void(Opened)> done);
    // Starts the alibi transfer with these callbacks; false when it did not start.
    void startTransfer(ProgressCallback progress, StatusCallback status, Cancel cancel,
                       std::function<void(bool)> done);
    // Stops the listener, then runs `collect` on the line's thread, where the
    // library's stored lines are the caller's to read.
    void stopListener(std::function<void()> collect, std::function<void()> done);
    // After a transfer: joins its listener, runs `release` (its callback
    // route goes), and empties the library's stored lines.
    void letGo(std::function<void()> release);
    void disconnect();

private:
    CVESKScaleInterface* scale_;
    LineJobs& jobs_;
    QObject* context_;
};
