#pragma once
// The text editor's work on files and text, without widgets: reading and
// writing a text file (atomically), the window title, find and replace.
#include <QString>

// The text of a file: each line UTF-8, or Windows-1252 when it is not
// valid UTF-8. crlf tells whether the file's lines end with CR LF; the text
// itself holds LF only. Throws EOtlError ("TxtFileReadError").
QString ReadTextFile(const QString& path, bool* crlf = nullptr);
// Writes the text as UTF-8 through a temporary file beside the target, so
// a failed write leaves the old file whole. Throws EOtlError
// ("TxtFileWriteError").
void WriteTextFile(const QString& path, const QString& text, bool crlf = false);

// "<name> - <application title>", the name without its directory.
QString EditorTitle(const QString& fileName, const QString& appTitle);

struct TFindOptions {
    bool matchCase = false;
    bool backward = false;
};
// Where `what` next occurs in `text`, searching from `from` (forward: at or
// after it; backward: ending before it) and wrapping around the end once;
// -1 when it does not occur or `what` is empty.
qsizetype FindInText(const QString& text, const QString& what, qsizetype from, TFindOptions options);
// Replaces every occurrence; the number replaced.
int ReplaceAllInText(QString& text, const QString& what, const QString& with, bool matchCase);
