#pragma once
// The commands last sent from the terminal, most recent first: button
// commands as they are, typed characters gathered into commands.
#include <QChar>
#include <QString>
#include <QStringList>

class TCommandHistory {
public:
    static constexpr int MaxEntries = 50;
    // Typed characters further apart than this belong to different
    // commands: instrument commands need no Enter, so a pause has to end one.
    static constexpr qint64 TypingPauseMs = 2000;

    // Puts the command first; an equal entry further down goes.
    void Add(const QString& command);
    // A character typed at nowMs (a monotonic clock). Enter ends the
    // command and belongs to it (a text command ends with CR); backspace
    // takes back the last character; other control characters are not kept.
    void Typed(QChar c, qint64 nowMs);
    // Ends a typed command that is still open (a button was clicked).
    void EndTyping();

    QStringList Entries() const { return m_entries; }
    void SetEntries(const QStringList& entries);
    QString Typing() const { return m_typing; }

    // The entry as the drop-down shows it: a CR as "⏎", other control
    // characters as "^" and their letter.
    static QString Shown(const QString& command);

private:
    QStringList m_entries;
    QString m_typing;
    qint64 m_lastTypedMs = 0;
};
