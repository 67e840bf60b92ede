#pragma once

#include "DisplayFormats.h"
#include "LanguageTexts.h"

// How a read makes rows for a record table, fixed when the read starts: the
// field names and stability texts of the language in force, and the user's
// formats. The rows are made on a library or worker thread, which must not
// look at the window's texts while the operator switches the language.
struct ReadSetup {
    LanguageTexts texts;
    DisplayFormats formats;
};
