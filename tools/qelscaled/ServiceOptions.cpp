/*
 * Turns the command line and an optional INI file into a ServiceConfig and an Outcome. parse reads
 * the file first, so a listen address, archive or token given on the command line replaces the
 * file's; allowed origins from both sources are appended together. Connection options on the
 * command line describe a single scale named 'scale', which cannot be combined with scales from
 * the file. Each setter reports failure by writing error_ and returning false, and parse turns
 * that into UsageError. Once the scales are known, a missing archive falls back to
 * ArchiveLocation::fromWindowSettings(), and a listen address beyond loopback needs a token.
 */
#include "ServiceOptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QUrl>

#include "ArchiveLocation.h"
#include "ArchivePassword.h"
#include "CommandLine.h"
#include "ConnectionTarget.h"

namespace {

// The name of the scale built from command-line connection options; the example URL in the
// description uses it.
const QString kQuickStartName = QStringLiteral("scale");

QList<QCommandLineOption> serviceOptions() {
    return {
        {QStringLiteral("config"),
         QStringLiteral("Read the service's settings and its scales from FILE (see CONFIGURATION "
                        "FILE below)."),
         QStringLiteral("FILE")},
        {QStringLiteral("listen"),
         QStringLiteral("Address and port to listen on (default 127.0.0.1:8321). An address "
                        "beyond loopback needs --token-file."),
         QStringLiteral("ADDR:PORT")},
        {QStringLiteral("archive"),
         QStringLiteral("The record archive: sqlite:FILE or postgresql://USER@HOST:PORT/DATABASE "
                        "(default: the archive settings of QEL Tarvo's window)."),
         QStringLiteral("URL")},
        {QStringLiteral("archive-password-file"),
         QStringLiteral("The PostgreSQL archive's password, on the first line of FILE (mode "
                        "0600). Without it the password kept for QEL Tarvo's window (the keyring, "
                        "else its private "
                        "file) is used, and else libpq looks in ~/.pgpass."),
         QStringLiteral("FILE")},
        {QStringLiteral("token-file"),
         QStringLiteral("Every API request but health then needs 'Authorization: Bearer TOKEN', "
                        "TOKEN being the first line of FILE (mode 0600)."),
         QStringLiteral("FILE")},
        {QStringLiteral("allow-origin"),
         QStringLiteral("A web origin (https://shop.example.com) whose pages may use the API; "
                        "repeatable."),
         QStringLiteral("ORIGIN")},
        {QStringLiteral("poll-interval"),
         QStringLiteral("How often the weight stream asks the scale, in milliseconds (default "
                        "200, at least 50)."),
         QStringLiteral("MS")},
        {QStringLiteral("help"), QStringLiteral("Show this help and exit.")},
        {QStringLiteral("version"), QStringLiteral("Show the version and exit.")},
    };
}

void prepare(QCommandLineParser& parser) {
    // With ParseAsLongOptions, a single-dash word such as -port is read as --port rather than as
    // the letters -p -o -r -t.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral(
        "The scale service: serves weighing scales to web shops, ERP systems and fleets over "
        "HTTP and WebSocket, and collects their alibi memories into the record archive.\n\n"
        "One scale, named 'scale': qelscaled --port /dev/ttyUSB0 (or --usb N, --tcp HOST:PORT, "
        "--udp HOST:PORT). Several scales: qelscaled --config FILE.\n"
        "Then open http://127.0.0.1:8321/ or ask curl http://127.0.0.1:8321/api/v1/scales/scale/"
        "weight.\n\n"
        "Exit status: 0 after SIGTERM or SIGINT; 1 the service could not listen; 2 the command "
        "line or the configuration file was not understood."));
    for (const QCommandLineOption& option : connectionOptions() + serviceOptions()) {
        parser.addOption(option);
    }
}

