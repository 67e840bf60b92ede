#pragma once

#include <QString>
#include <optional>

#include "ArchiveConfig.h"

// Where the service keeps its record archive when --archive does not name
// it (ArchiveConfig::fromUrl reads --archive, as it reads qelscale's), and
// how the log names it. A password never comes in the address (ps would
// show it): it comes from --archive-password-file (mode 0600), else from
// where the window keeps it (ArchivePassword: the keyring, else its private
// file), else libpq finds it (~/.pgpass, PGPASSFILE).
namespace ArchiveLocation {

// The window's own archive settings (by default the SQLite file in its data
// folder), for a service started without --archive.
ArchiveConfig fromWindowSettings();
// "sqlite:/path" or "postgresql://user@host:port/db", for the log.
QString describe(const ArchiveConfig& config);

}  // namespace ArchiveLocation
