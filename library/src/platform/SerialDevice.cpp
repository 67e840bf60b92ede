// The parts of the serial line that are the same on every system.
#include "platform/SerialDevice.h"

namespace qel {

Failure SerialDevice::LastFailure() const {
    return failure_.Get();
}

// Each system call names itself in the trace; the reason names the line.
void SerialDevice::SetLastError(const char* what, int systemError) {
    SetLastError(what, SystemFailure(systemError, path_));
}

void SerialDevice::SetLastError(const char* what, Failure failure) {
    failure_.SetUnlessSame(std::string("serial ") + what, std::move(failure));
}

}  // namespace qel
