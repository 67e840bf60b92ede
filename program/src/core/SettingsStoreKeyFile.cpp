/*
 * Implements the settings store as a file. open uses the native format in the user's scope, and
 * exists checks only for that file. create makes the folder and an empty file, so a store without
 * values still counts as existing.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "ApplicationNames.h"
#include "SettingsStoreKey.h"

namespace SettingsStoreKey {

QSettings open() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope,
                     ApplicationNames::organization(), ApplicationNames::application());
}

bool exists(const QSettings& settings) {
    return QFileInfo::exists(settings.fileName());
}

void create(QSettings& settings) {
    const QFileInfo file(settings.fileName());
    // If the folder or file cannot be made, nothing is reported and exists keeps returning false.
    if (QDir().mkpath(file.absolutePath())) {
        QFile store(file.absoluteFilePath());
        if (store.open(QIODevice::WriteOnly)) {
            store.close();
        }
    }
}

}  // namespace SettingsStoreKey
