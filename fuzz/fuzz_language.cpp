// The language-file loader over any file contents: listing, switching,
// every key's text with its escapes, and each text as a format string.
#include "FuzzInput.h"
#include "IniFile.h"
#include "Language.h"

#include <QFile>
#include <QTemporaryDir>

namespace {
QTemporaryDir& Dir()
{
    static QTemporaryDir dir;
    return dir;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        QFile f(Dir().filePath(QStringLiteral("OTLv5_1033.lng")));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    SetLanguageFileMask(Dir().filePath(QStringLiteral("OTLv5_%d.lng")));
    QList<TLanguageInfo> list;
    ListLanguageFiles(list);
    ListLanguagesByTitle();
    LanguageTitle(1033);
    if (SwitchLanguage(1033) && LanguageFile()) {
        const QStringList keys = LanguageFile()->ReadSection(QStringLiteral("Strings"));
        for (const QString& k : keys) {
            const QString text = LangText(k);
            if (DecodeEscapes(EncodeEscapes(text)) != text && !text.contains(QLatin1Char('^')))
                __builtin_trap();
            FormatText(text, {k, 42, 2.5});
        }
    }
    CloseLanguage();
    return 0;
}
