#pragma once

#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <vector>

class QAbstractItemModel;
class QPaintDevice;
class QPainter;
class QPrinter;

// The rows a grid shows, on paper or in a PDF: a table in the grid's column
// and row order under a heading that every page repeats (the scale's
// identity, the filter in force, the date of printing), with "n / m" at the
// foot of each page.
class RecordPrintout {
public:
    struct Heading {
        QString identity;
        QString filter;
        QString printedAt;
    };

    RecordPrintout(const QAbstractItemModel& rows, Heading heading);

    // The pages the rows take on the printer's paper.
    int pageCount(QPrinter& printer) const;
    // Paints every page (or the printer's page range). False when the
    // printer could not be painted on.
    bool print(QPrinter& printer) const;

private:
    struct Layout {
        QRectF page;  // the printable area, in device pixels
        qreal lineHeight = 0;
        qreal tableTop = 0;
        int rowsPerPage = 1;
        std::vector<qreal> columnLefts;
        std::vector<qreal> columnWidths;
        std::vector<bool> rightAligned;
    };

    Layout layoutFor(QPrinter& printer) const;
    std::vector<qreal> naturalWidths(QPaintDevice* device) const;
    int pagesWith(const Layout& layout) const;
    void paintPage(QPainter& painter, const Layout& layout, int page, int pages) const;
    void paintHeading(QPainter& painter, const Layout& layout) const;
    void paintRow(QPainter& painter, const Layout& layout, const QStringList& cells,
                  qreal top) const;
    QStringList titles() const;
    QStringList cellsOf(int row) const;

    const QAbstractItemModel& rows_;
    Heading heading_;
    QFont font_;
};
