#pragma once
// Process-wide language state: the open language file, the current language
// ID and the file mask; keyed message texts; the escape codec of language
// values; the safe formatter for texts with placeholders.
//
// The core knows no widgets. Each window's language component registers an
// apply callback here; SwitchLanguage runs them in registration order, which
// is the order the windows were created in.
#include <QList>
#include <QString>
#include <QVariantList>
#include <functional>

class TIniFile;

// Message text of `key` from section "Strings", escapes decoded.
// Absent key: Text not Found "key". No language file open: empty.
QString LangText(const QString& key);
// LangText of `key`, or `standard` where no language file has the key: for
// words the program has built in.
QString LangTextOr(const QString& key, const QString& standard);

// Keys that code composes from a prefix and a number ("DfrColName_" + 003).
QString LangKeyIndexed(const QString& prefix, int index);
inline QString LangTextIndexed(const QString& prefix, int index) { return LangText(LangKeyIndexed(prefix, index)); }

// Every key family that code builds at run time, so that the language files
// can be checked for completeness. Add a row here for each new family.
struct TLangKeyRange {
    const char* prefix;
    int first;
    int last;
};
const QList<TLangKeyRange>& DynamicLangKeys();
QStringList ExpandDynamicLangKeys();

// "^A|" LF, "^M|" CR, "^L|" FF, "^C|" ETX, "^R|" DC2.
QString DecodeEscapes(const QString& value);
QString EncodeEscapes(const QString& value);

// e.g. "<dir>/OTLv5_%d.lng". A file missing from the mask's directory is
// looked up in `moreDirs` in turn (the installed program's data directory);
// a file in the mask's directory hides one of the same name further on.
void SetLanguageFileMask(const QString& mask, const QStringList& moreDirs = {});
QString LanguageFileMask();
// The file of `id` where it is found; the mask's own path when nowhere.
QString LanguageFileName(int id);
int CurrentLanguageId();

// The language when the settings name none: from the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty, as the C library picks
// the language of messages. "de…" is German (1031), "fr…" French (1036),
// anything else, "C" and "POSIX" included, English (1033).
int LanguageFromLocaleName(const QString& name);
int LanguageFromEnvironment();
// The open language file, or nullptr.
TIniFile* LanguageFile();

// A language file above this size is refused (told once, "LangFileTooLarge").
constexpr qint64 MaxLanguageFileBytes = 16 * 1024 * 1024;

// NotAFile: a folder, pipe or device by that name (told once, "FileNotRegular").
enum class TLanguageFileState { Usable, Missing, TooLarge, NotAFile };
TLanguageFileState LanguageFileState(int id);

// "Title" of the file of `id`; "*" when the file is missing or has no title.
QString LanguageTitle(int id);

struct TLanguageInfo {
    QString title;
    int id = 0;
};
// Installed language files in file-name order (title and ID both set).
// Each file is read once; later listings and switches reuse what was read
// as long as the file on disk is unchanged.
void ListLanguageFiles(QList<TLanguageInfo>& list);
// The same, sorted by title without regard to case, a title already listed
// left out: the entries of the language menu.
QList<TLanguageInfo> ListLanguagesByTitle();

// Makes `id` current when its file can be used and applies the texts to
// every registered window. Returns true when the file was opened. When it
// cannot (missing, too large, not a file, unreadable: each but a missing
// file told once), the language in use stays open and current.
// A switch requested while one is running is ignored (returns false).
bool SwitchLanguage(int id);

// The language at start-up: `id` when its file can be used, otherwise the
// first language of ListLanguagesByTitle, after telling the user why.
// False when no language file can be used at all.
bool StartLanguage(int id);
// The start-up message about the missing file of the language in use.
QString UsedLanguageMissingText(const QString& fileName);

// Closes the file and clears the mask (program end).
void CloseLanguage();

// Registry of language components. `window` identifies the owning window:
// only the first component registered for a window is applied.
int RegisterLanguageComponent(const void* window, std::function<void()> apply);
void UnregisterLanguageComponent(int handle);

// Where errors of a switch go (a plain message box in the program).
// Without a handler they are written to the log. A message that needs a
// language text waits until a language is open.
void SetLanguageMessageHandler(std::function<void(const QString&)> handler);
bool HasLanguageMessageHandler();

// Delphi-style Format over a language text. Conversions: d u x p s f e g n m,
// optional "index:", "-", width, ".precision", "*" for any of the numbers,
// "%%". Placeholders that do not fit the arguments give
// "Format error" + CR + the unformatted text, and *ok = false.
QString FormatText(const QString& format, const QVariantList& args, bool* ok = nullptr);
