// What the tests of the program's core share: records as the library hands
// them over, the standard column line, and where the parts they run are.
// Nothing here needs a widget.
#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <vector>

#include "QELScale.h"
#include "RecordLayout.h"
#include "RecordRows.h"
#include "TemporarySettings.h"

// A record as the library hands it over, with texts owned by the test.
struct TestRecord {
    qint64 recordId = 1;
    QByteArray date = "2024-01-05";
    QByteArray time = "12:00:01";
    qint32 number = 3;
    QByteArray userId = "U1";
    QByteArray productId = "P2";
    float net = 1.5f;
    float gross = 2.0f;
    float tare = 0.5f;
    qint32 unit = 4;
    qint16 decimals = 3;
    bool stable = true;

    AlibiRecord view() const;
};

// The ten fields of a well-formed column line, in the given language.
RecordLayout standardLayout(Language language = Language::Polish);
QString standardColumnLine();

class RecordTableModel;
class DisplayFormats;

// Defines the ten standard fields in the language and loads the records, as
// a read would, newest (last given) first.
void loadRecords(RecordTableModel& table, const std::vector<TestRecord>& records, Language language,
                 const DisplayFormats& formats);

// Polish texts with a day.month.year date and a decimal comma.
DisplayFormats polishFormats();

// Stores the settings of a serial connection to this port, as a save of the
// settings panel would, so that the next window is ready to read it.
void presetSerialConnection(const QString& port, const QString& baud = QStringLiteral("9600"));
// The window's name for the simulator's pseudo-terminal: its path on Linux;
// under wine, the COM port the peer broker maps it to ("\\.\COM12" is
// listed as "COM12").
QString serialPortName(const std::string& ptyPath);

// The whole file, or nothing when it cannot be read.
QByteArray fileContents(const QString& path);

// Where the test programs find the parts they run.
QString libraryDir();
QString scaleSimPath();
// Whether the tests can start the simulator: the Linux build's own, or under
// wine the one the peer broker runs for them (scripts/wine-session.sh).
bool scaleSimAvailable();
QString programPath();
QString python3Path();
