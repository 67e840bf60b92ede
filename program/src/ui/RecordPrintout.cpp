/*
 * Lays out a model's rows as a paged table and paints them on a printer or PDF. layoutFor measures
 * the column titles and the first rows in the printer's own resolution, narrows the columns to the
 * page width, and works out how many rows fit between the heading and the foot. pageCount and
 * print each build a fresh layout from the same printer, so they agree on the page count. print
 * then calls paintPage for each page in the range, and paintPage draws the heading, the bold
 * titles, a rule, that page's slice of rows and the page number.
 */
#include "RecordPrintout.h"

#include <QAbstractItemModel>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <algorithm>
#include <cmath>

namespace {

// Column widths follow the titles and the texts of this many rows: a memory
// of a million rows is not measured whole, and its values are alike.
constexpr int kMeasuredRows = 2000;
constexpr qreal kPointSize = 8;
// The heading's lines, the gap under them and the foot's room, in lines.
constexpr int kHeadingLines = 3;
constexpr qreal kGapLines = 0.8;
constexpr qreal kFootLines = 1.6;

QFont boldOf(const QFont& font) {
    QFont bold = font;
    bold.setBold(true);
    return bold;
}

}  // namespace

RecordPrintout::RecordPrintout(const QAbstractItemModel& rows, Heading heading)
    : rows_(rows), heading_(std::move(heading)) {
    // The size is in points, so QFontMetricsF built with the printer as its device turns it into
    // device pixels at the printer's resolution.
    font_.setPointSizeF(kPointSize);
}

QStringList RecordPrintout::titles() const {
    QStringList texts;
    for (int column = 0; column < rows_.columnCount(); ++column) {
        texts.append(rows_.headerData(column, Qt::Horizontal).toString());
    }
    return texts;
}

QStringList RecordPrintout::cellsOf(int row) const {
    QStringList texts;
    for (int column = 0; column < rows_.columnCount(); ++column) {
        texts.append(rows_.index(row, column).data().toString());
    }
    return texts;
}

std::vector<qreal> RecordPrintout::naturalWidths(QPaintDevice* device) const {
    const QFontMetricsF metrics(font_, device);
    const QFontMetricsF boldMetrics(boldOf(font_), device);
    std::vector<qreal> widths;
    // Bold title widths seed one entry per column; the cells below use the same model column
    // count, so each cell's index lands inside this vector.
    for (const QString& title : titles()) {
        widths.push_back(boldMetrics.horizontalAdvance(title));
    }
    // With 50 000 rows only rows 0 to 1999 are measured; a wider text further down is later cut
    // with an ellipsis in paintRow.
    const int measured = std::min(rows_.rowCount(), kMeasuredRows);
    for (int row = 0; row < measured; ++row) {
        const QStringList cells = cellsOf(row);
        for (qsizetype column = 0; column < cells.size(); ++column) {
            widths[column] = std::max(widths[column], metrics.horizontalAdvance(cells[column]));
        }
    }
    // The cell's margins and a little air between the columns.
    const qreal padding = metrics.averageCharWidth() * 2.5;
    for (qreal& width : widths) {
        width += padding;
    }
    return widths;
}

// A table wider than the paper is narrowed evenly; its texts are then cut
// with an ellipsis rather than run into the next column.
RecordPrintout::Layout RecordPrintout::layoutFor(QPrinter& printer) const {
    Layout layout;
    // The rect is rebuilt at origin (0, 0) because the painter's origin is the corner of the
    // printable area, not of the paper.
    const QRectF printable = printer.pageRect(QPrinter::DevicePixel);
    layout.page = QRectF(0, 0, printable.width(), printable.height());
    const QFontMetricsF metrics(font_, &printer);
    layout.lineHeight = std::ceil(metrics.lineSpacing() * 1.2);
    // The table starts after the three heading lines plus a 0.8-line gap, 3.8 lines from the top.
    layout.tableTop = layout.lineHeight * (kHeadingLines + kGapLines);
    const qreal rowsTop = layout.tableTop + layout.lineHeight * 1.3;
    // With a line height of 50 and a page height of 3300: tableTop is 190, rows start at 255, and
    // the room is 3300 - 255 - 80 = 2965, so floor(59.3) gives 59 rows.
    const qreal rowsRoom = layout.page.height() - rowsTop - layout.lineHeight * kFootLines;
    // When the room is zero or negative, std::max keeps one row per page, so pagesWith never
    // divides by zero.
    layout.rowsPerPage = std::max(1, static_cast<int>(std::floor(rowsRoom / layout.lineHeight)));

    layout.columnWidths = naturalWidths(&printer);
    qreal total = 0;
    for (qreal width : layout.columnWidths) {
        total += width;
    }
    // Only a table that is too wide is scaled. For example, 1500 pixels of columns on a 1000-pixel
    // page multiplies every width by 0.667, while a narrower table is not stretched.
    const qreal scale = total > layout.page.width() ? layout.page.width() / total : 1.0;
    qreal left = 0;
    for (qsizetype column = 0; column < qsizetype(layout.columnWidths.size()); ++column) {
        layout.columnWidths[column] *= scale;
        layout.columnLefts.push_back(left);
        left += layout.columnWidths[column];
        // Alignment comes from the first row's cells. An empty model gives an empty QVariant,
        // whose toInt() is 0, so that column is left-aligned.
        const QVariant alignment = rows_.rowCount() > 0
                                       ? rows_.index(0, int(column)).data(Qt::TextAlignmentRole)
                                       : QVariant();
        layout.rightAligned.push_back((alignment.toInt() & Qt::AlignRight) != 0);
    }
    return layout;
}

