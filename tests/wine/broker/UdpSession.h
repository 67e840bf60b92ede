// A datagram socket for one test, bound on this side. wine binds a Windows
// datagram socket to an interface rather than to its own address, so a
// test's peers on distinct loopback addresses (one module each) would all
// send from 127.0.0.1 and share their ports. The broker binds them as asked.
//
// "udp <address> <port>" (port 0: any) answers "ok <port>" once bound; while
// another test holds the same address and port, it waits, up to a minute.
// Then each datagram that arrives comes as "datagram <address> <port>
// <bytes in hex>", and the test sends with "send <address> <port> <bytes in
// hex>", answered "sent" once the datagram has gone: datagrams of several
// peers leave in the order the test sent them. The socket goes with the
// test's connection.
#pragma once

#include <string>

#include "ControlChannel.h"

namespace peerbroker {

class UdpSession {
public:
    explicit UdpSession(ControlChannel& control) : control_(control) {}
    ~UdpSession();
    UdpSession(const UdpSession&) = delete;
    UdpSession& operator=(const UdpSession&) = delete;

    // `first` is the client's first line.
    void Run(const std::string& first);

private:
    bool Bind(const std::string& address, int port);
    bool Pass();
    void Send(const std::string& line);

    ControlChannel& control_;
    int socket_ = -1;
};

}  // namespace peerbroker
