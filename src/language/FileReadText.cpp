/*
 * Turns the outcome of a file read into the message for the user. It picks a fixed text for a
 * non-regular or oversized file and the caller's own text for a missing or unreadable one;
 * IniReadErrorText feeds it what a TIniFile recorded.
 */
#include "FileReadText.h"

#include "IniFile.h"
#include "Language.h"

QString FileReadErrorText(const QString& path, const TFileRead& r, const QString& unreadableKey, qint64 maxBytes)
{
    switch (r.error) {
    case TFileReadError::None:
        return QString();
    case TFileReadError::NotAFile:
        return FormatText(LangText(QStringLiteral("FileNotRegular")), {path});
    case TFileReadError::TooLarge:
        // The limit is shown in whole MiB, rounded down.
        return FormatText(LangText(QStringLiteral("FileTooLarge")), {path, int(maxBytes / (1024 * 1024))});
    case TFileReadError::Missing:
    case TFileReadError::Unreadable:
        break;
    }
    return FormatText(LangText(unreadableKey), {path, r.reason});
}

QString IniReadErrorText(const TIniFile& ini, const QString& unreadableKey)
{
    return FileReadErrorText(ini.FileName(), ini.ReadOutcome(), unreadableKey, ini.MaxBytes());
}
