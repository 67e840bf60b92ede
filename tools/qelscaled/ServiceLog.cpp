/*
 * Formats and writes the service's log lines to standard error, and escapes client-sent bytes for
 * them.
 */
#include "ServiceLog.h"

#include <cstdio>

namespace ServiceLog {

QString escaped(QByteArrayView clientText, qsizetype limit) {
    QString text;
    text.reserve(std::min(clientText.size(), limit) + 8);
    for (qsizetype i = 0; i < clientText.size(); ++i) {
        // The check sits inside the loop, so "..." appears only when bytes remain past the limit.
        // 250 bytes show 200, then "...".
        if (i == limit) {
            text += QStringLiteral("...");
            break;
        }
        const auto byte = static_cast<unsigned char>(clientText[i]);
        if (byte == '\\' || byte == '"') {
            text += u'\\';
            text += QChar(byte);
        } else if (byte >= 0x20 && byte < 0x7f) {
            text += QChar(byte);
        } else {
            // Example: a newline, byte 0x0a, shows as \x0a.
            text += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
        }
    }
    return text;
}

void write(const QString& line) {
    std::fprintf(stderr, "qelscaled: %s\n", line.toUtf8().constData());
    // Each line is flushed at once, so it reaches the journal even if the process ends right
    // after.
    std::fflush(stderr);
}

}  // namespace ServiceLog
