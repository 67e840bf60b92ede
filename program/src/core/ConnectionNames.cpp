/*
 * Converts port names from the lists into library parameters and stored settings values and back,
 * and turns the library's port-list and device-count answers into list items. COM and USB names
 * are cut at fixed positions after their three-letter prefix, which is never checked; a serial
 * name starting with '/' passes through whole.
 */
#include "ConnectionNames.h"

#include "LibraryText.h"
#include "QELScale.h"

namespace ConnectionNames {

bool isDevicePath(const QString& port) {
    return port.startsWith(u'/');
}

QString comParameter(const QString& port) {
    return isDevicePath(port) ? port : port.mid(3, 7);
}

QString comStoredValue(const QString& port) {
    return isDevicePath(port) ? port : port.mid(3, 3);
}

QString comPortFromStored(const QString& stored) {
    return isDevicePath(stored) ? stored : QStringLiteral("COM") + stored;
}

QString usbParameter(const QString& device) {
    return device.mid(3, 7);
}

QString usbStoredValue(const QString& device) {
    return device.mid(3, 3);
}

QString usbDeviceFromStored(const QString& stored) {
    return QStringLiteral("USB") + stored;
}

QString parityLetter(const QString& parity) {
    return parity.left(1);
}

QString parityName(char letter) {
    switch (letter) {
        case 'E':
            return QStringLiteral("Even");
        case 'O':
            return QStringLiteral("Odd");
        default:
            return QStringLiteral("None");
    }
}

LineSettingsTexts libraryDefaults() {
    return {QString::number(qelscale::kDefaultBaudRate),
            QString::number(qelscale::kDefaultDataBits), parityName(qelscale::kDefaultParity)};
}

// Each CR LF found adds the text before it and moves start past both characters; an empty answer
// or one with no CR LF gives an empty list, and two CR LF pairs in a row give an empty name.
QStringList comPortsFromAnswer(const char* answer) {
    QStringList ports;
    const QString text = fromLibraryText(answer);
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = text.indexOf(QLatin1String("\r\n"), start);
        if (end < 0) {
            break;
        }
        ports.append(text.mid(start, end - start));
        start = end + 2;
    }
    return ports;
}

// Text that is not a number gives no devices; "259" keeps 3 and lists USB3, USB2, USB1, highest
// first.
QStringList usbDevicesFromCount(const char* count) {
    bool ok = false;
    const int value = fromLibraryText(count).trimmed().toInt(&ok);
    const int devices = ok ? (value & 0xFF) : 0;
    QStringList list;
    for (int k = devices; k >= 1; --k) {
        list.append(QStringLiteral("USB") + QString::number(k));
    }
    return list;
}

}  // namespace ConnectionNames
