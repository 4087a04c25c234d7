#pragma once
// otlctl: the windows' command sequences for scripts and unattended
// read-outs. Handlers run the same otlcore functions as the windows; they
// only parse words and print.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <span>

class QJsonObject;
class QJsonValue;
class QTextStream;
class EOtlError;

// Exit status, one per failure kind (listed in --help and the README).
enum TCtlExit : int {
    CtlOk = 0,
    CtlFailed = 1,       // anything not listed below (a file that cannot be written …)
    CtlBadArgs = 2,      // wrong command line
    CtlNoDevice = 3,     // no instrument at the address, or none on the bus
    CtlNoReaction = 4,   // the instrument stopped answering
    CtlRefused = 5,      // refused by the instrument ("ERROR", a locked point …)
    CtlBadFile = 6,      // a file that cannot be read, or has the wrong signature or content
    CtlNoPort = 7,       // the port cannot be opened
    CtlInterrupted = 8,  // ended by Ctrl+C, SIGTERM or SIGHUP before the work was done
    CtlDiffers = 9,      // restore: an instrument still differs from its files, or was skipped
};

// Ends a command: its exit status and the text for standard error, the
// language text the window would show.
struct ECtlFailure {
    int code = CtlFailed;
    QString text;
};

struct TCtlContext {
    QTextStream& out;             // standard output
    QTextStream& err;             // standard error
    bool json = false;            // --json
    bool errIsTerminal = false;   // progress lines go to standard error only then
    bool interactive = false;     // a terminal is attached: the only case where we may prompt
};

// Instrument text (and anything that may quote it) as a terminal shows it
// without obeying it: control characters other than CR, LF and TAB, DEL and
// the C1 controls become "\xHH", so that an answer cannot set the title,
// clear the screen or move the cursor.
QString CtlVisible(const QString& text);

// A handler gets the words after its command name, global options removed,
// and returns the exit status or throws ECtlFailure / EOtlError.
using TCtlHandler = int (*)(TCtlContext& ctx, const QStringList& words);

struct TCtlCommand {
    const char* name;       // "scan", "read-memory" …
    TCtlHandler run;
    const char* helpKey;    // language key of its --help text
    bool needsPort;         // the port is opened before the handler runs
};

// "00".."99" or "0".."99"; else ECtlFailure{CtlBadArgs}.
int CtlAddress(const QString& word);
// Selects the instrument and reads its record as the device list does;
// ECtlFailure{CtlNoDevice} when nothing answers at the address.
void CtlReadDevice(int address);
// The exit status an error of the shared sequences stands for, from the one
// table of their texts; CtlFailed for a text it does not know.
int CtlExitOf(const EOtlError& e);

// The whole program: args[0] is the program name. Returns the exit status.
int CtlMain(const QStringList& args, QTextStream& out, QTextStream& err);

// Every command otlctl knows, in the order --help lists them.
std::span<const TCtlCommand> CtlCommands();

// otlctl's own texts: section "Otlctl" of the language file, escapes decoded.
// Keys are written as literals, so that the language-file test finds them.
QString CtlText(const QString& key);
// The same through the safe formatter.
QString CtlText(const QString& key, const QVariantList& args);

// True once SIGINT, SIGTERM or SIGHUP arrived during this run, or the
// reader of standard output went away.
bool CtlWasInterrupted();
// Flushes `out`; true when it is a pipe or socket nobody reads any more.
// That stops the run as a signal does, but without a message.
bool CtlOutputGone(QTextStream& out);

// Command-line words of a handler. Each removes what it took from `words`.
bool CtlTakeFlag(QStringList& words, const QString& name);
// "--name VALUE" or "--name=VALUE"; a null string when absent;
// ECtlFailure{CtlBadArgs} when the value is missing.
QString CtlTakeValue(QStringList& words, const QString& name);
// After the options were taken: ECtlFailure{CtlBadArgs} for a word that
// still looks like an option, or when the count is outside min..max.
void CtlExpectWords(const QStringList& words, int min, int max, const char* command);

// Output: aligned columns under their headings, two blanks apart, or one
// JSON object on one line. Every command prints its JSON so: one object a
// line (one per instrument, per table, per result), keys in lowerCamelCase,
// times as IsoTimeText. Control characters in its strings (line ends
// included) are written as "\xHH", as on a terminal.
void CtlPrintTable(QTextStream& out, const QStringList& headings, const QList<QStringList>& rows);
void CtlPrintJson(QTextStream& out, const QJsonObject& object);

// A number the instrument printed ("+0500.0", "+0099.9H", "+01013. mb"),
// or null when it printed none ("- - -", "+OVERFL", blanks).
QJsonValue CtlNumber(const QString& text);
// `key` as CtlNumber and `key` + "Text" as the text, trimmed:
// "value": 65.4, "valueText": "+00065.4".
void CtlInsertNumber(QJsonObject& object, const QString& key, const QString& text);

// The settings file otlctl reads.
QString CtlSettingsPath();

// The read commands.
int CtlScan(TCtlContext& ctx, const QStringList& words);
int CtlInfo(TCtlContext& ctx, const QStringList& words);
int CtlPoints(TCtlContext& ctx, const QStringList& words);
int CtlValues(TCtlContext& ctx, const QStringList& words);
int CtlSend(TCtlContext& ctx, const QStringList& words);
// The serial devices, their stable names and holders; no port is opened.
int CtlPorts(TCtlContext& ctx, const QStringList& words);
