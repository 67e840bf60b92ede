#include "platform/ThreadName.h"

#include <windows.h>

#include <string>

namespace qel {
namespace {

using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// Windows 10 (1607) and later name threads; on older systems, where
// kernel32 lacks the function, threads stay unnamed.
SetThreadDescriptionFunction FindSetThreadDescription() {
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<SetThreadDescriptionFunction>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "SetThreadDescription")));
}

}  // namespace

void NameCurrentThread(const char* name) {
    static const SetThreadDescriptionFunction setDescription = FindSetThreadDescription();
    if (setDescription == nullptr) {
        return;
    }
    // Our names are ASCII; each byte becomes one UTF-16 unit.
    const std::string text(name);
    const std::wstring wide(text.begin(), text.end());
    setDescription(::GetCurrentThread(), wide.c_str());
}

}  // namespace qel
