/*
 * Builds the fixed table of qelscale commands and matches the words after a command name against
 * that command's forms. Each definition holds a name, a one-line help, its forms, the long names
 * of its own options and a flag. A form mixes literal words with upper-case placeholders, and fits
 * compares it with the words position by position. The table is built on the first call to
 * commands() and kept in a function-local static, so the pointers that find returns stay valid for
 * the rest of the program.
 */
#include "CommandTable.h"

namespace {

// A word is a placeholder when upper-casing leaves it unchanged, so "VALUE" and "FILE" match any
// word while "show" must appear as written; the empty word is never a placeholder.
bool isPlaceholder(const QString& word) {
    return !word.isEmpty() && word == word.toUpper();
}

// The counts must agree: {"set", "KEY", "VALUE"} accepts "set baud 9600" but not "set baud", and
// an empty form accepts only an empty word list.
bool fits(const QStringList& form, const QStringList& words) {
    if (form.size() != words.size()) {
        return false;
    }
    for (qsizetype i = 0; i < form.size(); ++i) {
        if (!isPlaceholder(form[i]) && form[i] != words[i]) {
            return false;
        }
    }
    return true;
}

QList<CommandDefinition> buildCommands() {
    // "out" is the only option of ports and module, so both entries share this list.
    const QStringList results{QStringLiteral("out")};
    // Each entry gives name, help, forms, options and flag in that order; {{}} is a single empty
    // form, so the command takes no words, while help's {{}, {"COMMAND"}} accepts both "help"
    // alone and "help read".
    return {
        {QStringLiteral("ports"),
         QStringLiteral("List the serial devices and USB converters found."),
         {{}},
         results,
         false},
        {QStringLiteral("read"),
         QStringLiteral("Read the alibi memory: the identity and every record."),
         {{}},
         {QStringLiteral("format"), QStringLiteral("out"), QStringLiteral("archive"),
          QStringLiteral("archive-url"), QStringLiteral("full")},
         true},
        {QStringLiteral("info"),
         QStringLiteral("Show the scale's identity lines (SW9)."),
         {{}},
         {QStringLiteral("json"), QStringLiteral("out")},
         true},
        {QStringLiteral("weigh"),
         QStringLiteral(
             "Show one weight (SI, or Sx3 with --sx3): value, unit, limits or stability."),
         {{}},
         {QStringLiteral("json"), QStringLiteral("sx3"), QStringLiteral("out")},
         true},
        {QStringLiteral("tare"), QStringLiteral("Tare the scale (ST)."), {{}}, {}, true},
        {QStringLiteral("zero"), QStringLiteral("Zero the scale (SZ)."), {{}}, {}, true},
        {QStringLiteral("ss"),
         QStringLiteral("Send SS and wait for its acknowledgement."),
         {{}},
         {},
         true},
        {QStringLiteral("sj"),
         QStringLiteral("Presence test: send SJ and wait for MJ."),
         {{}},
         {},
         true},
        {QStringLiteral("set-low"),
         QStringLiteral("Set the low limit (SL)."),
         {{QStringLiteral("VALUE")}},
         {},
         true},
        {QStringLiteral("set-high"),
         QStringLiteral("Set the high limit (SH)."),
         {{QStringLiteral("VALUE")}},
         {},
         true},
        {QStringLiteral("firmware"),
         QStringLiteral("Upload a firmware text file to the scale, line by line."),
         {{QStringLiteral("FILE")}},
         {QStringLiteral("no-start")},
         true},
        {QStringLiteral("module"),
         QStringLiteral("The Ethernet module: show its identity and serial settings, set baud or "
                        "parity, or load its firmware."),
         {{QStringLiteral("show")},
          {QStringLiteral("set"), QStringLiteral("KEY"), QStringLiteral("VALUE")},
          {QStringLiteral("firmware"), QStringLiteral("FILE")}},
         results,
         true},
        {QStringLiteral("wifi"),
         QStringLiteral("The WiFi module: show its settings, join a network, or set its "
                        "addresses by DHCP or by hand."),
         {{QStringLiteral("show")},
          {QStringLiteral("join"), QStringLiteral("SSID"), QStringLiteral("PASSWORD")},
          {QStringLiteral("dhcp")},
          {QStringLiteral("static"), QStringLiteral("IP"), QStringLiteral("MASK"),
           QStringLiteral("GATEWAY")}},
         {QStringLiteral("bssid"), QStringLiteral("out")},
         true},
        {QStringLiteral("help"),
         QStringLiteral("Show the help of a command."),
         {{}, {QStringLiteral("COMMAND")}},
         {},
         false},
    };
}

}  // namespace

// One line per form, the name followed by the form's words: wifi yields "wifi show", "wifi join
// SSID PASSWORD", "wifi dhcp" and "wifi static IP MASK GATEWAY", and an empty form yields the bare
// name.
QStringList CommandDefinition::synopses() const {
    QStringList lines;
    for (const QStringList& form : forms) {
        lines.append((QStringList{name} + form).join(u' '));
    }
    return lines;
}

// True as soon as any form fits; a definition with no forms accepts nothing.
bool CommandDefinition::accepts(const QStringList& words) const {
    for (const QStringList& form : forms) {
        if (fits(form, words)) {
            return true;
        }
    }
    return false;
}

namespace CommandTable {

// The static is initialised once, on first use, and C++ makes that initialisation thread-safe.
const QList<CommandDefinition>& commands() {
    static const QList<CommandDefinition> table = buildCommands();
    return table;
}

// Linear search by exact, case-sensitive name; an unknown name gives null.
const CommandDefinition* find(const QString& name) {
    for (const CommandDefinition& definition : commands()) {
        if (definition.name == name) {
            return &definition;
        }
    }
    return nullptr;
}

}  // namespace CommandTable
