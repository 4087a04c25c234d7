#pragma once
// The protocol trace: every exchange of the link layer with the instruments,
// held in memory for the trace window and, when a file is set, appended to
// it line by line as it happens, so that a crash keeps all but the exchange
// under way. Off, the link pays one test of a null pointer per exchange.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>
#include <vector>

enum class TTraceDirection : unsigned char { Sent, Received };

struct TTraceEntry {
    qint64 TimeUs = 0;   // microseconds since the epoch
    TTraceDirection Direction = TTraceDirection::Sent;
    bool HasResult = false;   // an answer that ended a transaction or a line
    int Result = 0;
    qint64 ElapsedUs = -1;    // an answer: since its command went out
    QByteArray Command;       // what the entry belongs to; empty for stray input
    QByteArray Bytes;         // as they went over the line
};

// Bytes as text: control characters by name (<CR>, <LF>, <ETX>), bytes above
// 0x7E and "<" itself in hex (<0xEA>, <0x3C>), so that no byte reads as
// another.
QByteArray TraceText(const QByteArray& bytes);
// Local time with microseconds: "2025-01-07 14:03:12.345678".
QByteArray TraceTime(qint64 timeUs);
// An entry as a line of the trace file (no line end), fields split by tabs:
// time, "->" or "<-", the bytes, and for an answer its result code and the
// milliseconds since its command went out.
QByteArray TraceLine(const TTraceEntry& e);
qint64 TraceNowUs();

class TProtocolTrace {
public:
    static constexpr int Capacity = 10000;

    // Records from the start when the link's logging category shows debug
    // messages (QT_LOGGING_RULES="otl.link.debug=true").
    TProtocolTrace();

    // Recording on or off; off also stops writing to the file.
    void SetActive(bool on);
    bool IsActive() const;

    // From now on every entry is also appended to `path`, which keeps what
    // it held. False, with the reason in FileError(), when it cannot be
    // opened.
    bool SetFile(const QString& path);
    void CloseFile();
    QString FileName() const { return m_fileName; }
    bool FileOpen() const { return m_file.isOpen(); }
    // Why the file is not written (opening or a write failed), or empty.
    QString FileError() const { return m_fileError; }

    void RecordSent(const QByteArray& command, const QByteArray& bytes);
    void RecordReceived(const QByteArray& command, const QByteArray& bytes, bool hasResult, int result, qint64 sentAtUs);

    int Count() const { return int(m_ring.size()); }
    const TTraceEntry& At(int i) const;   // 0 is the oldest held
    quint64 Total() const { return m_total; }   // recorded since the last Clear
    void Clear();

    // For the window: after each entry, after Clear, and when a failed write
    // stopped the file (the message is FileError()).
    std::function<void()> OnRecorded;
    std::function<void()> OnCleared;
    std::function<void(const QString& message)> OnFileFailed;

private:
    void Add(TTraceEntry&& e);
    void WriteToFile(const QByteArray& line);

    std::vector<TTraceEntry> m_ring;
    int m_head = 0;   // the oldest entry once the ring is full
    quint64 m_total = 0;
    QFile m_file;
    QString m_fileName;
    QString m_fileError;
};

TProtocolTrace& ProtocolTrace();

namespace otltrace {
extern TProtocolTrace* active;
}
// The trace while it records, else nullptr.
inline TProtocolTrace* ActiveTrace()
{
    return otltrace::active;
}

// One command and what came back for it: the command is recorded at once,
// the answer by Finish or, failing that, when the exchange goes out of scope.
// Inline, so that with the trace off each call is one test of the pointer.
class TTraceExchange {
public:
    // `sent` false: no command goes out, only input is taken (drained or
    // stray bytes). An answer without bytes or result is not recorded.
    explicit TTraceExchange(const QByteArray& command, bool sent = true)
        : m_trace(ActiveTrace())
    {
        if (m_trace)
            Begin(command, sent);
    }
    ~TTraceExchange()
    {
        if (m_trace)
            End(false, 0);
    }
    TTraceExchange(const TTraceExchange&) = delete;
    TTraceExchange& operator=(const TTraceExchange&) = delete;

    void Received(const char* p, qsizetype n)
    {
        if (m_trace)
            m_bytes.append(p, n);
    }
    // Records the answer with its result now (once); returns `result`.
    int Finish(int result)
    {
        if (m_trace)
            End(true, result);
        return result;
    }

private:
    void Begin(const QByteArray& command, bool sent);
    void End(bool hasResult, int result);

    TProtocolTrace* m_trace;
    QByteArray m_command;
    QByteArray m_bytes;
    qint64 m_sentUs = 0;
};
