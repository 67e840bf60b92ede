// Windows' error numbers as a caller reads them: a code and our English
// text, whatever the language of the user's Windows.
#include <gtest/gtest.h>
#include <winsock2.h>

#include "platform/Failure.h"

namespace {

// Each Windows or Winsock error number maps to a FailureCode and a fixed English text. The detail
// is the given device name, a colon and a space, then that text. A number not in the table becomes
// kOther with the text "system error" and the number.
TEST(ConnectFailure, SystemErrorsMapToCodesAndEnglishTexts) {
    const struct {
        int systemError;
        qel::FailureCode code;
        const char* text;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, qel::FailureCode::kNotFound, "no such device"},
        {ERROR_ACCESS_DENIED, qel::FailureCode::kPermission, "access denied"},
        {ERROR_SHARING_VIOLATION, qel::FailureCode::kBusy, "in use by another program"},
        {ERROR_MOD_NOT_FOUND, qel::FailureCode::kNotFound,
         "not found, or a library it needs is missing"},
        {ERROR_BROKEN_PIPE, qel::FailureCode::kClosed, "the device has gone"},
        {ERROR_DEVICE_NOT_CONNECTED, qel::FailureCode::kClosed, "the device has gone"},
        {ERROR_OPERATION_ABORTED, qel::FailureCode::kClosed, "closed while in progress"},
        {ERROR_TIMEOUT, qel::FailureCode::kTimeout, "timed out"},
        {ERROR_INVALID_PARAMETER, qel::FailureCode::kInvalid, "invalid argument"},
        {WSAENETUNREACH, qel::FailureCode::kUnreachable, "network unreachable"},
        {WSAEHOSTUNREACH, qel::FailureCode::kUnreachable, "host unreachable"},
        {WSAECONNREFUSED, qel::FailureCode::kRefused, "connection refused"},
        {WSAETIMEDOUT, qel::FailureCode::kTimeout, "timed out"},
        {WSAECONNRESET, qel::FailureCode::kClosed, "connection reset by peer"},
        {9999, qel::FailureCode::kOther, "system error 9999"},
    };
    for (const auto& c : cases) {
        // The same device name is used for every case, so the detail differs only in the text that
        // comes from the error.
        const qel::Failure failure = qel::SystemFailure(c.systemError, "\\\\.\\COM3");
        EXPECT_EQ(failure.code, c.code) << c.text;
        EXPECT_EQ(failure.detail, std::string("\\\\.\\COM3: ") + c.text);
    }
    // Text() puts the code's lower-case name and a colon before the detail, as "timeout: " does
    // for kTimeout.
    EXPECT_EQ(qel::SystemFailure(WSAETIMEDOUT, "10.0.0.9:1001").Text(),
              "timeout: 10.0.0.9:1001: timed out");
    // A default-constructed Failure has an empty Text.
    EXPECT_EQ(qel::Failure().Text(), "");
}

}  // namespace
