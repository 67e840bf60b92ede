#pragma once

#include <QString>
#include <QUrlQuery>

#include "LanguageTexts.h"
#include "RecordPageReader.h"

// The query of /records: ?after_id=N&limit=M (default 1000, at most 10000)
// and the filters from_id, to_id, since, until (ISO 8601), product, user and
// memory; format=csv and lang=pl|en for a CSV answer.
namespace RecordQuery {

constexpr int kDefaultLimit = 1000;
constexpr int kMaxLimit = 10000;

// False and `error` set for a parameter that is unknown or malformed.
bool parse(const QUrlQuery& query, RecordPageQuery* page, QString* error);

// The CSV language: ?lang= first, then the first language of
// Accept-Language; English unless Polish is asked for.
Language csvLanguage(const QUrlQuery& query, const QByteArray& acceptLanguage);

}  // namespace RecordQuery
