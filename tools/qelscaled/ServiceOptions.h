#pragma once

#include <QString>
#include <QStringList>

#include "ListenerRoute.h"
#include "ServiceConfig.h"

// Reads qelscaled's command line and, with --config, its INI file into a
// ServiceConfig. The command line wins over the file.
//
// The file (man qelscaled): service keys at the top, one group per scale.
//   listen = 127.0.0.1:8321
//   archive = sqlite:/var/lib/qelscaled/archive.sqlite
//   archive-password-file = /etc/qelscaled/archive-password
//   token-file = /etc/qelscaled/token
//   allow-origin = https://shop.example.com https://erp.example.com
//   [counter]
//   port = /dev/ttyUSB0          (or usb, tcp, udp; baud, parity, bits,
//   baud = 9600                   routing as on the command line)
//   timeout = 1000
//   poll-interval = 200
//   collect-every = 1h
//   collect-at = 02:00 14:00
class ServiceOptions {
public:
    enum class Outcome { Run, Help, Version, UsageError };

    // The largest number of scales one service serves: each holds a
    // listener route for its weights and another while it reads.
    static constexpr int kMaxScales = ListenerRoute::kRouteCount / 2;

    Outcome parse(const QStringList& arguments);

    const ServiceConfig& config() const { return config_; }
    // For UsageError: what was wrong, in one line.
    const QString& error() const { return error_; }
    static QString helpText();
    static QString versionText();

private:
    bool readFile(const QString& path);
    bool readServiceKeys(const class QSettings& file);
    bool readScaleGroups(class QSettings& file);
    bool setListen(const QString& text);
    bool setArchive(const QString& url, const QString& passwordFile);
    bool setToken(const QString& path);
    bool setOrigins(const QStringList& origins);
    bool addScale(const QString& name, const QHash<QString, QString>& values);
    Outcome usageError(const QString& message);

    ServiceConfig config_;
    QString error_;
};
