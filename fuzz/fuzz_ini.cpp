// The INI reader over any file contents; a value written into such a file
// must read back as written, and the file must stay readable.
#include "FuzzInput.h"
#include "IniFile.h"

#include <QFile>
#include <QTemporaryDir>

namespace {
QString Path()
{
    static QTemporaryDir dir;
    return dir.filePath(QStringLiteral("fuzz.ini"));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TFuzzInput in(data, size);
    const QString section = TIniFile::DecodeLine(in.Piece(12));
    const QString key = TIniFile::DecodeLine(in.Piece(12));
    const QString value = TIniFile::DecodeLine(in.Piece(16));
    {
        QFile f(Path());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(in.Rest());
    }
    TIniFile ini(Path());
    for (const QString& s : ini.ReadSections()) {
        for (const auto& kv : ini.ReadSectionValues(s))
            ini.ReadString(s, kv.first, QString());
        ini.ReadInteger(s, QStringLiteral("x"), 0);
    }
    if (ini.Error() != TIniError::None)
        return 0;
    const bool accepted = ini.WriteString(section, key, value);
    if (!accepted)
        return 0;
    // Names and values are trimmed when read; a value is kept on one line.
    QString expected = value;
    expected.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    TIniFile again(Path());
    if (again.ReadString(section.trimmed(), key.trimmed(), QStringLiteral("\x01missing")) != expected.trimmed())
        __builtin_trap();
    return 0;
}
