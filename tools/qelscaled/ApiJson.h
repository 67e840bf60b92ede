#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "ScaleStatus.h"

struct ArchivedMemory;
class RecordSet;

// The JSON bodies of the API, written as text: the field names are those of
// qelscale's outputs, and a page of 10,000 records is written without a
// document in between.
namespace ApiJson {

QByteArray error(const QString& code, const QString& message);
// 409: the error with the collection that holds the line.
QByteArray busy(const QString& message, const std::optional<CollectionStatus>& collection);
QByteArray health(const QString& version);
QString stateName(ScaleState state);
QByteArray scale(const ScaleStatus& status);
QByteArray scales(const QList<ScaleStatus>& statuses);
QByteArray collection(const std::optional<CollectionStatus>& status);
// SI {"value","unit","highOrLow","at"} or Sx3 {"value","unit","stable","at"}.
QByteArray reading(const ScaleReading& reading);
QByteArray stateMessage(ScaleState state);
// {"records": [... as `qelscale read --format jsonl` ...], "more": bool}
QByteArray records(const RecordSet& records, bool more);
QByteArray memories(const QList<ArchivedMemory>& memories);

}  // namespace ApiJson
