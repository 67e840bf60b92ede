#pragma once

#include <QString>
#include <optional>

#include "ArchiveConfig.h"

struct Invocation;
struct ReadResult;

// The record archive that read --archive files into: where QEL Tarvo's
// archive settings say (by default an SQLite file in its data folder), or
// the one --archive-url names. Null without --archive or --archive-url, and
// null with `error` set for an --archive-url that names no archive.
std::optional<ArchiveConfig> archiveForRead(const Invocation& invocation, QString* error);

// The summary line of an archived read: "1000 records: 50 new, 950 already
// in the archive; 51 fetched from the scale, 949 taken from the archive
// (/path/archive.sqlite)".
QString archiveSummary(const ReadResult& result, const ArchiveConfig& archive);

// Why the archive did not take the read, for the failure message.
QString archiveFailure(const ReadResult& result);
