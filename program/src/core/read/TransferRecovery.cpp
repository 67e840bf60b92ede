#include "TransferRecovery.h"

#include "QELScale.h"

TransferRecovery::TransferRecovery(CVESKDeviceInterface& device, ScaleConnection configured,
                                   bool leftInTransfer)
    : device_(device), configured_(std::move(configured)) {
    if (leftInTransfer && !configured_.isAtTransferSettings()) {
        inTransfer_ = switchTo(true);
    }
}

bool TransferRecovery::run(const std::function<bool()>& command) {
    if (command()) {
        return true;
    }
    // Configured at the transfer settings already: there is nothing else to try.
    if (configured_.isAtTransferSettings() || !switchTo(!inTransfer_)) {
        return false;
    }
    inTransfer_ = !inTransfer_;
    return command();
}

// Serial and USB lines take new settings while open; over Ethernet they are
// the module's serial side, set through its service channel. The speed
// decides whether the scale hears a command at all; a line that cannot take
// the parity (a pseudo-terminal takes none) is tried all the same, as the
// library's own switch to the transfer goes on without it.
bool TransferRecovery::switchTo(bool transfer) {
    const ScaleConnection settings = transfer ? configured_.atTransferSettings() : configured_;
    auto set = [this](const char* key, const QString& value) {
        return device_.SetParameter(key, value.toUtf8().constData());
    };
    try {
        const bool baudSet = set("baud", settings.lineBaud());
        set("parity", settings.lineParity());
        return baudSet;
    } catch (...) {
        return false;
    }
}
