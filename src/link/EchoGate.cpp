#include "EchoGate.h"

namespace {

constexpr char ETX = 0x03;
constexpr char LF = 0x0A;
constexpr char CR = 0x0D;
// An echo line longer than this is no echo line: the bytes go on unjudged,
// so a stream without line ends is bounded by the transaction's own limits.
constexpr int kLongestEcho = 4096;

QByteArray WithoutLineEnds(QByteArray text)
{
    text.replace(CR, QByteArray());
    text.replace(LF, QByteArray());
    return text;
}

} // namespace

TEchoGate::TEchoGate(const QByteArray& command)
{
    const QByteArray plain = WithoutLineEnds(command);
    if (plain.size() > 2 && plain.at(0) == 'f' && plain.at(1) >= '0' && plain.at(1) <= '9')
        m_expected = {plain.left(2), plain.mid(2)};
    else
        m_expected = {plain};
    m_through = plain.isEmpty();
}

void TEchoGate::EndLine(QByteArray& out)
{
    // Noise around the echo is tolerated; only a line without the command
    // marks an answer as somebody else's.
    // An instrument that takes the first characters for a whole command
    // answers after echoing those: still this command's answer.
    const QByteArray echo = WithoutLineEnds(m_line);
    const QByteArray trimmed = echo.trimmed();
    const QByteArray& expected = m_expected.at(m_next);
    if (echo.contains(expected) || (!trimmed.isEmpty() && expected.startsWith(trimmed))) {
        out += m_line;
        m_through = ++m_next >= m_expected.size();
    } else {
        m_dropped += m_line.size();
        m_skipping = true;
    }
    m_line.clear();
}

bool TEchoGate::Begun() const
{
    if (m_next > 0 || (m_through && !m_expected.constFirst().isEmpty()))
        return true;
    const QByteArray held = WithoutLineEnds(m_line).trimmed();
    return !m_skipping && !held.isEmpty() && held.startsWith(m_expected.at(m_next).left(held.size()));
}

void TEchoGate::Feed(const char* p, int n, QByteArray& out)
{
    int i = 0;
    while (i < n) {
        if (m_through) {
            out.append(p + i, n - i);
            return;
        }
        const char c = p[i++];
        if (m_skipping) {
            ++m_dropped;
            if (c == ETX)
                m_skipping = false;
            continue;
        }
        if (c == ETX) {
            // An ETX on the echo line ends the answer as it stands (a
            // command answered by a bare ETX): the caller judges it.
            out += m_line;
            out += c;
            m_line.clear();
            continue;
        }
        m_line += c;
        if (c == LF) {
            EndLine(out);
        } else if (m_line.size() > kLongestEcho) {
            out += m_line;
            m_line.clear();
            m_through = true;
        }
    }
}
