// The loopback addresses the tests listen and connect on. Every address of
// 127.0.0.0/8 reaches this host, and ctest runs test cases side by side,
// each in a process of its own. An Ethernet module always answers on UDP
// port 65535, so two simulated modules on one address would wait for each
// other's port: every module gets an address no other test uses. The
// transport also reports peers by their address, so a test that checks who
// answered owns the addresses it checks. Plain TCP peers let the system pick
// the port; they still get an address of their own, so that a stray
// connection names the test it came from.
#pragma once

#include <string>

namespace qeltest {

// "ADDRESS:0": a listener on this address at a port the system picks.
inline std::string FreePortOn(const char* address) {
    return std::string(address) + ":0";
}

// The host of the tests that need a port nothing listens on: port 1, or one
// the system picked and freed again. Nothing listens there, so any number of
// tests can share it.
inline constexpr const char* kClosedPortHost = "127.0.0.1";

// scale-sim as a process: its data port over TCP and over UDP, its module,
// and the runs that connect to one simulator twice.
inline constexpr const char* kSimTcpAddress = "127.0.0.3";
inline constexpr const char* kSimUdpAddress = "127.0.0.4";
inline constexpr const char* kSimModuleAddress = "127.0.0.5";
inline constexpr const char* kSimReconnectAddress = "127.0.0.6";

// The Ethernet transport: the data peer (a module when routing broadcasts),
// two more modules answering the same broadcast, a host whose listener never
// accepts, and a stranger whose datagrams must be ignored.
inline constexpr const char* kTransportPeerAddress = "127.0.0.21";
inline constexpr const char* kTransportSecondModule = "127.0.0.22";
inline constexpr const char* kTransportThirdModule = "127.0.0.23";
inline constexpr const char* kTransportSilentHost = "127.0.0.31";
inline constexpr const char* kTransportStranger = "127.0.0.32";

// The module's management service: its module (with the scale's data port
// on the same address), a second module for the cases that set up their own,
// and a stranger module.
inline constexpr const char* kServiceModuleAddress = "127.0.0.24";
inline constexpr const char* kServiceSecondModule = "127.0.0.25";
inline constexpr const char* kServiceStranger = "127.0.0.33";

// The module's firmware load: through the transport, through the scale
// object, in the runs that release the scale half-way, and in the run where
// the scale itself answers on UDP beside its module.
inline constexpr const char* kFirmwareModuleAddress = "127.0.0.26";
inline constexpr const char* kFirmwareScaleModule = "127.0.0.27";
inline constexpr const char* kFirmwareReleaseModule = "127.0.0.34";
inline constexpr const char* kFirmwareIdentityModule = "127.0.0.35";

// Whole Ethernet dialogues against scale-sim: a scale behind its module,
// its bare data port, a listener the test plays the scale on, and the
// modules whose settings a read must give back.
inline constexpr const char* kEndToEndModuleAddress = "127.0.0.28";
inline constexpr const char* kEndToEndDataAddress = "127.0.0.29";
inline constexpr const char* kEndToEndRestoredModule = "127.0.0.30";
inline constexpr const char* kEndToEndListener = "127.0.0.41";

// qelscale against scale-sim: a read over TCP, a module that shows and takes
// its settings, a module that refuses one, the address nothing listens on,
// and a module that takes a firmware image.
inline constexpr const char* kToolReadAddress = "127.0.0.64";
inline constexpr const char* kToolModuleAddress = "127.0.0.65";
inline constexpr const char* kToolRefusingModule = "127.0.0.66";
inline constexpr const char* kToolRefusedAddress = "127.0.0.67";
inline constexpr const char* kToolFirmwareModule = "127.0.0.68";

// A USB converter whose far side is scale-sim over TCP.
inline constexpr const char* kUsbConverterPeer = "127.0.0.71";

// VeskTarvo's window reading over Ethernet, and a module whose listener
// never accepts, for the window and for the read pipeline.
inline constexpr const char* kWindowReadAddress = "127.0.0.81";
inline constexpr const char* kWindowStalledHost = "127.0.0.82";
inline constexpr const char* kPipelineStalledHost = "127.0.0.83";
// The window reading a large memory that it filters and exports.
inline constexpr const char* kWindowExportAddress = "127.0.0.84";
// The Windows bundle's programs under wine (tests/program/windows-bundle-check.sh).
inline constexpr const char* kBundleCheckAddress = "127.0.0.85";

// A caller that loads the library by name and reads a large memory over TCP.
inline constexpr const char* kLoadedLibraryAddress = "127.0.0.7";

// 127.0.0.90 is the peer broker's (scripts/wine-session.sh), which serves
// the Windows tests under wine.

// qelscaled, the scale service: a scale over TCP beside one on a
// pseudo-terminal, and the scale its collections read.
inline constexpr const char* kScaleServiceTcp = "127.0.0.101";
inline constexpr const char* kScaleServiceCollect = "127.0.0.102";

// The record archive's way to its PostgreSQL server through a proxy that
// cuts the connection.
inline constexpr const char* kArchiveProxyAddress = "127.0.0.91";

}  // namespace qeltest
