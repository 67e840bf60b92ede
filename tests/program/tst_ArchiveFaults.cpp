/*
 * Checks that RecordArchive turns each way a SQLite or PostgreSQL archive can fail into the right
 * ArchiveProblem kind. The failures covered are a lock held elsewhere, a file or schema that is
 * damaged, altered or newer, counts that disagree with the stored rows, and a file or server that
 * cannot be reached. Each data row names its backend, and FETCH_BACKEND turns that name into an
 * ArchiveTestBackend. The backend makes a fresh archive configuration and runs statements on a
 * connection of its own (execOwn, ownValue), the way another program would. A typical test opens
 * and writes through a RecordArchive, changes the store through that connection, closes it with
 * closeOwn, and opens again to see the answer.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTest>

#include "ArchiveTestSupport.h"
#include "RecordArchive.h"

// Lets QTest data columns and QFETCH carry ArchiveProblem::Kind values.
Q_DECLARE_METATYPE(ArchiveProblem::Kind)

namespace {

using Kind = ArchiveProblem::Kind;

// Generous: the point is that the answer comes, not how fast.
constexpr qint64 kAnswerWithinMs = 20000;

// Fetches the row's backendName and builds the backend under the given variable name. The matching
// _data function must have added that column through addBackendColumn.
#define FETCH_BACKEND(variable)   \
    QFETCH(QString, backendName); \
    ARCHIVE_BACKEND_NAMED(variable, backendName)

void addBackendColumn() {
    QTest::addColumn<QString>("backendName");
}

// Writes one finished read for the test identity, with count records built by scaleRecords(count,
// 1), and returns the outcome with its problem and memory id.
WriteOutcome writeSmallRead(RecordArchive& archive, qint64 count = 5) {
    return archive.write(finishedRead(testIdentity(), count, scaleRecords(count, 1)));
}

// Kinds are compared through their names, so a failing QCOMPARE prints the two names rather than
// bare enum values.
QString kindName(Kind kind) {
    return archiveProblemName(kind);
}

}  // namespace

class ArchiveFaultsTest : public QObject {
    Q_OBJECT

private slots:
    void aBusyArchiveAnswersLockedAndRecovers_data() {
        addBackendColumn();
        QTest::addColumn<QStringList>("lock");
        // Each row gives the statements that keep a lock on the backend's own connection: a SQLite
        // write transaction, or a PostgreSQL transaction holding an exclusive lock on the scale
        // table.
        QTest::newRow("sqlite: another writer")
            << QStringLiteral("sqlite") << QStringList{QStringLiteral("BEGIN IMMEDIATE")};
        QTest::newRow("postgresql: a table lock")
            << QStringLiteral("postgresql")
            << QStringList{QStringLiteral("BEGIN"),
                           QStringLiteral("LOCK TABLE scale IN EXCLUSIVE MODE")};
    }

    void aBusyArchiveAnswersLockedAndRecovers() {
        FETCH_BACKEND(backend);
        QFETCH(QStringList, lock);
        ArchiveConfig config = backend.freshArchive();
        // The archive gets a 300 ms busy time-out, and the blocked write must answer Locked well
        // within kAnswerWithinMs.
        config.busyTimeoutMs = 300;
        RecordArchive archive;
        QVERIFY_ARCHIVE_OK(archive.open(config));
        QString error;
        // The lock stays held on the backend's own connection until the ROLLBACK below.
        QVERIFY2(backend.execOwn(lock, &error), qPrintable(error));

        QElapsedTimer clock;
        clock.start();
        // This write happens while the lock is held, so it must answer Locked, with a detail text,
        // within the limit.
        const WriteOutcome blocked = writeSmallRead(archive);
        QCOMPARE(kindName(blocked.problem.kind), kindName(Kind::Locked));
        QVERIFY(clock.elapsed() < kAnswerWithinMs);
        QVERIFY(!blocked.problem.detail.isEmpty());
        // Reading goes on meanwhile.
        QVERIFY_ARCHIVE_OK(archive.loadSnapshot().problem);

        // Releasing the lock lets the next write through.
        QVERIFY(backend.execOwn({QStringLiteral("ROLLBACK")}));
        QVERIFY_ARCHIVE_OK(writeSmallRead(archive).problem);
        // Exactly one read is stored, so the blocked write left no row in alibi_read.
        QCOMPARE(backend.ownValue(QStringLiteral("SELECT count(*) FROM alibi_read")).toLongLong(),
                 qint64(1));
    }

    void aFileLockedByAnotherProgramCannotBeOpened() {
        ArchiveTestBackend backend(QStringLiteral("sqlite"));
        ArchiveConfig config = backend.freshArchive();
        config.busyTimeoutMs = 300;
        {
            // The archive is created and closed again, so a valid file exists before the other
            // connection takes it.
            RecordArchive archive;
            QVERIFY_ARCHIVE_OK(archive.open(config));
        }
        // Another program holds the whole file, as a rollback-journal writer does.
        QString error;
        QVERIFY2(backend.execOwn({QStringLiteral("PRAGMA journal_mode=DELETE"),
                                  QStringLiteral("BEGIN EXCLUSIVE")},
                                 &error),
                 qPrintable(error));
        QElapsedTimer clock;
        clock.start();
        RecordArchive archive;
        // Opening must fail with Locked within the limit and leave the archive closed, so a later
        // write answers NotOpen.
        const ArchiveProblem problem = archive.open(config);
        QCOMPARE(kindName(problem.kind), kindName(Kind::Locked));
        QVERIFY(clock.elapsed() < kAnswerWithinMs);
        QVERIFY(!archive.isOpen());
        QCOMPARE(kindName(writeSmallRead(archive).problem.kind), kindName(Kind::NotOpen));
    }

    // Each row names a damage and the kind that opening must report: only a raised schema_version
    // gives NewerVersion, and every other damage gives Damaged.
    void aDamagedArchiveIsRefused_data() {
        addBackendColumn();
        QTest::addColumn<QString>("damage");
        QTest::addColumn<ArchiveProblem::Kind>("kind");
        QTest::newRow("sqlite: garbage") << "sqlite"
                                         << "garbage" << Kind::Damaged;
        QTest::newRow("sqlite: pages overwritten") << "sqlite"
                                                   << "pages" << Kind::Damaged;
        QTest::newRow("sqlite: another program's database") << "sqlite"
                                                            << "foreign" << Kind::Damaged;
        QTest::newRow("sqlite: a table missing") << "sqlite"
                                                 << "table" << Kind::Damaged;
        QTest::newRow("sqlite: a newer layout") << "sqlite"
                                                << "newer" << Kind::NewerVersion;
        QTest::newRow("postgresql: a table missing") << "postgresql"
                                                     << "table" << Kind::Damaged;
        QTest::newRow("postgresql: a newer layout") << "postgresql"
                                                    << "newer" << Kind::NewerVersion;
    }

    void aDamagedArchiveIsRefused() {
        FETCH_BACKEND(backend);
        QFETCH(QString, damage);
        QFETCH(ArchiveProblem::Kind, kind);
        const ArchiveConfig config = backend.freshArchive();
        // garbage writes the 8-byte "garbage!" 2048 times, making a 16384-byte file that was never
        // a database. The QFile closes at the end of the block, so the bytes are on disk before
        // the open below.
        if (damage == u"garbage") {
            QFile file(config.sqliteFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            for (int i = 0; i < 2048; ++i) {
                file.write("garbage!");
            }
        } else if (damage == u"foreign") {
            // foreign leaves a database that holds only an unrelated table.
            QVERIFY(backend.execOwn({QStringLiteral("CREATE TABLE invoices (id INTEGER)")}));
        } else {
            {
                // The archive is closed when this block ends, before the damage is done through
                // the backend's own connection.
                RecordArchive archive;
                QVERIFY_ARCHIVE_OK(archive.open(config));
                // pages writes 3000 records so the file outgrows the 16 × 4096 bytes that
                // overwriteMiddle requires; the other damages need only 5.
                QVERIFY_ARCHIVE_OK(writeSmallRead(archive, damage == u"pages" ? 3000 : 5).problem);
            }
            QString error;
            if (damage == u"pages") {
                QVERIFY(overwriteMiddle(config.sqliteFile));
            } else if (damage == u"table") {
                QVERIFY2(backend.execOwn({QStringLiteral("DROP TABLE read_line")}, &error),
                         qPrintable(error));
            } else {
                // newer sets schema_version to 99, which must be refused as a newer layout rather
                // than as damage.
                QVERIFY2(backend.execOwn({QStringLiteral("UPDATE archive_meta SET value = '99' "
                                                         "WHERE name = 'schema_version'")},
                                         &error),
                         qPrintable(error));
            }
        }
        // The backend's own connection is closed first, so it holds nothing open while the archive
        // opens.
        backend.closeOwn();
        RecordArchive archive;
        const ArchiveProblem problem = archive.open(config);
        QCOMPARE(kindName(problem.kind), kindName(kind));
        QVERIFY(!problem.detail.isEmpty());
        QVERIFY(!archive.isOpen());
        // Refusing a damaged file must not replace it: the damaged file still exists afterwards.
        if (damage == u"garbage" || damage == u"pages") {
            // Nothing was written over the evidence.
            QVERIFY(QFile::exists(config.sqliteFile));
        }
    }

    // Archives shaped by someone else: each passes the engine's own check,
    // and each could feed the program rows no read brought or act on its
    // writes.
    void aHostileArchiveIsRefusedOnOpen_data() {
        // Three changes are added for both backends, and the rest for one backend each. Every
        // change still passes the engine's own check and must be refused on open.
        addBackendColumn();
        QTest::addColumn<QStringList>("change");
        const QString trigger = QStringLiteral(
            "CREATE TRIGGER spy AFTER INSERT ON record BEGIN DELETE FROM read_line; END");
        // The view puts record_rows together with itself through UNION ALL under the name record,
        // so each stored row would appear twice.
        const QStringList view = {
            QStringLiteral("ALTER TABLE record RENAME TO record_rows"),
            QStringLiteral("CREATE VIEW record AS SELECT * FROM record_rows UNION ALL SELECT * "
                           "FROM record_rows")};
        for (const char* backend : {"sqlite", "postgresql"}) {
            const QString name = QString::fromLatin1(backend);
            // 4611686018427387904 is 2^62, a record count no memory can hold.
            QTest::addRow("%s: a record count no memory can hold", backend)
                << name
                << QStringList{
                       QStringLiteral("UPDATE memory SET record_count = 4611686018427387904")};
            QTest::addRow("%s: a view in a table's place", backend) << name << view;
            QTest::addRow("%s: a column more", backend)
                << name << QStringList{QStringLiteral("ALTER TABLE scale ADD COLUMN note TEXT")};
        }
        // The trigger empties read_line after each insert into record.
        QTest::newRow("sqlite: a trigger of another program") << "sqlite" << QStringList{trigger};
        // The copy has the same columns and rows as record but no primary key; dropped and renamed
        // into place, it replaces the keyed table.
        QTest::newRow("sqlite: the records without their key")
            << "sqlite"
            << QStringList{QStringLiteral("CREATE TABLE copy (memory_id BIGINT NOT NULL, "
                                          "record_no BIGINT NOT NULL, read_id BIGINT NOT NULL, "
                                          "line BLOB NOT NULL, rec_date BLOB NOT NULL, rec_time "
                                          "BLOB NOT NULL, number INTEGER NOT NULL, user_id BLOB "
                                          "NOT NULL, product_id BLOB NOT NULL, net TEXT NOT "
                                          "NULL, gross TEXT NOT NULL, tare TEXT NOT NULL, unit "
                                          "INTEGER NOT NULL, decimals INTEGER NOT NULL, stable "
                                          "INTEGER NOT NULL)"),
                           QStringLiteral("INSERT INTO copy SELECT * FROM record"),
                           QStringLiteral("DROP TABLE record"),
                           QStringLiteral("ALTER TABLE copy RENAME TO record")};
        // A unique index on scale that ignores the case of type.
        QTest::newRow("sqlite: a case-blind scale key")
            << "sqlite"
            << QStringList{QStringLiteral("CREATE UNIQUE INDEX blind ON scale (type COLLATE "
                                          "NOCASE, serial_number)")};
        // A PostgreSQL trigger needs a function, so the row creates both; the function returns NEW
        // unchanged.
        QTest::newRow("postgresql: a trigger of another program")
            << "postgresql"
            << QStringList{QStringLiteral("CREATE FUNCTION spy() RETURNS trigger LANGUAGE plpgsql "
                                          "AS 'BEGIN RETURN NEW; END'"),
                           QStringLiteral("CREATE TRIGGER spy AFTER INSERT ON record FOR EACH ROW "
                                          "EXECUTE FUNCTION spy()")};
        QTest::newRow("postgresql: the records without their key")
            << "postgresql"
            << QStringList{QStringLiteral("ALTER TABLE record DROP CONSTRAINT record_pkey")};
        QTest::newRow("postgresql: a column of another type")
            << "postgresql"
            << QStringList{
                   QStringLiteral("ALTER TABLE scale ALTER COLUMN serial_number TYPE text")};
        QTest::newRow("postgresql: a case-blind scale key")
            << "postgresql"
            << QStringList{QStringLiteral("ALTER TABLE scale ALTER COLUMN type TYPE text COLLATE "
                                          "\"C\"")};
        // A rule that turns every insert into record into nothing.
        QTest::newRow("postgresql: a rule in place of inserts")
            << "postgresql"
            << QStringList{QStringLiteral("CREATE RULE hide AS ON INSERT TO record DO INSTEAD "
                                          "NOTHING")};
        // A child table of record, whose rows a query on record also returns.
        QTest::newRow("postgresql: an inherited table")
            << "postgresql"
            << QStringList{QStringLiteral("CREATE TABLE more_records () INHERITS (record)")};
    }

    // A valid archive with one stored read is altered through the backend's own connection, which
    // is closed before reopening. Opening must then answer Damaged with a detail and leave the
    // archive closed.
    void aHostileArchiveIsRefusedOnOpen() {
        FETCH_BACKEND(backend);
        QFETCH(QStringList, change);
        const ArchiveConfig config = backend.freshArchive();
        {
            RecordArchive archive;
            QVERIFY_ARCHIVE_OK(archive.open(config));
            QVERIFY_ARCHIVE_OK(writeSmallRead(archive).problem);
        }
        QString error;
        QVERIFY2(backend.execOwn(change, &error), qPrintable(error));
        backend.closeOwn();
        RecordArchive archive;
        const ArchiveProblem problem = archive.open(config);
        QCOMPARE(kindName(problem.kind), kindName(Kind::Damaged));
        QVERIFY(!problem.detail.isEmpty());
        QVERIFY(!archive.isOpen());
    }

    // A figure changed behind an open archive's back: the records load as
    // they are, whatever the figure says.
    void aStoredCountDoesNotSizeALoad_data() {
        addBackendColumn();
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgresql") << QStringLiteral("postgresql");
    }

    void aStoredCountDoesNotSizeALoad() {
        FETCH_BACKEND(backend);
        RecordArchive archive;
        QVERIFY_ARCHIVE_OK(archive.open(backend.freshArchive()));
        const WriteOutcome written = writeSmallRead(archive);
        QVERIFY_ARCHIVE_OK(written.problem);
        QString error;
        // The count is raised through the backend's own connection while the archive stays open.
        QVERIFY2(backend.execOwn({QStringLiteral("UPDATE memory SET record_count = "
                                                 "4611686018427387904")},
                                 &error),
                 qPrintable(error));
        // Loading goes by the stored rows: the five records come back equal to scaleRecords(5, 1),
        // and loadMemory holds five records rather than 2^62.
        const ArchiveResult<RecordSet> records = archive.loadRecords(written.memoryId);
        QVERIFY_ARCHIVE_OK(records.problem);
        QCOMPARE(compareRecordSets(records.value, scaleRecords(5, 1)), QString());
        const ArchiveResult<MemoryContent> memory = archive.loadMemory(written.memoryId);
        QVERIFY_ARCHIVE_OK(memory.problem);
        QCOMPARE(memory.value.records.size(), size_t(5));
        // Only the integrity check notices the changed figure.
        QCOMPARE(kindName(archive.integrityCheck().kind), kindName(Kind::Damaged));
    }

    void theThoroughCheckFindsWhatTheFiguresDoNotAccountFor_data() {
        addBackendColumn();
        QTest::addColumn<QString>("damage");
        for (const char* backend : {"sqlite", "postgresql"}) {
            // Copies record 1 under memory_id 999, an id no memory in this fresh archive has.
            QTest::addRow("%s: a record of no memory", backend)
                << QString::fromLatin1(backend)
                << QStringLiteral(
                       "INSERT INTO record SELECT 999, record_no, read_id, line, "
                       "rec_date, rec_time, number, user_id, product_id, net, gross, "
                       "tare, unit, decimals, stable FROM record WHERE record_no = 1");
            QTest::addRow("%s: a count off", backend)
                << QString::fromLatin1(backend)
                << QStringLiteral("UPDATE memory SET record_count = record_count + 1");
            // Deleting record 2 leaves a gap while higher-numbered records of the five remain.
            QTest::addRow("%s: a record missing below the top", backend)
                << QString::fromLatin1(backend)
                << QStringLiteral("DELETE FROM record WHERE record_no = 2");
        }
    }

    // The check passes on the fresh archive, and after the row's single statement it must report
    // Damaged with a detail.
    void theThoroughCheckFindsWhatTheFiguresDoNotAccountFor() {
        FETCH_BACKEND(backend);
        QFETCH(QString, damage);
        RecordArchive archive;
        QVERIFY_ARCHIVE_OK(archive.open(backend.freshArchive()));
        QVERIFY_ARCHIVE_OK(writeSmallRead(archive).problem);
        QVERIFY_ARCHIVE_OK(archive.integrityCheck());
        QString error;
        QVERIFY2(backend.execOwn({damage}, &error), qPrintable(error));
        const ArchiveProblem problem = archive.integrityCheck();
        QCOMPARE(kindName(problem.kind), kindName(Kind::Damaged));
        QVERIFY(!problem.detail.isEmpty());
    }

    void anUnreachableArchiveIsReported_data() {
        addBackendColumn();
        QTest::addColumn<QString>("where");
        QTest::addColumn<ArchiveProblem::Kind>("kind");
        // Every row must answer within kAnswerWithinMs; a missing host is a Settings problem, and
        // every other row is CannotOpen.
        QTest::newRow("sqlite: a folder in its place") << "sqlite"
                                                       << "folder" << Kind::CannotOpen;
        QTest::newRow("sqlite: below a plain file") << "sqlite"
                                                    << "file" << Kind::CannotOpen;
        QTest::newRow("postgresql: nothing listening") << "postgresql"
                                                       << "port" << Kind::CannotOpen;
        QTest::newRow("postgresql: no such database") << "postgresql"
                                                      << "database" << Kind::CannotOpen;
        QTest::newRow("postgresql: no host set") << "postgresql"
                                                 << "settings" << Kind::Settings;
    }

    void anUnreachableArchiveIsReported() {
        FETCH_BACKEND(backend);
        QFETCH(QString, where);
        QFETCH(ArchiveProblem::Kind, kind);
        ArchiveConfig config = backend.freshArchive();
        // dir holds the plain file for the "file" row and lives until the test ends.
        QTemporaryDir dir;
        if (where == u"folder") {
            // folder creates a directory at the path where the archive file should be.
            QVERIFY(QDir().mkpath(config.sqliteFile));
        } else if (where == u"file") {
            // file creates an empty plain file named plain and puts the archive below it as if it
            // were a folder; the QFile closes when this block ends.
            QFile plain(dir.filePath(QStringLiteral("plain")));
            QVERIFY(plain.open(QIODevice::WriteOnly));
            config.sqliteFile = dir.filePath(QStringLiteral("plain/archive.sqlite"));
        } else if (where == u"port") {
            QTcpServer probe;  // a port that was free a moment ago, and is closed again
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            // The port number is kept but the listener is closed, so nothing listens there when
            // the archive connects.
            config.port = probe.serverPort();
            probe.close();
        } else if (where == u"database") {
            config.database = QStringLiteral("no_such_archive");
        } else {
            // settings marks the configuration itself as faulty, and opening must answer Settings
            // with a detail.
            config.settingsProblem = QStringLiteral("the PostgreSQL archive needs a host");
        }
        QElapsedTimer clock;
        clock.start();
        RecordArchive archive;
        const ArchiveProblem problem = archive.open(config);
        QCOMPARE(kindName(problem.kind), kindName(kind));
        QVERIFY(!problem.detail.isEmpty());
        QVERIFY(clock.elapsed() < kAnswerWithinMs);
    }

private:
    // Overwrites the middle fifth of the file, where the records lie.
    static bool overwriteMiddle(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite)) {
            return false;
        }
        // For a 100000-byte file, bytes 40000 to 59999 become 0xab.
        const qint64 size = file.size();
        file.seek(size * 2 / 5);
        file.write(QByteArray(static_cast<qsizetype>(size / 5), '\xab'));
        // The bytes are written whatever the size, but only a file over 65536 bytes counts as
        // success, so a file too small to have records in its middle fails the caller's QVERIFY.
        return size > 16 * 4096;
    }
};

QTEST_GUILESS_MAIN(ArchiveFaultsTest)
#include "tst_ArchiveFaults.moc"
