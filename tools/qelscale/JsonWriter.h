#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

// JSON values written as bytes, for outputs of hundreds of thousands of
// records (qelscale read --format jsonl, the scale service's /records): no
// QString and no allocation. The write* functions write at `out`, which must
// have room for the value (the bounds below), and return the end of what
// they wrote. Numbers never follow the user's locale.
namespace JsonWriter {

// The most bytes a string literal of a text of `bytes` bytes takes.
constexpr qsizetype maxStringBytes(qsizetype bytes) {
    return 6 * bytes + 2;
}
constexpr qsizetype kMaxIntegerBytes = 20;
constexpr qsizetype kMaxFixedBytes = 52;

// A string literal, quotes included, from UTF-8: '"', '\' and the control
// characters escaped ("\n", "\r", "\t", else "\u00XX"; DEL too), every other
// byte as it is.
char* writeString(char* out, QByteArrayView utf8);

// A string literal from a text of the library, read as the program reads
// such texts (LibraryText.h): valid UTF-8 as UTF-8 (without a leading
// byte-order mark), anything else byte for byte as Latin-1.
char* writeLibraryText(char* out, QByteArrayView text);

char* writeInteger(char* out, qint64 value);

// `value` with exactly `decimals` places (0 to 9), rounded half away from
// zero, with "." as separator, as QString::number(value, 'f', decimals)
// writes it: a negative value that rounds to zero keeps its sign, negative
// zero itself has none. "null" for a value that is not a number.
char* writeFixed(char* out, float value, int decimals);

// writeString appended to `out`.
void appendString(QByteArray& out, QByteArrayView utf8);

}  // namespace JsonWriter
