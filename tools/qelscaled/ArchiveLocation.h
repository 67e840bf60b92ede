#pragma once

#include <QString>
#include <optional>

#include "ArchiveConfig.h"

// Where the service keeps its record archive, as --archive names it:
//   sqlite:/var/lib/qelscaled/archive.sqlite
//   postgresql://USER@HOST[:PORT]/DATABASE[?sslmode=require&...]
// A password never comes in the address (ps would show it): it comes from
// --archive-password-file (mode 0600), else from where the window keeps it
// (ArchivePassword: the keyring, else its private file), else libpq finds it
// (~/.pgpass, PGPASSFILE).
namespace ArchiveLocation {

// Null and `error` set for an address the service cannot use.
std::optional<ArchiveConfig> fromUrl(const QString& url, QString* error);
// The window's own archive settings (by default the SQLite file in its data
// folder), for a service started without --archive.
ArchiveConfig fromWindowSettings();
// "sqlite:/path" or "postgresql://user@host:port/db", for the log.
QString describe(const ArchiveConfig& config);

}  // namespace ArchiveLocation
