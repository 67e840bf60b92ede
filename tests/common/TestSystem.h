// What the tests need that differs between systems: how serial ports are
// named, the environment, process ids, and whether wine runs them. This is
// the POSIX version; the Windows build uses tests/wine/include/TestSystem.h.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace qeltest {

// Serial ports as this system names them.
inline constexpr const char* kFirstPortPath = "/dev/ttyS0";  // what "COM" 1 opens
inline constexpr const char* kThirdPortPath = "/dev/ttyS2";  // what "COM" 3 opens
inline constexpr const char* kDevicePathExample = "/dev/serial/by-id/usb-FTDI-if00";
inline constexpr const char* kMissingPortPath = "/dev/qel-no-such-port";

// A locale with a decimal comma.
inline constexpr const char* kPolishLocale = "pl_PL.UTF-8";

// Whether the tests run under wine, which cannot do all a real system does.
inline bool UnderWine() {
    return false;
}

inline void SetEnvironment(const char* name, const char* value) {
    ::setenv(name, value, 1);
}

inline void UnsetEnvironment(const char* name) {
    ::unsetenv(name);
}

inline int ProcessId() {
    return static_cast<int>(::getpid());
}

// A new folder of this test's own under the system's temporary folder.
inline std::filesystem::path MakeTempFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    return pattern;
}

}  // namespace qeltest
