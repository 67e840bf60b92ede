/*
 * Joins the window to the archive. A status-bar label mirrors the latest ArchiveNotice from both
 * ReadPipeline and ArchiveBrowser, and an alert notice also raises a warning box. The browser and
 * settings dialogs are built on first use and held in QPointer fields. Scale lists reach the
 * browser only while it exists; a chosen memory loads only when no read is running; and saved
 * settings reopen the archive through openStored and refresh an open list.
 */
#include "TArchiveControls.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>

#include "ArchiveBrowser.h"
#include "ArchiveSettings.h"
#include "ArchiveTexts.h"
#include "ReadPipeline.h"
#include "TArchiveDialog.h"
#include "TArchiveGroup.h"
#include "TArchiveSettingsDialog.h"

TArchiveControls::TArchiveControls(ReadPipeline& pipeline, ArchiveBrowser& browser,
                                   TArchiveGroup& group, QStatusBar& statusBar,
                                   const LanguageTexts& texts, const DisplayFormats& formats,
                                   std::function<bool()> readRunning, QWidget* window)
    : QObject(window),
      pipeline_(pipeline),
      archiveBrowser_(browser),
      notice_(pipeline.archiveNotice()),
      texts_(texts),
      formats_(formats),
      readRunning_(std::move(readRunning)),
      window_(window),
      group_(group) {
    // The label is a child of the status bar and limited to 160–420 pixels wide, so a long notice
    // cannot stretch the bar; the full location or detail goes in its tooltip.
    lbArchiwum = new QLabel(&statusBar);
    lbArchiwum->setObjectName(QStringLiteral("lbArchiwum"));
    lbArchiwum->setMinimumWidth(160);
    lbArchiwum->setMaximumWidth(420);
    statusBar.addPermanentWidget(lbArchiwum);
    connect(&pipeline_, &ReadPipeline::archiveNoticeChanged, this, &TArchiveControls::showNotice);
    connect(&archiveBrowser_, &ArchiveBrowser::noticeChanged, this, &TArchiveControls::showNotice);
    connect(&archiveBrowser_, &ArchiveBrowser::scalesListed, this,
            [this](const ArchiveResult<std::vector<ArchivedScale>>& scales) {
                // browser_ stays null until browse() first runs, and the QPointer becomes null
                // again if the dialog is destroyed.
                if (browser_) {
                    browser_->showScales(scales, formats_.locale());
                }
            });
    // A browsed memory is filed under its scale: the list shows it again.
    connect(&pipeline_, &ReadPipeline::readFiled, this, [this] {
        // The list is asked for again only while the browser is on screen.
        if (browser_ && browser_->isVisible()) {
            archiveBrowser_.listScales();
        }
    });
    connect(group.browseButton(), &QPushButton::clicked, this, &TArchiveControls::browse);
    connect(group.settingsButton(), &QPushButton::clicked, this, &TArchiveControls::editSettings);
}

void TArchiveControls::openStored() {
    pipeline_.setArchive(ArchiveSettings::read());
}

void TArchiveControls::applyLanguage() {
    const Language language = texts_.language();
    group_.applyCaptions(language);
    if (browser_) {
        browser_->applyCaptions(language);
    }
    if (settings_) {
        settings_->applyCaptions(language);
    }
    // The stored notice is shown again so the label takes the new language; an alert notice also
    // brings its warning box up once more.
    showNotice(notice_);
}

void TArchiveControls::showNotice(const ArchiveNotice& notice) {
    // The notice is kept so that applyLanguage can redraw it and notice() can return it.
    notice_ = notice;
    const QString text = ArchiveTexts::notice(texts_.language(), notice, formats_.locale());
    lbArchiwum->setText(text);
    // The tooltip holds the location when the notice has no problem, otherwise the problem's
    // detail.
    lbArchiwum->setToolTip(notice.problem.ok() ? notice.location : notice.problem.detail);
    if (notice.isAlert()) {
        showAlert(notice);
    }
}

void TArchiveControls::showAlert(const ArchiveNotice& notice) {
    const Language language = texts_.language();
    QString text = ArchiveTexts::notice(language, notice, formats_.locale());
    if (!notice.problem.detail.isEmpty()) {
        text += QLatin1String("\n\n") + notice.problem.detail;
    }
    // The box is modal and has a fixed object name so tests can find it.
    QMessageBox box(QMessageBox::Warning, ArchiveTexts::text(language, "archive"), text,
                    QMessageBox::Ok, window_);
    box.setObjectName(QStringLiteral("ArchiveMessage"));
    box.exec();
}

void TArchiveControls::browse() {
    if (!browser_) {
        // The dialog is created once, as a child of the window. Its signals are connected only
        // here, so repeated browse calls add no duplicate connections.
        browser_ = new TArchiveDialog(window_);
        connect(browser_, &TArchiveDialog::showRequested, this,
                &TArchiveControls::showChosenMemory);
        connect(browser_, &TArchiveDialog::refreshRequested, &archiveBrowser_,
                &ArchiveBrowser::listScales);
        connect(browser_, &TArchiveDialog::settingsRequested, this,
                &TArchiveControls::editSettings);
    }
    browser_->applyCaptions(texts_.language());
    browser_->show();
    browser_->raise();
    // Each browse asks for a fresh list; the result arrives later through scalesListed.
    archiveBrowser_.listScales();
}

void TArchiveControls::showChosenMemory(qint64 memoryId) {
    // A running read owns the grid.
    if (readRunning_()) {
        return;
    }
    archiveBrowser_.loadMemory(memoryId, ReadSetup{texts_, formats_});
}

void TArchiveControls::editSettings() {
    if (!settings_) {
        settings_ = new TArchiveSettingsDialog(window_);
        connect(settings_, &QDialog::accepted, this, &TArchiveControls::saveSettings);
    }
    settings_->applyCaptions(texts_.language());
    // The stored values, password included, are loaded on every open, so edits left in a cancelled
    // dialog are dropped.
    settings_->setConfig(ArchiveSettings::readWithPassword());
    // open() returns at once; saveSettings runs only when the dialog is accepted.
    settings_->open();
}

void TArchiveControls::saveSettings() {
    // If writing fails, the warning is shown and the archive in use is left as it was.
    if (!ArchiveSettings::write(settings_->config())) {
        QMessageBox box(QMessageBox::Warning, ArchiveTexts::text(texts_.language(), "archive"),
                        ArchiveTexts::text(texts_.language(), "settingsNotSaved"), QMessageBox::Ok,
                        window_);
        box.setObjectName(QStringLiteral("ArchiveMessage"));
        box.exec();
        return;
    }
    openStored();
    if (browser_ && browser_->isVisible()) {
        archiveBrowser_.listScales();
    }
}
