/*
 * Maps the panel's text choices onto a ScaleConnection, turning port and device names into the
 * library's parameters and the parity into its letter.
 */
#include "ConnectionChoice.h"

#include "ConnectionNames.h"

ScaleConnection ConnectionChoice::toScaleConnection() const {
    ScaleConnection connection;
    switch (kind) {
        case Kind::Com:
            connection.kind = ScaleConnection::Kind::Serial;
            connection.serialPort = ConnectionNames::comParameter(comPort);
            break;
        case Kind::Usb:
            connection.kind = ScaleConnection::Kind::Usb;
            connection.usbDevice = ConnectionNames::usbParameter(usbDevice).toInt();
            break;
        case Kind::Ethernet:
            connection.kind = ScaleConnection::Kind::Ethernet;
            connection.host = ip;
            connection.port = port.toInt();
            // Ethernet returns before the serial settings, leaving them as ScaleConnection
            // defaults.
            return connection;
        case Kind::None:
            // None yields a default-constructed connection.
            return connection;
    }
    // Only Com and Usb reach here.
    connection.baud = baudRate;
    connection.bits = bits;
    connection.parity = ConnectionNames::parityLetter(parity);
    return connection;
}
