#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "SettingsStoreKey.h"

namespace SettingsStoreKey {

QSettings open() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("VESK"),
                     QStringLiteral("Tarvo"));
}

bool exists(const QSettings& settings) {
    return QFileInfo::exists(settings.fileName());
}

void create(QSettings& settings) {
    const QFileInfo file(settings.fileName());
    if (QDir().mkpath(file.absolutePath())) {
        QFile store(file.absoluteFilePath());
        if (store.open(QIODevice::WriteOnly)) {
            store.close();
        }
    }
}

}  // namespace SettingsStoreKey
