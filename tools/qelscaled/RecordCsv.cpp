/*
 * Turns a set of records into CSV bytes. The parsed records are loaded into the table model the
 * window shows, which is then written with the window's grid exporter through an identity proxy.
 */
#include "RecordCsv.h"

#include <QBuffer>
#include <QIdentityProxyModel>

#include "CsvExport.h"
#include "RecordConversion.h"
#include "RecordLayout.h"
#include "RecordSet.h"
#include "RecordTableError.h"
#include "RecordTableModel.h"

namespace RecordCsv {

std::optional<QByteArray> write(const RecordSet& records, const QString& columnLine,
                                Language language, QString* error) {
    const LanguageTexts texts(language);
    // The formats follow the language, not the service's own locale: a
    // service started by systemd has none worth the name.
    const DisplayFormats formats(language == Language::Polish
                                     ? QLocale(QLocale::Polish, QLocale::Poland)
                                     : QLocale(QLocale::English, QLocale::UnitedKingdom));
    RecordTableModel table;
    // The layout, converter and table report an unusable column line by throwing RecordTableError,
    // which becomes null and error here.
    try {
        const RecordLayout layout = RecordLayout::fromColumnLine(columnLine, texts);
        const RecordConverter converter(layout, texts, formats);
        RecordBatch batch;
        for (size_t i = 0; i < records.size(); ++i) {
            // Records that did not parse are skipped and leave no row.
            if (records.isParsed(i)) {
                converter.append(records.record(i), batch);
            }
        }
        table.setDisplayFormats(formats);
        table.defineFields(layout);
        table.appendRows(std::move(batch));
    } catch (const RecordTableError& failure) {
        *error = QString::fromUtf8(failure.what());
        return std::nullopt;
    }
    // The identity proxy passes every row and column through unchanged, so the file holds the
    // whole table in its own order.
    QIdentityProxyModel shown;
    shown.setSourceModel(&table);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    const CsvExportResult written = WriteGridCsv(shown, table, out);
    if (!written.ok) {
        *error = written.error;
        return std::nullopt;
    }
    return out.data();
}

}  // namespace RecordCsv
