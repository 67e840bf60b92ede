#pragma once

#include <functional>

#include "ScaleConnection.h"

class CVESKDeviceInterface;

// Commands on a line that a read may have left at the transfer settings.
//
// A scale switches its line to 115200 baud, even parity at "Salibitrn" and
// goes back to its own settings only when a listing has ended. An
// incremental read ends before the listing does, and so does a stopped one
// (ReadResult::leftInTransfer): the scale then answers nothing at the
// configured settings. The library restores its own side of the line after
// every read; the scale's side is this class's business, for the caller that
// sends commands afterwards, in the same process or in a new one that cannot
// know what an earlier process left behind.
//
// run() sends a command at the settings in force; when the scale does not
// answer, the line is switched to the other settings (the transfer settings,
// or back to the configured ones) and the command is sent once more. The
// line stays at the settings that got an answer, so the next command goes
// straight there.
//
// Threads: the caller's, with the device connected and no dialogue running.
class TransferRecovery {
public:
    // `configured` is the connection the device was opened with;
    // `leftInTransfer` what the last read in this process said (false in a
    // new process).
    TransferRecovery(CVESKDeviceInterface& device, ScaleConnection configured,
                     bool leftInTransfer = false);

    // `command` sends one command and returns whether the scale answered.
    // True when it answered at either settings.
    bool run(const std::function<bool()>& command);
    // The line is at the transfer settings now.
    bool atTransferSettings() const { return inTransfer_; }

private:
    bool switchTo(bool transfer);

    CVESKDeviceInterface& device_;
    ScaleConnection configured_;
    bool inTransfer_ = false;
};
