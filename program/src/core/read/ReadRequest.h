#pragma once

#include <optional>

#include "IncrementalRead.h"
#include "ReadSetup.h"
#include "ScaleConnection.h"

// What one read is asked to do.
struct ReadRequest {
    ScaleConnection connection;
    // Automatic: incremental where the archive allows it; Full: every record.
    ReadMode mode = ReadMode::Automatic;
    // Rows for a record table (the window): texts and formats of the
    // language in force. Without it no table rows are made: qelscale and the
    // service need only the records.
    std::optional<ReadSetup> table;
    // The result's `records`. A caller that wants only table rows says
    // false: the records are then held once, and the rows are made after the
    // archive has filed them (see ResultAssembly).
    bool keepRecords = true;
    // finished() comes once the archive has filed the read, with what it
    // made of it. False: the result may come first, with filingPending, and
    // archiveNoticeChanged() and readFiled() tell the rest. (A stopped read
    // never waits.)
    bool waitForFiling = true;
};
