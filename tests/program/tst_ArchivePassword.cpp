/*
 * Tests that the PostgreSQL archive's password is kept apart from the settings file and found
 * again when the archive is opened. Each slot starts from cleared temporary settings with no kept
 * password. passwordServer() supplies a fixture login that needs a password. settingsBytes() and
 * checkKept() check the raw settings file and where the password ended up. The data-driven slot
 * writes a candidate password file with chosen Unix mode bits and checks whether readPrivateFile
 * accepts it.
 */
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "ArchivePassword.h"
#include "ArchiveSettings.h"
#include "ArchiveTestSupport.h"
#include "CoreTestSupport.h"
#include "RecordArchive.h"

// The PostgreSQL archive's password: never in the settings file, kept in the
// keyring or (with none, as here unless VESK_TEST_KEYRING says a private
// Secret Service runs) in a file only the user can read, and found again by
// whoever opens the archive. The server of the fixture asks members of
// "password_login" for their password.
namespace {

// Mixes non-ASCII letters with ':', ';' and '\' so keeping, finding and the role's SQL literal
// must carry these characters unchanged.
const QByteArray kPassword = "s3cr3t-Ąę:;\\x";

bool keyringExpected() {
    // Only the exact value "1" counts; unset or any other value means the private-file path is
    // expected instead.
    return qgetenv("VESK_TEST_KEYRING") == "1";
}

QFileDevice::Permissions ownerOnly() {
    // Qt reports both the Owner and the User flags when the current user owns the file, so a file
    // only its owner can read and write compares equal to all four.
    return QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
           QFileDevice::WriteUser;
}

}  // namespace

class ArchivePasswordTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        settings_.clear();
        // Keeps an empty password so no earlier slot's password, in the keyring or the private
        // file, leaks into the next one.
        QVERIFY(ArchivePassword::keep(QString()).ok());
    }

    void aSavedPasswordStaysOutOfTheSettingsFileAndLogsIn() {
        // An empty host means passwordServer already failed or skipped the slot, so the slot only
        // returns.
        ArchiveConfig config = passwordServer();
        if (config.host.isEmpty()) {
            return;
        }
        config.password = QString::fromUtf8(kPassword);
        QVERIFY(ArchiveSettings::write(config));
        // Neither the value nor the key name may reach the file, so an empty Password= entry would
        // also fail.
        QVERIFY(!settingsBytes().contains(kPassword));
        QVERIFY(!settingsBytes().contains("Password"));
        checkKept();

        const ArchiveConfig stored = ArchiveSettings::read();
        // read() never returns the password; opening must find it by itself, and readWithPassword
        // is the call that fills it in.
        QCOMPARE(stored.password, QString());
        RecordArchive archive;
        QVERIFY_ARCHIVE_OK(archive.open(stored));
        QCOMPARE(ArchiveSettings::readWithPassword().password, QString::fromUtf8(kPassword));

        // Emptied in the dialog: kept nowhere, and the login is refused.
        config.password.clear();
        QVERIFY(ArchiveSettings::write(config));
        // An empty password removes the private file rather than writing an empty one.
        QVERIFY(!QFileInfo::exists(ArchivePassword::privateFile()));
        RecordArchive refused;
        // Comparing the names rather than the kinds makes a failure print readable text for both
        // sides.
        QCOMPARE(archiveProblemName(refused.open(ArchiveSettings::read()).kind),
                 archiveProblemName(ArchiveProblem::Kind::CannotOpen));
    }

    // Earlier versions wrote it into the settings file: it moves out at the
    // first read.
    void aPasswordInTheSettingsFileMovesOutOfIt() {
        ArchiveConfig config = passwordServer();
        if (config.host.isEmpty()) {
            return;
        }
        {
            // As earlier versions wrote it.
            QSettings old(QStringLiteral("VESK"), QStringLiteral("Tarvo"));
            old.beginGroup(QStringLiteral("Archive"));
            old.setValue(QStringLiteral("Backend"), QStringLiteral("PostgreSQL"));
            old.setValue(QStringLiteral("Host"), config.host);
            old.setValue(QStringLiteral("Port"), QString::number(config.port));
            old.setValue(QStringLiteral("Database"), config.database);
            old.setValue(QStringLiteral("User"), config.user);
            old.setValue(QStringLiteral("Password"), QString::fromUtf8(kPassword));
        }
        // Confirms the old layout really put Password in the file before read() runs, so the check
        // after it proves a move.
        QVERIFY(settingsBytes().contains("Password"));
        const ArchiveConfig stored = ArchiveSettings::read();
        QVERIFY(stored.settingsProblem.isEmpty());
        QVERIFY(!settingsBytes().contains("Password"));
        // Only the password key leaves; the other values written above stay in the file.
        QVERIFY(settingsBytes().contains(config.host.toUtf8()));
        checkKept();
        RecordArchive archive;
        QVERIFY_ARCHIVE_OK(archive.open(stored));
    }

    // Earlier versions always wrote the value, mostly empty: an empty one
    // leaves a kept password alone.
    void anEmptyOldPasswordValueRemovesNothing() {
        // Kept first, so the slot can prove that reading an empty Password= entry does not erase
        // it.
        QVERIFY(ArchivePassword::keep(QStringLiteral("kept")).ok());
        settings_.writeRaw("[Archive]\nBackend=SQLite\nPassword=\n");
        ArchiveSettings::read();
        // The empty key is still dropped from the settings file even though nothing was moved.
        QVERIFY(!settingsBytes().contains("Password"));
        QCOMPARE(ArchivePassword::find(), QStringLiteral("kept"));
    }

    void aPasswordFileOthersCanUseIsRefused_data() {
        QTest::addColumn<QByteArray>("content");
        // Unix mode bits for the file, or -1 to create no file at all.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("password");
        QTest::newRow("owner only") << QByteArray("pw one\n") << 0600 << true << "pw one";
        // Only the first line counts and its CR LF ending is stripped, so "pw\r\nnext\r\n" yields
        // "pw".
        QTest::newRow("read-only, CR LF") << QByteArray("pw\r\nnext\r\n") << 0400 << true << "pw";
        QTest::newRow("no line end") << QByteArray("Zażółć") << 0600 << true << "Zażółć";
        QTest::newRow("group may read") << QByteArray("pw\n") << 0640 << false << "";
        QTest::newRow("anyone may read") << QByteArray("pw\n") << 0604 << false << "";
        QTest::newRow("group may write") << QByteArray("pw\n") << 0620 << false << "";
        // 5000 bytes with owner-only mode: refused for length alone, whatever the limit is.
        QTest::newRow("too long for a password") << QByteArray(5000, 'p') << 0600 << false << "";
        QTest::newRow("missing") << QByteArray() << -1 << false << "";
    }

    void aPasswordFileOthersCanUseIsRefused() {
        QFETCH(QByteArray, content);
        QFETCH(int, mode);
        QFETCH(bool, accepted);
        QFETCH(QString, password);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("archive-password"));
        // For the "missing" row no file is written, so the path names nothing.
        if (mode >= 0) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
            file.close();
            QVERIFY(QFile::setPermissions(path, permissionsOf(mode)));
        }
        // Preset to a marker so a refusal can be shown to leave the caller's string untouched.
        QString read = QStringLiteral("unchanged");
        QString error;
        QCOMPARE(ArchivePassword::readPrivateFile(path, &read, &error), accepted);
        if (accepted) {
            QCOMPARE(read, password);
            QVERIFY(error.isEmpty());
        } else {
            QCOMPARE(read, QStringLiteral("unchanged"));
            // Every refusal names the file it looked at.
            QVERIFY(error.contains(path));
        }
    }

    void aFolderIsNoPasswordFile() {
        QTemporaryDir dir;
        QString read;
        QString error;
        // A directory fails the read and still yields an error text.
        QVERIFY(!ArchivePassword::readPrivateFile(dir.path(), &read, &error));
        QVERIFY(!error.isEmpty());
    }

