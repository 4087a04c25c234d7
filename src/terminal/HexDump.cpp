/*
 * Turns a stream of received bytes into hex dump rows of RowBytes bytes. Feed appends bytes to the
 * open row and returns each row as it fills, keeping a running offset, and OpenRow renders the
 * partial row so the caller can redraw it until it completes. Row formats a single row and uses no
 * stream state.
 */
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
    qsizetype at = 0;
    while (at < bytes.size()) {
        // Each pass takes only what the open row still lacks: with 10 bytes open and 20 fed, the
        // first pass takes 6 and completes a row, and the second keeps the other 14 as the new
        // open row.
        const qsizetype take = qMin(RowBytes - m_open.size(), bytes.size() - at);
        m_open.append(bytes.constData() + at, take);
        at += take;
        m_offset += take;
        if (m_open.size() == RowBytes) {
            rows << Row(m_offset - RowBytes, m_open);
            m_open.truncate(0);   // keeps the row's buffer for the next row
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
    row.reserve(8 + 1 + RowBytes * 3 + 1 + 3 + RowBytes + 1);
    row += QLatin1Char(' ');
    QString text;
    text.reserve(RowBytes);
    for (int k = 0; k < RowBytes; ++k) {
        row += QLatin1Char(' ');
        // One extra space before the ninth byte splits the hex column into two halves of eight.
        if (k == RowBytes / 2)
            row += QLatin1Char(' ');
        // A missing byte still takes two spaces, so a short row's text column lines up with full
        // rows.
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
            text += QChar(char16_t(Cp437ToUnicode(b)));
        }
    }
    return row + QLatin1String("  |") + text + QLatin1Char('|');
}
