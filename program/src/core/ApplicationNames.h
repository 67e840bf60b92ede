#pragma once

#include <QString>

// The names the program goes by on disk, in one place: its settings
// (QSettings(organization, application): ~/.config/VESK/Tarvo.conf on Linux,
// HKCU\Software\VESK\Tarvo on Windows) and its data folder, where the record
// archive lies. qelscale and the scale service find the window's settings
// and archive by them.
namespace ApplicationNames {

inline QString organization() {
    return QStringLiteral("VESK");
}

inline QString application() {
    return QStringLiteral("Tarvo");
}

}  // namespace ApplicationNames