private:
    // The fixture's server with a login of this test that needs a password;
    // empty when no server runs here (the test is then skipped).
    ArchiveConfig passwordServer() {
        // The role gets SUPERUSER and membership of "password_login", so the fixture's server
        // demands its password at login.
        ArchiveTestBackend backend(QStringLiteral("postgresql"));
        if (!backend.unavailableReason().isEmpty()) {
            if (backend.serverExpected()) {
                // The fixture was expected yet is unusable, so the slot fails rather than passing
                // silently.
                qWarning("%s", qPrintable(backend.unavailableReason()));
                QTest::qFail("the PostgreSQL fixture is not usable", __FILE__, __LINE__);
            } else {
                // After qSkip the slot is marked skipped; the caller still has to return, which it
                // does on the empty host.
                QTest::qSkip(qPrintable(backend.unavailableReason()), __FILE__, __LINE__);
            }
            return {};
        }
        ArchiveConfig config = backend.freshArchive();
        // The process id in the role name keeps concurrent test runs from sharing or dropping each
        // other's login.
        const QString login = QStringLiteral("keeper_%1").arg(QCoreApplication::applicationPid());
        QString error;
        // Dropping first removes a role left behind by a run with the same process id.
        if (!backend.execOwn({QStringLiteral("DROP ROLE IF EXISTS %1").arg(login),
                              QStringLiteral("CREATE ROLE %1 LOGIN SUPERUSER IN ROLE "
                                             "password_login PASSWORD '%2'")
                                  .arg(login, QString::fromUtf8(kPassword))},
                             &error)) {
            QTest::qFail(qPrintable(error), __FILE__, __LINE__);
            return {};
        }
        config.user = login;
        return config;
    }

    QByteArray settingsBytes() const {
        // Gives empty bytes when the file cannot be opened, so the "contains" checks then see
        // nothing.
        QFile file(settings_.fileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // In the keyring when one runs; else in the private file, the owner's alone.
    void checkKept() {
        const QString file = ArchivePassword::privateFile();
        if (keyringExpected()) {
            // A running keyring must take the password, so a leftover private file fails the
            // check.
            QVERIFY2(!QFileInfo::exists(file), "kept in a file although a keyring runs");
        } else {
            QVERIFY(QFileInfo::exists(file));
            QCOMPARE(QFileInfo(file).permissions(), ownerOnly());
        }
        // Wherever it went, find() must return it byte for byte.
        QCOMPARE(ArchivePassword::find(), QString::fromUtf8(kPassword));
    }

    static QFileDevice::Permissions permissionsOf(int mode) {
        QFileDevice::Permissions permissions;
        // Only read and write bits map; execute bits are ignored. For example, 0640 gives
        // ReadOwner | WriteOwner | ReadGroup.
        const std::pair<int, QFileDevice::Permission> bits[] = {
            {0400, QFileDevice::ReadOwner}, {0200, QFileDevice::WriteOwner},
            {0040, QFileDevice::ReadGroup}, {0020, QFileDevice::WriteGroup},
            {0004, QFileDevice::ReadOther}, {0002, QFileDevice::WriteOther}};
        for (const auto& [bit, permission] : bits) {
            if (mode & bit) {
                permissions |= permission;
            }
        }
        return permissions;
    }

    TemporarySettings settings_;
};

QTEST_GUILESS_MAIN(ArchivePasswordTest)
#include "tst_ArchivePassword.moc"
