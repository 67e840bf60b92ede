#pragma once

#include "ArchiveProblem.h"

class ArchiveDatabase;

// Checks, from the database's own catalogue, that the archive's tables are
// what this program created: plain tables (no views, virtual or inherited
// tables, no rewrite rules), the columns with their types and NOT NULL in
// their order, the primary, unique and foreign keys (with the plain binary
// collation), and exactly the archive's own triggers. A file or a schema
// shaped by someone else could otherwise feed the program rows that no read
// brought, or act on the program's writes. Damaged when anything differs.
namespace ArchiveTableCheck {

ArchiveProblem check(ArchiveDatabase& db);

}  // namespace ArchiveTableCheck
