#pragma once

#include <QString>

#include "QELScale.h"

// How to reach a scale: one type for the window, qelscale and the scale
// service, and the one place that turns it into library parameters and into
// the connection text the record archive files with every read.
struct ScaleConnection {
    enum class Kind { None, Serial, Usb, Ethernet };

    // The line settings of the scale's alibi transfer. A scale switches to
    // them at "Salibitrn" and leaves them only when a listing has ended.
    static constexpr const char* kTransferBaud = "115200";
    static constexpr const char* kTransferParity = "E";
    Kind kind = Kind::None;
    // Serial: the library's "COM" value, a device path or a number n (COMn).
    QString serialPort;
    // USB: the library's "device" number, from 1.
    int usbDevice = 0;
    // As the library takes them ("9600", "8", "N"/"O"/"E"); empty leaves the
    // library's default (9600, 8, N). Over Ethernet, baud and parity are the
    // module's serial side, set once the connection is open.
    QString baud;
    QString bits;
    QString parity;
    // Ethernet: the module's IPv4 address as the library takes it, its port,
    // and the transport's protocol; `broadcast` takes UDP replies from any
    // address (the library's routing "broadcast").
    QString host;
    int port = 0;
    bool udp = false;
    bool broadcast = false;

    // How messages name the connection: "/dev/ttyUSB0", "COM3", "USB 2",
    // "TCP 10.0.0.5:1001".
    QString displayName() const;
    // The one connection text the archive files for a read, whoever made
    // it: "COM /dev/ttyUSB0 9600 8 N", "COM COM3 115200 8 E",
    // "USB USB1 9600 8 N", "Ethernet 192.168.1.75:1001 TCP". Line settings
    // left to the library are written as the library's defaults.
    QString archiveText() const;

    // Sets the kind and its parameters on the device (no Connect). False
    // when the library refused a value or threw on one (the rest are still
    // set).
    bool applyTo(CVESKDeviceInterface& device) const;
    // Ethernet with baud or parity: sets the module's serial side, which
    // its service channel takes only while the connection is open. True
    // when there is nothing to set.
    bool applyAfterConnect(CVESKDeviceInterface& device) const;

    // The same connection at the transfer settings (serial and USB: the
    // line; Ethernet: the module's serial side).
    ScaleConnection atTransferSettings() const;
    // Whether the settings are those of the transfer already.
    bool isAtTransferSettings() const;
    // The line settings in force, the library's defaults for empty ones.
    QString lineBaud() const {
        return baud.isEmpty() ? QString::number(qelscale::kDefaultBaudRate) : baud;
    }
    QString lineBits() const {
        return bits.isEmpty() ? QString::number(qelscale::kDefaultDataBits) : bits;
    }
    QString lineParity() const {
        return parity.isEmpty() ? QString(QLatin1Char(qelscale::kDefaultParity)) : parity;
    }

    friend bool operator==(const ScaleConnection&, const ScaleConnection&) = default;
};
