// The window as a new user meets it at its designed size: the settings panel
// shows every text whole and grows with the window, and the date-time column
// is wide enough for the longest time of the memory, wherever it lies.
#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "ScaleSimProcess.h"
#include "SettingsStore.h"
#include "TMainForm.h"
#include "TestSupport.h"

namespace {

// Every control of the panel that shows a text, as the window shows it.
QList<QWidget*> shownTextControls(QWidget& panel) {
    // findChildren searches every level below the panel. Labels, combo boxes and all kinds of
    // buttons count, but only when isVisible holds, so a control inside a hidden part of the panel
    // is left out.
    QList<QWidget*> controls;
    for (QWidget* widget : panel.findChildren<QWidget*>()) {
        const bool showsText = qobject_cast<QLabel*>(widget) != nullptr ||
                               qobject_cast<QComboBox*>(widget) != nullptr ||
                               qobject_cast<QAbstractButton*>(widget) != nullptr;
        if (showsText && widget->isVisible()) {
            controls.append(widget);
        }
    }
    return controls;
}

// The controls that show less than their whole text, or run under the grid
// beside the panel.
QStringList misfits(QWidget& form, QWidget& panel) {
    QStringList found;
    // The grid's left edge comes from its geometry. Each control's right edge is mapped into the
    // form's coordinates before the two are compared.
    const int gridLeft = child<QWidget>(form, "DBGrid1")->geometry().left();
    for (QWidget* control : shownTextControls(panel)) {
        const int right = control->mapTo(&form, QPoint(control->width(), 0)).x();
        // A control is a misfit when it is narrower than its size hint, or when its right edge
        // passes the grid's left edge. The message gives all the numbers.
        if (control->width() < control->sizeHint().width() || right > gridLeft) {
            found.append(
                QStringLiteral("%1: %2 wide (asks for %3), ends at %4, the grid begins at %5")
                    .arg(control->objectName())
                    .arg(control->width())
                    .arg(control->sizeHint().width())
                    .arg(right)
                    .arg(gridLeft));
        }
    }
    return found;
}

}  // namespace

class TMainFormLayoutTest : public QObject {
    Q_OBJECT

private slots:
    // Only settings need clearing, since these tests neither read nor answer dialogs.
    void init() { settings_.clear(); }

