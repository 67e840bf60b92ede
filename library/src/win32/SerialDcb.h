// How line settings become a device control block and back. Exposed so that
// tests can check parity and data bits, which a pseudo-terminal under wine
// does not keep.
#pragma once

#include <windows.h>

#include "platform/SerialDevice.h"

namespace qel {

// The given speed, parity and data bits, one stop bit, binary mode, no flow
// control of any kind (the scale has none), DTR and RTS on, zero bytes kept
// (the transport itself drops them), and no abort on a line error.
void BuildDcb(DCB& dcb, const LineSettings& line);

// What a block runs: a speed outside the baud table reads as 0, a character
// size other than 7 or 8 bits as 0, mark or space parity as '?'.
LineSettings SettingsOfDcb(const DCB& dcb);

}  // namespace qel
