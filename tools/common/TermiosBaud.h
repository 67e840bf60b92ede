// Baud numbers and the termios speed constants that set them on a line, for
// the simulator's pseudo-terminal, the D2XX stand-in's converter line and the
// tests' serial peers. The library keeps its own mapping: it is the system
// under test, and this side must not share its mistakes.
#pragma once

#include <termios.h>

#include <algorithm>
#include <cstdint>

#include "QELScale.h"

namespace qeltools {

struct TermiosRate {
    std::int64_t baud;
    speed_t speed;
};

// The standard rates a USB converter takes; a scale uses those of
// qelscale::kBaudRates among them.
inline constexpr TermiosRate kTermiosRates[] = {
    {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},   {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600}, {115200, B115200},
    {230400, B230400}, {460800, B460800}, {921600, B921600},
};

// B0 for a rate without a constant.
constexpr speed_t TermiosSpeed(std::int64_t baud) {
    for (const TermiosRate& rate : kTermiosRates) {
        if (rate.baud == baud) {
            return rate.speed;
        }
    }
    return B0;
}

// 0 for a constant outside the table.
constexpr int BaudOfTermiosSpeed(speed_t speed) {
    for (const TermiosRate& rate : kTermiosRates) {
        if (rate.speed == speed) {
            return static_cast<int>(rate.baud);
        }
    }
    return 0;
}

// A line speed a scale and its program agree on.
constexpr bool IsScaleBaud(std::int64_t baud) {
    return std::ranges::find(qelscale::kBaudRates, baud) != std::ranges::end(qelscale::kBaudRates);
}

// The scale's rate a termios constant stands for; 0 for any rate a scale does
// not use.
constexpr int ScaleBaudOfSpeed(speed_t speed) {
    const int baud = BaudOfTermiosSpeed(speed);
    return IsScaleBaud(baud) ? baud : 0;
}

static_assert(std::ranges::all_of(qelscale::kBaudRates,
                                  [](std::int64_t baud) { return TermiosSpeed(baud) != B0; }),
              "every rate of a scale has a termios constant");

}  // namespace qeltools
