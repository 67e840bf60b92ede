#pragma once

#include "LanguageTexts.h"

class RecordLayout;
class RecordTableModel;
struct RecordBatch;

// What of the record table is language text: its field names and the
// stability values ("Tak"/"Nie", "Yes"/"No"). A language switch closes the
// table, since its names belong to the old language, and fills it again at
// once with the rows it held, named in the new one.
class RecordTableLanguage {
public:
    // Closes the table and, when it was open, defines it again under the new
    // language's names with the same rows. False when nothing came back: the
    // table was closed already, or its names clash in the new language (a
    // column of the scale's own called "Net"), which leaves it closed.
    static bool closeAndRefill(RecordTableModel& table, Language from, const LanguageTexts& to);

    // Rows whose stability value is `from`'s "Y" or "N" text get `to`'s.
    // Records fill the stability value at the tenth position, whatever the
    // field there is called.
    static void translateStability(RecordBatch& rows, const RecordLayout& layout, Language from,
                                   Language to);
};
