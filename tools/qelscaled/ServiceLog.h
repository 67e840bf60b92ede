#pragma once

#include <QByteArrayView>
#include <QString>

// The service's log: one line per event on standard error, which systemd's
// journal keeps. Whatever a client sent is escaped first, so that a request
// cannot forge log lines or send control characters to a terminal.
namespace ServiceLog {

// Printable ASCII as it is; a backslash, a double quote and every other byte
// as \\, \" and \xNN. At most `limit` bytes are shown, then "...".
QString escaped(QByteArrayView clientText, qsizetype limit = 200);

void write(const QString& line);

}  // namespace ServiceLog
