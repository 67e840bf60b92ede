/*
 * Turns a parsed command line into a ScaleConnection, checking every connection option before
 * anything is opened, and supplies the baud-rate texts, an IPv4 lookup and the reply timeout.
 * connectionFromInvocation first requires exactly one of --port, --usb, --tcp and --udp. It then
 * runs setKind, setLineOptions and setRouting in that order. The order matters because the later
 * two read the kind and udp flag that setKind fills in. Each step writes its message to error, and
 * the first failure ends the chain.
 */
#include "ConnectionTarget.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "CommandLine.h"
#include "QELScale.h"

// Built once, in the order of qelscale::kBaudRates; matching is on exact text, so "9600" is
// accepted but "09600" is not.
const QStringList& baudRateTexts() {
    static const QStringList texts = [] {
        QStringList rates;
        for (const int32_t rate : qelscale::kBaudRates) {
            rates << QString::number(rate);
        }
        return rates;
    }();
    return texts;
}

// Dotted IPv4 text comes back unchanged; anything else goes through getaddrinfo limited to
// AF_INET, and only the first result is used. A failed lookup gives an empty string, and the
// result list is freed before returning.
QString ipv4AddressOf(const QString& host) {
    const QByteArray name = host.toUtf8();
    in_addr address{};
    if (inet_pton(AF_INET, name.constData(), &address) == 1) {
        return host;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.constData(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return QString();
    }
    char text[INET_ADDRSTRLEN] = {};
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text);
    freeaddrinfo(found);
    return QString::fromLatin1(text);
}

