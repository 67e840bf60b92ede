/*
 * Writes a startup error to standard error, flushed at once, and also shows it in a critical
 * message box unless Qt runs on the offscreen or minimal platform.
 */
#include "StartupErrorMessage.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <cstdio>

#include "ApplicationTitle.h"

void showStartupErrorMessage(const QString& text) {
    std::fprintf(stderr, "%s\n", qPrintable(text));
    std::fflush(stderr);
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
        return;
    }
    QMessageBox::critical(nullptr, QLatin1String(kApplicationTitle), text);
}
