// Where the scale object meets the transports: which transport each
// connection kind uses, what the kind needs besides it, and the extras only
// one kind offers. Nothing else in the core knows the transports' classes.
#pragma once

#include <cstdint>
#include <memory>

#include "QELScale.h"

namespace qel {

class CInterfejs;

// The transport of one connection kind together with what that kind needs
// process-wide while it is in use (the D2XX library for USB; nothing for the
// others). The transport is destroyed first, so that what it used is still
// there while it closes.
class Connection {
public:
    virtual ~Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    virtual CInterfejs& Transport() = 0;

    // Starts the firmware load of the Ethernet module from the image at
    // `path` on a thread of its own. False for every other kind, and while an
    // earlier load still runs. The load never outlives the transport.
    virtual bool StartModuleFirmwareUpdate(const char* path, ProgressCallback onProgress,
                                           StatusCallback onStatus);
    // Ends a running module load and waits for its last status (see
    // WatekFirmTibbo::Abandon); nothing when none runs.
    virtual void AbandonModuleFirmwareUpdate();

protected:
    Connection() = default;
};

// A closed transport of the connection kind (qelscale::kConnectionSerial,
// kConnectionUsb or kConnectionEthernet) with what the kind needs, acquired
// now; null for any other kind.
std::unique_ptr<Connection> CreateConnection(int32_t kind);

// A transport made elsewhere (the empty one a scale object starts with, a
// test's own), which needs nothing besides; null for a null transport.
std::unique_ptr<Connection> AdoptTransport(std::unique_ptr<CInterfejs> transport);

}  // namespace qel