    // Four connection kinds in each language make 8 rows. Two more rows switch the language while
    // the panel is shown, 10 in all.
    void settingsPanelShowsEveryTextWhole_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("switchTo");  // a flag pressed with the panel shown
        // The long text is put into the port combo to test its width.
        const QString longPath = QStringLiteral("/tmp/vesktarvo-demo.Xq7LmN/ttyScale");
        for (const char* language : {"PL", "ENG"}) {
            QTest::addRow("%s, COM", language) << language << "COM" << QString() << QString();
            QTest::addRow("%s, COM at a long device path", language)
                << language << "COM" << longPath << QString();
            QTest::addRow("%s, USB", language) << language << "USB" << QString() << QString();
            QTest::addRow("%s, Ethernet", language) << language << "Eth" << QString() << QString();
        }
        QTest::newRow("PL, COM, then ENG") << "PL"
                                           << "COM" << QString() << "ENG";
        QTest::newRow("ENG, USB, then PL") << "ENG"
                                           << "USB" << QString() << "PL";
    }

    // The language is saved before the window is built, so the window opens in it at its designed
    // 836 × 588. The radio button for the kind is found by the row's name. The optional port text
    // and the optional flag come after the panel is opened. More than 10 text controls are
    // required, so an empty or mostly hidden panel cannot pass.
    void settingsPanelShowsEveryTextWhole() {
        QFETCH(QString, language);
        QFETCH(QString, kind);
        QFETCH(QString, port);
        QFETCH(QString, switchTo);
        SettingsStore().saveLanguage(language);
        TMainForm form({libraryDir()});
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.size(), QSize(836, 588));
        child<QPushButton>(form, "btnUstawienia")->click();
        child<QRadioButton>(form, qPrintable(kind))->click();
        if (!port.isEmpty()) {
            child<QComboBox>(form, "availCom")->setEditText(port);
        }
        auto* panel = child<QWidget>(form, "PanUstawienia");
        QTRY_VERIFY(panel->isVisible());
        if (!switchTo.isEmpty()) {
            child<QAbstractButton>(form, qPrintable(switchTo))->click();
        }
        QVERIFY(shownTextControls(*panel).size() > 10);
        // The layout settles on the event loop.
        QTRY_COMPARE(misfits(form, *panel), QStringList());
    }

    // After a resize to 1600 × 900 the panel must grow by more than 50 px, and the grid must still
    // be wider than the panel.
    void settingsPanelGrowsWithTheWindow() {
        TMainForm form({libraryDir()});
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        child<QPushButton>(form, "btnUstawienia")->click();
        auto* panel = child<QWidget>(form, "PanUstawienia");
        QTRY_VERIFY(panel->isVisible());
        const int designed = panel->width();
        form.resize(1600, 900);
        QTRY_VERIFY2(panel->width() > designed + 50,
                     qPrintable(QStringLiteral("%1 -> %2").arg(designed).arg(panel->width())));
        QVERIFY(child<QTableView>(form, "DBGrid1")->width() > panel->width());
    }

    // The first rows on screen were weighed at midnight, which shows no
    // time; a later record at 23:59:59 must not be cut off.
    void dateTimeColumnFitsTheLongestTime() {
        // The case is skipped when the simulator binary is missing.
        if (scaleSimPath().isEmpty() || !QFile::exists(scaleSimPath())) {
            QSKIP("scale-sim is not built");
        }
        QTemporaryDir dir;
        const QString records = dir.filePath(QStringLiteral("records.txt"));
        QFile file(records);
        QVERIFY(file.open(QIODevice::WriteOnly));
        constexpr int kRecords = 400;
        // Records 400 down to 1 are written newest first. Only record 400 carries 23:59:59, and
        // every other record is at midnight, which shows no time.
        for (int id = kRecords; id >= 1; --id) {
            const char* time = id == kRecords ? "23:59:59" : "00:00:00";
            file.write(QStringLiteral("%1;2023-12-31;%2;%1;U;P;1;1;0;kg;0;1\n")
                           .arg(id)
                           .arg(QLatin1String(time))
                           .toLatin1());
        }
        file.close();
        ScaleSimProcess sim(scaleSimPath().toStdString(),
                            {"--pty", "--records-file", records.toStdString()});
        std::unique_ptr<TMainForm> form = windowAfterRead(QString::fromStdString(sim.PtyPath()));
        QVERIFY(form != nullptr);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        // The grid runs from record 1 up, so record 400 is the last row, 399, and its column 1 is
        // the date-time.
        auto* grid = child<QTableView>(*form, "DBGrid1");
        QCOMPARE(grid->model()->index(kRecords - 1, 1).data().toString(),
                 QStringLiteral("31.12.2023 23:59:59"));
        // As the grid's delegate measures the cell.
        QStyleOptionViewItem option;
        option.initFrom(grid);
        option.font = grid->font();
        const QModelIndex cell = grid->model()->index(kRecords - 1, 1);
        // The option gets the grid's style and font, as its own drawing uses them. The cell's
        // width comes from the delegate's sizeHint, and the section must be at least that wide.
        const int needed = grid->itemDelegate()->sizeHint(option, cell).width();
        QVERIFY2(grid->horizontalHeader()->sectionSize(1) >= needed,
                 qPrintable(QStringLiteral("%1 for a cell of %2")
                                .arg(grid->horizontalHeader()->sectionSize(1))
                                .arg(needed)));
    }

private:
    // They are set up and removed with each test object; init() clears the settings.
    TemporarySettings settings_;
    ModalAnswerer answerer_;
};

QTEST_MAIN(TMainFormLayoutTest)
#include "tst_TMainFormLayout.moc"
