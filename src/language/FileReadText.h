#pragma once
// What to tell the user when a file could not be read whole.
#include "FileRead.h"

// `unreadableKey`: the reader's own text for a file that cannot be read,
// with the placeholders path and reason ("TxtFileReadError" …).
QString FileReadErrorText(const QString& path, const TFileRead& r, const QString& unreadableKey, qint64 maxBytes);
