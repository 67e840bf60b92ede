/*
 * Turns a ScaleConnection into text and into library parameters. displayName and archiveText
 * format it for messages and for the archive. applyTo sets the kind and its parameters before
 * Connect, and applyAfterConnect sets an Ethernet module's serial side after it.
 * atTransferSettings and isAtTransferSettings swap in or compare the alibi transfer's baud and
 * parity. Setting parameters records a refusal but goes on, so one refused value does not keep the
 * others from being set.
 */
#include "ScaleConnection.h"

#include "QELScale.h"

namespace {

// False when the library refused the value or threw on it: the Ethernet
// transport throws for a port that is not a number.
bool setParameter(CVESKDeviceInterface& device, const char* key, const QString& value) {
    try {
        return device.SetParameter(key, value.toUtf8().constData());
    } catch (...) {
        return false;
    }
}

// Empty values leave the library's default.
bool setIfGiven(CVESKDeviceInterface& device, const char* key, const QString& value) {
    // An empty value counts as accepted: nothing is sent, and the library keeps its default.
    return value.isEmpty() || setParameter(device, key, value);
}

}  // namespace

QString ScaleConnection::displayName() const {
    switch (kind) {
        case Kind::Serial:
            // A device path is kept as it stands, while a bare number n becomes "COMn": "3" gives
            // "COM3".
            return serialPort.startsWith(u'/') ? serialPort : QStringLiteral("COM") + serialPort;
        case Kind::Usb:
            return QStringLiteral("USB %1").arg(usbDevice);
        case Kind::Ethernet:
            return QStringLiteral("%1 %2:%3")
                .arg(udp ? QStringLiteral("UDP") : QStringLiteral("TCP"), host)
                .arg(port);
        case Kind::None:
            break;
    }
    return QStringLiteral("-");
}

QString ScaleConnection::archiveText() const {
    // Settings left to the library are written as its defaults: the text
    // says what the line really ran at.
    const QString line = QStringLiteral("%1 %2 %3").arg(lineBaud(), lineBits(), lineParity());
    switch (kind) {
        case Kind::Serial:
            // The "COM " prefix goes before the display name, so port 3 gives "COM COM3 9600 8 N".
            return QStringLiteral("COM %1 %2").arg(displayName(), line);
        case Kind::Usb:
            return QStringLiteral("USB USB%1 %2").arg(usbDevice).arg(line);
        case Kind::Ethernet:
            return QStringLiteral("Ethernet %1:%2 %3")
                .arg(host)
                .arg(port)
                .arg(udp ? QStringLiteral("UDP") : QStringLiteral("TCP"));
        case Kind::None:
            break;
    }
    return QStringLiteral("-");
}

bool ScaleConnection::applyTo(CVESKDeviceInterface& device) const {
    bool accepted = true;
    auto set = [&](const char* key, const QString& value) {
        // setIfGiven is called before accepted is tested. Because of that order, each later key is
        // still set after a refusal instead of being skipped by short-circuiting.
        accepted = setIfGiven(device, key, value) && accepted;
    };
    switch (kind) {
        case Kind::Serial:
            device.SetConnectionKind(qelscale::kConnectionSerial);
            set("COM", serialPort);
            set("parity", parity);
            set("bits", bits);
            set("baud", baud);
            break;
        case Kind::Usb:
            device.SetConnectionKind(qelscale::kConnectionUsb);
            set("device", QString::number(usbDevice));
            set("baud", baud);
            set("bits", bits);
            set("parity", parity);
            break;
        case Kind::Ethernet:
            device.SetConnectionKind(qelscale::kConnectionEthernet);
            set("protokol", udp ? QStringLiteral("udp") : QStringLiteral("tcp"));
            set("ip", host);
            // The port is always sent, even 0, since it is a number rather than an optional text.
            accepted = setParameter(device, "port", QString::number(port)) && accepted;
            if (broadcast) {
                set("routing", QStringLiteral("broadcast"));
            }
            break;
        case Kind::None:
            // With no kind nothing is set on the device, and the result is a refusal.
            return false;
    }
    return accepted;
}

bool ScaleConnection::applyAfterConnect(CVESKDeviceInterface& device) const {
    if (kind != Kind::Ethernet) {
        return true;
    }
    // Baud is set on its own before parity is tried, so a refused baud does not stop parity from
    // being set.
    const bool baudSet = setIfGiven(device, "baud", baud);
    return setIfGiven(device, "parity", parity) && baudSet;
}

ScaleConnection ScaleConnection::atTransferSettings() const {
    ScaleConnection transfer = *this;
    // Only baud and parity change; the kind, port, host and bits are carried over from the copy.
    transfer.baud = QLatin1String(kTransferBaud);
    transfer.parity = QLatin1String(kTransferParity);
    return transfer;
}

bool ScaleConnection::isAtTransferSettings() const {
    // The values in force are compared, so an empty baud counts as the library's default and not
    // as the transfer's.
    return lineBaud() == QLatin1String(kTransferBaud) &&
           lineParity() == QLatin1String(kTransferParity);
}
