#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "TMainForm.h"
#include "TestSupport.h"

class MissingLibraryTest : public QObject {
    Q_OBJECT

private slots:
    void programStopsWithoutItsLibrary() {
        QTemporaryDir dir;
        const QString program = dir.filePath(QFileInfo(programPath()).fileName());
        QVERIFY(QFile::copy(programPath(), program));
        copyEverythingButTheLibrary(QFileInfo(programPath()).dir(), QDir(dir.path()));
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           dir.filePath(QStringLiteral("config")));
        environment.remove(QStringLiteral("LD_LIBRARY_PATH"));
        process.setProcessEnvironment(environment);
        process.start(program, {});
        QVERIFY(process.waitForStarted());
        // A shown window would keep it running: it must end by itself, at once.
        QVERIFY(process.waitForFinished(15000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY(process.exitCode() != 0);
        QVERIFY(process.readAllStandardError().contains(
            "QELScale.dll not found. Program will now terminate."));
    }

    void programRunsBesideItsLibrary() {
        QTemporaryDir dir;
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           dir.filePath(QStringLiteral("config")));
        process.setProcessEnvironment(environment);
        process.start(programPath(), {});
        QVERIFY(process.waitForStarted());
        QVERIFY(!process.waitForFinished(1500));
        process.terminate();  // SIGTERM to the pid we started
        if (!process.waitForFinished(5000)) {
            // Windows asks a program to end through its windows, which the
            // offscreen platform does not have.
            process.kill();
            QVERIFY(process.waitForFinished(10000));
        }
    }

    void windowCreationFailsWithTheFixedText() {
        QTemporaryDir empty;
        try {
            TMainForm form({empty.path()});
            QSKIP("QELScale is installed where the system finds it");
        } catch (const StartupError& error) {
            QCOMPARE(QString::fromUtf8(error.what()),
                     QStringLiteral("QELScale.dll not found. Program will now terminate."));
        }
    }

private:
    // What a Windows program needs beside it (Qt's and the C++ runtime's DLLs,
    // Qt's plugins) but QELScale.dll, as a bundle that lost it. A Linux
    // program finds its Qt in the system: nothing to copy.
    static void copyEverythingButTheLibrary(const QDir& from, const QDir& to) {
        const QStringList dlls = from.entryList({QStringLiteral("*.dll")}, QDir::Files);
        for (const QString& dll : dlls) {
            if (dll.compare(QStringLiteral("QELScale.dll"), Qt::CaseInsensitive) != 0) {
                QVERIFY(QFile::copy(from.filePath(dll), to.filePath(dll)));
            }
        }
        for (const char* folder : {"platforms", "sqldrivers", "styles"}) {
            const QDir plugins(from.filePath(QLatin1String(folder)));
            for (const QString& plugin : plugins.entryList(QDir::Files)) {
                QVERIFY(to.mkpath(QLatin1String(folder)));
                QVERIFY(QFile::copy(plugins.filePath(plugin),
                                    to.filePath(QLatin1String(folder) + u'/' + plugin)));
            }
        }
    }

    TemporarySettings settings_;
};

QTEST_MAIN(MissingLibraryTest)
#include "tst_MissingLibrary.moc"
