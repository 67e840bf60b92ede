#pragma once

#include <QString>
#include <QtGlobal>

class ArchiveDatabase;
class QSqlQuery;
class RecordSet;

// The record columns every reader selects, in this order, so that one
// function turns a row into a record. Without the line as received, the
// record's line is left empty: for readers that hand out the fields alone
// (the scale service's pages), which then need not carry the longest text
// of every row.
enum class ArchivedLine { Kept, Left };
QString archivedRowColumns(const ArchiveDatabase& db, ArchivedLine line = ArchivedLine::Kept);

// Appends the record of the query's current row (selected with
// archivedRowColumns()) and returns its number.
qint64 appendArchivedRow(const QSqlQuery& row, RecordSet& into);
