// A caller that releases its scale object inside a callback and leaves the
// process as soon as the callback is over, in a process of its own:
//
//   qel-release-at-exit [LINGER_MS]
//
// Connects to the first converter of the stand-in D2XX library, prints
// "ready", starts an alibi read, releases the object in its status-0
// callback and returns from main once that callback has returned. With
// LINGER_MS its exit takes that much longer, after the library's static
// objects are gone, as a process with more to tidy up would.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "QELScale.h"

namespace {

std::chrono::milliseconds lingerAtExit{0};
std::mutex mutex;
std::condition_variable released;
CVESKDeviceInterface* device = nullptr;
bool releaseMade = false;

void LingerAtExit() {
    std::this_thread::sleep_for(lingerAtExit);
}

void ReleaseOnHeader(int32_t status) {
    if (status != qelscale::kAlibiHeaderReceived) {
        return;
    }
    device->Release();
    {
        std::lock_guard lock(mutex);
        releaseMade = true;
    }
    released.notify_all();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        lingerAtExit = std::chrono::milliseconds(std::atoi(argv[1]));
    }
    // Registered before the library makes any static object of its own, so
    // it runs after all of them are gone.
    std::atexit(LingerAtExit);
    CVESKScaleInterface* scale = GetVESKScaleInstance();
    device = scale;
    device->SetConnectionKind(qelscale::kConnectionUsb);
    device->SetParameter("device", "1");
    if (!device->Connect()) {
        std::printf("error %s\n", device->GetParameter("error"));
        return 3;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    scale->StartAlibiRead(nullptr, ReleaseOnHeader);
    std::unique_lock lock(mutex);
    released.wait(lock, [] { return releaseMade; });
    return 0;
}
