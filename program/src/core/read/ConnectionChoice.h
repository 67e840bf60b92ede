#pragma once

#include <QString>

#include "ScaleConnection.h"

// The connection the operator chose in the window's settings panel, as its
// controls show it.
struct ConnectionChoice {
    enum class Kind { None, Com, Usb, Ethernet };
    Kind kind = Kind::None;
    QString comPort;    // availCom's text
    QString usbDevice;  // availUSB's text
    QString baudRate;
    QString bits;
    QString parity;  // "Even", "Odd" or "None"
    QString ip;
    QString port;

    // The same connection as the library takes it: the port or device by
    // its number or path, the parity by its letter. Over Ethernet the
    // window sets only the address (the module keeps its serial settings).
    ScaleConnection toScaleConnection() const;
};
