#pragma once
// What the translation tools do to the language files, without widgets:
// a section of several files side by side, a section of one language
// against a reference, and adding and removing languages. Values are read
// and written exactly as stored: escapes such as "^M|" stay as typed.
#include "Language.h"

#include <QList>
#include <QString>
#include <QStringList>

class TIniFile;

// German, English and French come with the program: never edited or removed.
bool IsBuiltInLanguage(int id);
// The list without the built-in languages.
QList<TLanguageInfo> WithoutBuiltInLanguages(const QList<TLanguageInfo>& list);

// ---- Multi-language editor ----------------------------------------------

struct TGridRow {
    QString key;
    QStringList values;   // one per file, in file order
    bool operator==(const TGridRow&) const = default;
};

// The keys of `section` in the first file, sorted, with each file's value
// (empty when the file lacks the key).
QList<TGridRow> ReadSectionGrid(const QList<TIniFile*>& files, const QString& section);

// Writes every row that has a key into every file (a missing value writes
// an empty one); with eraseFirst the section is erased in every file first,
// so it ends with exactly the rows' keys. Each file is written once. The
// names of the files that could not be written; empty on success.
QStringList WriteSectionGrid(const QList<TIniFile*>& files, const QString& section, const QList<TGridRow>& rows,
                             bool eraseFirst);

// ---- Translation table ----------------------------------------------------

// Shown for a value that a file lacks.
inline constexpr char16_t MissingValue[] = u"*";

struct TTableRow {
    QString key;
    QString reference;
    QString edited;
    bool operator==(const TTableRow&) const = default;
};

// The sections of the reference file without "Language".
QStringList TableSections(const TIniFile& reference);
// The keys of `section` in the reference file, in its order; "*" for a
// value that a file lacks.
QList<TTableRow> ReadTableSection(const TIniFile& reference, const TIniFile& edited, const QString& section);
// Writes each row's edited value under its key; false when the file could
// not be written. No rows: nothing is written.
bool SaveTableSection(TIniFile& edited, const QString& section, const QList<TTableRow>& rows);

// ---- Adding and removing languages ----------------------------------------

enum class TNewLanguageResult { Created, Exists, WriteFailed };

// Copies the template's file to the file of newId and names the copy
// (section "Language": Title, ID). A template that cannot be read leaves a
// file with only that section, and `templateError` says why, naming it.
// Exists: newId's file is there already; nothing is touched.
TNewLanguageResult CreateLanguage(int newId, const QString& title, int templateId, QString* templateError = nullptr);

enum class TRemoveLanguageResult { Removed, BuiltIn, InUse, Failed };
// Deletes the file of an added language that is not in use.
TRemoveLanguageResult RemoveLanguage(int id);
