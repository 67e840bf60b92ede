// The window says why a connection failed, under "Nie udało się połączyć!",
// for each reason the library tells: the real window, the real library, a
// real pseudo-terminal, socket or missing D2XX library. This executable runs
// with no D2XX library on the search path.
#include <sys/stat.h>
#include <unistd.h>
#include <QMessageBox>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "LoopbackAddresses.h"
#include "PtyPair.h"
#include "ScaleSimProcess.h"
#include "SettingsStore.h"
#include "TMainForm.h"
#include "TestSupport.h"

// Each slot stores one connection in the settings, reads with a new window and checks the
// explanation that the single connection message shows.
class TMainFormConnectionErrorsTest : public QObject {
    Q_OBJECT

private slots:
    // Clearing both makes each slot start with no stored connection and no caught messages, so
    // failedConnectionReason sees only its own message.
    void init() {
        settings_.clear();
        answerer_.clear();
    }

    void aMissingPort() {
        // A name inside the temporary folder that is never created, so no device can exist there.
        const QString path = dir_.filePath(QStringLiteral("no-such-port"));
        presetSerialConnection(path);
        const QString reason = failedConnectionReason();
        QVERIFY2(reason.startsWith("Urządzenie " + path + " nie istnieje.\n"), qPrintable(reason));
        // After a blank line the text ends with the library's own reason: not-found and the path.
        QVERIFY2(reason.endsWith("\n\nnot-found: " + path + ": no such device"),
                 qPrintable(reason));
    }

    void aMissingPortInEnglish() {
        const QString path = dir_.filePath(QStringLiteral("no-such-port"));
        presetSerialConnection(path);
        const QString reason = failedConnectionReason(true);
        QVERIFY2(reason.startsWith(path + " does not exist.\nCheck that the device is plugged in"),
                 qPrintable(reason));
    }

    void aLineHeldByAnotherProcess() {
        qeltest::PtyPair pty;
        // The connect helper holds the line open until Stop, and the expected text names that
        // helper's process id.
        ScaleSimProcess holder(QELSCALE_CONNECT_HELPER, {"hold", "0", "COM=" + pty.SlavePath()});
        const QString path = QString::fromStdString(pty.SlavePath());
        presetSerialConnection(path);
        const QString reason = failedConnectionReason();
        QVERIFY2(reason.startsWith(QStringLiteral("%1 jest zajęty przez inny program (proces %2).\n"
                                                  "Zamknij tamten program i spróbuj ponownie.")
                                       .arg(path)
                                       .arg(holder.Pid())),
                 qPrintable(reason));
        holder.Stop();
    }

    void anUnreadableDevice() {
        // Root opens a node even with no permission bits, so this failure cannot arise there.
        if (geteuid() == 0) {
            QSKIP("root opens any device node");
        }
        qeltest::PtyPair pty;
        QCOMPARE(::chmod(pty.SlavePath().c_str(), 0), 0);
        const QString path = QString::fromStdString(pty.SlavePath());
        presetSerialConnection(path);
        // Reads while the node has no permissions at all. The mode goes back to 0600 before any
        // check, so a failing check, which returns at once, still leaves the node usable.
        const QString reason = failedConnectionReason();
        ::chmod(pty.SlavePath().c_str(), 0600);
        QVERIFY2(reason.startsWith("Brak uprawnień do otwarcia " + path + ".\n"),
                 qPrintable(reason));
        QVERIFY2(reason.contains(QLatin1String("grupy dialout")), qPrintable(reason));
        // The usermod command must stand on a line of its own, so it can be copied whole.
        QVERIFY2(reason.contains(QLatin1String("\nsudo usermod -aG dialout $USER\n")),
                 qPrintable(reason));
    }

    void aClosedLoopbackPort() {
        const QString host = QString::fromLatin1(qeltest::kClosedPortHost);
        QTcpServer probe;
        // Listening without a port lets the system pick a free one. Closing it again leaves a port
        // on that host that is known to refuse.
        QVERIFY(probe.listen(QHostAddress(host)));
        const QString port = QString::number(probe.serverPort());
        probe.close();  // nothing listens there now
        SettingsStore().setValues({{QStringLiteral("Last Used"), QStringLiteral("Ethernet")},
                                   {QStringLiteral("Eth_ip"), host},
                                   {QStringLiteral("Eth_port"), port}});
        const QString reason = failedConnectionReason();
        QVERIFY2(reason.startsWith(host + ':' + port +
                                   " odmówił połączenia: nic nie nasłuchuje na tym porcie.\n"),
                 qPrintable(reason));
        QVERIFY2(reason.endsWith("refused: " + host + ':' + port + ": connection refused"),
                 qPrintable(reason));
    }

    void noD2xxLibrary() {
        // USB with device 1. This executable has no D2XX library on its search path, so the reason
        // must be no-library.
        SettingsStore().setValues({{QStringLiteral("Last Used"), QStringLiteral("USB")},
                                   {QStringLiteral("USB_device"), QStringLiteral("1")},
                                   {QStringLiteral("USB_baud"), QStringLiteral("9600")},
                                   {QStringLiteral("USB_parity"), QStringLiteral("None")},
                                   {QStringLiteral("USB_bits"), QStringLiteral("8")}});
        const QString reason = failedConnectionReason();
        QVERIFY2(reason.startsWith(QStringLiteral("Brak biblioteki FTDI D2XX (libftd2xx.so).\n"
                                                  "Połączenie USB wymaga biblioteki D2XX firmy "
                                                  "FTDI: zainstaluj ją.")),
                 qPrintable(reason));
        QVERIFY2(reason.contains(QLatin1String("ftdi_sio")), qPrintable(reason));
        QVERIFY2(reason.contains(QLatin1String("\n\nno-library: libftd2xx.so: ")),
                 qPrintable(reason));
    }

private:
    // Reads with the stored settings and returns what the connection message
    // showed under its text; the message itself stays as it always was.
    QString failedConnectionReason(bool english = false) {
        TMainForm form({libraryDir()});
        if (english) {
            child<QToolButton>(form, "ENG")->click();
        }
        // readScale gets 20000 as its limit. The marker strings returned here make a failed
        // startsWith print what went wrong in place of a message text.
        if (!readScale(form, 20000)) {
            return QStringLiteral("(the read did not end)");
        }
        if (answerer_.messages().size() != 1) {
            return QStringLiteral("(no single message)");
        }
        const ModalAnswerer::Message& message = answerer_.messages()[0];
        // Only ConnectionMessage, with the title in the chosen language and the Information icon,
        // counts. Anything else returns its text as a marker.
        if (message.objectName != QLatin1String("ConnectionMessage") ||
            message.text != (english ? QLatin1String("Couldn't connect!")
                                     : QStringLiteral("Nie udało się połączyć!")) ||
            message.icon != int(QMessageBox::Information)) {
            return QStringLiteral("(not the connection message: ") + message.text + ')';
        }
        return message.informativeText;
    }

    TemporarySettings settings_;
    ModalAnswerer answerer_;
    // Parent folder for the port path that never exists.
    QTemporaryDir dir_;
};

QTEST_MAIN(TMainFormConnectionErrorsTest)
#include "tst_TMainFormConnectionErrors.moc"
