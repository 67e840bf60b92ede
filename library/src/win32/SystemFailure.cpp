// The one place where a Windows error number (GetLastError, WSAGetLastError)
// becomes a reason. The texts are ours: FormatMessage would answer in the
// language of the user's Windows, and callers compare, log and translate
// these, the same on every machine.
#include <winsock2.h>  // Windows Sockets' numbers, and windows.h with them

#include <string>

#include "platform/Failure.h"
#include "text/TextUtil.h"

namespace qel {
namespace {

// One row of the table: the Windows error number to match, the FailureCode that callers branch on,
// and the fixed text that goes into the message.
struct SystemReason {
    int systemError;
    FailureCode code;
    const char* text;
};

// Rows are searched in order and the first match wins, so a number given a second row would never
// reach it. Many numbers share one code and one text, as the four that all read "no such device",
// so neither tells which system error it was; only the Windows number does, and the Failure does
// not keep it.
constexpr SystemReason kReasons[] = {
    // Files, devices and libraries.
    {ERROR_FILE_NOT_FOUND, FailureCode::kNotFound, "no such device"},
    {ERROR_PATH_NOT_FOUND, FailureCode::kNotFound, "no such device"},
    {ERROR_BAD_UNIT, FailureCode::kNotFound, "no such device"},
    {ERROR_INVALID_NAME, FailureCode::kNotFound, "no such device"},
    {ERROR_MOD_NOT_FOUND, FailureCode::kNotFound, "not found, or a library it needs is missing"},
    {ERROR_PROC_NOT_FOUND, FailureCode::kNotFound, "a function it needs is missing"},
    {ERROR_BAD_EXE_FORMAT, FailureCode::kInvalid, "not a library for this system (32 or 64 bits)"},
    {ERROR_ACCESS_DENIED, FailureCode::kPermission, "access denied"},
    {ERROR_WRITE_PROTECT, FailureCode::kPermission, "write-protected"},
    {ERROR_SHARING_VIOLATION, FailureCode::kBusy, "in use by another program"},
    {ERROR_LOCK_VIOLATION, FailureCode::kBusy, "in use by another program"},
    {ERROR_BUSY, FailureCode::kBusy, "in use by another program"},
    {ERROR_INVALID_PARAMETER, FailureCode::kInvalid, "invalid argument"},
    {ERROR_INVALID_FUNCTION, FailureCode::kInvalid, "not supported by the device"},
    {ERROR_NOT_SUPPORTED, FailureCode::kInvalid, "not supported by the device"},
    {ERROR_TOO_MANY_OPEN_FILES, FailureCode::kOther, "too many open files"},
    {ERROR_NOT_ENOUGH_MEMORY, FailureCode::kOther, "out of memory"},
    {ERROR_OUTOFMEMORY, FailureCode::kOther, "out of memory"},
    {ERROR_NO_SYSTEM_RESOURCES, FailureCode::kOther, "out of memory"},
    // A serial line whose device has gone: a converter pulled out, the far
    // end of a virtual port closed.
    {ERROR_BROKEN_PIPE, FailureCode::kClosed, "the device has gone"},
    {ERROR_NOT_READY, FailureCode::kClosed, "the device has gone"},
    {ERROR_BAD_COMMAND, FailureCode::kClosed, "the device has gone"},
    {ERROR_GEN_FAILURE, FailureCode::kClosed, "the device has gone"},
    {ERROR_DEVICE_NOT_CONNECTED, FailureCode::kClosed, "the device has gone"},
    {ERROR_OPERATION_ABORTED, FailureCode::kClosed, "closed while in progress"},
    {ERROR_INVALID_HANDLE, FailureCode::kClosed, "not open"},
    {ERROR_TIMEOUT, FailureCode::kTimeout, "timed out"},
    {ERROR_SEM_TIMEOUT, FailureCode::kTimeout, "timed out"},
    {WAIT_TIMEOUT, FailureCode::kTimeout, "timed out"},
    {ERROR_IO_DEVICE, FailureCode::kIo, "input/output error"},
    {ERROR_CRC, FailureCode::kIo, "input/output error"},
    // Windows Sockets.
    {WSAEADDRINUSE, FailureCode::kBusy, "address already in use"},
    {WSAENETUNREACH, FailureCode::kUnreachable, "network unreachable"},
    {WSAEHOSTUNREACH, FailureCode::kUnreachable, "host unreachable"},
    {WSAENETDOWN, FailureCode::kUnreachable, "network is down"},
    {WSAEHOSTDOWN, FailureCode::kUnreachable, "host is down"},
    {WSAEADDRNOTAVAIL, FailureCode::kUnreachable, "address not available"},
    {WSAECONNREFUSED, FailureCode::kRefused, "connection refused"},
    {WSAETIMEDOUT, FailureCode::kTimeout, "timed out"},
    {WSAEACCES, FailureCode::kPermission, "permission denied"},
    {WSAEINVAL, FailureCode::kInvalid, "invalid argument"},
    {WSAEAFNOSUPPORT, FailureCode::kInvalid, "protocol not supported"},
    {WSAEPROTONOSUPPORT, FailureCode::kInvalid, "protocol not supported"},
    {WSAEMSGSIZE, FailureCode::kInvalid, "datagram too long"},
    {WSAECONNRESET, FailureCode::kClosed, "connection reset by peer"},
    {WSAECONNABORTED, FailureCode::kClosed, "connection aborted"},
    {WSAENOTCONN, FailureCode::kClosed, "not connected"},
    {WSAESHUTDOWN, FailureCode::kClosed, "not connected"},
    {WSAENOTSOCK, FailureCode::kClosed, "not open"},
    {WSAEINTR, FailureCode::kClosed, "closed while in progress"},
    {WSAEMFILE, FailureCode::kOther, "too many open sockets"},
    {WSAENOBUFS, FailureCode::kOther, "out of memory"},
    {WSANOTINITIALISED, FailureCode::kOther, "Windows Sockets cannot start"},
    {WSASYSNOTREADY, FailureCode::kOther, "Windows Sockets cannot start"},
    {WSAVERNOTSUPPORTED, FailureCode::kOther, "Windows Sockets cannot start"},
};

// A linear scan over kReasons; it returns a pointer into the static table, valid for the whole
// program, or nullptr for a number the table does not list.
const SystemReason* ReasonOf(int systemError) {
    for (const SystemReason& reason : kReasons) {
        if (reason.systemError == systemError) {
            return &reason;
        }
    }
    return nullptr;
}

}  // namespace

// A listed number gives its row's text; any other falls back to the number in decimal, so a number
// n outside the table reads "system error n".
std::string SystemErrorText(int systemError) {
    if (const SystemReason* reason = ReasonOf(systemError)) {
        return reason->text;
    }
    return "system error " + FormatInt(systemError);
}

// The message is the subject, a colon and a space, then the text: SystemFailure(WSAETIMEDOUT, "UDP
// socket") gives code kTimeout and "UDP socket: timed out". A number missing from the table still
// yields a Failure, with code kOther and the "system error n" text.
Failure SystemFailure(int systemError, std::string_view subject) {
    const SystemReason* reason = ReasonOf(systemError);
    // ReasonOf runs here and again inside SystemErrorText over the same table, so the code and the
    // text come from the same row, or both fall back.
    return Failure(reason != nullptr ? reason->code : FailureCode::kOther,
                   std::string(subject) + ": " + SystemErrorText(systemError));
}

}  // namespace qel
