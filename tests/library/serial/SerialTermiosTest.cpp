/*
 * Checks that qel::BuildTermios turns a baud rate, parity letter and data-bit count into raw-mode
 * termios flags. It must also clear stop-bit, flow-control and parity bits that a port may already
 * carry.
 */
#include <gtest/gtest.h>
#include <termios.h>

#include "posix/SerialTermios.h"

namespace {

TEST(SerialTermiosTest, ParityAndDataBitsBecomeTermiosFlags) {
    struct Case {
        char parity;
        int bits;
        tcflag_t parityFlags;
        tcflag_t size;
    } cases[] = {
        {'N', 8, 0, CS8},
        {'E', 8, PARENB, CS8},
        {'O', 7, PARENB | PARODD, CS7},
        {'E', 7, PARENB, CS7},
    };
    for (const auto& c : cases) {
        termios settings{};
        // PARODD is set in advance so that the 'N' and 'E' rows prove it gets cleared rather than
        // left alone; CSTOPB and CRTSCTS must come out as zero in the same way.
        settings.c_cflag = CSTOPB | CRTSCTS | PARODD;  // leftovers a port may carry
        qel::BuildTermios(settings, {9600, c.parity, c.bits});
        EXPECT_EQ(settings.c_cflag & (PARENB | PARODD), c.parityFlags) << c.parity;
        EXPECT_EQ(settings.c_cflag & CSIZE, c.size);
        EXPECT_EQ(settings.c_cflag & CSTOPB, 0u) << "one stop bit";
        EXPECT_EQ(settings.c_cflag & CRTSCTS, 0u);
        EXPECT_NE(settings.c_cflag & CLOCAL, 0u);
        EXPECT_NE(settings.c_cflag & CREAD, 0u);
        EXPECT_EQ(settings.c_lflag & (ICANON | ECHO), 0u) << "raw mode";
        EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B9600));
    }
}

}  // namespace
