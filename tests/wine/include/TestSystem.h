// What the tests need that differs between systems, for Windows (and wine):
// how serial ports are named, the environment, process ids, and whether wine
// runs them. tests/common/TestSystem.h is the POSIX version.
#pragma once

#include <stdlib.h>
// Before windows.h, which would otherwise bring the old Winsock that the
// socket helpers of a test in the same unity source cannot use.
#include <winsock2.h>

#include <windows.h>
// After windows.h.
#include <tlhelp32.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace qeltest {

// Serial ports as Windows names them.
inline constexpr const char* kFirstPortPath = "\\\\.\\COM1";  // what "COM" 1 opens
inline constexpr const char* kThirdPortPath = "\\\\.\\COM3";  // what "COM" 3 opens
inline constexpr const char* kDevicePathExample = "\\\\.\\CNCA0";
// The broker's ports end at COM49; nothing maps this one.
inline constexpr const char* kMissingPortPath = "\\\\.\\COM199";

// FTDI's D2XX library as the system's loader looks for it.
inline constexpr const char* kD2xxLibraryFile = "ftd2xx.dll";

// A locale with a decimal comma, as Windows names it.
inline constexpr const char* kPolishLocale = "Polish_Poland.1250";

// Windows tells no holder of a busy port.
inline constexpr bool kBusyNamesTheHolder = false;

// True when the line can be opened for this program alone, as the serial
// transport opens it. (wine does not enforce that: there it is always true.)
inline bool LineIsFree(const std::string& path) {
    HANDLE line = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (line == INVALID_HANDLE_VALUE) {
        return false;
    }
    ::CloseHandle(line);
    return true;
}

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

// Names of the threads of this process, cut to the 15 bytes that Linux
// keeps, so that one list of expected names serves both systems.
inline std::vector<std::string> ThreadNames() {
    // Windows 10 and wine have it; the mingw headers do not declare it.
    using GetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    static const auto getDescription =
        reinterpret_cast<GetThreadDescriptionFunction>(reinterpret_cast<void*>(
            ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    std::vector<std::string> names;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return names;
    }
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Thread32First(snapshot, &entry); more;
         more = ::Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != ::GetCurrentProcessId()) {
            continue;
        }
        HANDLE thread = ::OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
        PWSTR description = nullptr;
        if (thread != nullptr && getDescription != nullptr &&
            SUCCEEDED(getDescription(thread, &description))) {
            std::string name;
            for (const wchar_t* c = description; *c != L'\0' && name.size() < 15; ++c) {
                name.push_back(static_cast<char>(*c));  // our names are ASCII
            }
            names.push_back(name);
            ::LocalFree(description);
        }
        if (thread != nullptr) {
            ::CloseHandle(thread);
        }
    }
    ::CloseHandle(snapshot);
    return names;
}

}  // namespace qeltest
