#include "core/TransportFactory.h"

#include "ethernet/CEthernet.h"
#include "serial/CSerialPort.h"
#include "usb/CUSB.h"
#include "usb/UsbModule.h"

namespace qel {
namespace {

// Holds the process's D2XX library and converter list while it lives.
class UsbLibraryUse {
public:
    UsbLibraryUse() { LoadUsbLibrary(); }
    ~UsbLibraryUse() { ReleaseUsbLibrary(); }
    UsbLibraryUse(const UsbLibraryUse&) = delete;
    UsbLibraryUse& operator=(const UsbLibraryUse&) = delete;
};

class SerialConnection final : public Connection {
public:
    CInterfejs& Transport() override { return transport_; }

private:
    CSerialPort transport_;
};

class UsbConnection final : public Connection {
public:
    CInterfejs& Transport() override { return transport_; }

private:
    // Declared first: loaded before the converter's transport exists and
    // released only after it has closed.
    UsbLibraryUse library_;
    CUSB transport_;
};

// Only the Ethernet transport reaches a module, and it owns the running
// load, so that the load never outlives the transport it talks through.
class EthernetConnection final : public Connection {
public:
    CInterfejs& Transport() override { return transport_; }
    bool StartModuleFirmwareUpdate(const char* path, ProgressCallback onProgress,
                                   StatusCallback onStatus) override {
        return transport_.StartModuleUpdate(path == nullptr ? "" : path, onProgress, onStatus);
    }
    void AbandonModuleFirmwareUpdate() override { transport_.AbandonModuleUpdate(); }

private:
    CEthernet transport_;
};

class AdoptedConnection final : public Connection {
public:
    explicit AdoptedConnection(std::unique_ptr<CInterfejs> transport)
        : transport_(std::move(transport)) {}
    CInterfejs& Transport() override { return *transport_; }

private:
    std::unique_ptr<CInterfejs> transport_;
};

}  // namespace

bool Connection::StartModuleFirmwareUpdate(const char*, ProgressCallback, StatusCallback) {
    return false;
}

void Connection::AbandonModuleFirmwareUpdate() {}

std::unique_ptr<Connection> CreateConnection(int32_t kind) {
    switch (kind) {
        case qelscale::kConnectionSerial:
            return std::make_unique<SerialConnection>();
        case qelscale::kConnectionUsb:
            return std::make_unique<UsbConnection>();
        case qelscale::kConnectionEthernet:
            return std::make_unique<EthernetConnection>();
        default:
            return nullptr;
    }
}

std::unique_ptr<Connection> AdoptTransport(std::unique_ptr<CInterfejs> transport) {
    if (!transport) {
        return nullptr;
    }
    return std::make_unique<AdoptedConnection>(std::move(transport));
}

}  // namespace qel
