#pragma once

#include <QStringList>

// The value after `name` on a benchmark's command line, when it is a
// positive whole number; `fallback` otherwise.
inline qint64 benchArgument(const QStringList& arguments, const char* name, qint64 fallback) {
    const qsizetype at = arguments.indexOf(QLatin1String(name));
    bool ok = false;
    const qint64 value = at >= 0 ? arguments.value(at + 1).toLongLong(&ok) : 0;
    return ok && value > 0 ? value : fallback;
}
