/*
 * Builds qelscale's command line from the command table and turns the arguments into an Invocation
 * or a help, version or usage-error outcome. parse reads the arguments twice. The first parser
 * knows every command's options and only finds the command word. The second knows only that
 * command's options plus the common ones, so an option belonging to another command is rejected.
 * Help text comes from the same prepare, then has its usage line swapped for the command's
 * synopses and Qt's argument section cut off. helpFor_ records which command help and usage
 * describe.
 */
#include "CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

#include "CommandTable.h"

// timeout is the only option here with a default ("1000"), so it always has a value to read.
QList<QCommandLineOption> connectionOptions() {
    return {
        {QStringLiteral("port"),
         QStringLiteral("Serial line: a device path such as /dev/ttyUSB0, or COMn for "
                        "/dev/ttyS(n-1)."),
         QStringLiteral("PATH|COMn")},
        {QStringLiteral("baud"),
         QStringLiteral("Line speed: 1200, 2400, 4800, 9600 (the scale's default), 19200, "
                        "38400, 57600 or 115200. Over --tcp or --udp it sets the Ethernet "
                        "module's serial side."),
         QStringLiteral("N")},
        {QStringLiteral("parity"), QStringLiteral("Parity: N (default), O or E."),
         QStringLiteral("N|O|E")},
        {QStringLiteral("bits"), QStringLiteral("Data bits: 7 or 8 (default)."),
         QStringLiteral("7|8")},
        {QStringLiteral("usb"),
         QStringLiteral("FTDI USB converter number N (1 is the first; see the ports command)."),
         QStringLiteral("N")},
        {QStringLiteral("tcp"), QStringLiteral("The scale's Ethernet module over TCP."),
         QStringLiteral("HOST:PORT")},
        {QStringLiteral("udp"), QStringLiteral("The scale's Ethernet module over UDP."),
         QStringLiteral("HOST:PORT")},
        {QStringLiteral("routing"), QStringLiteral("With --udp: unicast (default) or broadcast."),
         QStringLiteral("unicast|broadcast")},
        {QStringLiteral("broadcast"), QStringLiteral("The same as --routing broadcast.")},
        {QStringLiteral("timeout"),
         QStringLiteral("How long to wait for a reply, in milliseconds (default 1000)."),
         QStringLiteral("MS"), QStringLiteral("1000")},
    };
}

