#pragma once

#include <QString>

// Where the export's file dialog opens: the folder the operator last wrote a
// file to, kept between runs; the user's documents folder before that, or
// when that folder is gone.
class ExportFolder {
public:
    static QString initial();
    // Remembers the folder of a file just written. Silent when the store
    // cannot be written: the next dialog opens in the documents folder.
    static void remember(const QString& writtenFile);
};
