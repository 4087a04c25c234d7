#pragma once
// The text editor's work on files and text, without widgets: reading and
// writing a text file (atomically), the window title, find and replace.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

// How a file's text was stored, so that saving it again keeps the bytes of
// every line the user did not touch, and writes new lines as the file has
// its others.
struct TTextFileOrigin {
    enum class TEncoding { Unknown, Utf8, Cp1252 };
    // Of the lines beyond ASCII: Unknown when there were none, or both kinds.
    TEncoding Encoding = TEncoding::Unknown;
    bool Bom = false;    // a UTF-8 byte-order mark leads the file
    bool CrLf = false;   // new lines end with CR LF
    struct TStoredLine {
        QByteArray Bytes;   // without its line end
        QByteArray Eol;     // empty for a last line without one
    };
    // By their text; a text that occurs more than once keeps its
    // occurrences in file order.
    QHash<QString, QList<TStoredLine>> Lines;
};

// Splits file bytes into their text (each line UTF-8, or Windows-1252 when
// it is not valid UTF-8; LF only) and, if wanted, how they were stored.
QString DecodeTextFile(const QByteArray& bytes, TTextFileOrigin* origin = nullptr);
// The bytes of a text: a line stored in `origin` with the same text keeps
// its bytes and line end; any other line is encoded as the file's lines
// are, or for a file that does not tell, in Windows-1252 for the exchange
// files whose format names it (".agc", ".stc", ".mvb" in `path`) and UTF-8
// for all others. A line Windows-1252 cannot hold is written in UTF-8, so
// that nothing the user typed is lost.
QByteArray EncodeTextFile(const QString& text, const TTextFileOrigin& origin, const QString& path);

// The text of a file as DecodeTextFile gives it. Throws EOtlError
// ("TxtFileReadError").
QString ReadTextFile(const QString& path, TTextFileOrigin* origin = nullptr);
// The help text of the current language: the file "HelpFileName" names,
// beside the program or, installed, in the shared data directory. Throws
// EOtlError as ReadTextFile does.
QString ReadHelpText(const QString& programDirectory);
// Writes EncodeTextFile's bytes through a temporary file beside the
// target, so a failed write leaves the old file whole, and returns them.
// Throws EOtlError ("TxtFileWriteError").
QByteArray WriteTextFile(const QString& path, const QString& text, const TTextFileOrigin& origin = {});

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
