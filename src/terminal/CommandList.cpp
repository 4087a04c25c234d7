#include "CommandList.h"

#include "FileReadText.h"
#include "IniFile.h"
#include "Language.h"
#include "OtlError.h"
#include "ProgramPaths.h"

#include <QDir>
#include <QFileInfo>

QString CommandListPath(const QString& programDirectory)
{
    const QString name = LangText(QStringLiteral("CommandListFileName"));
    if (name.isEmpty() || QFileInfo(name).isAbsolute() || QFileInfo::exists(name))
        return name;
    // Started from elsewhere, the reference list beside the language files
    // is the one meant; installed, it is shipped in the shared data directory.
    const QString beside = QDir(programDirectory).filePath(name);
    if (programDirectory.isEmpty() || !QFileInfo::exists(beside))
        return FindProgramFile(name);
    return beside;
}

QString ReadCommandList(const QString& programDirectory)
{
    const QString path = CommandListPath(programDirectory);
    const TFileRead r = ReadRegularFile(path, MaxTextFileBytes);
    if (!r.ok())
        throw EOtlError(FileReadErrorText(path, r, QStringLiteral("CommandListReadError"), MaxTextFileBytes));
    return TIniFile::DecodeFileText(r.bytes);
}
