// What the tests need that differs between systems: how serial ports are
// named, the environment, process ids, and whether wine runs them. This is
// the POSIX version; the Windows build uses tests/wine/include/TestSystem.h.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qeltest {

// Serial ports as this system names them.
inline constexpr const char* kFirstPortPath = "/dev/ttyS0";  // what "COM" 1 opens
inline constexpr const char* kThirdPortPath = "/dev/ttyS2";  // what "COM" 3 opens
inline constexpr const char* kDevicePathExample = "/dev/serial/by-id/usb-FTDI-if00";
inline constexpr const char* kMissingPortPath = "/dev/qel-no-such-port";

// FTDI's D2XX library as the system's loader looks for it.
inline constexpr const char* kD2xxLibraryFile = "libftd2xx.so";

// A locale with a decimal comma.
inline constexpr const char* kPolishLocale = "pl_PL.UTF-8";

// A line another program holds is reported with that program's process id.
inline constexpr bool kBusyNamesTheHolder = true;

// True when no other open file holds the line's lock, which the serial
// transport keeps while its line is open.
inline bool LineIsFree(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return free;
}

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

// Names of the threads of this process, as the system shows them (Linux
// keeps the first 15 bytes).
inline std::vector<std::string> ThreadNames() {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ignored)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name)) {
            names.push_back(name);
        }
    }
    return names;
}

}  // namespace qeltest
