/*
 * Reads and writes serial line settings as "key=value" words for baud, parity, data and stop.
 * BuildLineSettings starts from out's current values, so keys that are not given keep them, and it
 * writes out only when every word is accepted. LineSettingsText writes the same form back, and
 * both dialogs fill their Settings from DefaultLineSettingsText.
 */
#include "SerDialogs.h"

#include <QStringList>

namespace {

// One letter, any case, e.g. "e" is index 2; the index becomes the enum value, so TParityBit must
// follow the order of NOEMS.
bool ParseParity(const QString& v, TParityBit& p)
{
    static const QString letters = QStringLiteral("NOEMS");
    if (v.size() != 1)
        return false;
    const qsizetype i = letters.indexOf(v.at(0).toUpper());
    if (i < 0)
        return false;
    p = static_cast<TParityBit>(i);
    return true;
}

// "1,5" is accepted as well as "1.5".
bool ParseStop(const QString& v, TStopBits& s)
{
    if (v == QLatin1String("1"))
        s = sb_1;
    else if (v == QLatin1String("1.5") || v == QLatin1String("1,5"))
        s = sb_15;
    else if (v == QLatin1String("2"))
        s = sb_2;
    else
        return false;
    return true;
}

} // namespace

// Refuses an empty text, a word without "=" or starting with it, an unknown key or a bad value.
// When a key repeats, its last value wins.
bool BuildLineSettings(const QString& text, TLineSettings& out)
{
    TLineSettings s = out;
    const QStringList words = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return false;
    for (const QString& w : words) {
        const qsizetype eq = w.indexOf(QLatin1Char('='));
        if (eq <= 0)
            return false;
        const QString key = w.left(eq).toLower();
        const QString value = w.mid(eq + 1);
        bool ok = false;
        if (key == QLatin1String("baud")) {
            const int b = value.toInt(&ok);
            ok = ok && b > 0;
            if (ok)
                s.baud = b;
        } else if (key == QLatin1String("parity")) {
            ok = ParseParity(value, s.parity);
        } else if (key == QLatin1String("data")) {
            const int d = value.toInt(&ok);
            ok = ok && d >= 5 && d <= 8;
            if (ok)
                s.dataBits = d;
        } else if (key == QLatin1String("stop")) {
            ok = ParseStop(value, s.stopBits);
        }
        if (!ok)
            return false;
    }
    out = s;
    return true;
}

// The parity letter uses the same NOEMS order as ParseParity, so the text parses back into the
// same parity.
QString LineSettingsText(const TLineSettings& s)
{
    static const char* const parity = "NOEMS";
    static const char* const stop[] = {"1", "1.5", "2"};
    return QStringLiteral("baud=%1 parity=%2 data=%3 stop=%4")
        .arg(s.baud)
        .arg(QLatin1Char(parity[int(s.parity)]))
        .arg(s.dataBits)
        .arg(QLatin1String(stop[s.stopBits]));
}

// The parse result is ignored.
TSerStdDlg::TSerStdDlg() { BuildLineSettings(QLatin1String(DefaultLineSettingsText), Settings); }

TSerExtDlg::TSerExtDlg() { BuildLineSettings(QLatin1String(DefaultLineSettingsText), Settings); }
