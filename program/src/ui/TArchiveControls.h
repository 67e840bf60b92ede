#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

#include "ArchiveNotice.h"
#include "DisplayFormats.h"
#include "LanguageTexts.h"

class ArchiveBrowser;
class QLabel;
class QStatusBar;
class QWidget;
class ReadPipeline;
class TArchiveDialog;
class TArchiveGroup;
class TArchiveSettingsDialog;

// The window's side of the record archive: the archive's line in the status
// bar ("lbArchiwum"), a message when a read could not be archived, the
// archive browser and the archive settings. The grid itself is filled by the
// window from ArchiveBrowser::memoryLoaded.
class TArchiveControls : public QObject {
    Q_OBJECT

public:
    // `texts` and `formats` are the window's, read whenever they are needed;
    // `readRunning` tells whether a read owns the grid now.
    TArchiveControls(ReadPipeline& pipeline, ArchiveBrowser& browser, TArchiveGroup& group,
                     QStatusBar& statusBar, const LanguageTexts& texts,
                     const DisplayFormats& formats, std::function<bool()> readRunning,
                     QWidget* window);

    void applyLanguage();
    // Opens the archive of the stored settings.
    void openStored();
    // The archive's last note, from reads and from browsing.
    const ArchiveNotice& notice() const { return notice_; }

public slots:
    void browse();
    void editSettings();

private:
    void showNotice(const ArchiveNotice& notice);
    void showAlert(const ArchiveNotice& notice);
    void showChosenMemory(qint64 memoryId);
    void saveSettings();

    ReadPipeline& pipeline_;
    ArchiveBrowser& archiveBrowser_;
    ArchiveNotice notice_;
    const LanguageTexts& texts_;
    const DisplayFormats& formats_;
    std::function<bool()> readRunning_;
    QWidget* window_;
    TArchiveGroup& group_;
    QLabel* lbArchiwum = nullptr;
    QPointer<TArchiveDialog> browser_;
    QPointer<TArchiveSettingsDialog> settings_;
};
