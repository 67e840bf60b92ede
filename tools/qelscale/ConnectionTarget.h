#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "ScaleConnection.h"

struct Invocation;

// Where the scale is and how to talk to it, from the command line's
// --port, --usb, --tcp or --udp and the line options, checked before
// anything is opened. Null, and `error` set, when the options are missing,
// doubled or malformed. An Ethernet host is kept as given (a name is looked
// up when the connection is opened).
std::optional<ScaleConnection> connectionFromInvocation(const Invocation& invocation,
                                                        QString* error);

// The Ethernet transport takes a dotted IPv4 address only; a host name is
// looked up here so that scripts can name their scales. Empty when it is not
// known.
QString ipv4AddressOf(const QString& host);

// The library's baud rates as the command line spells them, slowest first.
const QStringList& baudRateTexts();

// The reply timeout of --timeout in milliseconds; null for a bad value.
std::optional<int> replyTimeoutMs(const Invocation& invocation);
