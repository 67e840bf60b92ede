// The device control block a line's settings make. A pseudo-terminal under
// wine keeps neither parity nor 7 data bits, so the block itself is checked
// here; a real port must confirm them on Windows.
#include <gtest/gtest.h>

#include "win32/SerialDcb.h"

namespace {

TEST(SerialDcbTest, ParityAndDataBitsBecomeDcbFields) {
    struct Case {
        char parity;
        int bits;
        BYTE parityCode;
        bool checked;
    } cases[] = {
        {'N', 8, NOPARITY, false},
        {'E', 8, EVENPARITY, true},
        {'O', 7, ODDPARITY, true},
        {'E', 7, EVENPARITY, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.parity) + std::to_string(c.bits));
        DCB dcb{};
        // Leftovers a port may carry from another program.
        dcb.StopBits = TWOSTOPBITS;
        dcb.fOutxCtsFlow = TRUE;
        dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
        dcb.fOutX = TRUE;
        dcb.fNull = TRUE;
        dcb.fAbortOnError = TRUE;
        qel::BuildDcb(dcb, {9600, c.parity, c.bits});
        EXPECT_EQ(dcb.DCBlength, sizeof dcb);
        EXPECT_EQ(dcb.BaudRate, 9600u);
        EXPECT_EQ(dcb.Parity, c.parityCode);
        EXPECT_EQ(dcb.fParity != 0, c.checked);
        EXPECT_EQ(dcb.ByteSize, c.bits);
        EXPECT_EQ(dcb.StopBits, ONESTOPBIT) << "one stop bit";
        EXPECT_TRUE(dcb.fBinary);
        EXPECT_FALSE(dcb.fOutxCtsFlow) << "no flow control";
        EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
        EXPECT_FALSE(dcb.fOutX);
        EXPECT_FALSE(dcb.fInX);
        EXPECT_FALSE(dcb.fNull) << "zero bytes reach the transport";
        EXPECT_FALSE(dcb.fAbortOnError);
        const qel::LineSettings back = qel::SettingsOfDcb(dcb);
        EXPECT_EQ(back.baud, 9600);
        EXPECT_EQ(back.parity, c.parity);
        EXPECT_EQ(back.dataBits, c.bits);
    }
}

TEST(SerialDcbTest, WhatTheTableDoesNotKnowReadsAsUnknown) {
    DCB dcb{};
    dcb.BaudRate = 300;
    dcb.ByteSize = 6;
    dcb.Parity = MARKPARITY;
    const qel::LineSettings running = qel::SettingsOfDcb(dcb);
    EXPECT_EQ(running.baud, 0);
    EXPECT_EQ(running.dataBits, 0);
    EXPECT_EQ(running.parity, '?');
}

}  // namespace
