#include <windows.h>

#include <algorithm>

#include "platform/SerialDevice.h"
#include "text/TextUtil.h"

namespace qel {
namespace {

// The registry's longest value name, and more than any port name needs.
constexpr DWORD kMaxValueName = 16384;
constexpr DWORD kMaxPortName = 256;

}  // namespace

// Every port driver enters its ports here, one value each, whose data is the
// name a program opens ("COM3").
std::vector<std::string> ListSerialPorts() {
    std::vector<std::string> ports;
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return ports;
    }
    std::string valueName(kMaxValueName, '\0');
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = kMaxValueName;
        DWORD type = 0;
        char data[kMaxPortName] = {};
        DWORD dataLength = sizeof data - 1;  // room for a terminator the data may lack
        const LONG result = ::RegEnumValueA(key, index, valueName.data(), &nameLength, nullptr,
                                            &type, reinterpret_cast<BYTE*>(data), &dataLength);
        if (result == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (result == ERROR_SUCCESS && type == REG_SZ && data[0] != '\0') {
            ports.emplace_back(data);
        }
    }
    ::RegCloseKey(key);
    std::sort(ports.begin(), ports.end(), NaturalLess);
    return ports;
}

std::optional<std::string> SerialPortPath(const std::string& comValue) {
    if (comValue.starts_with("\\\\.\\")) {
        return comValue;
    }
    const int32_t number = ParseInt32(comValue).value_or(0);
    if (number == 0) {
        return std::nullopt;
    }
    // The device namespace reaches COM10 and above, which the plain name
    // "COM10" does not.
    return "\\\\.\\COM" + FormatInt(number);
}

}  // namespace qel
