#pragma once
// What to tell the user when a file could not be read whole.
#include "FileRead.h"

// `unreadableKey`: the reader's own text for a file that cannot be read,
// with the placeholders path and reason ("TxtFileReadError" …).
QString FileReadErrorText(const QString& path, const TFileRead& r, const QString& unreadableKey, qint64 maxBytes);

class TIniFile;
// The same for what an INI file's last read met; empty when it was read.
// A missing file is an error here: a reader that takes the defaults for
// it checks ReadOutcome() itself.
QString IniReadErrorText(const TIniFile& ini, const QString& unreadableKey);
