// The serial line on Windows: an overlapped handle, opened exclusively.
//
// Written to what behaves alike on Windows and under wine: one read of one
// byte stays pending with no time limit, so that it completes the moment
// something arrives, and what arrived with it is then taken at once; the
// line's own time-outs (interval and total) and communication events differ
// between the two, so none are used. A line whose device has gone answers
// with one of a handful of errors.
#include "platform/SerialDevice.h"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "win32/SerialDcb.h"

namespace qel {
namespace {

// How much one write waits for: at 1200 baud a line sends about 120 bytes a
// second, so a piece this size goes out well within any stall limit.
constexpr DWORD kWritePiece = 64;
// How long a write on the caller's thread may take before the rest is left
// to the sending thread.
constexpr DWORD kWriteNowMs = 20;
// Bytes the system has counted as arrived come at once; this only bounds a
// driver that counted wrong.
constexpr DWORD kTakeWaitingMs = 100;

// The errors of a line whose device has gone (a converter pulled out, the
// far end of a virtual port hung up), and of a read that Close cancelled.
bool IsLineGone(DWORD error) {
    switch (error) {
        case ERROR_BROKEN_PIPE:
        case ERROR_NOT_READY:
        case ERROR_BAD_COMMAND:
        case ERROR_GEN_FAILURE:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_OPERATION_ABORTED:
        case ERROR_INVALID_HANDLE:
            return true;
        default:
            return false;
    }
}

Failure OpenFailure(const std::string& path, DWORD error) {
    // Windows answers "access denied" for a port another program holds.
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
        return Failure(FailureCode::kBusy, path + ": in use by another program");
    }
    return SystemFailure(static_cast<int>(error), path);
}

struct Transfer {
    DWORD bytes = 0;
    DWORD error = ERROR_SUCCESS;
};

// One overlapped read or write on `event`: the bytes moved within
// `timeoutMs` (after that the transfer is cancelled, and the record says how
// much had gone), or the error.
template <typename Start>
Transfer TransferWithin(HANDLE handle, HANDLE event, DWORD timeoutMs, Start start) {
    Transfer transfer;
    OVERLAPPED record{};
    record.hEvent = event;
    ::ResetEvent(event);
    if (!start(&record, &transfer.bytes)) {
        transfer.error = ::GetLastError();
        if (transfer.error == ERROR_IO_PENDING) {
            transfer.error = ERROR_SUCCESS;
            if (::WaitForSingleObject(event, timeoutMs) == WAIT_TIMEOUT) {
                ::CancelIoEx(handle, &record);
            }
            if (!::GetOverlappedResult(handle, &record, &transfer.bytes, TRUE)) {
                transfer.error = ::GetLastError();
            }
        }
    }
    if (transfer.error == ERROR_OPERATION_ABORTED) {
        transfer.error = ERROR_SUCCESS;  // our own cancel: the count stands
    }
    return transfer;
}

}  // namespace

// The open line: its handle, the pending read, and an event for each kind of
// transfer, made once.
struct SerialDevice::SystemParts {
    HANDLE handle = INVALID_HANDLE_VALUE;
    // The pending read: its record, its event and the byte it waits for.
    OVERLAPPED read{};
    HANDLE readEvent = nullptr;
    bool readPending = false;
    char firstByte = 0;
    // Taking what arrived with it (the receiving thread only).
    HANDLE takeEvent = nullptr;
    // Writes, one at a time.
    std::mutex writeMutex;
    HANDLE writeEvent = nullptr;

    SystemParts() = default;
    SystemParts(const SystemParts&) = delete;
    SystemParts& operator=(const SystemParts&) = delete;
    ~SystemParts() {
        if (readPending) {
            // The read must be over before its record and event go.
            DWORD ignored = 0;
            ::CancelIoEx(handle, &read);
            ::GetOverlappedResult(handle, &read, &ignored, TRUE);
        }
        for (HANDLE event : {readEvent, takeEvent, writeEvent}) {
            if (event != nullptr) {
                ::CloseHandle(event);
            }
        }
        if (handle != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle);
        }
    }

    bool MakeEvents() {
        for (HANDLE* event : {&readEvent, &takeEvent, &writeEvent}) {
            *event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
            if (*event == nullptr) {
                return false;
            }
        }
        return true;
    }

    // Starts the pending read unless one is pending already; the system's
    // error when it cannot start. A read that completes at once counts as
    // pending too: its event is set.
    DWORD EnsureReadPending() {
        if (readPending) {
            return ERROR_SUCCESS;
        }
        ::ResetEvent(readEvent);
        read = OVERLAPPED{};
        read.hEvent = readEvent;
        DWORD ignored = 0;
        if (!::ReadFile(handle, &firstByte, 1, &ignored, &read) &&
            ::GetLastError() != ERROR_IO_PENDING) {
            return ::GetLastError();
        }
        readPending = true;
        return ERROR_SUCCESS;
    }

    // What else has arrived, without waiting: the system counts it, so a read
    // of that many bytes completes at once.
    int TakeWaiting(char* buffer, int size) {
        COMSTAT status{};
        DWORD errors = 0;
        if (size <= 0 || !::ClearCommError(handle, &errors, &status) || status.cbInQue == 0) {
            return 0;
        }
        const DWORD wanted = std::min<DWORD>(status.cbInQue, static_cast<DWORD>(size));
        const Transfer taken = TransferWithin(
            handle, takeEvent, kTakeWaitingMs, [&](OVERLAPPED* record, DWORD* bytes) {
                return ::ReadFile(handle, buffer, wanted, bytes, record) != FALSE;
            });
        return static_cast<int>(taken.bytes);
    }

    Transfer Write(const char* data, DWORD size, DWORD timeoutMs) {
        std::lock_guard lock(writeMutex);
        return TransferWithin(handle, writeEvent, timeoutMs, [&](OVERLAPPED* record, DWORD* bytes) {
            return ::WriteFile(handle, data, size, bytes, record) != FALSE;
        });
    }
};

