#pragma once

#include <QString>
#include <QtGlobal>

class QSqlQuery;
class RecordSet;

// The record columns every reader selects, in this order, so that one
// function turns a row into a record.
QString archivedRowColumns();

// Appends the record of the query's current row (selected with
// archivedRowColumns()) and returns its number.
qint64 appendArchivedRow(const QSqlQuery& row, RecordSet& into);
