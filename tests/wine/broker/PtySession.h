// A pseudo-terminal for one test: the test's serial port under wine opens
// its slave through a COM number, and the test plays the far end over a
// TCP connection that the broker relays to the master, byte for byte.
//
// Control lines after "ok <com> <data port>": "speed" answers "ok <baud>",
// the rate the slave runs; "hangup" closes the master, as a converter
// pulled out would, and answers "ok". The session ends when the test closes
// either connection.
#pragma once

#include <string>

#include "ComPortPool.h"
#include "ControlChannel.h"

namespace peerbroker {

class PtySession {
public:
    PtySession(ControlChannel& control, ComPortPool& ports, const std::string& address);
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    void Run();

private:
    bool Open();
    bool AcceptData(int listener);
    bool Relay();
    bool Answer(const std::string& line);
    bool FromTest();
    bool ToTest();
    void FlushToMaster();

    ControlChannel& control_;
    ComPortPool& ports_;
    const std::string address_;
    int master_ = -1;
    int slave_ = -1;
    int data_ = -1;
    int com_ = 0;
    std::string toMaster_;  // bytes from the test that the master has not taken yet
};

}  // namespace peerbroker
