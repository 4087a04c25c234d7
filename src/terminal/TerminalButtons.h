#pragma once
// The terminal's 21 command buttons and what "Terminal.Ini" keeps: the
// button table, the display options and the sent-command history.
#include <QString>
#include <QStringList>

#include <array>

class TIniFile;

constexpr int MacroCount = 21;
constexpr int MaxCommandLength = 512;

// One command button: its caption in German, English and French (title
// columns 1 to 3) and the text it sends.
struct TMacro {
    std::array<QString, 3> title;
    QString command;
    const QString& Title(int column) const { return title[size_t(column - 1)]; }
};
using TMacroTable = std::array<TMacro, MacroCount>;   // index 0 is button 1

// The built-in table, used for every key the terminal file lacks.
TMacroTable DefaultMacros();

// 1 German for 1031, 3 French for 1036, 2 English for every other language.
int TitleColumn(int languageId);

// "Button001" .. "Button021".
QString ButtonSection(int n);

struct TTerminalSettings {
    TMacroTable macros = DefaultMacros();
    bool timeStamps = false;
    bool hexView = false;
    QStringList history;          // most recent first
};

// Reads the file; each key that is present replaces the built-in value.
// A missing or unreadable file gives the built-in table; for one that is
// there but cannot be read, `error` says why, naming it.
TTerminalSettings ReadTerminalFile(const QString& fileName, QString* error = nullptr);

// Writes the whole table, the options and the history in one atomic write.
// False with the reason when the file could not be written; the file on
// disk is then the one from before.
bool WriteTerminalFile(const QString& fileName, const TTerminalSettings& s, QString* reason = nullptr);

// Records a key assignment in the settings file, section "CmdButton" + n.
bool WriteKeyAssignment(TIniFile& settings, int n, const QString& title, const QString& command);
