/*
 * Records each sent command and received answer with a microsecond time stamp, keeps the latest in
 * a ring of Capacity entries, and writes each one as a line to the "otl.link" debug log and an
 * optional append-only file. Only the trace that otltrace::active points at records anything.
 * TTraceExchange pairs one command with its answer, so the answer's line carries the time since
 * sending. A failed file write closes the file and reports through OnFileFailed, while the ring
 * goes on filling.
 */
#include "Trace.h"

#include "Language.h"

#include <QDateTime>
#include <QLoggingCategory>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

// Debug output is off by default; logging rules that enable otl.link debug also start the trace
// when it is constructed.
Q_LOGGING_CATEGORY(lcLink, "otl.link", QtWarningMsg)

namespace otltrace {
// The one trace that records; null while none does.
TProtocolTrace* active = nullptr;
}

namespace {

const char* const kControlNames[32] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
    "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US",
};

} // namespace

// Control bytes become their names, and bytes above 0x7E and '<' itself become hex, so every '<'
// in the result opens a marker: 0x02 'A' '<' 0xE1 gives "<STX>A<0x3C><0xE1>".
QByteArray TraceText(const QByteArray& bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x20) {
            out += '<';
            out += kControlNames[b];
            out += '>';
        } else if (b > 0x7E || b == '<') {
            const char h[] = {'<', '0', 'x', hex[b >> 4], hex[b & 15], '>'};
            out.append(h, sizeof h);
        } else {
            out += ch;
        }
    }
    return out;
}

qint64 TraceNowUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

QByteArray TraceTime(qint64 timeUs)
{
    // Local time is slow to work out; exchanges come many to a second.
    static qint64 cachedSecond = -1;
    static QByteArray cachedText;
    const qint64 second = timeUs / 1000000;
    if (second != cachedSecond) {
        cachedText = QDateTime::fromSecsSinceEpoch(second).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.")).toLatin1();
        cachedSecond = second;
    }
    // The six-digit fraction is made fresh on each call: 4567 µs past the second gives "004567".
    char us[7];
    int v = int(timeUs % 1000000);
    for (int i = 5; i >= 0; --i, v /= 10)
        us[i] = char('0' + v % 10);
    us[6] = 0;
    return cachedText + us;
}

QByteArray TraceLine(const TTraceEntry& e)
{
    QByteArray line = TraceTime(e.TimeUs);
    line += e.Direction == TTraceDirection::Sent ? "\t->\t" : "\t<-\t";
    line += TraceText(e.Bytes);
    if (e.HasResult) {
        line += '\t';
        line += QByteArray::number(e.Result);
        line += '\t';
        // Elapsed time in ms with three decimals: 12345 µs gives "12.345".
        line += QByteArray::number(double(e.ElapsedUs) / 1000.0, 'f', 3);
    }
    return line;
}

// ---- the trace ---------------------------------------------------------------

TProtocolTrace::TProtocolTrace()
{
    if (lcLink().isDebugEnabled())
        SetActive(true);
}

TProtocolTrace& ProtocolTrace()
{
    static TProtocolTrace trace;
    return trace;
}

void TProtocolTrace::SetActive(bool on)
{
    // Turning one trace on displaces any other. Turning it off clears the pointer only when this
    // trace holds it, so another active trace is left alone.
    otltrace::active = on ? this : (otltrace::active == this ? nullptr : otltrace::active);
}

bool TProtocolTrace::IsActive() const
{
    return otltrace::active == this;
}

bool TProtocolTrace::SetFile(const QString& path)
{
    CloseFile();
    m_fileName = path;
    // Appended by the system (O_APPEND), which also serves a device such as
    // a pipe; unbuffered, so that each line reaches the system as it is made
    // and a crash of the program loses none of it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    // Saved at once, before the Qt calls below can overwrite errno.
    const int err = errno;
    if (fd < 0 || !m_file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        const QString reason = fd < 0 ? QString::fromLocal8Bit(std::strerror(err)) : m_file.errorString();
        if (fd >= 0)
            ::close(fd);
        // The message stays in m_fileError until the next SetFile or CloseFile.
        m_fileError = FormatText(LangText(QStringLiteral("TraceFileOpenError")), {path, reason});
        qCWarning(lcLink).noquote() << m_fileError;
        return false;
    }
    m_fileError.clear();
    return true;
}

