/*
 * Reads and writes the editor's text files so that saving reproduces untouched lines byte for
 * byte. DecodeTextFile splits the bytes into lines and decodes each one with TIniFile::DecodeLine.
 * It records, in a TTextFileOrigin, each line's stored bytes and line end under its decoded text,
 * along with the byte-order mark, the more frequent line end and a guessed encoding.
 * EncodeTextFile walks the edited text and reuses those stored bytes wherever a line matches; only
 * new or changed lines are encoded. ReadTextFile and WriteTextFile wrap both steps with
 * size-limited reading and QSaveFile writing, and report failures as EOtlError with localized
 * text. The find and replace helpers work on plain strings.
 */
#include "TxtEditLogic.h"

#include "FileReadText.h"

#include "IniFile.h"
#include "Language.h"
#include "OtlError.h"
#include "ProgramPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>

namespace {

// The localized message for key receives path and reason as its two arguments. The function never
// returns.
[[noreturn]] void Fail(const char* key, const QString& path, const QString& reason)
{
    throw EOtlError(FormatText(LangText(QLatin1String(key)), {path, reason}));
}

} // namespace

namespace {

const QByteArray kBom("\xEF\xBB\xBF");

// True when no byte has its high bit set; such a line says nothing about the encoding.
bool IsAscii(const QByteArray& bytes)
{
    for (char c : bytes)
        if (uchar(c) >= 0x80)
            return false;
    return true;
}

// Windows-1252 from the INI reader's own table: the byte each character
// of the upper half decodes from.
const QHash<char16_t, char>& Cp1252Bytes()
{
    // Built once, on first use, by decoding each upper-half byte on its own. Only bytes that
    // decode to exactly one UTF-16 unit are kept.
    static const QHash<char16_t, char> table = [] {
        QHash<char16_t, char> t;
        for (int b = 0x80; b <= 0xFF; ++b) {
            const QString c = TIniFile::DecodeLine(QByteArray(1, char(b)));
            if (c.size() == 1)
                t.insert(c.at(0).unicode(), char(b));
        }
        return t;
    }();
    return table;
}

// False when a character has no byte in Windows-1252.
bool ToCp1252(const QString& text, QByteArray* out)
{
    const QHash<char16_t, char>& table = Cp1252Bytes();
    out->clear();
    out->reserve(text.size());
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        // Characters below 0x80 are their own byte.
        if (u < 0x80) {
            out->append(char(u));
            continue;
        }
        const auto hit = table.constFind(u);
        if (hit == table.constEnd())
            return false;
        out->append(*hit);
    }
    return true;
}

bool ExchangeFile(const QString& path)
{
    // The suffix is compared in lower case, so AGC and agc both count.
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("agc") || suffix == QLatin1String("stc") || suffix == QLatin1String("mvb");
}

} // namespace

QString DecodeTextFile(const QByteArray& bytes, TTextFileOrigin* origin)
{
    TTextFileOrigin o;
    // A file starting with the BOM has those bytes skipped here; EncodeTextFile writes them back
    // first.
    o.Bom = bytes.startsWith(kBom);
    bool anyUtf8 = false, anyCp1252 = false;
    qsizetype lfs = 0, crlfs = 0;
    QString text;
    text.reserve(bytes.size());
    qsizetype pos = o.Bom ? kBom.size() : 0;
    while (pos < bytes.size()) {
        qsizetype lf = bytes.indexOf('\n', pos);
        TTextFileOrigin::TStoredLine line;
        if (lf < 0) {
            line.Bytes = bytes.mid(pos);
            pos = bytes.size();
        } else {
            // The CR is counted only when it directly precedes the LF inside this line. A lone CR
            // elsewhere stays in the line's bytes.
            const bool cr = lf > pos && bytes.at(lf - 1) == '\r';
            line.Bytes = bytes.mid(pos, lf - pos - (cr ? 1 : 0));
            line.Eol = cr ? QByteArray("\r\n") : QByteArray("\n");
            // For example, "a\r\nb\n" gives one CRLF and one LF. A tie makes CrLf false, so new
            // lines then get LF.
            ++(cr ? crlfs : lfs);
            pos = lf + 1;
        }
        const QString decoded = TIniFile::DecodeLine(line.Bytes);
        if (!IsAscii(line.Bytes))
            (decoded.toUtf8() == line.Bytes ? anyUtf8 : anyCp1252) = true;
        text += decoded;
        if (!line.Eol.isEmpty())
            text += QLatin1Char('\n');
        if (origin)
            o.Lines[decoded].append(line);
    }
    if (origin) {
        // Seeing both kinds, or only ASCII, gives Unknown.
        o.Encoding = anyUtf8 == anyCp1252 ? TTextFileOrigin::TEncoding::Unknown
            : anyUtf8                    ? TTextFileOrigin::TEncoding::Utf8
                                         : TTextFileOrigin::TEncoding::Cp1252;
        o.CrLf = crlfs > lfs;
        *origin = std::move(o);
    }
    return text;
}

