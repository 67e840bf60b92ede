#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "QELScale.h"
#include "ScaleConnection.h"

class TransferRecovery;

// The one library object of a run, and the connection of the command line.
// It stops any dialogue, closes the line and releases the object when the
// run ends, whatever way it ends.
class ScaleSession {
public:
    ScaleSession();
    ~ScaleSession();
    ScaleSession(const ScaleSession&) = delete;
    ScaleSession& operator=(const ScaleSession&) = delete;

    // Makes the connection ready to open: an Ethernet host name becomes its
    // address, a USB converter must exist. On failure returns the exit code
    // and sets `message`. (A read opens the line itself, through the read
    // pipeline.)
    int prepare(const ScaleConnection& connection, QString* message);
    // Prepares, sets the connection up and opens it.
    int open(const ScaleConnection& connection, QString* message);

    CVESKScaleInterface* scale() const { return scale_; }
    CVESKDeviceInterface* device() const { return scale_; }
    // The connection as prepared.
    const ScaleConnection& connection() const { return connection_; }
    // The library's answer to a parameter key, as text.
    QString parameter(const char* key) const;
    // Runs one command exchange on the open line (`command` returns whether
    // the scale answered). A scale that an earlier read left in the middle of
    // its transfer answers only at the transfer settings: the command is
    // then sent there once more (see TransferRecovery).
    bool answered(const std::function<bool()>& command);

private:
    int checkUsb(QString* message);
    int connect(QString* message);
    QString failureReason() const;

    CVESKScaleInterface* scale_ = nullptr;
    ScaleConnection connection_;
    std::unique_ptr<TransferRecovery> recovery_;
};
