#include "ScaleLine.h"

#include "FreedMemory.h"
#include "LineJobs.h"

namespace {

// The callbacks of the read that only empties the library's stored lines.
void ignoreProgress(double) {}
void ignoreStatus(int32_t) {}

}  // namespace

void ScaleLine::open(const ScaleConnection& connection, Cancel cancel,
                     std::function<void(Opened)> done) {
    CVESKScaleInterface* scale = scale_;
    jobs_.run<Opened>(
        [scale, connection, cancel] {
            CVESKDeviceInterface& device = *scale;
            // A listener still winding down must not see its line replaced.
            device.StopListener();
            Opened opened;
            opened.settingsAccepted = connection.applyTo(device);
            try {
                opened.open = device.Connect();
            } catch (...) {
                opened.open = false;
            }
            if (!opened.open) {
                opened.failure = ConnectionFailure::fromLibraryAnswer(device.GetParameter("error"));
                return opened;
            }
            if (*cancel) {
                device.Disconnect();  // stopped while connecting: the line goes at once
                return opened;
            }
            opened.settingsAccepted =
                connection.applyAfterConnect(device) && opened.settingsAccepted;
            return opened;
        },
        context_, std::move(done));
}

void ScaleLine::startTransfer(ProgressCallback progress, StatusCallback status, Cancel cancel,
                              std::function<void(bool)> done) {
    CVESKScaleInterface* scale = scale_;
    jobs_.run<bool>(
        [scale, progress, status, cancel] {
            if (*cancel) {
                scale->Disconnect();
                return true;
            }
            return scale->StartAlibiRead(progress, status);
        },
        context_, std::move(done));
}

void ScaleLine::stopListener(std::function<void()> collect, std::function<void()> done) {
    CVESKScaleInterface* scale = scale_;
    jobs_.run<bool>(
        [scale, collect] {
            scale->StopListener();
            collect();
            return true;
        },
        context_, [done](bool) { done(); });
}

// The library keeps the lines of its last read until the next read starts;
// the transfer has its own copy of them by now, and nothing else needs them:
// they are let go at once (a million lines are over a hundred megabytes). A
// read started on the closed line empties them and sends nothing anywhere;
// its listener is stopped at once.
void ScaleLine::letGo(std::function<void()> release) {
    CVESKScaleInterface* scale = scale_;
    jobs_.run([scale, release] {
        scale->StopListener();
        release();
        if (scale->GetAlibiLineCount() > 0) {
            scale->StartAlibiRead(&ignoreProgress, &ignoreStatus);
            scale->StopListener();
            giveFreedMemoryBack();
        }
    });
}

void ScaleLine::disconnect() {
    CVESKScaleInterface* scale = scale_;
    jobs_.run([scale] { scale->Disconnect(); });
}
