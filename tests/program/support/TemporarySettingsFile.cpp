// The settings as an INI file (Linux): Qt's own paths are moved.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "TemporarySettings.h"

TemporarySettings::~TemporarySettings() = default;

// The user's data folder (where the record archive lives by default) moves
// into the folder too, so that every test process starts with an archive of
// its own and no two test programs share one.
void TemporarySettings::activate() {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
    qputenv("XDG_DATA_HOME", QDir(dir_.path()).filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", QDir(dir_.path()).filePath(QStringLiteral("cache")).toLocal8Bit());
}

// The settings folder's place is taken by a plain file.
bool TemporarySettings::refuseWrites() {
    const QString blocker = QDir(dir_.path()).filePath(QStringLiteral("blocked"));
    QFile file(blocker);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.close();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, blocker);
    return true;
}

bool TemporarySettings::storeExists() const {
    return QFile::exists(fileName());
}

void TemporarySettings::clear() {
    QFile::remove(fileName());
    QDir(dataDir()).removeRecursively();
}

void TemporarySettings::writeRaw(const QByteArray& contents) {
    const QString path = fileName();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(contents);
    }
}
