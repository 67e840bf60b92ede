#pragma once

#include <QSettings>

// Where the program's settings live, and the store itself apart from its
// values: the first start creates it, and later starts tell a used machine
// from a new one by it (an empty store still counts). A file on Linux, the
// registry key HKEY_CURRENT_USER\Software\VESK\Tarvo on Windows; each system
// has its own file here.
namespace SettingsStoreKey {

// The one way every part of the program opens its settings.
QSettings open();
bool exists(const QSettings& settings);
void create(QSettings& settings);

}  // namespace SettingsStoreKey
