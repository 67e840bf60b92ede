/*
 * Prints the rows a model shows through a print preview. A printout is built from the model and
 * three heading lines: the device identity, the filter in force and the time of printing. Its page
 * count is checked against a threshold that asks the operator first, and the preview's paint
 * requests are answered by that printout. The printer is made once, on first use, and reused
 * afterwards.
 */
#include "TRecordPrint.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include "DisplayFormats.h"
#include "LanguageTexts.h"
#include "NamedWidgets.h"
#include "RecordPrintout.h"

namespace {

// "Typ: XK-60   Nr seryjny: 4711   Data produkcji: 2019-03-01"
QString identityLine(const QStringList& identity, const LanguageTexts& texts) {
    // These are the same keys the settings panel uses for its captions, in the order its identity
    // list gives the values: type, serial number, production date.
    const char* keys[] = {"type", "nrSer", "prodDate"};
    QStringList parts;
    for (int i = 0; i < 3; ++i) {
        // A shorter identity list gets "---" in place of each missing field, as the panel shows
        // before any read.
        parts.append(NamedWidgets::accessibleCaption(texts.text(QLatin1String(keys[i]))) +
                     QStringLiteral(": ") + identity.value(i, QStringLiteral("---")));
    }
    return parts.join(QStringLiteral("   "));
}

}  // namespace

TRecordPrint::TRecordPrint(const QAbstractItemModel& shownRows, QWidget* window)
    : QObject(window), shownRows_(shownRows), window_(window) {}

TRecordPrint::~TRecordPrint() = default;

// Made at the first print: asking the system for its printers can take a
// moment, which the start of the window should not wait for.
QPrinter& TRecordPrint::printer() {
    if (!printer_) {
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
        // Ten columns fit across the long side.
        printer_->setPageOrientation(QPageLayout::Landscape);
        printer_->setDocName(QStringLiteral("QEL Tarvo"));
    }
    return *printer_;
}

void TRecordPrint::printShownRows(const QStringList& identity, const QString& filterExpression,
                                  const LanguageTexts& texts, const DisplayFormats& formats) {
    // With no columns there is nothing to print, so the method returns before it asks the operator
    // anything.
    if (shownRows_.columnCount() == 0) {
        return;
    }
    const QDateTime now = QDateTime::currentDateTime();
    const RecordPrintout printout(
        shownRows_,
        {identityLine(identity, texts),
         texts.text(u"printFilter")
             .arg(filterExpression.isEmpty() ? texts.text(u"printNoFilter") : filterExpression),
         texts.text(u"printedAt").arg(formats.dateTime(now.date(), now.time()))});
    // Counting the pages lays the printout out on the printer. On the first print, this call is
    // also where the printer is made.
    const int pages = printout.pageCount(printer());
    // With kPagesToConfirm at 100, a 99-page printout goes straight to the preview. One of 100
    // pages or more asks first, and any answer but Yes ends here.
    if (pages >= kPagesToConfirm) {
        QMessageBox question(QMessageBox::Question, texts.text(u"print"),
                             texts.text(u"printManyPages").arg(formats.locale().toString(pages)),
                             QMessageBox::Yes | QMessageBox::No, window_);
        question.setObjectName(QStringLiteral("PrintManyPages"));
        if (question.exec() != QMessageBox::Yes) {
            return;
        }
    }
    QPrintPreviewDialog preview(&printer(), window_);
    preview.setObjectName(QStringLiteral("PrintPreview"));
    preview.setWindowTitle(texts.text(u"print"));
    connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
            [&printout](QPrinter* printer) { printout.print(*printer); });
    preview.exec();
}
