/*
 * Gives the core tests what they share. TestRecord::view makes an AlibiRecord whose texts point
 * into the TestRecord's own byte arrays. The standard layout is derived from a fixed column line,
 * and the paths of the parts under test come from build definitions. loadRecords fills a table
 * model, polishFormats gives Polish display formats, presetSerialConnection stores serial
 * settings, and serialPortName turns a pseudo-terminal path into the window's port name.
 */
#include "CoreTestSupport.h"

#include <QFile>
#include <QLocale>
#include <QStandardPaths>

#include "ConnectionNames.h"
#include "DisplayFormats.h"
#include "LanguageTexts.h"
#include "RecordConversion.h"
#include "RecordTableModel.h"
#include "SettingsStore.h"

// The returned pointers stay valid only while this TestRecord lives and its byte arrays are
// unchanged.
AlibiRecord TestRecord::view() const {
    AlibiRecord record{};
    record.recordId = recordId;
    record.date = date.constData();
    record.time = time.constData();
    record.number = number;
    record.userId = userId.constData();
    record.productId = productId.constData();
    record.net = net;
    record.gross = gross;
    record.tare = tare;
    record.unit = unit;
    record.decimals = decimals;
    record.stable = stable;
    return record;
}

QString standardColumnLine() {
    return QStringLiteral("REC_ID;TIME;NUM;USER_ID;PROD_ID;NET;GROSS;TARE;UNIT;STB\r\n");
}

RecordLayout standardLayout(Language language) {
    return RecordLayout::fromColumnLine(standardColumnLine(), LanguageTexts(language));
}

QByteArray fileContents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString libraryDir() {
    return QStringLiteral(QELSCALE_DIR);
}

QString scaleSimPath() {
#ifdef SCALE_SIM_PATH
    return QStringLiteral(SCALE_SIM_PATH);
#else
    return {};
#endif
}

// The name "scale-sim" counts as available only when the peer broker variable is set. Any other
// path must name an existing file.
bool scaleSimAvailable() {
    const QString path = scaleSimPath();
    // Under wine the peer broker runs the Linux build's simulator by this name.
    if (path == QLatin1String("scale-sim")) {
        return !qEnvironmentVariableIsEmpty("QEL_PEER_BROKER");
    }
    return !path.isEmpty() && QFile::exists(path);
}

QString programPath() {
    return QStringLiteral(VESKTARVO_PATH);
}

// An empty configured path falls back to a PATH search, which gives an empty string when python3
// is not found.
QString python3Path() {
    const QString configured = QStringLiteral(PYTHON3_PATH);
    return configured.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("python3"))
                                : configured;
}

void loadRecords(RecordTableModel& table, const std::vector<TestRecord>& records, Language language,
                 const DisplayFormats& formats) {
    const RecordLayout layout = standardLayout(language);
    table.defineFields(layout);
    RecordBatch batch;
    const RecordConverter converter(layout, LanguageTexts(language), formats);
    // Reverse order: records {A, B, C} enter the batch as C, B, A.
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        converter.append(record->view(), batch);
    }
    table.appendRows(std::move(batch));
}

DisplayFormats polishFormats() {
    return DisplayFormats(QLocale(QLocale::Polish, QLocale::Poland), QStringLiteral("dd.MM.yyyy"),
                          QStringLiteral("HH:mm:ss"));
}

void presetSerialConnection(const QString& port, const QString& baud) {
    SettingsStore().setValues({{QStringLiteral("Last Used"), QStringLiteral("COM")},
                               {QStringLiteral("COM_port"), ConnectionNames::comStoredValue(port)},
                               {QStringLiteral("COM_baudrate"), baud},
                               {QStringLiteral("COM_parity"), QStringLiteral("None")},
                               {QStringLiteral("COM_bits"), QStringLiteral("8")}});
}

// "\\.\COM12" becomes "COM12"; a path such as "/dev/pts/3" is returned unchanged.
QString serialPortName(const std::string& ptyPath) {
    QString port = QString::fromStdString(ptyPath);
    const QLatin1String deviceNamespace("\\\\.\\");
    if (port.startsWith(deviceNamespace)) {
        port.remove(0, deviceNamespace.size());
    }
    return port;
}
