#pragma once

#include <QString>

// Where the PostgreSQL archive's password is kept, for every program that
// opens the archive (the window, qelscale, the scale service): never in the
// settings file, which every local user can read, and never on a command
// line, which `ps` shows to everyone.
//
// It lives in the desktop's keyring (through QtKeychain: the Secret Service
// of GNOME or KDE, the Windows credential store, the macOS keychain). Where
// no keyring answers (a PC without a desktop session, a service), it lives in
// a file of our own beside the settings that only the user can read (mode
// 0600). An empty password keeps neither, and leaves the login to libpq:
// PostgreSQL's own ~/.pgpass or PGPASSWORD.
//
// Threads: any thread, no event loop needed. Each call waits for the
// keyring, which answers on a thread of its own, at most kKeyringWaitMs; it
// never runs the caller's event loop, so the archive's thread may call it
// between two jobs.
class ArchivePassword {
public:
    static constexpr int kKeyringWaitMs = 20000;

    enum class Place { None, Keyring, File };

    struct Stored {
        Place place = Place::None;
        QString error;  // why it could be kept nowhere; empty when it was kept
        bool ok() const { return error.isEmpty(); }
    };

    // The kept password; empty when none is kept (or none can be read).
    static QString find();
    // Keeps `password` in the keyring, else in the private file, and removes
    // it from the other place; an empty one removes it from both.
    static Stored keep(const QString& password);

    // The private file used where no keyring answers.
    static QString privateFile();

    // Reads a password from the first line of a file that only its owner may
    // use: a file that the group or others may read (or change) is refused,
    // because the password has already leaked to them (Unix modes; Windows
    // guards files by their ACLs instead). For a service's password file
    // named on its command line too. False with the reason in `error`.
    static bool readPrivateFile(const QString& path, QString* password, QString* error);
};
