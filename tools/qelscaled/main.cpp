/*
 * Qt entry point: sets the application's name and version, then returns runService's result as the
 * exit code.
 */
#include <QCoreApplication>

#include "Service.h"

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qelscaled"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QELSCALED_VERSION));
    return runService(QCoreApplication::arguments());
}
