/*
 * Picks the folder where the export dialog opens, preferring the one stored after the last written
 * file, and stores the folder of each newly written file for next time.
 */
#include "ExportFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "SettingsStore.h"

namespace {

const QString kValueName = QStringLiteral("Export_folder");

}  // namespace

QString ExportFolder::initial() {
    const QString last = SettingsStore().value(kValueName);
    if (!last.isEmpty() && QFileInfo(last).isDir()) {
        return last;
    }
    // An empty location is not a directory, so the home folder is used then.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void ExportFolder::remember(const QString& writtenFile) {
    SettingsStore().setValues({{kValueName, QFileInfo(writtenFile).absolutePath()}});
}
