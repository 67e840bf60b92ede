#pragma once

#include <QString>
#include <optional>

enum class ArchiveBackend { SQLite, PostgreSQL };

// Where the record archive lives. The default needs no set-up: an SQLite file
// in the user's data folder. A PostgreSQL server lets several scales and
// sites share one archive.
struct ArchiveConfig {
    ArchiveBackend backend = ArchiveBackend::SQLite;

    // SQLite: the archive file; empty for defaultSqliteFile().
    QString sqliteFile;

    // PostgreSQL: the server and the login. An empty password is looked up
    // where ArchivePassword keeps it when the archive connects; when none is
    // kept, libpq finds it (a ~/.pgpass file, PGPASSWORD).
    QString host;
    int port = 5432;
    QString database;
    QString user;
    QString password;
    // More libpq connection parameters, "name=value" separated by ";", as
    // QSqlDatabase::setConnectOptions takes them (e.g. "sslmode=require").
    // They override the archive's own time-outs of the same name.
    QString options;

    // How long a statement waits for another program's lock before the
    // archive reports it locked.
    int busyTimeoutMs = 5000;

    // A settings value the archive cannot use; open() reports it.
    QString settingsProblem;

    // <AppDataLocation>/archive.sqlite. The location follows the
    // application's organisation and name (QCoreApplication), so the program
    // sets them ("VESK", "Tarvo") before it opens the archive.
    static QString defaultSqliteFile();
    QString effectiveSqliteFile() const;
    // Where the archive is, for people: the SQLite file, or host:port/database.
    QString location() const;

    // An archive named as the command lines of qelscale and the scale
    // service take it: "sqlite:/path/archive.sqlite" (a relative path is
    // taken from the working folder) or
    // "postgresql://user@host:port/database?name=value&..." (user, port and
    // the libpq parameters may be left out). A password is refused: the
    // command line shows it to everyone; libpq finds it in ~/.pgpass.
    // Null, and `error` set, for anything else.
    static std::optional<ArchiveConfig> fromUrl(const QString& url, QString* error);
};
