#pragma once

#include <QString>
#include <QUrlQuery>
#include <optional>

// A yes-or-no parameter of a query ("?sx3=1", "?full=1"): absent, 0 or
// false is no; present without a value, 1 or true is yes; anything else is
// null, for a 400.
inline std::optional<bool> queryFlag(const QUrlQuery& query, const QString& name) {
    const QString value = query.queryItemValue(name);
    if (!query.hasQueryItem(name) || value == u"0" || value == u"false") {
        return false;
    }
    if (value.isEmpty() || value == u"1" || value == u"true") {
        return true;
    }
    return std::nullopt;
}
