/*
 * Builds the built-in table of command buttons and reads and writes the terminal's INI file.
 * ReadTerminalFile starts from a TTerminalSettings whose table is already DefaultMacros and
 * overlays only the keys the file holds. WriteTerminalFile rewrites every button section, the
 * options and the history with auto-flush off, so a single Flush puts them on disk. Commands and
 * history entries go through EncodeEscapes on writing and DecodeEscapes on reading. Both
 * directions build section and key names with ButtonSection and HistoryKey, so the names must stay
 * the same on both sides.
 */
#include "TerminalButtons.h"

#include "FileReadText.h"
#include "IniFile.h"
#include "Language.h"

namespace {

const QString kOptions = QStringLiteral("Options");
const QString kHistory = QStringLiteral("History");

// History keys are zero-padded to two digits: i = 7 gives "Command07" and i = 50 gives
// "Command50". Reading and writing share this function.
QString HistoryKey(int i)
{
    return QStringLiteral("Command") + QString::number(i).rightJustified(2, QLatin1Char('0'));
}

} // namespace

TMacroTable DefaultMacros()
{
    struct Row {
        const char* de;
        const char* en;
        const char* fr;
        const char* cmd;
    };
    // Rows are in button order: row 0 is button 1, section "Button001". The de, en and fr texts
    // become title columns 1 to 3.
    static const Row rows[MacroCount] = {
        {"Start", "Start", "Marche", "S2"},
        {"Programmier.", "Programming", "Programmation", "P15"},
        {"Speicher", "Memory", "Mémoire", "P04"},
        {"Messwert", "Meas. Value", "Mesure", "p"},
        {"Listenform.", "List Format", "Format liste", "N0"},
        {"Zyklus 10s", "Cycle 10s", "Cycle 10s", "Z000010"},
        {"10 M/s", "10 M/s", "10 M/s", "f5k1"},
        {"Stop", "Stop", "Arrêt", "X"},
        {"Prog.erweit.", "Progr. extended", "Progr. étendue", "f1P15"},
        {"Speicherplatz", "Mem. free space", "Espace mémoire", "f1P04"},
        {"Alle Messwerte", "All Meas. Val.", "Toutes les mesures", "P18"},
        {"Spaltenform.", "Columns", "Format colonne", "N1"},
        {"Speicher ein", "Memory On", "Mémoire Oui", "I+A1"},
        {"zyklisch", "Cyclic", "cyclique", "f5k-2"},
        {"Manuell", "Manual", "Manuel", "S1"},
        {"Geräteprog.", "Device Programming", "Progr. appareil", "P19"},
        {"Spei.löschen", "Clear Memory", "Effacer mémoire", "C04"},
        {"Version", "Version", "Version", "t0"},
        {"Tabellenform.", "Spreadsheet", "Format tableau", "N2"},
        {"Speicher aus", "Memory Off", "Mémoire Non", "I-A1"},
        {"kontinuierl.", "Continuously", "en continu", "f5k2"},
    };
    TMacroTable t;
    for (int i = 0; i < MacroCount; ++i) {
        t[size_t(i)].title = {QString::fromUtf8(rows[i].de), QString::fromUtf8(rows[i].en), QString::fromUtf8(rows[i].fr)};
        t[size_t(i)].command = QString::fromUtf8(rows[i].cmd);
    }
    return t;
}

// The column is 1-based, which is what TMacro::Title expects; it subtracts one to index the array.
int TitleColumn(int languageId)
{
    if (languageId == 1031)
        return 1;
    if (languageId == 1036)
        return 3;
    return 2;
}

QString ButtonSection(int n)
{
    // The number is padded to three digits: n = 21 gives "Button021".
    return QStringLiteral("Button") + QString::number(n).rightJustified(3, QLatin1Char('0'));
}

