/*
 * Trims the text, keeps at most seven characters, then appends a decimal point if missing and
 * zeros up to seven.
 */
#include "NumberForm.h"

TNormalizedNumber NormalizeNumber(const QString& text)
{
    TNormalizedNumber n;
    QString v = text.trimmed().left(7);
    n.empty = v.isEmpty();
    if (v.size() < 7)
        v += v.contains(QLatin1Char('.')) ? QLatin1Char('0') : QLatin1Char('.');
    while (v.size() < 7)
        v += QLatin1Char('0');
    n.value = v;
    return n;
}
