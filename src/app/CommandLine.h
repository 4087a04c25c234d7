#pragma once
// The program's command line: the translation-tool arguments "ITT" and "T",
// help and version, and the options the toolkit reads for itself.
#include <QString>
#include <QStringList>

struct TCommandLine {
    enum Action { Run, Help, Version, Error };
    Action action = Run;
    QString error;   // for Error: what was wrong, for the user
    QString TraceFile;   // --trace FILE: the protocol trace is appended to it
};

// args[0] is the program. An option the program does not know is an Error;
// words that are not options are left to the main window ("ITT", "T").
TCommandLine ParseCommandLine(const QStringList& args);

QString UsageText();
// The version line and the directories the program reads and writes.
QString VersionText();
