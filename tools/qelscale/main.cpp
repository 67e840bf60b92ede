/*
 * Starts the command-line tool: the regexp JIT setting comes before QCoreApplication, and
 * runQelscale's result becomes the exit code.
 */
#include <QCoreApplication>

#include "Qelscale.h"
#include "RegexpJit.h"

int main(int argc, char* argv[]) {
    avoidRegexpJitOnMinGW();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qelscale"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QELSCALE_TOOL_VERSION));
    return runQelscale(QCoreApplication::arguments());
}
