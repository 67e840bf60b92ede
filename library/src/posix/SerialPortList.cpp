/*
 * Lists serial ports by walking a tty class directory. Each entry backed by hardware becomes a
 * path under the device directory, and the list is sorted with NaturalLess. SerialPortPath turns a
 * COM value into a device path without checking that the device exists.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/SerialDevice.h"
#include "posix/SerialPortList.h"
#include "text/TextUtil.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// A UART slot the kernel reserves without hardware reports port type 0.
bool HasHardware(const fs::path& entry) {
    std::error_code ignored;
    if (!fs::exists(entry / "device", ignored)) {
        return false;  // virtual consoles, pseudo-terminals
    }
    std::ifstream typeFile(entry / "type");
    int type = -1;
    // A missing or unreadable type file falls through to true; only a parsed 0 excludes the slot.
    if (typeFile >> type) {
        return type != 0;
    }
    return true;  // USB and ACM converters have no type file
}

}  // namespace

std::vector<std::string> ListSerialPorts() {
    return ListSerialPortsIn("/sys/class/tty", "/dev");
}

std::optional<std::string> SerialPortPath(const std::string& comValue) {
    if (comValue.starts_with("/")) {
        return comValue;
    }
    // Text that ParseInt32 rejects counts as 0, which is refused below.
    const int32_t number = ParseInt32(comValue).value_or(0);
    if (number == 0) {
        return std::nullopt;
    }
    // "3" gives /dev/ttyS2; subtracting in 64 bits keeps the smallest int32 from overflowing.
    return "/dev/ttyS" + FormatInt(static_cast<int64_t>(number) - 1);
}

std::vector<std::string> ListSerialPortsIn(const std::string& classDir, const std::string& devDir) {
    std::vector<std::string> ports;
    std::error_code error;
    // A directory that cannot be opened sets error and yields no entries, so the list comes back
    // empty.
    for (const auto& entry : fs::directory_iterator(classDir, error)) {
        if (HasHardware(entry.path())) {
            ports.push_back((fs::path(devDir) / entry.path().filename()).string());
        }
    }
    std::sort(ports.begin(), ports.end(), NaturalLess);
    return ports;
}

}  // namespace qel
