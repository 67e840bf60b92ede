#include "ArchiveLocation.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>

#include "ArchiveSettings.h"

namespace ArchiveLocation {
namespace {

std::optional<ArchiveConfig> sqlite(const QString& path, QString* error) {
    if (path.isEmpty()) {
        *error =
            QStringLiteral("sqlite: needs a file, as in sqlite:/var/lib/qelscaled/archive.sqlite");
        return std::nullopt;
    }
    ArchiveConfig config;
    config.backend = ArchiveBackend::SQLite;
    config.sqliteFile = QFileInfo(path).absoluteFilePath();
    return config;
}

std::optional<ArchiveConfig> postgres(const QUrl& url, QString* error) {
    if (!url.password().isEmpty()) {
        *error = QStringLiteral(
            "the archive's address must not hold a password (ps shows it): use "
            "--archive-password-file or ~/.pgpass");
        return std::nullopt;
    }
    ArchiveConfig config;
    config.backend = ArchiveBackend::PostgreSQL;
    config.host = url.host();
    config.port = url.port(5432);
    config.user = url.userName();
    config.database = url.path().mid(1);
    QStringList options;
    for (const auto& [name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        options << name + u'=' + value;
    }
    config.options = options.join(u';');
    if (config.host.isEmpty() || config.database.isEmpty() || config.database.contains(u'/')) {
        *error = QStringLiteral("a PostgreSQL archive is postgresql://USER@HOST[:PORT]/DATABASE");
        return std::nullopt;
    }
    return config;
}

}  // namespace

std::optional<ArchiveConfig> fromUrl(const QString& url, QString* error) {
    if (url.startsWith(QLatin1String("sqlite:"))) {
        return sqlite(url.mid(7), error);
    }
    const QUrl parsed(url, QUrl::StrictMode);
    if (parsed.isValid() && (parsed.scheme() == u"postgresql" || parsed.scheme() == u"postgres")) {
        return postgres(parsed, error);
    }
    *error = QStringLiteral(
                 "--archive '%1' is neither sqlite:FILE nor postgresql://USER@HOST:PORT/DATABASE")
                 .arg(url);
    return std::nullopt;
}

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
