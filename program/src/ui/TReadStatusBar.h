#pragma once

#include <QStatusBar>
#include <QStringList>

class LanguageTexts;
class QLabel;
class QProgressBar;
class TElidedLabel;

// The status bar ("StatusBar1"): panel 0 holds the state text of the last
// read; the progress bar takes panel 1's place, so it follows the panel when
// the window is resized.
class TReadStatusBar : public QStatusBar {
    Q_OBJECT

public:
    explicit TReadStatusBar(QWidget* parent = nullptr);

    QString stateText() const;
    void setStateText(const QString& text);
    void setProgress(int percent);
    // Records received out of announced and the time left, while a read
    // runs; an empty text hides the panel.
    void setReadPace(const QString& text);
    QString readPace() const;
    // What the last export or print did, told in the language in force:
    // the text of `key` with `values` put in (numbers in the user's format).
    void showNotice(const LanguageTexts& texts, const QString& key, const QStringList& values);
    QString notice() const;
    // Tells the notice again in the new language.
    void applyLanguage(const LanguageTexts& texts);

private:
    QLabel* statePanel = nullptr;
    QLabel* pacePanel = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    TElidedLabel* noticePanel = nullptr;
    QString noticeKey_;
    QStringList noticeValues_;
};
