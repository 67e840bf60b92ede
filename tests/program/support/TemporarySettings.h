#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// Points every QSettings("VESK", "Tarvo") of this process, and the user's
// data folder with the default record archive, at a temporary folder, so
// that no test touches the user's own settings or archive. On Windows the
// store is the registry: the process's HKEY_CURRENT_USER is redirected to a
// key of its own for the test's lifetime.
class TemporarySettings {
public:
    TemporarySettings();
    ~TemporarySettings();
    TemporarySettings(const TemporarySettings&) = delete;
    TemporarySettings& operator=(const TemporarySettings&) = delete;

    // Points the settings at this folder again (after a test moved them).
    void activate();
    // Until the next activate(), the store cannot be created or written, as
    // when the user's settings folder or registry key refuses writes. False
    // when this system cannot be made to refuse them (wine lets a read-only
    // registry key create subkeys).
    bool refuseWrites();
    // Where QSettings("VESK", "Tarvo") keeps its values: a file, or a
    // registry path on Windows.
    QString fileName() const;
    // Whether the store itself exists (the file, or the registry key).
    bool storeExists() const;
    // Removes the stored settings and the default archive: the next window
    // starts as on a new machine.
    void clear();
    // What QStandardPaths takes for the user's data folder.
    QString dataDir() const;
    // Stores prepared values given as the text of an INI file. On Windows
    // each value read from that text goes into the registry as Qt would
    // write it.
    void writeRaw(const QByteArray& contents);

private:
    QTemporaryDir dir_;
    QString redirectKey_;  // Windows: the key standing in for HKEY_CURRENT_USER
};