QByteArray EncodeTextFile(const QString& text, const TTextFileOrigin& origin, const QString& path)
{
    using TEncoding = TTextFileOrigin::TEncoding;
    // A byte-order mark says UTF-8 whatever the lines are.
    const bool cp1252 = !origin.Bom
        && (origin.Encoding == TEncoding::Cp1252 || (origin.Encoding == TEncoding::Unknown && ExchangeFile(path)));
    const QByteArray newEol = origin.CrLf ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
    // Each stored line serves once: of two equal lines, a deleted one's
    // bytes are not taken twice.
    QHash<QString, int> used;
    QByteArray out = origin.Bom ? kBom : QByteArray();
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const bool last = i + 1 == lines.size();
        // A text ending in '\n' splits into a final empty piece, which is dropped. For example,
        // "a\nb\n" gives a and b, each followed by a line end, while "a\nb" writes b without one.
        if (last && line.isEmpty())
            break;
        const auto stored = origin.Lines.constFind(line);
        int& n = used[line];
        if (stored != origin.Lines.constEnd() && n < stored->size()) {
            const TTextFileOrigin::TStoredLine& s = stored->at(n++);
            out += s.Bytes;
            // A stored line without a line end (the file's old last line) that is no longer last
            // gets the file's usual line end.
            if (!last)
                out += s.Eol.isEmpty() ? newEol : s.Eol;
            continue;
        }
        QByteArray bytes;
        // A changed or new line falls back to UTF-8 when a character has no Windows-1252 byte, or
        // when Windows-1252 was not chosen.
        if (!cp1252 || !ToCp1252(line, &bytes))
            bytes = line.toUtf8();
        out += bytes;
        if (!last)
            out += newEol;
    }
    return out;
}

QString ReadTextFile(const QString& path, TTextFileOrigin* origin)
{
    // A pipe would block the editor, /dev/zero fill the memory.
    const TFileRead r = ReadRegularFile(path, MaxTextFileBytes);
    if (!r.ok())
        throw EOtlError(FileReadErrorText(path, r, QStringLiteral("TxtFileReadError"), MaxTextFileBytes));
    // Without an origin pointer, only the text is decoded and the line records are not kept.
    return DecodeTextFile(r.bytes, origin);
}

QString ReadHelpText(const QString& programDirectory)
{
    const QString name = LangText(QStringLiteral("HelpFileName"));
    QString path = QDir(programDirectory).filePath(name);
    // Installed, the help file is shipped in the shared data directory.
    if (programDirectory.isEmpty() || !QFileInfo::exists(path))
        path = FindProgramFile(name);
    // A blank help file name fails with an empty reason instead of reading whatever path it
    // resolved to.
    if (name.trimmed().isEmpty())
        Fail("TxtFileReadError", path, QString());
    return ReadTextFile(path);
}

QByteArray WriteTextFile(const QString& path, const QString& text, const TTextFileOrigin& origin)
{
    const QByteArray bytes = EncodeTextFile(text, origin, path);
    QSaveFile f(path);
    // Unbuffered: a buffered QSaveFile takes a short write on a full disk
    // for a whole one and commits the truncated file.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        Fail("TxtFileWriteError", path, f.errorString());
    // A short write or a failed commit throws. QSaveFile then leaves the existing file in place.
    if (f.write(bytes) != bytes.size() || !f.commit())
        Fail("TxtFileWriteError", path, f.errorString());
    return bytes;
}

QString EditorTitle(const QString& fileName, const QString& appTitle)
{
    // Only the last path component appears in the window title.
    return FormatText(QStringLiteral("%s - %s"), {QFileInfo(fileName).fileName(), appTitle});
}

qsizetype FindInText(const QString& text, const QString& what, qsizetype from, TFindOptions options)
{
    // An empty search text, or one longer than the text, finds nothing.
    if (what.isEmpty() || text.size() < what.size())
        return -1;
    const Qt::CaseSensitivity cs = options.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    from = std::clamp<qsizetype>(from, 0, text.size());
    if (!options.backward) {
        const qsizetype at = text.indexOf(what, from, cs);
        // Forward, the search wraps to the start. For example, with "bc" in "abcabc" and from = 5,
        // there is nothing from 5 on, so the result is 1.
        return at >= 0 ? at : text.indexOf(what, 0, cs);
    }
    // Backward: the match must end before `from`.
    const qsizetype start = from - what.size();
    // lastIndexOf starting at from minus the length finds a match ending at or before from. For
    // example, with "bc" in "abcabc" and from = 4, start = 2 and the result is 1.
    qsizetype at = start >= 0 ? text.lastIndexOf(what, start, cs) : -1;
    if (at < 0)
        at = text.lastIndexOf(what, -1, cs);
    return at;
}

int ReplaceAllInText(QString& text, const QString& what, const QString& with, bool matchCase)
{
    // An empty search text replaces nothing and reports 0.
    if (what.isEmpty())
        return 0;
    const Qt::CaseSensitivity cs = matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const int n = int(text.count(what, cs));
    if (n > 0)
        text.replace(what, with, cs);
    return n;
}