Outcome<std::unique_ptr<SerialDevice>> SerialDevice::Open(const std::string& path,
                                                          const LineSettings& settings) {
    Outcome<std::unique_ptr<SerialDevice>> opened;
    auto parts = std::make_shared<SystemParts>();
    // No sharing: two programs must never share one line.
    parts->handle = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (parts->handle == INVALID_HANDLE_VALUE) {
        opened.failure = OpenFailure(path, ::GetLastError());
        return opened;
    }
    // No time-outs: a read waits until the bytes it asks for have come.
    COMMTIMEOUTS timeouts{};
    if (!parts->MakeEvents() || !::SetCommTimeouts(parts->handle, &timeouts)) {
        opened.failure = SystemFailure(static_cast<int>(::GetLastError()), path);
        return opened;
    }
    std::unique_ptr<SerialDevice> device(new SerialDevice(-1, path));
    device->system_ = std::move(parts);
    if (!device->Apply(settings)) {
        opened.failure = device->LastFailure();
        return opened;
    }
    ::PurgeComm(device->system_->handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
    opened.value = std::move(device);
    return opened;
}

SerialDevice::~SerialDevice() = default;

bool SerialDevice::Apply(const LineSettings& settings) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(system_->handle, &dcb)) {
        SetLastError("GetCommState", static_cast<int>(::GetLastError()));
        return false;
    }
    BuildDcb(dcb, settings);
    if (!::SetCommState(system_->handle, &dcb)) {
        SetLastError("SetCommState", static_cast<int>(::GetLastError()));
        return false;
    }
    return true;
}

std::optional<LineSettings> SerialDevice::Running() {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(system_->handle, &dcb)) {
        SetLastError("GetCommState", static_cast<int>(::GetLastError()));
        return std::nullopt;
    }
    return SettingsOfDcb(dcb);
}

int SerialDevice::ReadSome(char* buffer, int size, int timeoutMs) {
    SystemParts& line = *system_;
    DWORD got = 0;
    DWORD error = line.EnsureReadPending();
    if (error == ERROR_SUCCESS) {
        if (::WaitForSingleObject(line.readEvent, static_cast<DWORD>(std::max(timeoutMs, 0))) ==
            WAIT_TIMEOUT) {
            return 0;  // the read stays pending for the next call
        }
        line.readPending = false;
        if (!::GetOverlappedResult(line.handle, &line.read, &got, FALSE)) {
            error = ::GetLastError();
        }
    }
    if (error == ERROR_TIMEOUT) {
        return 0;  // a driver's own time limit ran out: no bytes yet
    }
    if (error != ERROR_SUCCESS) {
        if (IsLineGone(error)) {
            SetLastError("read", Failure(FailureCode::kClosed, path_ + ": line hung up"));
        } else {
            SetLastError("read", static_cast<int>(error));
        }
        return -1;
    }
    if (got == 0 || size <= 0) {
        return 0;
    }
    buffer[0] = line.firstByte;
    return 1 + line.TakeWaiting(buffer + 1, size - 1);
}

bool SerialDevice::WriteAll(std::string_view data, int stallTimeoutMs) {
    while (!data.empty()) {
        const DWORD piece = std::min<DWORD>(static_cast<DWORD>(data.size()), kWritePiece);
        const Transfer sent =
            system_->Write(data.data(), piece, static_cast<DWORD>(std::max(stallTimeoutMs, 0)));
        if (sent.error != ERROR_SUCCESS) {
            if (IsLineGone(sent.error)) {
                SetLastError("write", Failure(FailureCode::kClosed, path_ + ": line hung up"));
            } else {
                SetLastError("write", static_cast<int>(sent.error));
            }
            return false;
        }
        if (sent.bytes == 0) {
            SetLastError("write", Failure(FailureCode::kTimeout, path_ + ": write stalled"));
            return false;
        }
        data.remove_prefix(sent.bytes);
    }
    return true;
}

// An overlapped write cannot be left half-done for later, so the caller's
// thread waits briefly, and a write that takes longer is cut off: the count
// says how much went, and the sending thread sends the rest.
long SerialDevice::WriteNow(std::string_view data) {
    const DWORD size = static_cast<DWORD>(std::min<size_t>(data.size(), kWritePiece));
    const Transfer sent = system_->Write(data.data(), size, kWriteNowMs);
    if (sent.error != ERROR_SUCCESS) {
        SetLastError("write", static_cast<int>(sent.error));
        return -1;
    }
    return static_cast<long>(sent.bytes);
}

void SerialDevice::DiscardInput() {
    ::PurgeComm(system_->handle, PURGE_RXCLEAR);
}

}  // namespace qel