void TProtocolTrace::CloseFile()
{
    if (m_file.isOpen())
        m_file.close();
    m_fileError.clear();
}

void TProtocolTrace::RecordSent(const QByteArray& command, const QByteArray& bytes)
{
    if (!IsActive())
        return;
    TTraceEntry e;
    e.TimeUs = TraceNowUs();
    e.Direction = TTraceDirection::Sent;
    e.Command = command;
    e.Bytes = bytes;
    Add(std::move(e));
}

void TProtocolTrace::RecordReceived(const QByteArray& command, const QByteArray& bytes, bool hasResult, int result,
                                    qint64 sentAtUs)
{
    if (!IsActive())
        return;
    TTraceEntry e;
    e.TimeUs = TraceNowUs();
    e.Direction = TTraceDirection::Received;
    e.HasResult = hasResult;
    e.Result = result;
    // The value is -1 when no send time was recorded, that is when sentAtUs is not positive.
    e.ElapsedUs = sentAtUs > 0 ? e.TimeUs - sentAtUs : -1;
    e.Command = command;
    e.Bytes = bytes;
    Add(std::move(e));
}

const TTraceEntry& TProtocolTrace::At(int i) const
{
    // Index 0 is the oldest entry: m_head stays 0 until the ring is full, then marks the slot to
    // overwrite next. With a capacity of 4, after six adds m_head is 2 and At(0) is the third
    // entry added.
    return m_ring[(size_t(m_head) + size_t(i)) % m_ring.size()];
}

void TProtocolTrace::Add(TTraceEntry&& e)
{
    // The line is formatted only when a file or the debug log will take it.
    if (m_file.isOpen() || lcLink().isDebugEnabled()) {
        const QByteArray line = TraceLine(e);
        qCDebug(lcLink).noquote() << line;
        if (m_file.isOpen())
            WriteToFile(line);
    }
    if (m_ring.size() < size_t(Capacity)) {
        m_ring.push_back(std::move(e));
    } else {
        m_ring[size_t(m_head)] = std::move(e);
        m_head = (m_head + 1) % Capacity;
    }
    // Counts every entry since the last Clear, including those the ring has overwritten.
    ++m_total;
    if (OnRecorded)
        OnRecorded();
}

void TProtocolTrace::WriteToFile(const QByteArray& line)
{
    const QByteArray withEnd = line + '\n';
    // The size before the write, so that a partial line can be cut off; sequential devices such as
    // pipes get -1 and no cut.
    const qint64 before = m_file.isSequential() ? -1 : m_file.size();
    // Cleared so that a stale errno is not reported as this failure.
    errno = 0;
    if (m_file.write(withEnd) == withEnd.size())
        return;
    // A write the disk took in part leaves no error in the file: the
    // system's reason is in errno.
    const int err = errno;
    const QString reason = m_file.error() != QFileDevice::NoError || err == 0
        ? m_file.errorString()
        : QString::fromLocal8Bit(std::strerror(err));
    // The exchange goes on; only the file stops, and the user is told once.
    // What the disk took of the line goes again, so the file ends whole.
    if (before >= 0)
        m_file.resize(before);
    // Add checks isOpen, so later entries skip the file until SetFile opens one again.
    m_file.close();
    m_fileError = FormatText(LangText(QStringLiteral("TraceFileWriteError")), {m_fileName, reason});
    qCWarning(lcLink).noquote() << m_fileError;
    if (OnFileFailed)
        OnFileFailed(m_fileError);
}

void TProtocolTrace::Clear()
{
    // Only the kept entries and the count are reset; an open file stays open.
    m_ring.clear();
    m_head = 0;
    m_total = 0;
    if (OnCleared)
        OnCleared();
}

// ---- one exchange --------------------------------------------------------------

void TTraceExchange::Begin(const QByteArray& command, bool sent)
{
    m_command = command;
    // A command that was not sent leaves the send time untouched and records nothing until End.
    if (!sent)
        return;
    m_sentUs = TraceNowUs();
    m_trace->RecordSent(command, command);
}

void TTraceExchange::End(bool hasResult, int result)
{
    TProtocolTrace* trace = m_trace;
    // The exchange lets go of its trace before recording; one with neither a result nor bytes adds
    // no entry.
    m_trace = nullptr;
    if (!hasResult && m_bytes.isEmpty())
        return;
    trace->RecordReceived(m_command, m_bytes, hasResult, result, m_sentUs);
}
