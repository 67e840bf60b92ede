/*
 * Drives the main window as the tests need. readScale clicks the read button, waits for the button
 * to be enabled again, then calls waitForArchive, which waits until the archive's queue has
 * drained. windowAfterRead chains the serial preset, a new window with Polish formats, and that
 * read. The grid helpers read the texts of the model behind the DBGrid1 view, header row first,
 * then the cells row by row.
 */
#include "TestSupport.h"

#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "ArchiveThread.h"
#include "TMainForm.h"

bool readScale(TMainForm& form, int timeoutMs) {
    auto* button = child<QPushButton>(form, "btnOdczytaj");
    // A missing or disabled button means no read can start, so false comes at once without
    // waiting.
    if (button == nullptr || !button->isEnabled()) {
        return false;
    }
    QTest::mouseClick(button, Qt::LeftButton);
    // Both waits get the full timeout each, so the whole call can take up to twice timeoutMs.
    return QTest::qWaitFor([&] { return button->isEnabled(); }, timeoutMs) &&
           waitForArchive(form, timeoutMs);
}

bool waitForArchive(TMainForm& form, int timeoutMs) {
    // context receives the no-op job's answer, which only sets done; qWaitFor keeps the event loop
    // running so that answer can arrive while it polls the flag.
    QObject context;
    bool done = false;
    // The archive runs its jobs in order: this one answers after the others.
    form.readPipeline().archiveThread().run<int>([](RecordArchive&) { return 0; }, &context,
                                                 [&done](int) { done = true; });
    return QTest::qWaitFor([&] { return done; }, timeoutMs);
}

std::unique_ptr<TMainForm> windowAfterRead(const QString& port) {
    presetSerialConnection(port);
    auto form = std::make_unique<TMainForm>(QStringList{libraryDir()});
    form->setDisplayFormats(polishFormats());
    if (!readScale(*form)) {
        return nullptr;
    }
    return form;
}

QStringList gridTitles(const TMainForm& form) {
    // Precondition: the form has a QTableView named DBGrid1 with a model set, since the result of
    // child is used without a check.
    const QAbstractItemModel* shown = child<QTableView>(form, "DBGrid1")->model();
    QStringList titles;
    for (int column = 0; column < shown->columnCount(); ++column) {
        titles.append(shown->headerData(column, Qt::Horizontal).toString());
    }
    return titles;
}

QList<QStringList> gridRows(const TMainForm& form) {
    const QAbstractItemModel* shown = child<QTableView>(form, "DBGrid1")->model();
    QList<QStringList> rows;
    for (int row = 0; row < shown->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < shown->columnCount(); ++column) {
            cells.append(shown->index(row, column).data().toString());
        }
        rows.append(cells);
    }
    return rows;
}
