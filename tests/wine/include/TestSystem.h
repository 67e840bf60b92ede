// What the tests need that differs between systems, for Windows (and wine):
// how serial ports are named, the environment, process ids, and whether wine
// runs them. tests/common/TestSystem.h is the POSIX version.
#pragma once

#include <stdlib.h>
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace qeltest {

// Serial ports as Windows names them.
inline constexpr const char* kFirstPortPath = "\\\\.\\COM1";  // what "COM" 1 opens
inline constexpr const char* kThirdPortPath = "\\\\.\\COM3";  // what "COM" 3 opens
inline constexpr const char* kDevicePathExample = "\\\\.\\CNCA0";
// The broker's ports end at COM49; nothing maps this one.
inline constexpr const char* kMissingPortPath = "\\\\.\\COM199";

// A locale with a decimal comma, as Windows names it.
inline constexpr const char* kPolishLocale = "Polish_Poland.1250";

// wine's ntdll exports its version; Windows' does not.
inline bool UnderWine() {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

inline void SetEnvironment(const char* name, const char* value) {
    ::_putenv_s(name, value);
}

inline void UnsetEnvironment(const char* name) {
    ::_putenv_s(name, "");  // an empty value removes the variable
}

inline int ProcessId() {
    return static_cast<int>(::GetCurrentProcessId());
}

// A new folder of this test's own under the system's temporary folder.
inline std::filesystem::path MakeTempFolder(const std::string& prefix) {
    static std::atomic<unsigned> made{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() /
            (prefix + std::to_string(ProcessId()) + "-" + std::to_string(made++));
        if (std::filesystem::create_directory(folder)) {
            return folder;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

}  // namespace qeltest
