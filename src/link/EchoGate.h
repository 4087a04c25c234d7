#pragma once
// Keeps an answer that arrives late, after its command timed out, from being
// taken for the answer of the next command. An instrument first echoes the
// command it received; an answer whose echo line does not hold the command
// sent (or that starts without an echo at all) belongs to an earlier one and
// is dropped up to its ETX.
#include <QByteArray>
#include <QList>

class TEchoGate {
public:
    // The echoes `command` brings: an "f" prefix is echoed on its own line.
    explicit TEchoGate(const QByteArray& command);

    // Appends to `out` the bytes of `p` that belong to this command's answer.
    void Feed(const char* p, int n, QByteArray& out);
    // Bytes dropped as belonging to an earlier command.
    qint64 Dropped() const { return m_dropped; }
    // This command's echo has begun to arrive: something answers it.
    bool Begun() const;

private:
    void EndLine(QByteArray& out);

    QList<QByteArray> m_expected;
    int m_next = 0;             // the echo awaited next
    QByteArray m_line;          // the echo line so far, held back until its LF
    bool m_skipping = false;    // inside an earlier command's answer
    bool m_through = false;     // every echo seen: the rest is the answer
    qint64 m_dropped = 0;
};
