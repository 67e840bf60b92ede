/*
 * Reads a secret from the first line of a file, refusing it unless the file is a regular one that
 * only its owner can access.
 */
#include "SecretFile.h"

#include <sys/stat.h>

#include <QFile>

namespace SecretFile {

std::optional<QByteArray> read(const QString& path, QString* error) {
    struct stat info {};
    const QByteArray native = QFile::encodeName(path);
    // stat follows symbolic links, so the target's type and mode are what get checked.
    if (::stat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = QStringLiteral("%1 is not a file that can be read").arg(path);
        return std::nullopt;
    }
    // Any group or other bit fails: 0640 and 0604 are refused, while 0600 and 0400 pass.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        *error = QStringLiteral("%1 can be read by others (mode %2): make it 0600 (chmod 600 %1)")
                     .arg(path)
                     .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // At most 4095 bytes of the first line are read. trimmed drops the line end and surrounding
    // blanks.
    const QByteArray secret = file.readLine(4096).trimmed();
    if (secret.isEmpty()) {
        *error = QStringLiteral("%1 holds no secret on its first line").arg(path);
        return std::nullopt;
    }
    return secret;
}

}  // namespace SecretFile
