#include <atomic>

#include "ApplicationNames.h"
#include "SettingsStoreKey.h"

namespace SettingsStoreKey {

namespace {

const QString kParentKey =
    QStringLiteral("HKEY_CURRENT_USER\\Software\\") + ApplicationNames::organization();
const QString kStoreKey = ApplicationNames::application();
// Never a value name of the store: it lives only while the key is made.
const QString kPlaceholder = QStringLiteral("VeskTarvo key placeholder");

// Qt's registry settings create their key on the first read, so a read
// before the check at start (the archive's settings, say) would make a new
// machine look used. The key that a read of this run created does not count
// until the program creates it on purpose.
std::atomic<bool> createdByReading{false};

bool keyPresent() {
    // The parent lists its subkeys without opening, and so creating, them.
    const QSettings parent(kParentKey, QSettings::NativeFormat);
    return parent.childGroups().contains(kStoreKey, Qt::CaseInsensitive);
}

}  // namespace

QSettings open() {
    if (!keyPresent()) {
        createdByReading = true;
    }
    return QSettings(QSettings::NativeFormat, QSettings::UserScope,
                     ApplicationNames::organization(), kStoreKey);
}

bool exists(const QSettings&) {
    return keyPresent() && !createdByReading;
}

// Qt creates a key with its first value and leaves it when the value goes.
void create(QSettings& settings) {
    settings.setValue(kPlaceholder, QString());
    settings.remove(kPlaceholder);
    settings.sync();
    createdByReading = false;
}

}  // namespace SettingsStoreKey
