#pragma once

#include <QtGlobal>

// What one client may ask of the service. A scale is a legal measuring
// instrument and the service runs beside the shop's other systems: no client
// may take its memory, its connections or its attention.
namespace HttpLimits {

constexpr qsizetype kMaxBodyBytes = 64 * 1024;
// The request line and the headers together.
constexpr qsizetype kMaxHeaderBytes = 16 * 1024;
// Connections at once, WebSockets included, and from one address.
constexpr int kMaxConnections = 512;
constexpr int kMaxConnectionsPerAddress = 256;
// From a request's first byte to its last: a client that sends slowly is cut
// off instead of holding a connection.
constexpr int kRequestMs = 10000;
// A kept-alive connection with nothing to do.
constexpr int kIdleMs = 120000;
// A WebSocket client that does not read its readings falls behind by at
// most this much before it is closed.
constexpr qint64 kMaxStreamBacklogBytes = 256 * 1024;

}  // namespace HttpLimits
