#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "LanguageTexts.h"

class RecordSet;

// Records as the window's CSV export writes them: the grid's column titles
// in the language asked for, ";" after every item, dates, times and masses
// in that language's formats, CR LF.
namespace RecordCsv {

// Null and `error` set when the column line defines no record table.
std::optional<QByteArray> write(const RecordSet& records, const QString& columnLine,
                                Language language, QString* error);

}  // namespace RecordCsv
