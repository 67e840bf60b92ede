#include "platform/DynamicLibrary.h"

#include <windows.h>

namespace qel {

Outcome<std::unique_ptr<DynamicLibrary>> DynamicLibrary::Load(const std::string& fileName) {
    Outcome<std::unique_ptr<DynamicLibrary>> loaded;
    // A library that cannot be loaded is an answer for the caller, not a
    // message box for the operator; the mode is this thread's only.
    DWORD previousMode = 0;
    ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
    // The ordinary search: the program's folder, the system folders, PATH,
    // where a driver's installer puts its library.
    HMODULE handle = ::LoadLibraryA(fileName.c_str());
    const DWORD error = ::GetLastError();
    ::SetThreadErrorMode(previousMode, nullptr);
    if (handle == nullptr) {
        Failure failure = SystemFailure(static_cast<int>(error), fileName);
        loaded.failure = Failure(FailureCode::kNoLibrary, std::move(failure.detail));
        return loaded;
    }
    loaded.value.reset(new DynamicLibrary(handle));
    return loaded;
}

DynamicLibrary::~DynamicLibrary() {
    ::FreeLibrary(static_cast<HMODULE>(handle_));
}

void* DynamicLibrary::Symbol(const char* name) const {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

std::string SharedLibraryFileName(const std::string& baseName) {
    return baseName + ".dll";
}

}  // namespace qel