namespace {

// The connection options and the few that every command shares.
QList<QCommandLineOption> commonOptions() {
    // help and version join every parser, so each command accepts them.
    return connectionOptions() +
           QList<QCommandLineOption>{
               {QStringLiteral("help"), QStringLiteral("Show this help and exit.")},
               {QStringLiteral("version"), QStringLiteral("Show the version and exit.")},
           };
}

// A name without an entry here becomes a flag with an empty description.
QCommandLineOption commandOption(const QString& name) {
    if (name == u"format") {
        return {name, QStringLiteral("Output format: jsonl (default) or csv."),
                QStringLiteral("csv|jsonl"), QStringLiteral("jsonl")};
    }
    if (name == u"out") {
        return {name,
                QStringLiteral("Write the result to FILE instead of standard output. The file "
                               "appears only when the command succeeds, whole."),
                QStringLiteral("FILE")};
    }
    if (name == u"json") {
        return {name, QStringLiteral("Print one JSON object instead of text (module: with show).")};
    }
    if (name == u"sx3") {
        return {name, QStringLiteral("Ask Sx3 instead of SI: its reply tells whether the weight is "
                                     "stable.")};
    }
    if (name == u"no-start") {
        return {name,
                QStringLiteral("Do not send the start command: the scale already waits for the "
                               "first line, at the current line speed.")};
    }
    if (name == u"archive") {
        return {name,
                QStringLiteral(
                    "Also file the read into QEL Tarvo's record archive (where its archive "
                    "settings say). Once the archive holds the scale's records the read is "
                    "incremental: the scale is asked only for the records above the newest "
                    "archived one and for that one, checked byte for byte, and the older "
                    "records come from the archive; the output is what a full read gives. "
                    "Standard output then gets a summary line, such as \"1000 records: 50 new, "
                    "950 already in the archive; 51 fetched from the scale, 949 taken from the "
                    "archive (/path/archive.sqlite)\", and the records go only to --out. Lines "
                    "\"set aside\" are kept with the read but not as records: lines the "
                    "library could not read, and a second, different line under a record "
                    "number the read had brought already.")};
    }
    if (name == u"archive-url") {
        return {name,
                QStringLiteral("Like --archive, into this archive instead of the settings' one: "
                               "sqlite:FILE or postgresql://USER@HOST:PORT/DATABASE (the "
                               "password from ~/.pgpass, never on the command line)."),
                QStringLiteral("URL")};
    }
    if (name == u"full") {
        return {name, QStringLiteral("With --archive: read every record from the scale, even where "
                                     "the archive would allow an incremental read.")};
    }
    if (name == u"bssid") {
        return {name, QStringLiteral("With join: the access point's address."),
                QStringLiteral("ADDRESS")};
    }
    return {name, QString()};
}

// One synopsis per command, such as "module show | set KEY VALUE | firmware
// FILE", laid out like Qt's option list (which help2man reads as a list too).
QString commandSynopsis(const CommandDefinition& definition) {
    // A command whose two forms are the bare name and one other shows as "x [A B]". Otherwise the
    // forms are joined with " | ", and trimmed drops the trailing space left by a lone empty form.
    if (definition.forms.size() == 2 && definition.forms[0].isEmpty()) {
        return QStringLiteral("%1 [%2]").arg(definition.name, definition.forms[1].join(u' '));
    }
    QStringList forms;
    for (const QStringList& form : definition.forms) {
        forms.append(form.join(u' '));
    }
    return (definition.name + u' ' + forms.join(QStringLiteral(" | "))).trimmed();
}

QString commandList() {
    // A synopsis up to 31 characters is padded to column 33, leaving at least two spaces before
    // its summary. A longer one puts the summary on the next line, indented 33. For example, a
    // 20-character line gets 13 spaces of padding.
    constexpr qsizetype kColumn = 33;
    QString text;
    for (const CommandDefinition& definition : CommandTable::commands()) {
        QString line = QStringLiteral("  ") + commandSynopsis(definition);
        line = line.size() + 2 <= kColumn ? line.leftJustified(kColumn)
                                          : line + u'\n' + QString(kColumn, u' ');
        text += line + definition.summary + u'\n';
    }
    return text;
}

QString generalDescription() {
    return QStringLiteral(
               "Talks to a weighing scale through the QELScale library: reads its alibi memory, "
               "sends its weighing commands, uploads firmware and configures its Ethernet and "
               "WiFi modules.\n\n"
               "Commands:\n") +
           commandList() +
           QStringLiteral(
               "\nEvery command but ports and help needs one of --port, --usb, --tcp or --udp.\n"
               "'qelscale COMMAND --help' shows a command's own options.\n\n"
               "Exit status: 0 success; 1 the scale or module refused or did not answer, or a "
               "file could not be read or written; 2 the command line was not understood; 3 "
               "the connection could not be opened.");
}

QString commandDescription(const CommandDefinition& definition) {
    return definition.summary;
}

void addOptions(QCommandLineParser& parser, const QStringList& commandOptions) {
    for (const QCommandLineOption& option : commonOptions()) {
        parser.addOption(option);
    }
    for (const QString& name : commandOptions) {
        parser.addOption(commandOption(name));
    }
}

// The options that some command takes, each once.
QStringList everyCommandOption() {
    QStringList names;
    for (const CommandDefinition& definition : CommandTable::commands()) {
        for (const QString& name : definition.options) {
            if (!names.contains(name)) {
                names.append(name);
            }
        }
    }
    return names;
}

void prepare(QCommandLineParser& parser, const CommandDefinition* definition) {
    // Lets single-dash words such as -port act as long options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    if (definition == nullptr) {
        parser.setApplicationDescription(generalDescription());
        parser.addPositionalArgument(QStringLiteral("command"),
                                     QStringLiteral("The command to run (see above)."),
                                     QStringLiteral("COMMAND [ARGUMENTS]"));
        // The general parser knows every command's options, so the first pass rejects only options
        // no command takes.
        addOptions(parser, everyCommandOption());
        return;
    }
    parser.setApplicationDescription(commandDescription(*definition));
    // The first synopsis only fills Qt's usage line, which helpText replaces.
    parser.addPositionalArgument(definition->name, definition->summary,
                                 definition->synopses().value(0, definition->name));
    addOptions(parser, definition->options);
}

const QString kGeneralUsage = QStringLiteral("Usage: qelscale [connection] COMMAND [ARGUMENTS]\n");

// Qt's parser writes its errors as sentences ("Unknown option 'fromat'.");
// qelscale's messages are fragments after "qelscale: ", like the others.
QString asFragment(QString error) {
    if (!error.isEmpty()) {
        error[0] = error[0].toLower();
    }
    // Drops every trailing dot. For example, "Unknown option 'fromat'." becomes "unknown option
    // 'fromat'".
    while (error.endsWith(u'.')) {
        error.chop(1);
    }
    return error;
}

// The usage lines of a command: "Usage: " before the first, the others
// under it.
QString usageLines(const CommandDefinition& definition) {
    QString text;
    // Seven spaces, the width of "Usage: ", so later synopses line up under the first.
    const QString indent(qsizetype(7), u' ');
    for (const QString& synopsis : definition.synopses()) {
        text += (text.isEmpty() ? QStringLiteral("Usage: ") : indent) +
                QStringLiteral("qelscale [connection] ") + synopsis + u'\n';
    }
    return text;
}

}  // namespace

