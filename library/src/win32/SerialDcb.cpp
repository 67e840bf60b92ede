/*
 * Converts line settings to and from a Windows device control block: BuildDcb overwrites the
 * fields the line depends on in a block the caller has usually filled from GetCommState, and
 * SettingsOfDcb reads a running block back into settings.
 */
#include "win32/SerialDcb.h"

#include <algorithm>
#include <iterator>

#include "QELScale.h"

namespace qel {

void BuildDcb(DCB& dcb, const LineSettings& line) {
    // The length is set here as well, so a block the caller did not prepare still carries its
    // size.
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = static_cast<DWORD>(line.baud);
    dcb.ByteSize = static_cast<BYTE>(line.dataBits);
    dcb.StopBits = ONESTOPBIT;
    // Only 'E' and 'O' select parity; any other character, such as 'N' or '?', gives no parity,
    // and parity checking stays off with it.
    dcb.Parity = line.parity == 'E' ? EVENPARITY : line.parity == 'O' ? ODDPARITY : NOPARITY;
    dcb.fParity = line.parity == 'E' || line.parity == 'O';
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
}

LineSettings SettingsOfDcb(const DCB& dcb) {
    using qelscale::kBaudRates;
    LineSettings running;
    const auto* rate =
        std::find(std::begin(kBaudRates), std::end(kBaudRates), static_cast<int32_t>(dcb.BaudRate));
    running.baud = rate == std::end(kBaudRates) ? 0 : *rate;
    running.dataBits = dcb.ByteSize == 7 || dcb.ByteSize == 8 ? dcb.ByteSize : 0;
    switch (dcb.Parity) {
        case NOPARITY:
            running.parity = 'N';
            break;
        case ODDPARITY:
            running.parity = 'O';
            break;
        case EVENPARITY:
            running.parity = 'E';
            break;
        default:
            running.parity = '?';
            break;
    }
    return running;
}

}  // namespace qel
