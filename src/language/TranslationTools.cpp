/*
 * Helpers over language files read through TIniFile: which IDs are built in, a grid of one section
 * across several files, a reference-and-edited table, and creating or removing a language file.
 * Multi-key writes turn auto-flush off, write every key, flush once and turn it back on.
 */
#include "TranslationTools.h"

#include "FileReadText.h"
#include "IniFile.h"
#include "Language.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace {

// Holds a language's title and ID; CreateLanguage writes it and TableSections leaves it out.
const QString kLanguageSection = QStringLiteral("Language");

QStringList SortedKeys(const TIniFile& file, const QString& section)
{
    QStringList keys = file.ReadSection(section);
    std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) {
        // Keys sort case-insensitively, and ties break case-sensitively: "ABC" sorts before "abc",
        // and both sort before "abd".
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return keys;
}

} // namespace

bool IsBuiltInLanguage(int id) { return id == 1031 || id == 1033 || id == 1036; }

QList<TLanguageInfo> WithoutBuiltInLanguages(const QList<TLanguageInfo>& list)
{
    QList<TLanguageInfo> out;
    for (const TLanguageInfo& l : list)
        if (!IsBuiltInLanguage(l.id))
            out << l;
    return out;
}

QList<TGridRow> ReadSectionGrid(const QList<TIniFile*>& files, const QString& section)
{
    QList<TGridRow> rows;
    // Keys come from the first file only; a null later file yields an empty value, so each row's
    // values stay aligned with the files.
    if (files.isEmpty() || !files.first())
        return rows;
    for (const QString& key : SortedKeys(*files.first(), section)) {
        TGridRow row;
        row.key = key;
        for (const TIniFile* f : files)
            row.values << (f ? f->ReadString(section, key, QString()) : QString());
        rows << row;
    }
    return rows;
}

QStringList WriteSectionGrid(const QList<TIniFile*>& files, const QString& section, const QList<TGridRow>& rows,
                             bool eraseFirst)
{
    QStringList failed;
    for (qsizetype c = 0; c < files.size(); ++c) {
        TIniFile* f = files.at(c);
        if (!f)
            continue;
        // One write per file: a file is never left with half a section.
        f->SetAutoFlush(false);
        bool ok = true;
        // With eraseFirst, keys that are absent from rows disappear from the section.
        if (eraseFirst)
            ok = f->EraseSection(section) && ok;
        for (const TGridRow& row : rows) {
            if (row.key.trimmed().isEmpty())
                continue;
            // Value c of a row belongs to file c; a row with fewer values writes an empty text.
            // Each call stands left of && ok, so it runs even after a failure.
            ok = f->WriteString(section, row.key.trimmed(), c < row.values.size() ? row.values.at(c) : QString()) && ok;
        }
        ok = f->Flush() && ok;
        f->SetAutoFlush(true);
        // The caller gets the names of the files whose erase, write or flush failed.
        if (!ok)
            failed << f->FileName();
    }
    return failed;
}

QStringList TableSections(const TIniFile& reference)
{
    QStringList out;
    for (const QString& s : reference.ReadSections())
        if (s.compare(kLanguageSection, Qt::CaseInsensitive) != 0)
            out << s;
    return out;
}

QList<TTableRow> ReadTableSection(const TIniFile& reference, const TIniFile& edited, const QString& section)
{
    const QString missing = QString::fromUtf16(MissingValue);
    QList<TTableRow> rows;
    // Rows keep the reference file's key order, unsorted; a value absent from a file reads as
    // MissingValue.
    for (const QString& key : reference.ReadSection(section)) {
        TTableRow row;
        row.key = key;
        row.reference = reference.ValueExists(section, key) ? reference.ReadString(section, key, QString()) : missing;
        row.edited = edited.ValueExists(section, key) ? edited.ReadString(section, key, QString()) : missing;
        rows << row;
    }
    return rows;
}

bool SaveTableSection(TIniFile& edited, const QString& section, const QList<TTableRow>& rows)
{
    // With no rows, nothing is written and success is reported.
    if (rows.isEmpty())
        return true;
    edited.SetAutoFlush(false);
    bool ok = true;
    // Keys not in rows keep their old values; nothing is erased.
    for (const TTableRow& row : rows)
        if (!row.key.isEmpty())
            ok = edited.WriteString(section, row.key, row.edited) && ok;
    ok = edited.Flush() && ok;
    edited.SetAutoFlush(true);
    return ok;
}

TNewLanguageResult CreateLanguage(int newId, const QString& title, int templateId, QString* templateError)
{
    const QString target = LanguageFileName(newId);
    // An existing file is never overwritten.
    if (QFileInfo::exists(target))
        return TNewLanguageResult::Exists;
    // The template goes through the guarded reader: a pipe or device put in
    // its place must not hang or flood the copy.
    const QString templatePath = LanguageFileName(templateId);
    const TFileRead source = ReadRegularFile(templatePath, MaxLanguageFileBytes);
    // templateError is filled whether or not the read succeeded.
    if (templateError)
        *templateError = FileReadErrorText(templatePath, source, QStringLiteral("FileUnreadable"), MaxLanguageFileBytes);
    if (source.ok()) {
        const QByteArray& bytes = source.bytes;
        // QSaveFile replaces the target only on commit, so a failed or short write leaves no copy.
        QSaveFile copy(target);
        // Unbuffered, or a short write on a full disk would go unnoticed.
        if (copy.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && copy.write(bytes) == bytes.size())
            copy.commit();
    }
    // Title and ID are written even when the template was not copied, so the file then holds only
    // these two; the result depends on this flush alone.
    TIniFile ini(target);
    ini.SetAutoFlush(false);
    ini.WriteString(kLanguageSection, QStringLiteral("Title"), title);
    ini.WriteInteger(kLanguageSection, QStringLiteral("ID"), newId);
    return ini.Flush() ? TNewLanguageResult::Created : TNewLanguageResult::WriteFailed;
}

TRemoveLanguageResult RemoveLanguage(int id)
{
    // Built-in languages are refused before the in-use check.
    if (IsBuiltInLanguage(id))
        return TRemoveLanguageResult::BuiltIn;
    if (id == CurrentLanguageId())
        return TRemoveLanguageResult::InUse;
    return QFile::remove(LanguageFileName(id)) ? TRemoveLanguageResult::Removed : TRemoveLanguageResult::Failed;
}
