// What the window tests share besides the core tests' helpers: the window's
// children by name, the modal dialogs answered, a read through the window
// and the grid's texts.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

#include "CoreTestSupport.h"
#include "ModalAnswerer.h"

class TMainForm;

template <typename T>
T* child(const QObject& parent, const char* name) {
    return parent.findChild<T*>(QLatin1String(name));
}

// Presses the read button and waits for the read to end (success or error)
// and for the record archive to have filed it. False when that does not
// happen within the time.
bool readScale(TMainForm& form, int timeoutMs = 30000);
// Waits until the window's record archive has done every job queued so far.
bool waitForArchive(TMainForm& form, int timeoutMs = 30000);

// A window with Polish formats that has read the scale on this line
// (presetSerialConnection, then readScale); null when the read did not end.
std::unique_ptr<TMainForm> windowAfterRead(const QString& port);

// Texts of the grid as it shows them: the titles, then each shown row.
QStringList gridTitles(const TMainForm& form);
QList<QStringList> gridRows(const TMainForm& form);
