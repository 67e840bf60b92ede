#pragma once

#include "ArchiveConfig.h"

// The archive's settings, on QSettings("VESK", "Tarvo") in the group
// "Archive" (on Windows the subkey "Software\VESK\Tarvo\Archive"), apart from
// the connection and language values so that none of those changes. All
// values are texts; a missing value takes the default.
//
//   Archive/Backend   "SQLite" (default) or "PostgreSQL", any letter case
//   Archive/File      SQLite: the archive file; default ArchiveConfig::defaultSqliteFile()
//   Archive/Host      PostgreSQL: the server's host name or address
//   Archive/Port      PostgreSQL: the server's port, default 5432
//   Archive/Database  PostgreSQL: the database
//   Archive/User      PostgreSQL: the login
//   Archive/Options   PostgreSQL: more libpq parameters, "name=value;name=value"
//
// The server's password is no value of the group: ArchivePassword keeps it
// (the keyring, else a private file). A password that an earlier version
// wrote as Archive/Password moves there at the first read and leaves the
// settings file; it stays only when it can be kept nowhere else.
//
// Reading never writes otherwise: a store that only ever held defaults stays
// as it was.
class ArchiveSettings {
public:
    // A value the archive cannot use (an unknown backend, a port that is not
    // a number, PostgreSQL without a host or database) is named in
    // ArchiveConfig::settingsProblem, and the archive's open() refuses it.
    // The password is left empty: the archive asks ArchivePassword when it
    // connects.
    static ArchiveConfig read();
    // read() with the kept password, for the settings dialog to show.
    static ArchiveConfig readWithPassword();
    // Writes every value of the group and keeps the password (an empty one
    // removes the kept one); false when either cannot be written.
    static bool write(const ArchiveConfig& config);
};
