/*
 * Sends a command's result either to standard output, when no path was given, or to a file that
 * QSaveFile replaces in one step. canWrite checks the path's folder and name beforehand, so a run
 * can fail before it does its work. Both report a failure by returning false and setting `error`.
 */
#include "ResultOutput.h"

#include <QFileInfo>
#include <QSaveFile>
#include <cstdio>

bool ResultOutput::write(const QByteArray& data, QString* error) const {
    if (path_.isEmpty()) {
        // Counts as written only if fwrite took every byte and the flush then succeeded, so a full
        // or closed output is reported.
        const bool written =
            std::fwrite(data.constData(), 1, size_t(data.size()), stdout) == size_t(data.size()) &&
            std::fflush(stdout) == 0;
        if (!written) {
            *error = QStringLiteral("could not write to standard output");
        }
        return written;
    }
    QSaveFile file(path_);
    // If any of open, write or commit fails, QSaveFile leaves the existing file as it was, and
    // errorString names the step that failed.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        *error = QStringLiteral("could not write %1: %2").arg(path_, file.errorString());
        return false;
    }
    return true;
}

bool ResultOutput::canWrite(QString* error) const {
    if (path_.isEmpty()) {
        return true;
    }
    const QFileInfo file(path_);
    const QFileInfo folder(file.absolutePath());
    QString why;
    // The checks run in order and only the first reason found is reported.
    if (file.isDir()) {
        why = QStringLiteral("it is a folder");
    } else if (!folder.isDir()) {
        why = QStringLiteral("the folder %1 does not exist").arg(folder.filePath());
    } else if (!folder.isWritable()) {
        why = QStringLiteral("the folder %1 cannot be written").arg(folder.filePath());
    } else if (file.exists() && !file.isWritable()) {
        why = QStringLiteral("the file cannot be written");
    }
    if (why.isEmpty()) {
        return true;
    }
    *error = QStringLiteral("cannot write %1: %2").arg(path_, why);
    return false;
}
