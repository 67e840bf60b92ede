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
    // false, so that the whole memory is not held twice.
    bool keepRecords = true;
    // finished() comes once the archive has filed the read, with what it
    // made of it. A caller that shows the rows at once (the window) says
    // false: the result then comes with filingPending, and
    // archiveNoticeChanged() and readFiled() tell the rest. (A stopped read
    // never waits.)
    bool waitForFiling = true;
};
