#pragma once
// The one way the program reads a whole file it did not write just now: a
// regular file only (a FIFO would block, a device or /dev/zero never end, a
// directory is no file), opened without blocking, and no larger than what
// the kind of file can sensibly be.
#include <QByteArray>
#include <QString>

enum class TFileReadError {
    None,
    Missing,      // no such file
    NotAFile,     // a directory, FIFO, socket or device
    TooLarge,     // larger than the limit given
    Unreadable,   // no permission, I/O error
};

struct TFileRead {
    QByteArray bytes;
    TFileReadError error = TFileReadError::None;
    QString reason;   // the system's words for Unreadable (and Missing)
    bool ok() const { return error == TFileReadError::None; }
};

// Reads `path` whole. `maxBytes`: the largest file accepted.
TFileRead ReadRegularFile(const QString& path, qint64 maxBytes);

// Sizes that fit the kinds of files the program reads (CONTROL.INI and
// Terminal.Ini: TIniFile::MaxFileSize; language files: MaxLanguageFileBytes).
// Help, command list, editor: the largest text a plain-text view still
// handles; the shipped ones are a few hundred KB.
constexpr qint64 MaxTextFileBytes = 16 * 1024 * 1024;
// .agc, .stc, .mvb: a few KB each even for a full instrument; more is not
// one of them.
constexpr qint64 MaxExchangeFileBytes = 4 * 1024 * 1024;
// A recording CSV: the import holds it several times over while it parses
// (bytes, text, fields): hours of one-second rows of a full instrument,
// days of a few points.
constexpr qint64 MaxRecordingCsvBytes = 64 * 1024 * 1024;
// A sysfs attribute: one page on any kernel (sysfs reports the page size).
constexpr qint64 SysfsAttributeBytes = 64 * 1024;
