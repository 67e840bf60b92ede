#pragma once

#include <QObject>
#include <QStringList>
#include <memory>

class DisplayFormats;
class LanguageTexts;
class QAbstractItemModel;
class QPrinter;
class QWidget;

// "Drukuj": the shown rows in a print preview, from which Qt's print dialog
// prints them on paper or, with "Print to File (PDF)", saves them as a PDF.
// The printer keeps the operator's choices (printer, paper, file) from one
// print to the next.
class TRecordPrint : public QObject {
    Q_OBJECT

public:
    // From this many pages on, the operator confirms before the preview
    // renders them all.
    static constexpr int kPagesToConfirm = 100;

    TRecordPrint(const QAbstractItemModel& shownRows, QWidget* window);
    ~TRecordPrint() override;

    // `identity` is the type, serial number and production date shown in the
    // settings panel; `filterExpression` the filter in force (empty: none).
    void printShownRows(const QStringList& identity, const QString& filterExpression,
                        const LanguageTexts& texts, const DisplayFormats& formats);

private:
    QPrinter& printer();

    const QAbstractItemModel& shownRows_;
    QWidget* window_;
    std::unique_ptr<QPrinter> printer_;
};
