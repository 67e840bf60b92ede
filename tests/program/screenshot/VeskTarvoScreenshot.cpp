// Starts the real window, reads the scale its stored settings point at, and
// saves pictures of the window after the read, in Polish and then in
// English: as it opens (settings panel hidden) and with the settings panel
// shown; then, given a second scale that sends at the real line rate, one
// during a read of it, with the stop button and the time left, before it
// stops that read. Used by scripts/screenshot.sh.
//   vesktarvo-screenshot <folder> [<paced scale's port>]
// writes vesktarvo-after-read.png, vesktarvo-settings.png,
// vesktarvo-after-read-en.png, vesktarvo-settings-en.png and
// vesktarvo-during-read.png into the folder.
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QWindow>
#include <cstdio>
#include <functional>

#include "StartupErrorMessage.h"
#include "TMainForm.h"

namespace {

void settle(int ms) {
    QDeadlineTimer until(ms);
    while (!until.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// The window as the screen shows it; the widget's own rendering where the
// platform cannot grab the screen.
bool savePicture(QWidget& window, const QString& path) {
    QPixmap picture;
    if (QScreen* screen = window.screen()) {
        picture = screen->grabWindow(window.winId());
    }
    if (picture.isNull() || picture.size().width() < window.width() / 2) {
        picture = window.grab();
    }
    if (!picture.save(path)) {
        std::fprintf(stderr, "cannot save %s\n", qPrintable(path));
        return false;
    }
    std::printf("saved %s (%dx%d)\n", qPrintable(path), picture.width(), picture.height());
    return true;
}

bool waitFor(const std::function<bool()>& condition, int ms) {
    QDeadlineTimer limit(ms);
    while (!condition() && !limit.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return condition();
}

// Reads the paced scale on `port` until the status bar tells the time left,
// takes the picture, then stops the read.
bool savePictureDuringRead(TMainForm& form, const QString& port, const QString& path) {
    form.findChild<QComboBox*>(QStringLiteral("availCom"))->setEditText(port);
    auto* read = form.findChild<QPushButton*>(QStringLiteral("btnOdczytaj"));
    auto* pace = form.findChild<QLabel*>(QStringLiteral("ReadPacePanel"));
    read->click();
    const bool timeShown = waitFor([&] { return pace->text().contains(u'·'); }, 30000);
    settle(300);
    std::printf("during the read: %s\n", qPrintable(pace->text()));
    const bool saved = timeShown && savePicture(form, path);
    form.findChild<QPushButton*>(QStringLiteral("btnPrzerwij"))->click();
    const bool stopped = waitFor([&] { return read->isEnabled(); }, 5000);
    std::printf("after the stop: %s\n", qPrintable(form.stateText()));
    return saved && stopped;
}

// The window as it opens after the read, then with its settings panel.
bool savePicturesAfterRead(TMainForm& form, const QDir& folder, const QString& suffix) {
    bool saved = savePicture(
        form, folder.filePath(QStringLiteral("vesktarvo-after-read%1.png").arg(suffix)));
    auto* settings = form.findChild<QPushButton*>(QStringLiteral("btnUstawienia"));
    settings->click();
    settle(300);
    saved = savePicture(form,
                        folder.filePath(QStringLiteral("vesktarvo-settings%1.png").arg(suffix))) &&
            saved;
    settings->click();
    settle(300);
    return saved;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: vesktarvo-screenshot <folder> [<paced scale's port>]\n");
        return 2;
    }
    const QDir folder(arguments[1]);
    try {
        TMainForm form;
        form.show();
        settle(500);
        auto* read = form.findChild<QPushButton*>(QStringLiteral("btnOdczytaj"));
        read->click();
        QDeadlineTimer limit(120000);
        while (!read->isEnabled() && !limit.hasExpired()) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        std::printf("read ended: %s\n", qPrintable(form.stateText()));
        settle(500);
        bool saved = savePicturesAfterRead(form, folder, QString());
        form.findChild<QToolButton*>(QStringLiteral("ENG"))->click();
        settle(500);
        saved = savePicturesAfterRead(form, folder, QStringLiteral("-en")) && saved;
        form.findChild<QToolButton*>(QStringLiteral("PL"))->click();
        settle(300);
        if (arguments.size() > 2) {
            saved = savePictureDuringRead(
                        form, arguments[2],
                        folder.filePath(QStringLiteral("vesktarvo-during-read.png"))) &&
                    saved;
        }
        return saved && read->isEnabled() ? 0 : 1;
    } catch (const std::exception& error) {
        showStartupErrorMessage(QString::fromUtf8(error.what()));
        return 1;
    }
}
