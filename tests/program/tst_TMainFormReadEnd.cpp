/*
 * Drives a TMainForm against a scale simulator on a pseudo-terminal, or against a stalled network
 * listener, and checks how reads end when they do not succeed: the message for a silent scale, the
 * prompt when no connection kind is chosen, and the stop button. Most tests call startScale, which
 * starts a fresh simulator and presets the serial connection to its pty before the window is
 * built. init empties the temporary settings and the recorded messages before every test. The
 * answerer records each message box's object name, title and text for checking. cleanup destroys
 * the window before the simulator whose port it reads.
 */
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <memory>

#include "LoopbackAddresses.h"
#include "ScaleSimProcess.h"
#include "StalledListener.h"
#include "TMainForm.h"
#include "TestSupport.h"

// How a read ends when it does not simply succeed: a scale that does not
// answer, no connection chosen, the operator's stop; and what the status bar
// says while a read runs.
class TMainFormReadEndTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Skips the whole case when the simulator path is empty or names no file, so a build
        // without scale-sim reports skips rather than failures.
        if (scaleSimPath().isEmpty() || !QFile::exists(scaleSimPath())) {
            QSKIP("scale-sim is not built");
        }
    }

    void init() {
        // Counts such as a single recorded message then refer only to the test that is running.
        settings_.clear();
        answerer_.clear();
    }

    void cleanup() {
        form_.reset();
        sim_.reset();
    }

    // The fault column is passed to --silent-at and sets where the simulator goes quiet. The
    // counts column is empty when no record arrives; otherwise it holds the paragraph that follows
    // the hint. With --records 6 and silence at record:3, six records are announced and two are
    // received.
    void silentScaleIsExplained_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("counts");
        // %1 is filled with the simulator's pty path, so the expected hint names the port actually
        // read.
        const QString polishHint = QStringLiteral(
            "Waga nie odpowiada. Sprawdź kabel, port i prędkość.\n"
            "Ustawienia połączenia: Port %1, Prędkość 9600, Ilość bitów 8, Parzystość None");
        const QString englishHint = QStringLiteral(
            "The scale did not answer. Check the cable, the port and the speed.\n"
            "Connection settings: Port %1, Baudrate 9600, Number of bits 8, Parity None");
        QTest::newRow("no identity, Polish")
            << "salibiprn" << false << "Błąd!" << polishHint << QString();
        QTest::newRow("no identity, English")
            << "salibiprn" << true << "Error!" << englishHint << QString();
        QTest::newRow("silent after two records")
            << "record:3" << false << "Błąd!" << polishHint
            << "Zapowiedziano rekordów: 6, odebrano: 2, nieczytelnych: 0.\n"
               "Każdy rekord, który dało się odczytać, jest w tabeli.";
    }

    void silentScaleIsExplained() {
        QFETCH(QString, fault);
        QFETCH(bool, english);
        QFETCH(QString, title);
        QFETCH(QString, hint);
        QFETCH(QString, counts);
        startScale({"--records", "6", "--silent-at", fault.toStdString()});
        if (english) {
            child<QToolButton>(*form_, "ENG")->click();
        }
        // A one-second silence limit makes the read give up quickly; the 20000 ms wait leaves
        // ample room for it.
        form_->readPipeline().setSilenceLimit(std::chrono::milliseconds(1000));
        QVERIFY(readScale(*form_, 20000));
        QCOMPARE(form_->stateText(), title);
        QCOMPARE(answerer_.messages().size(), size_t(1));
        const ModalAnswerer::Message& message = answerer_.messages()[0];
        QCOMPARE(message.objectName, QStringLiteral("NoAnswerMessage"));
        QCOMPARE(message.title, title);
        // The expected text is the hint with the port, then, only when counts is set, a blank line
        // and the counts paragraph.
        QString expected = hint.arg(QString::fromStdString(sim_->PtyPath()));
        if (!counts.isEmpty()) {
            expected += QStringLiteral("\n\n") + counts;
        }
        QCOMPARE(message.text, expected);
        // Records read before the silence stay in the grid: two for the record:3 row and none for
        // the other rows.
        QCOMPARE(gridRows(*form_).size(), counts.isEmpty() ? 0 : 2);
    }

    void withoutAConnectionKindTheSettingsAsk() {
        // No startScale here: the settings were emptied in init, so no connection kind is chosen.
        form_ = std::make_unique<TMainForm>(QStringList{libraryDir()});
        auto* settings = child<QWidget>(*form_, "PanUstawienia");
        QVERIFY(settings->isHidden());
        QTest::mouseClick(child<QPushButton>(*form_, "btnOdczytaj"), Qt::LeftButton);
        QVERIFY(!settings->isHidden());
        QCOMPARE(answerer_.messages().size(), size_t(1));
        QCOMPARE(answerer_.messages()[0].text,
                 QStringLiteral("Wybierz rodzaj połączenia: COM, USB lub Ethernet."));
        // Nothing was read: no state, and the button is ready.
        QCOMPARE(form_->stateText(), QString());
        QVERIFY(child<QPushButton>(*form_, "btnOdczytaj")->isEnabled());
    }

    void stopEndsAReadAndTheNextOneWorks_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("readAgain");
        // The library ends the transfer after the next record.
        QTest::newRow("records flowing") << QStringList{"--records", "300", "--pace"} << true;
        // No record comes any more: the listener is stopped.
        QTest::newRow("scale gone silent")
            << QStringList{"--records", "50", "--silent-at", "record:10"} << false;
    }

    void stopEndsAReadAndTheNextOneWorks() {
        QFETCH(QStringList, args);
        QFETCH(bool, readAgain);
        // The simulator takes std::string arguments, so the data column is converted.
        std::vector<std::string> simArgs;
        for (const QString& arg : args) {
            simArgs.push_back(arg.toStdString());
        }
        startScale(simArgs);
        auto* read = child<QPushButton>(*form_, "btnOdczytaj");
        auto* stop = child<QPushButton>(*form_, "btnPrzerwij");
        QVERIFY(stop->isHidden());
        QTest::mouseClick(read, Qt::LeftButton);
        QVERIFY(!stop->isHidden());  // shown with its window
        QVERIFY(stop->isEnabled());
        QCOMPARE(stop->text(), QStringLiteral("Przerwij"));
        QVERIFY(!read->isEnabled());
        // Some records are in.
        QTRY_VERIFY_WITH_TIMEOUT(form_->readPipeline().progress().received >= 5, 10000);
        // Measures the time from the stop click until the read button is enabled again, which must
        // be at most 1000 ms.
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(stop, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return read->isEnabled(); }, 5000));
        const qint64 stoppedMs = clock.elapsed();
        qInfo("the read ended %lld ms after the stop", stoppedMs);
        QVERIFY2(stoppedMs <= 1000, qPrintable(QString::number(stoppedMs)));
        // A stop is reported only in the state text; the stop button hides and no message box is
        // shown.
        QCOMPARE(form_->stateText(), QStringLiteral("Przerwano"));
        QVERIFY(stop->isHidden());
        QVERIFY(answerer_.messages().empty());
        // The records that came before the stop are kept.
        QVERIFY(gridRows(*form_).size() >= 5);
        if (readAgain) {
            // The scale was left in the middle of its transfer.
            QVERIFY(readScale(*form_));
            QCOMPARE(form_->stateText(), QStringLiteral("Sukces!"));
            QCOMPARE(gridRows(*form_).size(), 300);
        }
    }

    // A module that takes no connection: the connect hangs in the library,
    // off the window's thread. The window shows "Odczyt" with "Przerwij",
    // answers all the while, and the stop ends the read at once.
    void aHangingConnectLeavesTheWindowLive() {
        // The listener's port goes into the Ethernet fields, so the connect is made to it.
        qeltest::StalledListener stalled(qeltest::kWindowStalledHost);
        form_ = std::make_unique<TMainForm>(QStringList{libraryDir()});
        child<QRadioButton>(*form_, "Eth")->click();
        child<QLineEdit>(*form_, "ip")->setText(QLatin1String(qeltest::kWindowStalledHost));
        child<QLineEdit>(*form_, "port")->setText(QString::number(stalled.Port()));
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        auto* read = child<QPushButton>(*form_, "btnOdczytaj");
        auto* stop = child<QPushButton>(*form_, "btnPrzerwij");
        // longestMs is the longest gap between ticks of a 5 ms timer, which is how long the event
        // loop was held up. If the connect blocked the window's thread for two seconds, one gap
        // would be about 2000 ms and the final check against 500 ms would fail.
        qint64 longestMs = 0;
        QElapsedTimer sinceTick;
        QTimer ticks;
        ticks.setInterval(5);
        connect(&ticks, &QTimer::timeout, this,
                [&] { longestMs = std::max(longestMs, sinceTick.restart()); });
        // The clock and timer start before the click, so the click and the whole hang are
        // measured.
        sinceTick.start();
        ticks.start();
        QTest::mouseClick(read, Qt::LeftButton);
        // After 600 ms the connect is still hanging, so the state must still be "Odczyt".
        QTest::qWait(600);
        QCOMPARE(form_->stateText(), QStringLiteral("Odczyt"));
        QVERIFY(!stop->isHidden() && stop->isEnabled());
        QVERIFY(!read->isEnabled());
        QElapsedTimer sinceStop;
        sinceStop.start();
        QTest::mouseClick(stop, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return read->isEnabled(); }, 1000));
        QVERIFY2(sinceStop.elapsed() < 1000, qPrintable(QString::number(sinceStop.elapsed())));
        QCOMPARE(form_->stateText(), QStringLiteral("Przerwano"));
        QVERIFY(answerer_.messages().empty());
        qInfo("the window's event loop waited at most %lld ms", longestMs);
        QVERIFY2(longestMs < 500, qPrintable(QString::number(longestMs)));
    }

    void statusBarShowsRecordsAndTimeLeft() {
        // Twenty thousand paced records keep the read running long enough for the status text to
        // be checked in its running form.
        startScale({"--records", "20000", "--pace"});
        auto* pace = child<QLabel>(*form_, "ReadPacePanel");
        QVERIFY(pace->isHidden());
        QTest::mouseClick(child<QPushButton>(*form_, "btnOdczytaj"), Qt::LeftButton);
        // "12 345 / 20 000 · 3 min", in the locale's number format.
        QLocale locale = polishFormats().locale();
        // Default options keep group separators, so the total is formatted as the status bar shows
        // it.
        locale.setNumberOptions(QLocale::DefaultNumberOptions);
        // Capture 1 is the received count in the locale's format, 2 the time left and 3 its unit;
        // the total is escaped so its separator matches literally.
        const QRegularExpression format(
            QStringLiteral("^(.+) / %1 · (\\d+) (s|min)$")
                .arg(QRegularExpression::escape(locale.toString(20000))));
        QTRY_VERIFY_WITH_TIMEOUT(format.match(pace->text()).hasMatch(), 10000);
        QVERIFY(!pace->isHidden());
        const QRegularExpressionMatch match = format.match(pace->text());
        bool ok = false;
        // Parses the grouped count back with the same locale; ok stays false when the text is not
        // a number in that format.
        const int received = locale.toInt(match.captured(1), &ok);
        QVERIFY2(ok && received > 0 && received < 20000, qPrintable(pace->text()));
        // Twenty thousand records at the line rate take minutes.
        QCOMPARE(match.captured(3), QStringLiteral("min"));
        // The stop ends the long read, and the pace label must hide once it has ended.
        QTest::mouseClick(child<QPushButton>(*form_, "btnPrzerwij"), Qt::LeftButton);
        QVERIFY(readEnds());
        QVERIFY(pace->isHidden());
    }

private:
    // A read counts as ended when the read button is enabled again; the wait is up to 10 s.
    bool readEnds() {
        return QTest::qWaitFor(
            [&] { return child<QPushButton>(*form_, "btnOdczytaj")->isEnabled(); }, 10000);
    }

    // Arguments are taken by value so "--pty" can be put first; the simulator then serves on the
    // pseudo-terminal whose path PtyPath returns.
    void startScale(std::vector<std::string> args) {
        args.insert(args.begin(), "--pty");
        sim_ = std::make_unique<ScaleSimProcess>(scaleSimPath().toStdString(), args);
        presetSerialConnection(QString::fromStdString(sim_->PtyPath()));
        form_ = std::make_unique<TMainForm>(QStringList{libraryDir()});
        form_->setDisplayFormats(polishFormats());
    }

    // Members are destroyed in reverse order, so even without cleanup the window goes before the
    // simulator, and the answerer and settings outlive both.
    TemporarySettings settings_;
    ModalAnswerer answerer_;
    std::unique_ptr<ScaleSimProcess> sim_;
    std::unique_ptr<TMainForm> form_;
};

QTEST_MAIN(TMainFormReadEndTest)
#include "tst_TMainFormReadEnd.moc"
