#include "ArchiveLocation.h"

#include <QCoreApplication>

#include "ArchiveSettings.h"

namespace ArchiveLocation {

ArchiveConfig fromWindowSettings() {
    // The window's settings and data folder go by its names; the file is
    // resolved here, while they are in force.
    const QString organization = QCoreApplication::organizationName();
    const QString application = QCoreApplication::applicationName();
    QCoreApplication::setOrganizationName(QStringLiteral("VESK"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarvo"));
    ArchiveConfig config = ArchiveSettings::read();
    config.sqliteFile = config.effectiveSqliteFile();
    QCoreApplication::setOrganizationName(organization);
    QCoreApplication::setApplicationName(application);
    return config;
}

QString describe(const ArchiveConfig& config) {
    if (config.backend == ArchiveBackend::SQLite) {
        return QStringLiteral("sqlite:") + config.effectiveSqliteFile();
    }
    return QStringLiteral("postgresql://%1@%2:%3/%4")
        .arg(config.user, config.host)
        .arg(config.port)
        .arg(config.database);
}

}  // namespace ArchiveLocation
