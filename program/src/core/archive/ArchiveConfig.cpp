/*
 * Turns archive settings into a place to open and a name for people, and parses an archive address
 * from a command line into an ArchiveConfig. fromUrl picks the backend by prefix: an SQLite path
 * is made absolute, and a PostgreSQL URL goes to postgresFromUrl. That function checks the host
 * and the database name, refuses a password, and flattens the query into libpq options.
 */
#include "ArchiveConfig.h"

#include <QDir>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>

QString ArchiveConfig::defaultSqliteFile() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("archive.sqlite"));
}

QString ArchiveConfig::effectiveSqliteFile() const {
    return sqliteFile.isEmpty() ? defaultSqliteFile() : sqliteFile;
}

QString ArchiveConfig::location() const {
    if (backend == ArchiveBackend::SQLite) {
        return effectiveSqliteFile();
    }
    return QStringLiteral("%1:%2/%3").arg(host).arg(port).arg(database);
}

namespace {

std::optional<ArchiveConfig> postgresFromUrl(const QString& text, QString* error) {
    const QUrl url(text, QUrl::StrictMode);
    const QString database = url.path().mid(1);
    if (!url.isValid() || url.host().isEmpty() || database.isEmpty() || database.contains(u'/')) {
        *error = QStringLiteral("%1: not postgresql://user@host:port/database").arg(text);
        return std::nullopt;
    }
    if (!url.password().isEmpty()) {
        *error = QStringLiteral(
            "a password does not belong in the archive's address, where every user sees it: "
            "keep it in ~/.pgpass, the keyring or a password file");
        return std::nullopt;
    }
    ArchiveConfig config;
    config.backend = ArchiveBackend::PostgreSQL;
    config.host = url.host();
    // 5432 is used when the URL names no port.
    config.port = url.port(5432);
    config.database = database;
    config.user = url.userName();
    QStringList options;
    // "?sslmode=require&connect_timeout=3" becomes "sslmode=require;connect_timeout=3", the form
    // ArchiveConfig::options holds.
    for (const auto& [name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        options << name + u'=' + value;
    }
    config.options = options.join(u';');
    return config;
}

}  // namespace

std::optional<ArchiveConfig> ArchiveConfig::fromUrl(const QString& url, QString* error) {
    if (url.startsWith(QLatin1String("sqlite:"))) {
        const QString path = url.mid(int(qstrlen("sqlite:")));
        if (path.isEmpty()) {
            *error = QStringLiteral("sqlite: needs the archive file's path");
            return std::nullopt;
        }
        ArchiveConfig config;
        // A relative path is fixed against the current working folder now, so a later change of
        // folder does not move the archive.
        config.sqliteFile = QDir::current().absoluteFilePath(path);
        return config;
    }
    if (url.startsWith(QLatin1String("postgresql://")) ||
        url.startsWith(QLatin1String("postgres://"))) {
        return postgresFromUrl(url, error);
    }
    *error = QStringLiteral("%1: an archive is sqlite:FILE or postgresql://user@host:port/database")
                 .arg(url);
    return std::nullopt;
}