namespace {

// "COM3" stands for the third serial port; anything else is a device path.
// A bare name such as ttyUSB0 is looked for in /dev when it is not a file here.
QString serialParameter(const QString& port) {
    // COM followed by one to six digits with no leading zero, in any case: "com3" gives "3", while
    // "COM0" and "COM03" fall through to path handling.
    static const QRegularExpression comName(QStringLiteral("^COM([1-9][0-9]{0,5})$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = comName.match(port);
    if (match.hasMatch()) {
        // Only the number is passed on, not the COM prefix.
        return match.captured(1);
    }
    if (!port.contains(u'/') && !QFileInfo::exists(port) &&
        QFileInfo::exists(QStringLiteral("/dev/") + port)) {
        return QStringLiteral("/dev/") + port;
    }
    // A relative path is taken from the current directory; an absolute path such as "/dev/ttyS0"
    // comes back as it is.
    return QDir::current().absoluteFilePath(port);
}

bool parseHostPort(const QString& text, QString* host, int* port) {
    // Splitting at the last colon leaves any earlier colons in the host. "scale:502" gives host
    // "scale" and port 502, while ":502" and "scale" are rejected because the colon is at 0 or
    // missing.
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0) {
        return false;
    }
    bool ok = false;
    *port = text.mid(colon + 1).toInt(&ok);
    *host = text.left(colon);
    return ok && *port >= 1 && *port <= 65535;
}

bool setLineOptions(const Invocation& invocation, ScaleConnection& target, QString* error) {
    // Baud and bits are only checked when given; an unset option leaves an empty string in the
    // target.
    target.baud = invocation.value(QStringLiteral("baud"));
    if (invocation.isSet(QStringLiteral("baud")) && !baudRateTexts().contains(target.baud)) {
        *error = QStringLiteral("--baud must be one of %1")
                     .arg(baudRateTexts().join(QStringLiteral(", ")));
        return false;
    }
    // Upper-casing first lets "e" pass as "E".
    target.parity = invocation.value(QStringLiteral("parity")).toUpper();
    if (invocation.isSet(QStringLiteral("parity")) &&
        !QStringList{QStringLiteral("N"), QStringLiteral("O"), QStringLiteral("E")}.contains(
            target.parity)) {
        *error = QStringLiteral("--parity must be N, O or E");
        return false;
    }
    target.bits = invocation.value(QStringLiteral("bits"));
    if (invocation.isSet(QStringLiteral("bits"))) {
        // This relies on setKind having already set the kind.
        if (target.kind == ScaleConnection::Kind::Ethernet) {
            *error = QStringLiteral("--bits applies to --port and --usb only");
            return false;
        }
        if (target.bits != u"7" && target.bits != u"8") {
            *error = QStringLiteral("--bits must be 7 or 8");
            return false;
        }
    }
    return true;
}

bool setRouting(const Invocation& invocation, ScaleConnection& target, QString* error) {
    const bool routing = invocation.isSet(QStringLiteral("routing"));
    const bool broadcast = invocation.isSet(QStringLiteral("broadcast"));
    if (!routing && !broadcast) {
        return true;
    }
    // udp is set by setKind, so both options are refused with --port, --usb and --tcp.
    if (!target.udp) {
        *error = QStringLiteral("--routing and --broadcast apply to --udp only");
        return false;
    }
    const QString value = invocation.value(QStringLiteral("routing"));
    if (routing && value != u"unicast" && value != u"broadcast") {
        *error = QStringLiteral("--routing must be unicast or broadcast");
        return false;
    }
    // --broadcast alone turns broadcast on, and it wins over --routing unicast when both are
    // given.
    target.broadcast = broadcast || value == u"broadcast";
    return true;
}

bool setKind(const Invocation& invocation, ScaleConnection& target, QString* error) {
    // --port is checked first, then --usb, then Ethernet; the count in connectionFromInvocation
    // guarantees only one of them is set.
    if (invocation.isSet(QStringLiteral("port"))) {
        target.kind = ScaleConnection::Kind::Serial;
        target.serialPort = serialParameter(invocation.value(QStringLiteral("port")));
        return true;
    }
    if (invocation.isSet(QStringLiteral("usb"))) {
        target.kind = ScaleConnection::Kind::Usb;
        bool ok = false;
        target.usbDevice = invocation.value(QStringLiteral("usb")).toInt(&ok);
        // "0", "-2" and "abc" are all refused; converters are numbered from 1.
        if (!ok || target.usbDevice < 1) {
            *error = QStringLiteral("--usb must be a converter number from 1 on");
            return false;
        }
        return true;
    }
    target.kind = ScaleConnection::Kind::Ethernet;
    target.udp = invocation.isSet(QStringLiteral("udp"));
    // Without --udp this must be --tcp, because exactly one connection option was given.
    const QString option = target.udp ? QStringLiteral("udp") : QStringLiteral("tcp");
    if (!parseHostPort(invocation.value(option), &target.host, &target.port)) {
        *error = QStringLiteral("--%1 must be HOST:PORT with a port from 1 to 65535").arg(option);
        return false;
    }
    return true;
}

}  // namespace

std::optional<ScaleConnection> connectionFromInvocation(const Invocation& invocation,
                                                        QString* error) {
    int given = 0;
    // Counts the four connection options: none and two or more are separate errors.
    for (const char* name : {"port", "usb", "tcp", "udp"}) {
        given += invocation.isSet(QLatin1String(name)) ? 1 : 0;
    }
    if (given != 1) {
        *error = given == 0
                     ? QStringLiteral("no connection given: use --port, --usb, --tcp or --udp")
                     : QStringLiteral("give only one of --port, --usb, --tcp and --udp");
        return std::nullopt;
    }
    ScaleConnection target;
    if (!setKind(invocation, target, error) || !setLineOptions(invocation, target, error) ||
        !setRouting(invocation, target, error)) {
        return std::nullopt;
    }
    return target;
}

std::optional<int> replyTimeoutMs(const Invocation& invocation) {
    bool ok = false;
    // An empty or non-numeric value fails toInt, so it also gives null; the accepted range runs
    // from 1 ms to 600000 ms, ten minutes.
    const int ms = invocation.value(QStringLiteral("timeout")).toInt(&ok);
    if (!ok || ms < 1 || ms > 600000) {
        return std::nullopt;
    }
    return ms;
}
