#include "TxtEditLogic.h"

#include "IniFile.h"
#include "Language.h"
#include "OtlError.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace {

[[noreturn]] void Fail(const char* key, const QString& path, const QString& reason)
{
    throw EOtlError(FormatText(LangText(QLatin1String(key)), {path, reason}));
}

} // namespace

QString ReadTextFile(const QString& path, bool* crlf)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        Fail("TxtFileReadError", path, f.errorString());
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        Fail("TxtFileReadError", path, f.errorString());
    if (crlf)
        *crlf = bytes.contains("\r\n");
    QString text = TIniFile::DecodeFileText(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

void WriteTextFile(const QString& path, const QString& text, bool crlf)
{
    QString out = text;
    if (crlf)
        out.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    const QByteArray bytes = out.toUtf8();
    QSaveFile f(path);
    // Unbuffered: a buffered QSaveFile takes a short write on a full disk
    // for a whole one and commits the truncated file.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        Fail("TxtFileWriteError", path, f.errorString());
    if (f.write(bytes) != bytes.size() || !f.commit())
        Fail("TxtFileWriteError", path, f.errorString());
}

QString EditorTitle(const QString& fileName, const QString& appTitle)
{
    return FormatText(QStringLiteral("%s - %s"), {QFileInfo(fileName).fileName(), appTitle});
}

qsizetype FindInText(const QString& text, const QString& what, qsizetype from, TFindOptions options)
{
    if (what.isEmpty() || text.size() < what.size())
        return -1;
    const Qt::CaseSensitivity cs = options.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    from = std::clamp<qsizetype>(from, 0, text.size());
    if (!options.backward) {
        const qsizetype at = text.indexOf(what, from, cs);
        return at >= 0 ? at : text.indexOf(what, 0, cs);
    }
    // Backward: the match must end before `from`.
    const qsizetype start = from - what.size();
    qsizetype at = start >= 0 ? text.lastIndexOf(what, start, cs) : -1;
    if (at < 0)
        at = text.lastIndexOf(what, -1, cs);
    return at;
}

int ReplaceAllInText(QString& text, const QString& what, const QString& with, bool matchCase)
{
    if (what.isEmpty())
        return 0;
    const Qt::CaseSensitivity cs = matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const int n = int(text.count(what, cs));
    if (n > 0)
        text.replace(what, with, cs);
    return n;
}
