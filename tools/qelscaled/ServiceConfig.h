#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <vector>

#include "ArchiveConfig.h"
#include "ScaleSettings.h"

// Everything the service runs with, from its command line and its
// configuration file, checked before anything is opened.
struct ServiceConfig {
    static constexpr quint16 kDefaultPort = 8321;

    QHostAddress listenAddress = QHostAddress(QHostAddress::LocalHost);
    quint16 listenPort = kDefaultPort;
    ArchiveConfig archive;
    // Empty: anyone who reaches the service may use it (loopback only).
    QByteArray token;
    // Web origins besides the service's own that may use the API from a
    // browser ("https://shop.example.com").
    QStringList allowedOrigins;
    std::vector<ScaleSettings> scales;

    // "127.0.0.1:8321", "[::1]:8321".
    QString listenText() const;
};