// The keys the connection options take, from the command line or a group
// of the file.
const QStringList kConnectionKeys{
    QStringLiteral("port"),    QStringLiteral("baud"),    QStringLiteral("parity"),
    QStringLiteral("bits"),    QStringLiteral("usb"),     QStringLiteral("tcp"),
    QStringLiteral("udp"),     QStringLiteral("routing"), QStringLiteral("broadcast"),
    QStringLiteral("timeout"),
};
// Keys a scale group may hold besides the connection keys.
const QStringList kScheduleKeys{QStringLiteral("poll-interval"), QStringLiteral("collect-every"),
                                QStringLiteral("collect-at")};

bool isScaleName(const QString& name) {
    // One to 64 characters, starting with a letter or digit: 'counter-2' passes, while '_x' and a
    // 65-character name fail. The expression is built once, on first use.
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_.-]{0,63}$"));
    return form.match(name).hasMatch();
}

// A QSettings value as text; a list (the file had commas) joined again.
QString settingText(const QVariant& value) {
    // QSettings's INI reader turns a value containing commas into a string list, so the value is
    // joined with commas again before it is parsed.
    return value.typeId() == QMetaType::QStringList ? value.toStringList().join(u',')
                                                    : value.toString();
}

QStringList wordsOf(const QString& text) {
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    return text.split(separators, Qt::SkipEmptyParts);
}

}  // namespace

QString ServiceConfig::listenText() const {
    // An IPv6 address is bracketed so its colons stay apart from the port: ::1 with port 8321
    // gives [::1]:8321.
    const QString host = listenAddress.protocol() == QAbstractSocket::IPv6Protocol
                             ? u'[' + listenAddress.toString() + u']'
                             : listenAddress.toString();
    return QStringLiteral("%1:%2").arg(host).arg(listenPort);
}

ServiceOptions::Outcome ServiceOptions::parse(const QStringList& arguments) {
    QCommandLineParser parser;
    prepare(parser);
    if (!parser.parse(arguments)) {
        return usageError(parser.errorText());
    }
    // Help and version take precedence and skip every later check, including the check for
    // positional arguments.
    if (parser.isSet(QStringLiteral("help"))) {
        return Outcome::Help;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        return Outcome::Version;
    }
    if (!parser.positionalArguments().isEmpty()) {
        return usageError(QStringLiteral("unexpected arguments '%1'")
                              .arg(parser.positionalArguments().join(u' ')));
    }
    // The archive is cleared so archiveGiven can tell whether the file set one: after readFile, a
    // non-empty SQLite file or host means it did.
    config_.archive = {};
    bool archiveGiven = false;
    if (parser.isSet(QStringLiteral("config"))) {
        if (!readFile(parser.value(QStringLiteral("config")))) {
            return Outcome::UsageError;
        }
        archiveGiven = !config_.archive.sqliteFile.isEmpty() || !config_.archive.host.isEmpty();
    }
    // Command-line settings are applied after the file, so --listen, --archive and --token-file
    // overwrite what the file set.
    if (parser.isSet(QStringLiteral("listen")) &&
        !setListen(parser.value(QStringLiteral("listen")))) {
        return Outcome::UsageError;
    }
    if (parser.isSet(QStringLiteral("archive"))) {
        if (!setArchive(parser.value(QStringLiteral("archive")),
                        parser.value(QStringLiteral("archive-password-file")))) {
            return Outcome::UsageError;
        }
        archiveGiven = true;
    } else if (parser.isSet(QStringLiteral("archive-password-file"))) {
        return usageError(QStringLiteral("--archive-password-file goes with --archive"));
    }
    if (parser.isSet(QStringLiteral("token-file")) &&
        !setToken(parser.value(QStringLiteral("token-file")))) {
        return Outcome::UsageError;
    }
    // Called even when no --allow-origin is given; the empty list adds nothing and keeps any
    // origins from the file.
    if (!setOrigins(parser.values(QStringLiteral("allow-origin")))) {
        return Outcome::UsageError;
    }
    QHash<QString, QString> quickStart;
    // Every given connection option and --poll-interval goes into the values of the quick-start
    // scale.
    for (const QString& key : kConnectionKeys + QStringList{QStringLiteral("poll-interval")}) {
        if (parser.isSet(key)) {
            quickStart.insert(key, parser.value(key));
        }
    }
    // Only port, usb, tcp and udp count as naming the scale. Options such as --baud on their own
    // still lead to addScale, whose checks then decide.
    const bool connectionGiven = quickStart.contains(u"port"_qs) ||
                                 quickStart.contains(u"usb"_qs) || quickStart.contains(u"tcp"_qs) ||
                                 quickStart.contains(u"udp"_qs);
    // Connection options together with file scales are refused, so the command line never adds a
    // scale to the file's scales.
    if (connectionGiven && !config_.scales.empty()) {
        return usageError(
            QStringLiteral("give the scale either with --port, --usb, --tcp or --udp or in the "
                           "configuration file, not both"));
    }
    if (connectionGiven || !quickStart.isEmpty()) {
        if (!addScale(kQuickStartName, quickStart)) {
            return Outcome::UsageError;
        }
    }
    if (config_.scales.empty()) {
        return usageError(
            QStringLiteral("no scale given: use --port, --usb, --tcp or --udp, or --config FILE"));
    }
    if (!archiveGiven) {
        config_.archive = ArchiveLocation::fromWindowSettings();
    }
    if (!config_.listenAddress.isLoopback() && config_.token.isEmpty()) {
        return usageError(
            QStringLiteral("refusing to listen on %1 without a token: a scale can be tared "
                           "through this service, so an address beyond loopback needs "
                           "--token-file FILE (or token-file in the configuration file)")
                .arg(config_.listenText()));
    }
    return Outcome::Run;
}

