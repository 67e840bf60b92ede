/*
 * Tests that a PostgreSQL archive survives a lost connection. In one case the other server
 * sessions are ended between jobs. In another the archive's side is cut just after COMMIT reaches
 * the server. In a third the archive's session is ended in the middle of a write. CuttingProxy
 * sits between the archive and the server on its own thread. The test arms it, runs one write and
 * then reads the tables through the fixture's own connection to see what was committed. writeRead
 * wraps one finished read of a given size and scale type.
 */
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <memory>

#include "ArchiveTestSupport.h"
#include "LoopbackAddresses.h"
#include "RecordArchive.h"

// The archive on a PostgreSQL server that loses its connection: ended by an
// administrator between two jobs, or cut right after COMMIT reached the
// server, before its answer came back.
namespace {

// Forwards connections between the archive and the server, on a thread of
// its own (the archive's calls block the test's thread). Armed, it passes
// the next COMMIT on to the server and then drops the archive's side, so
// the server commits and its answer is lost.
class CuttingProxy : public QObject {
public:
    // Moves itself to its own thread before starting it, so the listener and every socket live and
    // run there.
    CuttingProxy(QHostAddress server, quint16 port) : server_(std::move(server)), port_(port) {
        moveToThread(&thread_);
        thread_.start();
        // Blocking, so listener_ and listenPort_ are set before the constructor returns.
        QMetaObject::invokeMethod(
            this,
            [this] {
                listener_ = new QTcpServer(this);
                connect(listener_, &QTcpServer::newConnection, this, &CuttingProxy::accept);
                // listenPort_ stays 0 if listening fails, which the test checks before using it.
                listener_->listen(QHostAddress(QString::fromLatin1(qeltest::kArchiveProxyAddress)));
                listenPort_ = listener_->serverPort();
            },
            Qt::BlockingQueuedConnection);
    }

    ~CuttingProxy() override {
        QMetaObject::invokeMethod(
            this, [this] { qDeleteAll(children()); }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }

    quint16 port() const { return listenPort_; }
    // Arming is guarded by mutex_ because the test thread sets it while the proxy thread consumes
    // it.
    void cutAfterNextCommit() {
        QMutexLocker lock(&mutex_);
        armed_ = true;
    }
    bool hasCut() {
        QMutexLocker lock(&mutex_);
        return cut_;
    }

private:
    void accept() {
        // Takes every pending connection; each archive-side socket gets its own server-side
        // socket, both owned by the proxy so the destructor frees them.
        while (QTcpSocket* client = listener_->nextPendingConnection()) {
            auto* server = new QTcpSocket(this);
            client->setParent(this);
            server->connectToHost(server_, port_);
            connect(client, &QTcpSocket::readyRead, this, [this, client, server] {
                const QByteArray bytes = client->readAll();
                server->write(bytes);
                // The bytes are forwarded before the check, so the server receives the COMMIT even
                // on the cutting path.
                if (isCommit(bytes) && takeArmed()) {
                    // Flush pushes the COMMIT out before the archive's side is dropped; the server
                    // socket stays open, so the server completes the commit.
                    server->flush();
                    client->abort();  // the server keeps its side: it commits
                }
            });
            connect(server, &QTcpSocket::readyRead, this, [client, server] {
                const QByteArray bytes = server->readAll();
                // After the cut the server's answer is read and thrown away, which is the lost
                // reply.
                if (client->state() == QAbstractSocket::ConnectedState) {
                    client->write(bytes);
                }
            });
            connect(client, &QTcpSocket::disconnected, server, &QTcpSocket::disconnectFromHost);
        }
    }

    // A simple-query message holding COMMIT.
    static bool isCommit(const QByteArray& bytes) {
        // In the PostgreSQL simple-query protocol, a 'Q' tag starts the message and the query text
        // ends in a zero byte. The check looks only at the first byte of the chunk, and the zero
        // byte in the literal matches text that ends in COMMIT.
        return bytes.startsWith('Q') && bytes.contains(QByteArrayLiteral("COMMIT\0"));
    }

    bool takeArmed() {
        QMutexLocker lock(&mutex_);
        // cut_ stays true once set. With armed_ true, cut_ becomes true, true is returned and
        // armed_ goes false, so only one COMMIT is ever cut per arming.
        cut_ = cut_ || armed_;
        const bool was = armed_;
        armed_ = false;
        return was;
    }

    QThread thread_;
    QHostAddress server_;
    quint16 port_;
    QTcpServer* listener_ = nullptr;
    quint16 listenPort_ = 0;
    QMutex mutex_;
    bool armed_ = false;
    bool cut_ = false;
};

WriteOutcome writeRead(RecordArchive& archive, qint64 count, const QString& type) {
    // The read's identity is built from type, and the read holds count records.
    return archive.write(finishedRead(testIdentity(type), count, scaleRecords(count, 1)));
}

}  // namespace

class ArchiveServerLossTest : public QObject {
    Q_OBJECT

private slots:
    void aDroppedConnectionIsMadeAgainForTheNextJob_data() {
        QTest::addColumn<QString>("next");
        QTest::newRow("a write") << "write";
        QTest::newRow("a snapshot") << "snapshot";
        QTest::newRow("the records of a memory") << "records";
    }

