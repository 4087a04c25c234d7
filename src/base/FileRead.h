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

// Sizes that fit the kinds of files the program reads.
constexpr qint64 MaxTextFileBytes = 16 * 1024 * 1024;   // help, command list, editor
constexpr qint64 MaxExchangeFileBytes = 4 * 1024 * 1024;   // .agc, .stc, .mvb
