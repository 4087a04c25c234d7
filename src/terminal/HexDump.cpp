#include "HexDump.h"

#include "Cp437.h"

void THexDump::Clear()
{
    m_offset = 0;
    m_open.clear();
}

QStringList THexDump::Feed(const QByteArray& bytes)
{
    QStringList rows;
    for (const char c : bytes) {
        m_open.append(c);
        ++m_offset;
        if (m_open.size() == RowBytes) {
            rows << Row(m_offset - RowBytes, m_open);
            m_open.clear();
        }
    }
    return rows;
}

QString THexDump::OpenRow() const
{
    return m_open.isEmpty() ? QString() : Row(m_offset - m_open.size(), m_open);
}

QString THexDump::Row(qint64 offset, const QByteArray& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    QString row = QString::number(offset, 16).toUpper().rightJustified(8, QLatin1Char('0'));
    row += QLatin1Char(' ');
    QString text;
    for (int k = 0; k < RowBytes; ++k) {
        row += QLatin1Char(' ');
        if (k == RowBytes / 2)
            row += QLatin1Char(' ');
        if (k >= bytes.size()) {
            row += QLatin1String("  ");
            continue;
        }
        const auto b = static_cast<unsigned char>(bytes.at(k));
        row += QLatin1Char(digits[b >> 4]);
        row += QLatin1Char(digits[b & 15]);
        if (b < 32 || b == 127) {
            text += QLatin1Char('.');
        } else {
            const char32_t u = Cp437ToUnicode(b);
            text += QString::fromUcs4(&u, 1);
        }
    }
    return row + QLatin1String("  |") + text + QLatin1Char('|');
}
