// The parts of the socket layer that are the same on every system.
#include "platform/Socket.h"

#include "text/TextUtil.h"

namespace qel {

std::string FormatEndpoint(const Ipv4Endpoint& endpoint) {
    return FormatIpv4(endpoint.address) + ":" + FormatInt(endpoint.port);
}

}  // namespace qel
