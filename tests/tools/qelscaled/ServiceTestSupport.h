#pragma once

// What the service's tests share: a scale on a pseudo-terminal with the
// service in front of it, JSON read back with Qt, and a folder that goes.

#include <sys/stat.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <fstream>
#include <memory>

#include "HttpClient.h"
#include "ScaleSimProcess.h"
#include "ServiceProcess.h"
#include "TempDir.h"

namespace qelscaled_test {

namespace fs = std::filesystem;

inline void WriteFile(const std::string& path, const std::string& text, mode_t mode = 0600) {
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
}

inline QJsonObject Json(const std::string& text) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

// scale-sim on a pseudo-terminal and qelscaled serving it as "scale".
struct ScaleService {
    explicit ScaleService(std::vector<std::string> simArgs,
                          std::vector<std::string> serviceArgs = {}) {
        simArgs.insert(simArgs.begin(), "--pty");
        sim = std::make_unique<ScaleSimProcess>(simArgs);
        std::vector<std::string> args{"--port",    sim->PtyPath(),
                                      "--listen",  "127.0.0.1:0",
                                      "--archive", "sqlite:" + dir / "archive.sqlite",
                                      "--timeout", "300"};
        args.insert(args.end(), serviceArgs.begin(), serviceArgs.end());
        service = std::make_unique<ServiceProcess>(args);
        service->WaitForLog("scale scale: ready", std::chrono::seconds(10));
    }
    int Port() const { return service->Port(); }

    TempDir dir;
    std::unique_ptr<ScaleSimProcess> sim;
    std::unique_ptr<ServiceProcess> service;
};

}  // namespace qelscaled_test
