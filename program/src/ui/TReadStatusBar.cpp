/*
 * Builds the status bar's panels and keeps their texts: a fixed-width state panel, a stretching
 * progress bar, a notice panel hidden until the first notice, and a pace panel at the right that
 * shows only while it has text. A notice is kept as a key and its values rather than as finished
 * text, so applyLanguage can build it again in another language; showNotice stores both and then
 * goes through applyLanguage to fill and show the panel.
 */
#include "TReadStatusBar.h"

#include <QLabel>
#include <QProgressBar>

#include "LanguageTexts.h"
#include "TElidedLabel.h"

TReadStatusBar::TReadStatusBar(QWidget* parent) : QStatusBar(parent) {
    setObjectName(QStringLiteral("StatusBar1"));
    statePanel = new QLabel(this);
    statePanel->setObjectName(QStringLiteral("StatusPanel0"));
    statePanel->setFixedWidth(70);
    statePanel->setFrameShape(QFrame::Panel);
    statePanel->setFrameShadow(QFrame::Sunken);
    addWidget(statePanel);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    // Stretch 1 against the notice panel's 3: once the notice shows, the two share the free width
    // one to three.
    addWidget(ProgressBar1, 1);
    noticePanel = new TElidedLabel(this);
    noticePanel->setObjectName(QStringLiteral("NoticePanel"));
    noticePanel->hide();
    addWidget(noticePanel, 3);
    pacePanel = new QLabel(this);
    pacePanel->setObjectName(QStringLiteral("ReadPacePanel"));
    pacePanel->setFrameShape(QFrame::Panel);
    pacePanel->setFrameShadow(QFrame::Sunken);
    pacePanel->hide();
    addPermanentWidget(pacePanel);
    setSizeGripEnabled(false);
}

QString TReadStatusBar::stateText() const {
    return statePanel->text();
}

void TReadStatusBar::setStateText(const QString& text) {
    statePanel->setText(text);
}

void TReadStatusBar::setProgress(int percent) {
    ProgressBar1->setValue(percent);
}

void TReadStatusBar::setReadPace(const QString& text) {
    pacePanel->setText(text);
    pacePanel->setVisible(!text.isEmpty());
}

QString TReadStatusBar::readPace() const {
    return pacePanel->text();
}

void TReadStatusBar::showNotice(const LanguageTexts& texts, const QString& key,
                                const QStringList& values) {
    noticeKey_ = key;
    noticeValues_ = values;
    applyLanguage(texts);
}

QString TReadStatusBar::notice() const {
    return noticePanel->text();
}

void TReadStatusBar::applyLanguage(const LanguageTexts& texts) {
    // Before any notice there is nothing to translate, so the notice panel stays hidden.
    if (noticeKey_.isEmpty()) {
        return;
    }
    QString text = texts.text(noticeKey_);
    // Each value fills the lowest-numbered marker still left: with the text "%1 rows in %2" and
    // the values {"12", "a.csv"}, the first pass gives "12 rows in %2" and the second gives "12
    // rows in a.csv".
    for (const QString& value : noticeValues_) {
        text = text.arg(value);
    }
    noticePanel->setFullText(text);
    noticePanel->show();
}
