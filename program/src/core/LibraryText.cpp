#include "LibraryText.h"

#include <QStringDecoder>

QString fromLibraryText(QByteArrayView bytes) {
    // Texts from the library are ASCII or UTF-8; anything else (a module's
    // name in an old code page) is shown byte for byte rather than with
    // replacement marks.
    if (!bytes.isValidUtf8()) {
        return QString::fromLatin1(bytes);
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    return decoder.decode(bytes);
}

QString fromLibraryText(const char* text) {
    return text == nullptr ? QString() : fromLibraryText(QByteArrayView(text));
}