CommandLine::Outcome CommandLine::parse(const QStringList& arguments) {
    QCommandLineParser finder;
    prepare(finder, nullptr);
    if (!finder.parse(arguments)) {
        return usageError(asFragment(finder.errorText()));
    }
    const QStringList positional = finder.positionalArguments();
    // With no command, --version wins over --help; after a command the order is reversed.
    if (positional.isEmpty()) {
        if (finder.isSet(QStringLiteral("version"))) {
            return Outcome::Version;
        }
        if (finder.isSet(QStringLiteral("help"))) {
            return Outcome::Help;
        }
        return usageError(QStringLiteral("no command given"));
    }
    const CommandDefinition* definition = CommandTable::find(positional.first());
    if (definition == nullptr) {
        return usageError(QStringLiteral("unknown command '%1'").arg(positional.first()));
    }
    // Set before the second parse, so even its errors get usage text for this command.
    helpFor_ = definition;
    QCommandLineParser parser;
    prepare(parser, definition);
    if (!parser.parse(arguments)) {
        return usageError(
            QStringLiteral("%1: %2").arg(definition->name, asFragment(parser.errorText())));
    }
    if (parser.isSet(QStringLiteral("help"))) {
        return Outcome::Help;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        return Outcome::Version;
    }
    invocation_.command = definition;
    // The command word itself is dropped.
    invocation_.words = parser.positionalArguments().mid(1);
    // help is handled before the accepts check, since its word names another command.
    if (definition->name == u"help") {
        return helpCommand();
    }
    if (!definition->accepts(invocation_.words)) {
        return usageError(QStringLiteral("%1: unexpected arguments '%2'")
                              .arg(definition->name, invocation_.words.join(u' ')));
    }
    // Only options actually given are listed; a given flag has an empty value.
    for (const QString& name : parser.optionNames()) {
        invocation_.values.insert(name, parser.value(name));
    }
    // The two options with defaults always have a value to read.
    invocation_.values.insert(QStringLiteral("timeout"), parser.value(QStringLiteral("timeout")));
    // format has a default too, but only commands that take it get the entry.
    if (definition->options.contains(u"format")) {
        invocation_.values.insert(QStringLiteral("format"), parser.value(QStringLiteral("format")));
    }
    return Outcome::Run;
}

CommandLine::Outcome CommandLine::helpCommand() {
    if (invocation_.words.isEmpty()) {
        helpFor_ = nullptr;
        return Outcome::Help;
    }
    const CommandDefinition* definition = CommandTable::find(invocation_.words.first());
    // Extra words are reported as an unknown command, naming all the words.
    if (definition == nullptr || invocation_.words.size() > 1) {
        return usageError(
            QStringLiteral("help: unknown command '%1'").arg(invocation_.words.join(u' ')));
    }
    helpFor_ = definition;
    return Outcome::Help;
}

CommandLine::Outcome CommandLine::usageError(const QString& message) {
    error_ = message;
    return Outcome::UsageError;
}

QString CommandLine::helpText() const {
    QCommandLineParser parser;
    prepare(parser, helpFor_);
    QString text = parser.helpText();
    // Qt's usage line names the program by the path it was started with and
    // a command by its one "argument"; the command's own forms say more.
    const qsizetype lineEnd = text.indexOf(u'\n');
    // Only the first line, Qt's usage line, is replaced.
    if (text.startsWith(QStringLiteral("Usage: ")) && lineEnd > 0) {
        text.replace(0, lineEnd + 1, helpFor_ != nullptr ? usageLines(*helpFor_) : kGeneralUsage);
    }
    // The commands are listed above the options, not as an argument.
    const qsizetype arguments = text.indexOf(QStringLiteral("\nArguments:\n"));
    if (arguments > 0) {
        // Keeps the text up to and including the newline before "Arguments:".
        text.truncate(arguments + 1);
    }
    return text;
}

QString CommandLine::usageText() const {
    // Without a command, the usage lists every command name, comma-separated.
    if (helpFor_ == nullptr) {
        QStringList names;
        for (const CommandDefinition& definition : CommandTable::commands()) {
            names.append(definition.name);
        }
        return kGeneralUsage + QStringLiteral(
                                   "Commands: %1\n"
                                   "Run 'qelscale --help' for the whole help.\n")
                                   .arg(names.join(QStringLiteral(", ")));
    }
    return usageLines(*helpFor_) +
           QStringLiteral("Run 'qelscale %1 --help' for its options.\n").arg(helpFor_->name);
}

// The application's name and version, as QCoreApplication holds them.
QString CommandLine::versionText() {
    return QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                         QCoreApplication::applicationVersion());
}
