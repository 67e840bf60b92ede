/*
 * Reads and writes the program's settings as named text values in the user's native store, opening
 * a fresh QSettings for each call. Names match regardless of case: a lookup finds the stored
 * spelling, and a write removes a differently cased twin first. Window geometry and column widths
 * become comma-separated digits and are read back with range checks, so a damaged value yields
 * nothing rather than a wrong size. setValues syncs at once and reports whether the store took the
 * writes.
 */
#include "SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "ApplicationNames.h"

namespace {

// A settings object per access, like the registry object of the original:
// nothing is cached between steps.
QSettings openStore() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope,
                     ApplicationNames::organization(), ApplicationNames::application());
}

QString findKey(const QSettings& settings, const QString& name) {
    // Only top-level keys are searched. The first case-insensitive match is returned with its
    // stored spelling, or an empty string when none matches.
    const QStringList keys = settings.childKeys();
    for (const QString& key : keys) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return key;
        }
    }
    return {};
}

// Far beyond any desktop, small enough that no sum of them overflows.
constexpr int kMaxCoordinate = 1000000;
// Widths and heights lie between 1 and this; coordinates lie within ±kMaxCoordinate.
constexpr int kMaxExtent = 100000;
// At most this many column widths are read or written; extra ones are ignored.
constexpr int kMaxColumns = 256;

// "x,y,width,height" in plain digits, whatever the locale.
std::optional<QRect> geometryFromText(const QString& text) {
    // For example, "10, 20,800,600" becomes QRect(10,20,800,600). "10,20,0,600" gives nothing,
    // because a width below 1 fails the check.
    const QStringList parts = text.split(u',');
    if (parts.size() != 4) {
        return std::nullopt;
    }
    int numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = parts[i].trimmed().toInt(&ok);
        const int limit = i < 2 ? kMaxCoordinate : kMaxExtent;
        if (!ok || numbers[i] > limit || numbers[i] < (i < 2 ? -kMaxCoordinate : 1)) {
            return std::nullopt;
        }
    }
    return QRect(numbers[0], numbers[1], numbers[2], numbers[3]);
}

QString geometryText(const QRect& geometry) {
    return QStringLiteral("%1,%2,%3,%4")
        .arg(geometry.x())
        .arg(geometry.y())
        .arg(geometry.width())
        .arg(geometry.height());
}

QList<int> widthsFromText(const QString& text) {
    QList<int> widths;
    if (text.isEmpty()) {
        return widths;
    }
    const QStringList parts = text.split(u',');
    // A bad entry becomes 0 instead of being dropped, so later widths keep their column positions.
    // For example, "120,x,80" gives 120, 0, 80.
    for (const QString& part : parts.mid(0, kMaxColumns)) {
        bool ok = false;
        const int width = part.trimmed().toInt(&ok);
        widths.append(ok && width > 0 && width <= kMaxExtent ? width : 0);
    }
    return widths;
}

QString widthsText(const QList<int>& widths) {
    QStringList parts;
    for (int width : widths.mid(0, kMaxColumns)) {
        // Out-of-range widths are written as 0, matching what widthsFromText turns them into.
        parts.append(QString::number(width > 0 && width <= kMaxExtent ? width : 0));
    }
    return parts.join(u',');
}

}  // namespace

bool SettingsStore::exists() const {
    QSettings settings = openStore();
    // The store counts as existing when it holds any key or its file exists, so an empty file made
    // by ensureExists counts.
    return !settings.allKeys().isEmpty() || QFileInfo::exists(settings.fileName());
}

void SettingsStore::ensureExists() {
    QSettings settings = openStore();
    if (!settings.allKeys().isEmpty() || QFileInfo::exists(settings.fileName())) {
        return;
    }
    // Makes the folder and an empty file. If either step fails, nothing is reported and the store
    // stays missing.
    const QFileInfo file(settings.fileName());
    if (QDir().mkpath(file.absolutePath())) {
        QFile store(file.absoluteFilePath());
        if (store.open(QIODevice::WriteOnly)) {
            store.close();
        }
    }
}

QString SettingsStore::value(const QString& name) const {
    QSettings settings = openStore();
    const QString key = findKey(settings, name);
    // A missing name reads as an empty string, the same as an empty value.
    if (key.isEmpty()) {
        return {};
    }
    const QVariant stored = settings.value(key);
    // A stored value that cannot become a string also reads as empty.
    return stored.canConvert<QString>() ? stored.toString() : QString();
}

bool SettingsStore::setValues(const QList<QPair<QString, QString>>& values) {
    QSettings settings = openStore();
    for (const auto& [name, text] : values) {
        // One value per name whatever its case: drop a differently written twin.
        const QString existing = findKey(settings, name);
        // For example, a stored "language" is removed before "Language" is written, so one value
        // remains.
        if (!existing.isEmpty() && existing != name) {
            settings.remove(existing);
        }
        settings.setValue(name, text);
    }
    // Writes now, so the status reflects this save and not some later one.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

StoredConnection SettingsStore::readConnection() const {
    StoredConnection stored;
    stored.comPort = value(QStringLiteral("COM_port"));
    stored.comBaudrate = value(QStringLiteral("COM_baudrate"));
    stored.comParity = value(QStringLiteral("COM_parity"));
    stored.comBits = value(QStringLiteral("COM_bits"));
    stored.ethIp = value(QStringLiteral("Eth_ip"));
    stored.ethPort = value(QStringLiteral("Eth_port"));
    stored.usbDevice = value(QStringLiteral("USB_device"));
    stored.usbBaud = value(QStringLiteral("USB_baud"));
    stored.usbBits = value(QStringLiteral("USB_Bits"));
    stored.usbParity = value(QStringLiteral("USB_Parity"));
    stored.lastUsed = value(QStringLiteral("Last Used"));
    return stored;
}

StoredWindow SettingsStore::readWindow() const {
    StoredWindow window;
    window.geometry = geometryFromText(value(QStringLiteral("Window_geometry")));
    // Only "1" means maximized; any other value, a missing one included, reads as false.
    window.maximized = value(QStringLiteral("Window_maximized")) == QLatin1String("1");
    window.columnWidths = widthsFromText(value(QStringLiteral("Grid_columns")));
    return window;
}

// Texts like every other value, so that the store stays readable and a
// damaged value spoils only itself.
bool SettingsStore::saveWindow(const StoredWindow& window) {
    QList<QPair<QString, QString>> values;
    // An absent or invalid geometry is not written, so the stored one stays.
    if (window.geometry && window.geometry->isValid()) {
        values.append({QStringLiteral("Window_geometry"), geometryText(*window.geometry)});
    }
    values.append({QStringLiteral("Window_maximized"),
                   window.maximized ? QStringLiteral("1") : QStringLiteral("0")});
    values.append({QStringLiteral("Grid_columns"), widthsText(window.columnWidths)});
    return setValues(values);
}

QString SettingsStore::language() const {
    return value(QStringLiteral("Language"));
}

bool SettingsStore::saveLanguage(const QString& language) {
    return setValues({{QStringLiteral("Language"), language}});
}