bool ServiceOptions::readFile(const QString& path) {
    // Checked up front because QSettings reads a missing file as an empty one.
    if (!QFileInfo(path).isFile() || !QFileInfo(path).isReadable()) {
        error_ = QStringLiteral("the configuration file %1 cannot be read").arg(path);
        return false;
    }
    QSettings file(path, QSettings::IniFormat);
    if (file.status() != QSettings::NoError) {
        error_ = QStringLiteral("the configuration file %1 is not an INI file").arg(path);
        return false;
    }
    // Service keys are read before scale groups, and the first failure stops the reading with
    // error_ set.
    return readServiceKeys(file) && readScaleGroups(file);
}

bool ServiceOptions::readServiceKeys(const QSettings& file) {
    const QStringList known{QStringLiteral("listen"), QStringLiteral("archive"),
                            QStringLiteral("archive-password-file"), QStringLiteral("token-file"),
                            QStringLiteral("allow-origin")};
    // All top-level keys are checked before any is applied, so an unknown key, such as
    // poll-interval outside a group, fails the file before anything is set.
    for (const QString& key : file.childKeys()) {
        if (!known.contains(key)) {
            error_ = QStringLiteral("%1: unknown setting '%2' (scales go in groups: [NAME])")
                         .arg(file.fileName(), key);
            return false;
        }
    }
    auto text = [&file](const char* key) { return settingText(file.value(QLatin1String(key))); };
    if (file.contains(QStringLiteral("listen")) && !setListen(text("listen"))) {
        return false;
    }
    // archive-password-file is read only together with archive; without archive in the file it is
    // not used.
    if (file.contains(QStringLiteral("archive")) &&
        !setArchive(text("archive"), text("archive-password-file"))) {
        return false;
    }
    if (file.contains(QStringLiteral("token-file")) && !setToken(text("token-file"))) {
        return false;
    }
    // An absent allow-origin gives empty text and therefore no origins.
    return setOrigins(wordsOf(text("allow-origin")));
}

bool ServiceOptions::readScaleGroups(QSettings& file) {
    // QSettings treats an INI [General] section as top-level keys, so no group arrives under that
    // name.
    for (const QString& name : file.childGroups()) {
        file.beginGroup(name);
        QHash<QString, QString> values;
        for (const QString& key : file.childKeys()) {
            // A group accepts only connection and schedule keys; the first unknown key ends the
            // reading.
            if (!kConnectionKeys.contains(key) && !kScheduleKeys.contains(key)) {
                error_ = QStringLiteral("%1: [%2]: unknown setting '%3'")
                             .arg(file.fileName(), name, key);
                return false;
            }
            values.insert(key, settingText(file.value(key)));
        }
        // Leaving the group before the next iteration keeps each beginGroup relative to the top
        // level.
        file.endGroup();
        if (!addScale(name, values)) {
            // addScale's message gets the file and group as a prefix, for example 'FILE:
            // [counter]: two scales are named ...'.
            error_ = QStringLiteral("%1: [%2]: %3").arg(file.fileName(), name, error_);
            return false;
        }
    }
    return true;
}

