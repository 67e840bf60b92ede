/*
 * Constructing activates the redirect at once; the data folder lies under the temporary folder,
 * and QSettings itself reports the store's location.
 */
#include "TemporarySettings.h"

#include <QDir>
#include <QSettings>

TemporarySettings::TemporarySettings() {
    activate();
}

QString TemporarySettings::dataDir() const {
    return QDir(dir_.path()).filePath(QStringLiteral("data"));
}

QString TemporarySettings::fileName() const {
    return QSettings(QStringLiteral("VESK"), QStringLiteral("Tarvo")).fileName();
}
