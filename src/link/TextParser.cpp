/*
 * Holds one answer at positions 1..m_length of a fixed buffer, with a zero byte after it, and a
 * 1-based cursor that the read methods move forward. ReadLine, ReadWord and ReadWordEx read from
 * the cursor, while Word counts from the start and leaves the cursor alone. Each method decodes
 * what it returns from code page 437.
 */
#include "TextParser.h"

#include "Cp437.h"

#include <algorithm>
#include <cstring>

TTextParser::TTextParser()
    : m_buf(BufferSize, '\0')
{
}

bool TTextParser::IsWordChar(unsigned char c)
{
    switch (c) {
    case 0x00: case 0x03: case 0x0A: case 0x0D: case 0x0F: case 0x20: case ';':
        return false;
    default:
        return true;
    }
}

void TTextParser::Reset()
{
    m_length = 0;
    m_cursor = 1;
}

int TTextParser::Remaining() const
{
    // Counts the last stored character too: length 10 with cursor 4 gives 7, and a cursor past the
    // end gives 0.
    return std::max(0, m_length - m_cursor + 1);
}

void TTextParser::Append(const QByteArray& bytes)
{
    if (bytes.isEmpty() || m_length >= MaxLength)
        return;
    // Excess bytes are dropped without notice: at length 63480, an append of 20 bytes keeps only
    // 8.
    const int n = std::min<int>(int(bytes.size()), MaxLength - m_length);
    std::memcpy(m_buf.data() + m_length + 1, bytes.constData(), size_t(n));
    m_length += n;
    m_buf[m_length + 1] = '\0';
}

void TTextParser::Append(const QString& text)
{
    Append(StringToCp437(text));
}

QString TTextParser::Slice(int from, int count) const
{
    if (count <= 0)
        return QString();
    return Cp437ToString(m_buf.mid(from, count));
}

QByteArray TTextParser::Text() const
{
    return m_buf.mid(1, m_length);
}

QString TTextParser::Contents() const
{
    return Cp437ToString(Text());
}

QString TTextParser::Rest() const
{
    return Slice(m_cursor, Remaining());
}

QString TTextParser::ReadLine(bool skipSeparators)
{
    int i = m_cursor;
    if (skipSeparators)
        while (i <= m_length - 1 && IsSep(i))
            ++i;
    m_cursor = i;
    int j = 0;
    while (i + j <= m_length && At(i + j) != 0x0A && At(i + j) != 0x0D)
        ++j;
    i += j;
    while (i <= m_length && (At(i) == 0x0A || At(i) == 0x0D))
        ++i;
    const QString result = Slice(m_cursor, j);
    // On a line break with no skipping, the line is empty and the cursor stays where it is, so the
    // next call returns empty again.
    if (j > 0)
        m_cursor = i;
    return result;
}

QString TTextParser::ReadWord(int n)
{
    int i = m_cursor;
    while (i <= m_length - 1 && IsSep(i))
        ++i;
    m_cursor = i;
    int taken = 0;
    // A longer word is cut and the rest left at the cursor: "ABCDEF" with n 4 gives "ABCD", then
    // "EF" on the next call.
    while (taken < n && i <= m_length && !IsSep(i)) {
        ++i;
        ++taken;
    }
    while (i <= m_length - 1 && IsSep(i))
        ++i;
    m_lastWord = Slice(m_cursor, taken);
    if (taken > 0)
        m_cursor = i;
    return m_lastWord;
}

QString TTextParser::ReadWordEx(int n, bool skipAfter)
{
    int i = m_cursor;
    while (i <= m_length - 1 && IsSep(i))
        ++i;
    m_cursor = i;
    int taken = 0;
    // Unlike ReadWord, the last stored character never joins the word.
    while (taken < n && i <= m_length - 1 && !IsSep(i)) {
        ++i;
        ++taken;
    }
    if (skipAfter)
        while (i <= m_length && IsSep(i))
            ++i;
    m_lastWord = Slice(m_cursor, taken);
    if (taken > 0)
        m_cursor = i;
    return m_lastWord;
}

QString TTextParser::Word(int k)
{
    // Word k counts from 0 at position 1, whatever the cursor; fewer words give an empty result,
    // and word k keeps at most MaxWordLength characters.
    m_lastWord.clear();
    if (k < 0)
        return m_lastWord;
    const int last = m_length - 1;   // the last stored character never counts
    int i = 1;
    for (int w = 0; w <= k; ++w) {
        while (i <= last && IsSep(i))
            ++i;
        if (i > last)
            return m_lastWord;
        const int start = i;
        int counted = 0;
        while (i <= last && !IsSep(i)) {
            if (w == k && counted < MaxWordLength)
                ++counted;
            ++i;
        }
        if (w == k)
            m_lastWord = Slice(start, counted);
    }
    return m_lastWord;
}

void TTextParser::Skip(int n)
{
    // Moves n-1 places, capped at the end: Skip(5) moves 4, and Skip(1) does nothing.
    const int step = std::min(n - 1, Remaining());
    if (step > 0)
        m_cursor += step;
}
