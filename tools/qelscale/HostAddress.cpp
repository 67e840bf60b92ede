/*
 * Checks dotted IPv4 text with inet_pton; other text is resolved with getaddrinfo, limited to
 * AF_INET, taking its first result.
 */
#include "HostAddress.h"

#include "SocketApi.h"

namespace HostAddress {

bool isIpv4(const QString& text) {
    in_addr address{};
    return inet_pton(AF_INET, text.toLatin1().constData(), &address) == 1;
}

QString ipv4Address(const QString& host) {
    if (isIpv4(host)) {
        return host;
    }
    // While the socket API is not ready, no lookup is tried and the name counts as unresolved.
    if (!socketApiReady()) {
        return QString();
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return QString();
    }
    char text[INET_ADDRSTRLEN] = {};
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text);
    freeaddrinfo(found);
    return QString::fromLatin1(text);
}

}  // namespace HostAddress