bool ServiceOptions::setListen(const QString& text) {
    // The last colon splits host from port, which lets IPv6 work: '[::1]:8321' gives host '[::1]'
    // and port 8321, and the brackets are then stripped.
    const qsizetype colon = text.lastIndexOf(u':');
    QString host = text.left(colon);
    bool ok = colon > 0;
    const int port = text.mid(colon + 1).toInt(&ok);
    if (host.startsWith(u'[') && host.endsWith(u']')) {
        host = host.mid(1, host.size() - 2);
    }
    QHostAddress address(host == u"localhost" ? QStringLiteral("127.0.0.1") : host);
    if (colon <= 0 || !ok || port < 0 || port > 65535 || address.isNull()) {
        error_ = QStringLiteral(
                     "--listen '%1' is not ADDRESS:PORT (127.0.0.1:8321, [::1]:8321, "
                     "0.0.0.0:8321)")
                     .arg(text);
        return false;
    }
    config_.listenAddress = address;
    config_.listenPort = static_cast<quint16>(port);
    return true;
}

bool ServiceOptions::setArchive(const QString& url, const QString& passwordFile) {
    std::optional<ArchiveConfig> archive = ArchiveConfig::fromUrl(url, &error_);
    if (!archive) {
        return false;
    }
    if (!passwordFile.isEmpty()) {
        if (archive->backend != ArchiveBackend::PostgreSQL) {
            error_ = QStringLiteral("an archive password file is for a PostgreSQL archive");
            return false;
        }
        QString password;
        if (!ArchivePassword::readPrivateFile(passwordFile, &password, &error_)) {
            return false;
        }
        // An empty one would let the archive look in the keyring instead.
        if (password.isEmpty()) {
            error_ = QStringLiteral("%1 holds no password on its first line").arg(passwordFile);
            return false;
        }
        // Unlike the token, the password is used exactly as read, without trimming.
        archive->password = password;
    }
    config_.archive = *archive;
    return true;
}

bool ServiceOptions::setToken(const QString& path) {
    QString token;
    if (!ArchivePassword::readPrivateFile(path, &token, &error_)) {
        error_ = QStringLiteral("token file: ") + error_;
        return false;
    }
    // Blanks around a token are an editor's, never the token's.
    token = token.trimmed();
    if (token.isEmpty()) {
        error_ = QStringLiteral("token file: %1 holds no token on its first line").arg(path);
        return false;
    }
    config_.token = token.toUtf8();
    return true;
}

bool ServiceOptions::setOrigins(const QStringList& origins) {
    for (const QString& origin : origins) {
        const QUrl url(origin, QUrl::StrictMode);
        const bool plain = url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") &&
                           !url.host().isEmpty() && url.path().isEmpty() && !url.hasQuery() &&
                           url.userInfo().isEmpty();
        if (!plain) {
            error_ = QStringLiteral(
                         "--allow-origin '%1' is not an origin such as https://shop.example.com")
                         .arg(origin);
            return false;
        }
        // Origins are appended, so those from the file and from --allow-origin add up, and a
        // repeated origin is stored twice.
        config_.allowedOrigins.append(url.toString(QUrl::FullyEncoded));
    }
    return true;
}

