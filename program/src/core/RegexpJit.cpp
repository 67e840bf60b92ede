/*
 * On MinGW builds only, sets QT_ENABLE_REGEXP_JIT to "0" when the variable is unset, so Qt's
 * regular expressions run without compiled code.
 */
#include "RegexpJit.h"

#include <QByteArray>
#include <QtGlobal>

void avoidRegexpJitOnMinGW() {
#ifdef Q_CC_MINGW
    // An operator's own setting stays.
    if (!qEnvironmentVariableIsSet("QT_ENABLE_REGEXP_JIT")) {
        qputenv("QT_ENABLE_REGEXP_JIT", QByteArray("0"));
    }
#endif
}
