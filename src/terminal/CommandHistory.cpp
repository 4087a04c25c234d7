/*
 * Keeps up to 50 distinct commands, newest first; typed characters collect until Enter, a pause
 * over two seconds, or EndTyping hands them to Add.
 */
#include "CommandHistory.h"

void TCommandHistory::Add(const QString& command)
{
    if (command.isEmpty())
        return;
    // Removing the equal entry first keeps entries distinct, so a resent command just moves to the
    // top.
    m_entries.removeAll(command);
    m_entries.prepend(command);
    while (m_entries.size() > MaxEntries)
        m_entries.removeLast();
}

void TCommandHistory::Typed(QChar c, qint64 nowMs)
{
    // The pause is checked before the new character is stored, so that character starts the next
    // command.
    if (!m_typing.isEmpty() && nowMs - m_lastTypedMs > TypingPauseMs)
        EndTyping();
    m_lastTypedMs = nowMs;
    if (c == QLatin1Char('\r')) {
        m_typing += c;
        EndTyping();
    } else if (c == QLatin1Char('\b')) {
        m_typing.chop(1);
    } else if (c.unicode() >= 32 && c.unicode() != 127) {
        m_typing += c;
    }
}

void TCommandHistory::EndTyping()
{
    Add(m_typing);
    m_typing.clear();
}

void TCommandHistory::SetEntries(const QStringList& entries)
{
    m_entries.clear();
    // Add prepends, so walking backwards leaves the list's first entry on top.
    for (auto it = entries.crbegin(); it != entries.crend(); ++it)
        Add(*it);
}

QString TCommandHistory::Shown(const QString& command)
{
    QString out;
    for (const QChar c : command) {
        // A control code c becomes "^" plus c+64, e.g. ESC (27) shows as "^[".
        if (c == QLatin1Char('\r'))
            out += QChar(0x23CE);
        else if (c.unicode() < 32)
            out += QLatin1Char('^') + QChar(c.unicode() + 64);
        else
            out += c;
    }
    return out;
}
