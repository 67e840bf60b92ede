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
// Answers a client has not read (and answers ready behind one still being
// made) are held for it up to this much, a page of 10,000 records twice
// over; beyond it the client is cut off. One answer always goes out whole.
constexpr qint64 kMaxUnreadAnswerBytes = 4 * 1024 * 1024;
// Requests of one connection that may wait for their answers at once: a
// client that sends more without reading is cut off rather than let fill
// its scale's queue.
constexpr qsizetype kMaxWaitingAnswers = 32;

}  // namespace HttpLimits