bool ServiceOptions::addScale(const QString& name, const QHash<QString, QString>& values) {
    // 'General' is refused in any letter case, matching QSettings's use of [General] for top-level
    // keys.
    if (!isScaleName(name) || name.compare(u"General", Qt::CaseInsensitive) == 0) {
        error_ = QStringLiteral(
                     "'%1' cannot name a scale: use letters, digits, '.', '_' and '-' "
                     "(at most 64)")
                     .arg(name);
        return false;
    }
    // The limit is checked before the values are parsed, so a scale beyond kMaxScales fails
    // whatever its settings.
    if (int(config_.scales.size()) >= kMaxScales) {
        error_ = QStringLiteral("one service serves at most %1 scales").arg(kMaxScales);
        return false;
    }
    Invocation invocation;
    invocation.values = values;
    // Each scale gets an explicit timeout, the default when none is given, before its connection
    // is built.
    if (!invocation.isSet(QStringLiteral("timeout"))) {
        invocation.values.insert(QStringLiteral("timeout"),
                                 QString::number(ScaleSettings::kDefaultReplyTimeoutMs));
    }
    // An empty broadcast value, as 'broadcast =' in the file produces, is dropped so that it
    // counts as not given.
    if (invocation.isSet(QStringLiteral("broadcast")) &&
        invocation.value(QStringLiteral("broadcast")).isEmpty()) {
        invocation.values.remove(QStringLiteral("broadcast"));
    }
    // A host name stays a name: the worker looks it up at every connect.
    const std::optional<ScaleConnection> connection = connectionFromInvocation(invocation, &error_);
    if (!connection) {
        return false;
    }
    ScaleSettings scale;
    scale.name = name;
    scale.connection = *connection;
    const std::optional<int> timeout = replyTimeoutMs(invocation);
    if (!timeout) {
        error_ = QStringLiteral("timeout must be a number of milliseconds from 1 to 600000");
        return false;
    }
    scale.replyTimeoutMs = *timeout;
    // poll-interval is optional; when it is absent, pollIntervalMs keeps the ScaleSettings
    // default. Accepted values run from kShortestPollIntervalMs to 3600000 ms, which is one hour.
    if (values.contains(u"poll-interval"_qs)) {
        bool ok = false;
        scale.pollIntervalMs = values.value(QStringLiteral("poll-interval")).toInt(&ok);
        if (!ok || scale.pollIntervalMs < ScaleSettings::kShortestPollIntervalMs ||
            scale.pollIntervalMs > 3600000) {
            error_ = QStringLiteral("poll-interval must be a number of milliseconds from %1")
                         .arg(ScaleSettings::kShortestPollIntervalMs);
            return false;
        }
    }
    const std::optional<int> period = CollectionSchedule::parsePeriodMinutes(
        values.value(QStringLiteral("collect-every")), &error_);
    // collect-at is parsed only when collect-every succeeded, so error_ keeps the first failure.
    const std::optional<QList<QTime>> times =
        period ? CollectionSchedule::parseTimesOfDay(values.value(QStringLiteral("collect-at")),
                                                     &error_)
               : std::nullopt;
    if (!period || !times) {
        return false;
    }
    scale.schedule.setPeriodMinutes(*period);
    scale.schedule.setTimesOfDay(*times);
    // Names clash regardless of letter case, so 'Counter' and 'counter' conflict. This is checked
    // only after all values have parsed.
    for (const ScaleSettings& other : config_.scales) {
        if (other.name.compare(name, Qt::CaseInsensitive) == 0) {
            error_ = QStringLiteral("two scales are named '%1'").arg(name);
            return false;
        }
    }
    config_.scales.push_back(scale);
    return true;
}

ServiceOptions::Outcome ServiceOptions::usageError(const QString& message) {
    error_ = message;
    return Outcome::UsageError;
}

QString ServiceOptions::helpText() {
    QCommandLineParser parser;
    prepare(parser);
    QString text = parser.helpText();
    // Replaces the program path after 'Usage: ' (7 characters) up to the next space: 'Usage:
    // /usr/bin/qelscaled [options]' becomes 'Usage: qelscaled [options]'.
    const qsizetype options = text.indexOf(u' ', 7);
    if (text.startsWith(QStringLiteral("Usage: ")) && options > 0) {
        text.replace(7, options - 7, QStringLiteral("qelscaled"));
    }
    return text;
}

QString ServiceOptions::versionText() {
    return QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                         QCoreApplication::applicationVersion());
}