TTerminalSettings ReadTerminalFile(const QString& fileName, QString* error)
{
    TTerminalSettings s;
    const TIniFile ini(fileName);
    // A missing file leaves the error empty, so a first run without a terminal file reports
    // nothing. Any other read outcome takes its text from IniReadErrorText.
    if (error)
        *error = ini.ReadOutcome().error == TFileReadError::Missing
                     ? QString()
                     : IniReadErrorText(ini, QStringLiteral("FileUnreadable"));
    // n runs from 1 to MacroCount for the section names, while macros is indexed n - 1. Each title
    // is read with the built-in title as its default. The command is replaced only when its key
    // exists, so a section without a Command key keeps the built-in command.
    for (int n = 1; n <= MacroCount; ++n) {
        TMacro& m = s.macros[size_t(n - 1)];
        const QString section = ButtonSection(n);
        for (int c = 0; c < 3; ++c)
            m.title[size_t(c)] = ini.ReadString(section, QStringLiteral("Title") + QString::number(c + 1), m.title[size_t(c)]);
        // Commands may end in a carriage return ("^M|"): a line break cannot
        // stand in an INI value.
        if (ini.ValueExists(section, QStringLiteral("Command")))
            m.command = DecodeEscapes(ini.ReadString(section, QStringLiteral("Command"), QString()));
    }
    s.timeStamps = ini.ReadBool(kOptions, QStringLiteral("TimeStamps"), false);
    s.hexView = ini.ReadBool(kOptions, QStringLiteral("HexView"), false);
    // Keys Command01 to Command50 are read in order, and empty values are skipped, so gaps close
    // up. A file holding only Command01 and Command03 gives a two-entry list.
    for (int i = 1; i <= 50; ++i) {
        const QString cmd = DecodeEscapes(ini.ReadString(kHistory, HistoryKey(i), QString()));
        if (!cmd.isEmpty())
            s.history << cmd;
    }
    return s;
}

bool WriteTerminalFile(const QString& fileName, const TTerminalSettings& s, QString* reason)
{
    TIniFile ini(fileName);
    // Nothing reaches the disk before Flush: the file changes in one rename.
    ini.SetAutoFlush(false);
    for (int n = 1; n <= MacroCount; ++n) {
        const TMacro& m = s.macros[size_t(n - 1)];
        const QString section = ButtonSection(n);
        // Erasing first leaves the section with only the four keys written here; any other keys in
        // it are dropped.
        ini.EraseSection(section);
        for (int c = 0; c < 3; ++c)
            ini.WriteString(section, QStringLiteral("Title") + QString::number(c + 1), m.title[size_t(c)]);
        ini.WriteString(section, QStringLiteral("Command"), EncodeEscapes(m.command));
    }
    ini.WriteBool(kOptions, QStringLiteral("TimeStamps"), s.timeStamps);
    ini.WriteBool(kOptions, QStringLiteral("HexView"), s.hexView);
    // Erasing drops entries beyond the new count: a file with 30 entries rewritten from a 10-entry
    // list keeps only Command01 to Command10.
    ini.EraseSection(kHistory);
    for (int i = 0; i < s.history.size() && i < 50; ++i)
        ini.WriteString(kHistory, HistoryKey(i + 1), EncodeEscapes(s.history.at(i)));
    // Success needs both a true Flush and no recorded error. On success `reason` is left
    // untouched.
    const bool ok = ini.Flush() && ini.Error() == TIniError::None;
    if (!ok && reason)
        *reason = ini.ErrorReason();
    return ok;
}

// The section number is not padded: n = 3 gives "CmdButton3". Both writes are always attempted,
// because each result is stored before they are combined.
bool WriteKeyAssignment(TIniFile& settings, int n, const QString& title, const QString& command)
{
    const QString section = QStringLiteral("CmdButton") + QString::number(n);
    const bool a = settings.WriteString(section, QStringLiteral("Title"), title);
    const bool b = settings.WriteString(section, QStringLiteral("CmdStr"), EncodeEscapes(command));
    return a && b;
}
