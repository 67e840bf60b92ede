/*
 * Tests how the archive's choice is read from and written to the settings. With nothing stored,
 * SQLite in the default data folder is used, and reading creates no settings file. Server values
 * round-trip without the password. Writing touches only the Archive group. Each unusable stored
 * value yields a settingsProblem. Each slot starts from cleared temporary settings and writes raw
 * text into them when the test needs a malformed file.
 */
#include <QSettings>
#include <QTest>

#include "ArchiveSettings.h"
#include "CoreTestSupport.h"
#include "SettingsStore.h"

class ArchiveSettingsTest : public QObject {
    Q_OBJECT

private slots:
    void init() { settings_.clear(); }

    void nothingStoredMeansTheSqliteFileInTheDataFolder() {
        // Empty settings fall back to SQLite in the data folder with no problem named.
        const ArchiveConfig config = ArchiveSettings::read();
        QCOMPARE(config.backend, ArchiveBackend::SQLite);
        QVERIFY(config.settingsProblem.isEmpty());
        QCOMPARE(config.effectiveSqliteFile(), ArchiveConfig::defaultSqliteFile());
        QVERIFY(config.effectiveSqliteFile().endsWith(QStringLiteral("/archive.sqlite")));
        // Reading wrote nothing: a first start stays a first start.
        QVERIFY(!SettingsStore().exists());
    }

    void aServerRoundTrips() {
        ArchiveConfig config;
        config.backend = ArchiveBackend::PostgreSQL;
        config.host = QStringLiteral("archive.example");
        config.port = 6543;
        config.database = QStringLiteral("scales");
        config.user = QStringLiteral("site7");
        config.options = QStringLiteral("sslmode=require");
        QVERIFY(ArchiveSettings::write(config));
        const ArchiveConfig read = ArchiveSettings::read();
        QCOMPARE(read.backend, ArchiveBackend::PostgreSQL);
        QCOMPARE(read.host, config.host);
        QCOMPARE(read.port, 6543);
        QCOMPARE(read.database, config.database);
        QCOMPARE(read.user, config.user);
        // The password is never part of what read() returns, even after a write that set
        // everything else.
        QCOMPARE(read.password, QString());
        QCOMPARE(read.options, config.options);
        QVERIFY(read.settingsProblem.isEmpty());
    }

    void theConnectionAndLanguageValuesStayAsTheyWere() {
        SettingsStore store;
        // Top-level values of other program parts, set before the archive writes.
        QVERIFY(store.setValues({{QStringLiteral("Last Used"), QStringLiteral("Ethernet")},
                                 {QStringLiteral("Eth_ip"), QStringLiteral("10.0.0.5")},
                                 {QStringLiteral("Language"), QStringLiteral("ENG")}}));
        const QStringList before =
            QSettings(QStringLiteral("VESK"), QStringLiteral("Tarvo")).childKeys();
        ArchiveConfig config;
        config.sqliteFile = QStringLiteral("/srv/archive.sqlite");
        QVERIFY(ArchiveSettings::write(config));
        QSettings raw(QStringLiteral("VESK"), QStringLiteral("Tarvo"));
        // Writing the archive changes no top-level key; everything it writes goes under the
        // Archive group, which must be the only group.
        QCOMPARE(raw.childKeys(), before);
        QCOMPARE(raw.childGroups(), QStringList{QStringLiteral("Archive")});
        QCOMPARE(store.readConnection().ethIp, QStringLiteral("10.0.0.5"));
        QCOMPARE(store.language(), QStringLiteral("ENG"));
        // The SQLite file written alongside those values still reads back as given.
        QCOMPARE(ArchiveSettings::read().sqliteFile, config.sqliteFile);
    }

    void unusableValuesAreNamed_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("unknown backend") << QByteArray("Backend=Oracle\n");
        QTest::newRow("port not a number")
            << QByteArray("Backend=PostgreSQL\nHost=h\nDatabase=d\nPort=x\n");
        QTest::newRow("server without a host") << QByteArray("Backend=postgresql\nDatabase=d\n");
        QTest::newRow("server without a database") << QByteArray("Backend=PostgreSQL\nHost=h\n");
    }

    void unusableValuesAreNamed() {
        QFETCH(QByteArray, stored);
        // The rows hold only the group's lines, so the header is added here.
        settings_.writeRaw("[Archive]\n" + stored);
        QVERIFY(!ArchiveSettings::read().settingsProblem.isEmpty());
    }

private:
    TemporarySettings settings_;
};

QTEST_GUILESS_MAIN(ArchiveSettingsTest)
#include "tst_ArchiveSettings.moc"
