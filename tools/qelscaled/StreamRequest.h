#pragma once

#include <QUrl>
#include <optional>

#include "HttpAnswer.h"

class ScaleFleet;

// What the opening request of a weight stream asks for:
//   /api/v1/scales/NAME/weight/stream[?interval=MS][&sx3=1]
// read once when the request arrives (to refuse it with an HTTP error) and
// once when the WebSocket server hands the connection over.
struct StreamRequest {
    int scale = -1;
    int intervalMs = 0;
    bool sx3 = false;

    // Null and `refusal` set (404 for no such stream, 400 for a bad
    // parameter) when the request cannot be served.
    static std::optional<StreamRequest> parse(const QUrl& url, const ScaleFleet& fleet,
                                              HttpAnswer* refusal);
};