int RecordPrintout::pagesWith(const Layout& layout) const {
    const int rows = rows_.rowCount();
    // This is a rounding-up division: 120 rows at 59 per page gives 3 pages. With no rows it still
    // gives 1 page, which carries the heading and the titles.
    return std::max(1, (rows + layout.rowsPerPage - 1) / layout.rowsPerPage);
}

int RecordPrintout::pageCount(QPrinter& printer) const {
    return pagesWith(layoutFor(printer));
}

bool RecordPrintout::print(QPrinter& printer) const {
    const Layout layout = layoutFor(printer);
    const int pages = pagesWith(layout);
    int first = 1;
    int last = pages;
    // A page range is clamped to the pages that exist. With 3 pages, a range of 5 to 7 prints page
    // 3 only, and a "to" page of 0 means up to the last page.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = std::min(printer.fromPage(), pages);
        last = printer.toPage() > 0 ? std::clamp(printer.toPage(), first, pages) : pages;
    }
    QPainter painter;
    // If begin fails, nothing is painted and false is returned before any page.
    if (!painter.begin(&printer)) {
        return false;
    }
    for (int page = first; page <= last; ++page) {
        // begin has already opened the first page, so a new page is requested only between pages;
        // if that request fails, printing stops with false.
        if (page > first && !printer.newPage()) {
            return false;
        }
        paintPage(painter, layout, page, pages);
    }
    return painter.end();
}

void RecordPrintout::paintPage(QPainter& painter, const Layout& layout, int page, int pages) const {
    paintHeading(painter, layout);
    painter.setFont(boldOf(font_));
    paintRow(painter, layout, titles(), layout.tableTop);
    // The rule sits 1.15 lines below tableTop and the rows start at 1.3 lines, the same offset
    // layoutFor used to count rowsPerPage.
    const qreal underTitles = layout.tableTop + layout.lineHeight * 1.15;
    painter.drawLine(QPointF(0, underTitles), QPointF(layout.page.width(), underTitles));
    painter.setFont(font_);
    // Page 2 at 59 rows per page covers rows 59 to 117; the last page stops at rowCount.
    const int firstRow = (page - 1) * layout.rowsPerPage;
    const int endRow = std::min(rows_.rowCount(), firstRow + layout.rowsPerPage);
    qreal top = layout.tableTop + layout.lineHeight * 1.3;
    for (int row = firstRow; row < endRow; ++row) {
        paintRow(painter, layout, cellsOf(row), top);
        top += layout.lineHeight;
    }
    // The page number takes the bottom line of the 1.6 lines that layoutFor left free under the
    // rows.
    const QRectF foot(0, layout.page.height() - layout.lineHeight, layout.page.width(),
                      layout.lineHeight);
    painter.drawText(foot, Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("%1 / %2").arg(page).arg(pages));
}

void RecordPrintout::paintHeading(QPainter& painter, const Layout& layout) const {
    const qreal width = layout.page.width();
    qreal top = 0;
    bool first = true;
    // identity, filter and printedAt are drawn in that order, with only the first line in bold;
    // each line is cut to the page width.
    for (const QString& line : {heading_.identity, heading_.filter, heading_.printedAt}) {
        painter.setFont(first ? boldOf(font_) : font_);
        const QString shown =
            QFontMetricsF(painter.font(), painter.device()).elidedText(line, Qt::ElideRight, width);
        painter.drawText(QRectF(0, top, width, layout.lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         shown);
        top += layout.lineHeight;
        first = false;
    }
}

// Numbers stand right-aligned under right-aligned titles.
void RecordPrintout::paintRow(QPainter& painter, const Layout& layout, const QStringList& cells,
                              qreal top) const {
    // The metrics follow the painter's current font, so the bold titles are measured as bold.
    const QFontMetricsF metrics(painter.font(), painter.device());
    const qreal padding = metrics.averageCharWidth() * 0.75;
    for (qsizetype column = 0; column < cells.size(); ++column) {
        const QRectF cell(layout.columnLefts[column] + padding, top,
                          layout.columnWidths[column] - 2 * padding, layout.lineHeight);
        // The elision width is the inset cell width, so no text runs into the next column.
        const QString shown = metrics.elidedText(cells[column], Qt::ElideRight, cell.width());
        const Qt::Alignment side = layout.rightAligned[column] ? Qt::AlignRight : Qt::AlignLeft;
        painter.drawText(cell, side | Qt::AlignVCenter, shown);
    }
}