    void aDroppedConnectionIsMadeAgainForTheNextJob() {
        QFETCH(QString, next);
        // pg_terminate_backend(pid, 10000) waits up to 10 seconds for each session to end. A count
        // of 1 shows the archive held exactly one session besides the fixture's own.
        ARCHIVE_BACKEND_NAMED(backend, QStringLiteral("postgresql"));
        RecordArchive archive;
        QVERIFY_ARCHIVE_OK(archive.open(backend.freshArchive()));
        const WriteOutcome first = writeRead(archive, 20, QStringLiteral("WPT/4"));
        QVERIFY_ARCHIVE_OK(first.problem);

        // An administrator (or a restart) ends every other session.
        QCOMPARE(backend
                     .ownValue(QStringLiteral(
                         "SELECT count(*) FROM (SELECT pg_terminate_backend(pid, 10000) FROM "
                         "pg_stat_activity WHERE datname = current_database() AND pid <> "
                         "pg_backend_pid()) AS ended"))
                     .toLongLong(),
                 qint64(1));

        // Each row makes a different kind of job the first to meet the dead connection.
        if (next == u"write") {
            const WriteOutcome second = writeRead(archive, 7, QStringLiteral("PUE 7"));
            QVERIFY_ARCHIVE_OK(second.problem);
            QCOMPARE(second.added, qint64(7));
        } else if (next == u"snapshot") {
            const ArchiveResult<ArchiveSnapshot> snapshot = archive.loadSnapshot();
            QVERIFY_ARCHIVE_OK(snapshot.problem);
            // The memory from the first write must be found, proving the reconnect reached the
            // same data.
            QVERIFY(snapshot.value.memoryFor(testIdentity().key()) != nullptr);
        } else {
            const ArchiveResult<RecordSet> records = archive.loadRecords(first.memoryId);
            QVERIFY_ARCHIVE_OK(records.problem);
            // The 20 records of the first write come back in full.
            QCOMPARE(records.value.size(), size_t(20));
        }
        // And it stays usable.
        QVERIFY_ARCHIVE_OK(archive.integrityCheck());
        QVERIFY_ARCHIVE_OK(writeRead(archive, 30, QStringLiteral("WPT/4")).problem);
    }

    // The server committed; only its answer was lost. The read is in the
    // archive, once, and is reported so.
    void aCommitWhoseAnswerIsLostIsReportedArchived() {
        ARCHIVE_BACKEND_NAMED(backend, QStringLiteral("postgresql"));
        ArchiveConfig config = backend.freshArchive();
        CuttingProxy proxy(QHostAddress(config.host), static_cast<quint16>(config.port));
        QVERIFY(proxy.port() != 0);
        config.host = QString::fromLatin1(qeltest::kArchiveProxyAddress);
        config.port = proxy.port();
        // Disabling SSL and GSS encryption keeps the traffic in plain text, so the proxy can see
        // the 'Q' message and COMMIT.
        config.options = QStringLiteral("sslmode=disable;gssencmode=disable");
        RecordArchive archive;
        QVERIFY_ARCHIVE_OK(archive.open(config));

        proxy.cutAfterNextCommit();
        const WriteOutcome outcome = writeRead(archive, 25, QStringLiteral("WPT/4"));
        // The proxy must really have cut, or the checks below would only test an ordinary write.
        QVERIFY(proxy.hasCut());
        QVERIFY_ARCHIVE_OK(outcome.problem);
        QCOMPARE(outcome.added, qint64(25));
        // One read row and 25 records show the commit happened once, despite the lost answer.
        QCOMPARE(backend.ownValue(QStringLiteral("SELECT count(*) FROM alibi_read")).toLongLong(),
                 qint64(1));
        QCOMPARE(backend.ownValue(QStringLiteral("SELECT count(*) FROM record")).toLongLong(),
                 qint64(25));
        backend.closeOwn();
        // The next write goes through the new connection.
        const WriteOutcome next = writeRead(archive, 30, QStringLiteral("WPT/4"));
        QVERIFY_ARCHIVE_OK(next.problem);
        // The 25 records already archived are not added again, so a read of 30 adds only the 5 new
        // ones.
        QCOMPARE(next.added, qint64(5));
    }

    // A write that the server never committed stays "not archived".
    void aWriteCutBeforeItsCommitIsReportedNotArchived() {
        ARCHIVE_BACKEND_NAMED(backend, QStringLiteral("postgresql"));
        RecordArchive archive;
        QVERIFY_ARCHIVE_OK(archive.open(backend.freshArchive()));
        QVERIFY_ARCHIVE_OK(writeRead(archive, 5, QStringLiteral("WPT/4")).problem);
        const WriteOutcome outcome = archive.write(
            finishedRead(testIdentity(), 900, scaleRecords(900, 1)), [&](qint64, qint64) {
                backend.ownValue(QStringLiteral(
                    "SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity WHERE datname "
                    "= current_database() AND pid <> pg_backend_pid()"));
                return true;
            });
        QVERIFY(!outcome.ok());
        // Still the 5 records of the first write, so none of the 900 were committed.
        QCOMPARE(backend.ownValue(QStringLiteral("SELECT count(*) FROM record")).toLongLong(),
                 qint64(5));
        backend.closeOwn();
        // After the failure the archive reconnects, and the same 900 records then go through.
        QVERIFY_ARCHIVE_OK(writeRead(archive, 900, QStringLiteral("WPT/4")).problem);
    }
};

QTEST_GUILESS_MAIN(ArchiveServerLossTest)
#include "tst_ArchiveServerLoss.moc"
