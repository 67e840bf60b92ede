#pragma once

#include <QString>

// IPv4 addresses as the Ethernet transport takes them: dotted decimal only.
// Each system has its own file here (its socket API's headers differ).
namespace HostAddress {

// "192.168.1.75" is one; "192.168.1", "::1" and host names are not.
bool isIpv4(const QString& text);

// The dotted address of `host`: itself when it is one, else the first IPv4
// address it resolves to; empty when it resolves to none.
QString ipv4Address(const QString& host);

}  // namespace HostAddress
