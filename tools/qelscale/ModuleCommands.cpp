// module and wifi: the Ethernet module's service protocol and the WiFi
// module's configuration, both through the library's parameter keys.
#include <QStringList>

#include "CommandLine.h"
#include "Commands.h"
#include "ExitCode.h"
#include "Failure.h"
#include "LibraryText.h"
#include "RecordFormat.h"
#include "ScaleSession.h"

namespace {

// Turns a multi-line reply into lines indented by two spaces, treating CR as a line break and
// dropping empty lines, so "a\r\nb" becomes "  a\n  b\n"; an empty or all-blank reply gives an
// empty text.
QString indentedReply(const QString& reply) {
    QString text;
    for (const QString& line :
         QString(reply).replace(u'\r', u'\n').split(u'\n', Qt::SkipEmptyParts)) {
        text += QStringLiteral("  ") + line + u'\n';
    }
    return text;
}

// The UTF-8 copy is a temporary that lives until the call returns, so the pointer stays valid for
// SetWiFiParameter; the library's yes or no is passed back unchanged.
bool setWifi(CVESKScaleInterface* scale, const char* key, const QString& value) {
    return scale->SetWiFiParameter(key, value.toUtf8().constData());
}

// Reads five module parameters through the session and prints them as one JSON line or as "name:
// value" lines; the module counts as silent only when mac and owner are both "?" and baud is "0"
// at once.
int moduleShow(const CommandContext& context) {
    ScaleSession& session = context.session;
    const QString mac = session.parameter("mac");
    const QString owner = session.parameter("owner");
    const QString version = session.parameter("firmVer");
    const QString baud = session.parameter("baud");
    const QString parity = session.parameter("moduleParity");
    // "?" and "0" are the library's answers when the module said nothing.
    if (mac == u"?" && owner == u"?" && baud == u"0") {
        return fail(ExitCode::kFailed, QStringLiteral("the Ethernet module did not answer"));
    }
    // With --json, baud goes in as it came, as a bare JSON number, while the other four values are
    // quoted through jsonString.
    if (context.invocation.isSet(QStringLiteral("json"))) {
        using RecordFormat::jsonString;
        return writeResult(
            context.invocation,
            RecordFormat::jsonObjectLine({{QStringLiteral("mac"), jsonString(mac)},
                                          {QStringLiteral("owner"), jsonString(owner)},
                                          {QStringLiteral("firmVer"), jsonString(version)},
                                          {QStringLiteral("baud"), baud},
                                          {QStringLiteral("parity"), jsonString(parity)}}));
    }
    const QString text = QStringLiteral("mac: %1\nowner: %2\nfirmVer: %3\nbaud: %4\nparity: %5\n")
                             .arg(mac, owner, version, baud, parity);
    return writeResult(context.invocation, text.toUtf8());
}

// Key and value were already checked by badValue in Qelscale.cpp before the session opened: baud
// must be one of baudRateTexts and parity N, O or E. The value is upper-cased here the same way,
// so "module set parity e" sends "E".
int moduleSet(const CommandContext& context) {
    const QString key = context.invocation.words.value(1);
    const QString value = context.invocation.words.value(2).toUpper();
    const QByteArray keyBytes = key.toLatin1();
    if (!context.session.device()->SetParameter(keyBytes.constData(),
                                                value.toLatin1().constData())) {
        return fail(ExitCode::kFailed,
                    QStringLiteral("the Ethernet module refused %1 %2").arg(key, value));
    }
    return ExitCode::kSuccess;
}

// Asks the WiFi module for four keys and prints each key followed by its reply lines indented; the
// command fails only when all four replies are empty after trimming, and an empty reply just
// leaves its "key:" header.
int wifiShow(const CommandContext& context) {
    CVESKScaleInterface* scale = context.session.scale();
    QString text;
    bool answered = false;
    for (const char* key : {"network", "dhcp", "dhcpfields", "workmode"}) {
        const QString reply = fromLibraryText(scale->GetWiFiParameter(key)).trimmed();
        // Once one reply is non-empty, answered stays true for the remaining keys.
        answered = answered || !reply.isEmpty();
        text += QLatin1String(key) + QStringLiteral(":\n") + indentedReply(reply);
    }
    if (!answered) {
        return fail(ExitCode::kFailed, QStringLiteral("the WiFi module did not answer"));
    }
    return writeResult(context.invocation, text.toUtf8());
}

// Sets ssid, password and bssid first, then asks to connect with "network" = "connect"; only that
// last call's result decides the exit code.
int wifiJoin(const CommandContext& context) {
    CVESKScaleInterface* scale = context.session.scale();
    const QString ssid = context.invocation.words.value(1);
    setWifi(scale, "ssid", ssid);
    setWifi(scale, "password", context.invocation.words.value(2));
    setWifi(scale, "bssid", context.invocation.value(QStringLiteral("bssid")));
    if (!scale->SetWiFiParameter("network", "connect")) {
        return fail(ExitCode::kFailed,
                    QStringLiteral("the WiFi module did not join the network %1").arg(ssid));
    }
    return ExitCode::kSuccess;
}

// A single library call; its refusal is the only failure.
int wifiDhcp(const CommandContext& context) {
    if (!context.session.scale()->SetWiFiParameter("DHCP", "enable")) {
        return fail(ExitCode::kFailed, QStringLiteral("the WiFi module did not turn DHCP on"));
    }
    return ExitCode::kSuccess;
}

// Words 1 to 3 are the address, mask and gateway, each already checked as IPv4 by badValue;
// turning DHCP off is the call whose result decides the exit code.
int wifiStatic(const CommandContext& context) {
    CVESKScaleInterface* scale = context.session.scale();
    const QStringList& words = context.invocation.words;
    setWifi(scale, "staticip", words.value(1));
    setWifi(scale, "staticmask", words.value(2));
    setWifi(scale, "staticgateway", words.value(3));
    if (!scale->SetWiFiParameter("DHCP", "disable")) {
        return fail(ExitCode::kFailed,
                    QStringLiteral("the WiFi module did not take the fixed addresses"));
    }
    return ExitCode::kSuccess;
}

}  // namespace

// Any action word other than show or set goes to runModuleFirmware.
int runModule(const CommandContext& context) {
    const QString action = context.invocation.words.value(0);
    if (action == u"show") {
        return moduleShow(context);
    }
    if (action == u"set") {
        return moduleSet(context);
    }
    return runModuleFirmware(context);
}

// Any action word other than show, join or dhcp goes to wifiStatic.
int runWifi(const CommandContext& context) {
    const QString action = context.invocation.words.value(0);
    if (action == u"show") {
        return wifiShow(context);
    }
    if (action == u"join") {
        return wifiJoin(context);
    }
    if (action == u"dhcp") {
        return wifiDhcp(context);
    }
    return wifiStatic(context);
}
