/*
 * Builds the operator's account of a finished read and picks out the record number shown for each
 * unreadable line. describe gives one line of counts, then the listed unreadable numbers if there
 * are any, then the note on kept records, joined by newlines.
 */
#include "ReadOutcome.h"

#include <algorithm>

#include "LibraryText.h"

QString ReadOutcome::describe(const LanguageTexts& texts, const QLocale& locale,
                              int listLimit) const {
    // Counts are read by people: with the locale's thousands separators.
    QLocale numbers = locale;
    numbers.setNumberOptions(QLocale::DefaultNumberOptions);
    QStringList lines;
    lines << texts.text(u"readCounts")
                 .arg(numbers.toString(announced), numbers.toString(received),
                      numbers.toString(unreadableCount()));
    if (!unreadable.isEmpty()) {
        // The list is cut at listLimit: with the default 20 and 25 unreadable lines, 20 numbers
        // are shown and then "…".
        QStringList shown = unreadable.mid(0, listLimit);
        if (unreadable.size() > listLimit) {
            shown << QStringLiteral("…");
        }
        lines << texts.text(u"unreadableIds").arg(shown.join(QStringLiteral(", ")));
    }
    // rowsKept is received minus unreadable, so this line appears only when at least one readable
    // record was stored.
    if (rowsKept() > 0) {
        lines << texts.text(u"recordsKept");
    }
    return lines.join(u'\n');
}

QString recordNumberOfLine(QByteArrayView line) {
    // The first field runs to the first semicolon, or to the line's end when there is none, and is
    // cut to 24 bytes: "  17 ;x" gives "  17 ", trimmed to "17".
    const qsizetype semicolon = line.indexOf(';');
    // A merged or runaway line has no short first field to show.
    const QByteArrayView first =
        line.first(std::min<qsizetype>(semicolon >= 0 ? semicolon : line.size(), 24));
    const QString number = fromLibraryText(first).trimmed();
    return number.isEmpty() ? QStringLiteral("?") : number;
}

QString recordNumberOfLine(const char* line) {
    return line == nullptr ? QStringLiteral("?") : recordNumberOfLine(QByteArrayView(line));
}
