// The settings in the registry (Windows). Qt cannot move the registry, so the
// process's HKEY_CURRENT_USER is redirected to a key of the test's own, which
// also names the user's data folders: what the program reads through
// HKEY_CURRENT_USER, its settings and where its archive lies, is the test's.
#include <windows.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <atomic>

#include "TemporarySettings.h"

namespace {

const wchar_t* const kStoreKey = L"Software\\VESK\\Tarvo";
const wchar_t* const kShellFoldersKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

std::wstring wide(const QString& text) {
    return text.toStdWString();
}

QString newRedirectKey() {
    static std::atomic<int> made{0};
    return QStringLiteral("Software\\VeskTarvoTests\\%1-%2").arg(GetCurrentProcessId()).arg(++made);
}

void setText(HKEY key, const wchar_t* name, const QString& value) {
    const std::wstring text = wide(value);
    RegSetValueExW(key, name, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   DWORD((text.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

TemporarySettings::~TemporarySettings() {
    if (redirectKey_.isEmpty()) {
        return;
    }
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegDeleteTreeW(HKEY_CURRENT_USER, wide(redirectKey_).c_str());
}

void TemporarySettings::activate() {
    if (redirectKey_.isEmpty()) {
        redirectKey_ = newRedirectKey();
    }
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    HKEY redirect = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, wide(redirectKey_).c_str(), 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &redirect, nullptr) != ERROR_SUCCESS) {
        qFatal("TemporarySettings: cannot create HKEY_CURRENT_USER\\%s", qPrintable(redirectKey_));
    }
    HKEY folders = nullptr;
    if (RegCreateKeyExW(redirect, kShellFoldersKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &folders, nullptr) == ERROR_SUCCESS) {
        const QString data = QDir::toNativeSeparators(dataDir());
        setText(folders, L"AppData", data);
        setText(folders, L"Local AppData", data);
        RegCloseKey(folders);
    }
    RegOverridePredefKey(HKEY_CURRENT_USER, redirect);
    RegCloseKey(redirect);  // the override keeps a handle of its own
}

// HKEY_CURRENT_USER becomes a handle that may read but not create keys, so
// the store's key cannot be made (a test clears it first). A probe key tells
// whether the system holds the handle to that.
bool TemporarySettings::refuseWrites() {
    HKEY readOnly = nullptr;
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    if (RegOpenKeyExW(HKEY_CURRENT_USER, wide(redirectKey_).c_str(), 0, KEY_READ, &readOnly) !=
        ERROR_SUCCESS) {
        activate();
        return false;
    }
    RegOverridePredefKey(HKEY_CURRENT_USER, readOnly);
    RegCloseKey(readOnly);
    HKEY probe = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"VeskTarvo write probe", 0, nullptr, 0, KEY_WRITE,
                        nullptr, &probe, nullptr) == ERROR_SUCCESS) {
        RegCloseKey(probe);
        RegDeleteKeyW(HKEY_CURRENT_USER, L"VeskTarvo write probe");
        activate();
        return false;
    }
    return true;
}

bool TemporarySettings::storeExists() const {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kStoreKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

void TemporarySettings::clear() {
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\VESK");
    QDir(dataDir()).removeRecursively();
}

// Read as Qt reads an INI file, then written as Qt writes the registry; like
// the file's truncation on Linux, the values stored before go.
void TemporarySettings::writeRaw(const QByteArray& contents) {
    const QString iniPath = QDir(dir_.path()).filePath(QStringLiteral("raw.ini"));
    QFile file(iniPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return;
    }
    file.write(contents);
    file.close();
    const QSettings ini(iniPath, QSettings::IniFormat);
    QSettings store(QStringLiteral("VESK"), QStringLiteral("Tarvo"));
    store.clear();
    const QStringList keys = ini.allKeys();
    for (const QString& key : keys) {
        store.setValue(key, ini.value(key));
    }
    store.sync();
}
