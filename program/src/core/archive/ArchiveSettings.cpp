/*
 * Reads and writes the archive's connection values in the native per-user settings store under the
 * group kGroup, turning them into an ArchiveConfig and back. read() fills in the backend, the
 * SQLite file and the server values. It does not fail on a bad value: it records the first
 * unusable one in settingsProblem, then moves any password left in the settings file over to
 * ArchivePassword. readWithPassword() adds the kept password on top of read(). write() stores
 * every value and hands the password to ArchivePassword, removing the old settings entry only when
 * that succeeds.
 */
#include "ArchiveSettings.h"

#include <QSettings>

#include "ApplicationNames.h"
#include "ArchivePassword.h"

namespace {

constexpr auto kGroup = "Archive";

// Each call opens a fresh QSettings handle on the same native, per-user store, so read() and
// write() each work on their own handle.
QSettings openStore() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope,
                     ApplicationNames::organization(), ApplicationNames::application());
}

QString text(const QSettings& settings, const char* name) {
    const QVariant stored = settings.value(QLatin1String(name));
    // A value that cannot become text reads as empty, so it takes the same default as a missing
    // one.
    return stored.canConvert<QString>() ? stored.toString() : QString();
}

void readBackend(const QString& backend, ArchiveConfig& config) {
    // An empty backend means the default, SQLite. The comparison ignores case, so "postgresql" or
    // "POSTGRESQL" also select PostgreSQL.
    if (backend.isEmpty() || backend.compare(u"SQLite", Qt::CaseInsensitive) == 0) {
        config.backend = ArchiveBackend::SQLite;
    } else if (backend.compare(u"PostgreSQL", Qt::CaseInsensitive) == 0) {
        config.backend = ArchiveBackend::PostgreSQL;
    } else {
        // The backend stays at ArchiveConfig's default here; settingsProblem is what marks the
        // config as unusable.
        config.settingsProblem = QStringLiteral("unknown archive backend \"%1\"").arg(backend);
    }
}

void readServer(const QSettings& settings, ArchiveConfig& config) {
    config.host = text(settings, "Host");
    config.database = text(settings, "Database");
    config.user = text(settings, "User");
    config.options = text(settings, "Options");
    // Trimmed so that " 5432 " still parses; an empty port leaves config.port at its default.
    const QString port = text(settings, "Port").trimmed();
    if (!port.isEmpty()) {
        bool ok = false;
        const int value = port.toInt(&ok);
        // For example "0", "70000" and "abc" all fail here. Only the first problem is kept, so an
        // unknown backend reported earlier is not overwritten.
        if (!ok || value < 1 || value > 65535) {
            if (config.settingsProblem.isEmpty()) {
                config.settingsProblem =
                    QStringLiteral("archive port \"%1\" is not a port").arg(port);
            }
            // Returning skips the host and database check, which could only add a problem when
            // none is set yet.
            return;
        }
        config.port = value;
    }
    // Reported only when nothing earlier went wrong, so settingsProblem names the first problem
    // found.
    if (config.backend == ArchiveBackend::PostgreSQL && config.settingsProblem.isEmpty() &&
        (config.host.isEmpty() || config.database.isEmpty())) {
        config.settingsProblem =
            QStringLiteral("the PostgreSQL archive needs a host and a database");
    }
}

constexpr auto kOldPassword = "Password";

// Every local user can read the settings file: a password an earlier version
// left there moves to where ArchivePassword keeps it. Where it can be kept
// nowhere else it stays, and in use.
void movePasswordOut(QSettings& settings, ArchiveConfig& config) {
    if (!settings.contains(QLatin1String(kOldPassword))) {
        return;
    }
    const QString password = text(settings, kOldPassword);
    // An empty one (earlier versions always wrote the value) says nothing:
    // a password kept meanwhile stays.
    const ArchivePassword::Stored kept =
        password.isEmpty() ? ArchivePassword::Stored{} : ArchivePassword::keep(password);
    if (!kept.ok()) {
        qWarning("the archive password stays in the settings file: %s", qPrintable(kept.error));
        // The password from the settings file is used for this run, so readWithPassword() does not
        // ask ArchivePassword for it.
        config.password = password;
        return;
    }
    // Removed only after the password is kept elsewhere, and synced at once so it leaves the file
    // even though read() writes nothing else.
    settings.remove(QLatin1String(kOldPassword));
    settings.sync();
}

}  // namespace

ArchiveConfig ArchiveSettings::read() {
    QSettings settings = openStore();
    settings.beginGroup(QLatin1String(kGroup));
    ArchiveConfig config;
    readBackend(text(settings, "Backend").trimmed(), config);
    config.sqliteFile = text(settings, "File");
    readServer(settings, config);
    // Runs after the other values, so a password still in the settings file can set
    // config.password.
    movePasswordOut(settings, config);
    return config;
}

ArchiveConfig ArchiveSettings::readWithPassword() {
    ArchiveConfig config = read();
    // A password still in the settings file wins over the kept one.
    if (config.password.isEmpty()) {
        config.password = ArchivePassword::find();
    }
    return config;
}

bool ArchiveSettings::write(const ArchiveConfig& config) {
    QSettings settings = openStore();
    settings.beginGroup(QLatin1String(kGroup));
    settings.setValue(QStringLiteral("Backend"), config.backend == ArchiveBackend::PostgreSQL
                                                     ? QStringLiteral("PostgreSQL")
                                                     : QStringLiteral("SQLite"));
    settings.setValue(QStringLiteral("File"), config.sqliteFile);
    settings.setValue(QStringLiteral("Host"), config.host);
    // Written as text because read() parses the port from text. It is written for SQLite as well.
    settings.setValue(QStringLiteral("Port"), QString::number(config.port));
    settings.setValue(QStringLiteral("Database"), config.database);
    settings.setValue(QStringLiteral("User"), config.user);
    settings.setValue(QStringLiteral("Options"), config.options);
    // The old Archive/Password entry is removed only once keep() succeeds, so a failed keep leaves
    // any earlier password where read() still finds it.
    const ArchivePassword::Stored kept = ArchivePassword::keep(config.password);
    if (kept.ok()) {
        settings.remove(QLatin1String(kOldPassword));
    } else {
        qWarning("the archive password could not be kept: %s", qPrintable(kept.error));
    }
    settings.endGroup();
    settings.sync();
    // Synced before the status is checked, so a store that could not be written also yields false.
    return kept.ok() && settings.status() == QSettings::NoError;
}
