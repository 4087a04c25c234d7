#include "DataMemory.h"

#include "Cp437.h"
#include "Language.h"
#include "LinkUi.h"
#include "OtlError.h"
#include "PortWaiter.h"
#include "Printout.h"
#include "Serial.h"
#include "Transaction.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcDataMemory, "otl.datamemory", QtWarningMsg)

int ReadOutSilenceMs = 10000;

namespace {

constexpr char ETX = 0x03;
constexpr char CR = 0x0D;
constexpr char LF = 0x0A;
constexpr int ReadBlock = 1000;
// How often events run while a read-out streams: often enough for a window
// to react at once; a program without windows has only its own timers to
// serve.
constexpr qint64 StreamEventsNs = 10 * 1000 * 1000;
constexpr qint64 StreamEventsNoWindowsNs = 100 * 1000 * 1000;
// Whole lines wait at most this long for the next block before they are
// written: a write for every small batch costs more than the rest of the
// read-out.
constexpr qint64 HoldLinesNs = 100 * 1000 * 1000;

struct TFieldRule {
    const char* german;
    const char* english;
    const char* clearCommand;
    const char* setCommand;
    const char* readCommand;
};

const TFieldRule& Rule(TMemoryField field)
{
    static const std::array<TFieldRule, 4> rules{{
        {"ANFANGSZEIT:", "START TIME:", "f3C10", "f3U", "f3P10"},
        {"ENDEZEIT:", "END TIME:", "f4C10", "f4U", "f4P10"},
        {"ANFANGSDATUM:", "START DATE:", "f3C13", "f3d", "f3P13"},
        {"ENDEDATUM:", "END DATE:", "f4C13", "f4d", "f4P13"},
    }};
    return rules[size_t(field)];
}

bool IsDate(TMemoryField field)
{
    return field == TMemoryField::StartDate || field == TMemoryField::StopDate;
}

QString& FieldText(TMemoryTimes& times, TMemoryField field)
{
    switch (field) {
    case TMemoryField::StartTime:
        return times.StartTime;
    case TMemoryField::StopTime:
        return times.StopTime;
    case TMemoryField::StartDate:
        return times.StartDate;
    case TMemoryField::StopDate:
        break;
    }
    return times.StopDate;
}

// Sets the answer time-out for one step and puts the old one back however
// the step ends.
class TTimeOutScope {
public:
    explicit TTimeOutScope(int ms)
        : m_old(TimeOutTimer()->interval())
    {
        TimeOutTimer()->setInterval(ms);
    }
    ~TTimeOutScope() { TimeOutTimer()->setInterval(m_old); }
    TTimeOutScope(const TTimeOutScope&) = delete;
    TTimeOutScope& operator=(const TTimeOutScope&) = delete;

private:
    int m_old;
};

[[noreturn]] void RaiseNoReaction()
{
    throw EOtlError(LangText(QStringLiteral("NoReaction")));
}

// What each received byte becomes in the file (UTF-8): the ohm sign is
// spelled out, other control bytes vanish. CR, LF and ETX are handled apart.
const std::array<QByteArray, 256>& ByteTexts()
{
    static const std::array<QByteArray, 256> texts = [] {
        std::array<QByteArray, 256> t;
        for (int b = 0x20; b < 256; ++b) {
            const char32_t u = Cp437ToUnicode(static_cast<unsigned char>(b));
            t[size_t(b)] = QString::fromUcs4(&u, 1).toUtf8();
        }
        t[0xEA] = QByteArrayLiteral("Ohm");
        return t;
    }();
    return texts;
}

} // namespace

TMemoryTimes& StoredMemoryTimes()
{
    static TMemoryTimes times;
    return times;
}

QStringList& StoredNumberList()
{
    static QStringList numbers;
    return numbers;
}

QString BlankMemoryField(TMemoryField field)
{
    return IsDate(field) ? QStringLiteral("  .  .  ") : QStringLiteral("  :  :  ");
}

bool ParseMemoryField(const QByteArray& answer, TMemoryField field, bool year4, QString& text)
{
    const TFieldRule& r = Rule(field);
    text = BlankMemoryField(field);
    const int p = FindKeyword(answer, r.german, r.english, true);
    if (p < 0)
        return false;
    QString value;
    if (IsDate(field) && year4)
        value = CopyPrintable(answer, p, 6) + CopyPrintable(answer, p + 8, 2);
    else
        value = CopyPrintable(answer, p, 8);
    if (value.trimmed() != QLatin1String("- - -"))
        text = value;
    return true;
}

int ReadMemoryTimes(const TDeviceContext& device, TMemoryTimes& times)
{
    const bool year4 = device.Device().Year4Digit;
    for (TMemoryField field : {TMemoryField::StartDate, TMemoryField::StopDate, TMemoryField::StartTime,
                               TMemoryField::StopTime}) {
        QByteArray answer;
        const int rc = device.Run(QString::fromLatin1(Rule(field).readCommand), answer, 100);
        if (rc != 0)
            return rc;
        ParseMemoryField(answer, field, year4, FieldText(times, field));
    }
    return 0;
}

int PrepareDataMemory(const TDeviceContext& device, TMemoryTimes& times)
{
    if (!device.IsSet())
        throw EOtlError(LangText(QStringLiteral("NoDevSelect")));
    if (!device.ForceSelect())
        RaiseNoReaction();
    if (ReadMemoryTimes(device, times) != 0)
        RaiseNoReaction();
    return device.Address();
}

int ProgramMemoryField(const TDeviceContext& device, TMemoryField field, const QString& text, TMemoryTimes& times)
{
    const TFieldRule& r = Rule(field);
    const QString command = text == BlankMemoryField(field) ? QString::fromLatin1(r.clearCommand)
                                                            : QString::fromLatin1(r.setCommand) + text;
    QByteArray answer;
    int rc = device.Run(command, answer, 1000);
    if (rc == 0) {
        Delay(200);
        rc = device.Run(QString::fromLatin1(r.readCommand), answer, 1000);
    }
    if (rc != 0)
        return rc;
    QString read;
    if (ParseMemoryField(answer, field, device.Device().Year4Digit, read))
        FieldText(times, field) = read;
    return 0;
}

int StoreMemoryField(const TDeviceContext& device, TMemoryField field, const QString& text, TMemoryTimes& times)
{
    if (text == FieldText(times, field))
        return 0;
    return ProgramMemoryField(device, field, text, times);
}

QStringList ParseNumberList(const QByteArray& answer)
{
    QStringList numbers;
    int p = FindKeyword(answer, "NUMMER:", "NUMBER:", false);
    if (p < 0)
        return numbers;
    while (p < answer.size()) {
        const int crlf = int(answer.indexOf("\r\n", p));
        if (crlf < 0)
            break;
        p = crlf + 2;
        while (p < answer.size() && answer.at(p) == CR)
            ++p;
        if (p >= answer.size() || answer.at(p) == ETX)
            break;
        numbers.append(CopyPrintable(answer, p, 6));
        p += 6;
    }
    return numbers;
}

int ReadNumberList(const TDeviceContext& device, QStringList& numbers)
{
    TBusyGuard busy;
    QByteArray answer;
    int rc;
    {
        TTimeOutScope timeOut(OutOpMemory);
        rc = device.Run(QStringLiteral("f1P05"), answer, NumberListCapacity);
    }
    if (rc != 0) {
        LinkUi().Beep();
        return rc;
    }
    numbers = ParseNumberList(answer);
    return 0;
}

void ClearMemory(const TDeviceContext& device, int mode, bool withCPU, TDataMemoryUi& ui, int* rc)
{
    if (rc)
        *rc = 0;
    TTimeOutScope timeOut(ClearMemoryOp);
    const QString command = QLatin1String(mode == 4 ? "f1" : "") + QLatin1String(withCPU ? "C-04" : "C04");
    const QString prompt = LangText(QLatin1String(mode == 4 ? "ClearStoreAndValues" : "ClearStore"));
    LinkUi().Beep();
    if (!ui.AskYesNo(LangText(QStringLiteral("ClearStore_Cap")), prompt))
        return;
    QByteArray answer;
    const int r = device.Run(command, answer, 100);
    if (rc)
        *rc = r;
    if (r != 0)
        RaiseNoReaction();
}

TReadOutOptions ReadOutOptionsFor(const TDeviceContext& device, int mode, bool withCPU, int format,
                                  const QString& number)
{
    TReadOutOptions o;
    o.mode = mode;
    o.withCPU = withCPU;
    o.format = std::max(format, 0);
    o.number = number;
    if (device.IsSet())
        o.deviceFormat = device.Device().Format;
    return o;
}

QString OutputRequest(int mode, bool withCPU, int* skip)
{
    const QString command = QLatin1String(mode == 1 ? "f3" : "") + QLatin1String(withCPU ? "P-04" : "P04");
    if (skip)
        *skip = (mode == 1 ? 5 : 0) + (withCPU ? 6 : 5);
    return command;
}

// ---- the stream ------------------------------------------------------------

TReadOutStream::TReadOutStream(QFile& file, int skip)
    : m_file(file)
    , m_skip(skip)
{
}

void TReadOutStream::ExpectEcho(const QString& request)
{
    m_echo = request.toLatin1();
    m_prefixEtx = request.startsWith(QLatin1Char('f')) && request.size() > 2 ? 1 : 0;
}

// One byte of the skipped echo: false when it cannot be part of it.
bool TReadOutStream::EchoByte(unsigned char b)
{
    if (m_echo.isEmpty())
        return true;
    if (b == CR || b == LF)
        return true;
    if (b == ETX) {
        // Only the "f" prefix's own answer ends with one, right after it.
        if (m_prefixEtx > 0 && m_echoAt == 2) {
            --m_prefixEtx;
            return true;
        }
        return false;
    }
    // What follows the whole echo within the skipped bytes is dropped.
    return m_echoAt >= m_echo.size() || char(b) == m_echo.at(m_echoAt++);
}

// The whole lines of a block go to the file in one write: a write for
// every line would cost more than all the rest of the read-out.
bool TReadOutStream::Flush()
{
    if (m_out.isEmpty())
        return true;
    const qint64 written = m_file.write(m_out);
    if (written == m_out.size()) {
        m_lines += qint64(m_outEnds.size());
        m_out.clear();
        m_outEnds.clear();
        return true;
    }
    // What did go out stays out; the first line that did not is tried again
    // with the next line end, and the rest of the block is lost.
    size_t whole = 0;
    while (whole < m_outEnds.size() && m_outEnds[whole] <= written)
        ++whole;
    m_lines += qint64(whole);
    const qsizetype start = whole > 0 ? m_outEnds[whole - 1] : 0;
    const qsizetype end = whole < m_outEnds.size() ? m_outEnds[whole] : m_out.size();
    m_line = m_out.mid(start, end - start);
    m_line.chop(2);
    if (written > start)
        m_line.remove(0, std::min<qsizetype>(written - start, m_line.size()));
    m_lineBytes = m_line.size();
    m_out.clear();
    m_outEnds.clear();
    m_file.unsetError();
    return false;
}

TReadOutStream::Outcome TReadOutStream::Feed(const char* data, int n, bool hold)
{
    const std::array<QByteArray, 256>& texts = ByteTexts();
    for (int i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        if (m_skip > 0) {
            --m_skip;
            m_echoBad = m_echoBad || !EchoByte(b);
            // An ETX that is no part of the echo ends an answer that was
            // not this request's: it is no empty read-out.
            if (m_echoBad || (m_skip == 0 && m_echoAt < m_echo.size()))
                return NoEcho;
            continue;
        }
        if (b == ETX) {
            m_ended = true;
            return Flush() ? Complete : WriteFailed;
        }
        if (b == LF) {
            if (m_contentLines == 0 && m_line == "ERROR")
                m_refused = true;
            if (!m_line.isEmpty())
                ++m_contentLines;
            m_line.append("\r\n");
            m_out.append(m_line);
            m_outEnds.push_back(m_out.size());
            m_line.clear();
            m_lineBytes = 0;
            continue;
        }
        if (++m_lineBytes > ReadOutLineLimit) {
            Flush();
            return LineTooLong;
        }
        m_line.append(texts[b]);
    }
    if (hold && m_out.size() < HeldBytes)
        return More;
    return Flush() ? More : WriteFailed;
}

QString PartialReadOutName(const QString& fileName)
{
    const QFileInfo info(fileName);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString partial = dot > 0 ? name.left(dot) + QStringLiteral(".partial") + name.mid(dot)
                                    : name + QStringLiteral(".partial");
    return info.dir().filePath(partial);
}

QString ReadOutReport(const TReadOutResult& r)
{
    const QString& fileName = r.chosen;
    if (r.Complete()) {
        if (r.empty)
            return FormatText(LangText(QStringLiteral("ReadOutEmpty")), {fileName});
        return FormatText(LangText(QStringLiteral("ReadOutDone")), {r.lines, r.bytes, fileName});
    }
    const QString kept = r.file.isEmpty() || r.file == fileName
        ? FormatText(LangText(QStringLiteral("ReadOutNothingKept")), {fileName})
        : FormatText(LangText(QStringLiteral("ReadOutPartialKept")), {fileName, r.lines, r.file});
    return ReadOutStopReason(r) + QLatin1Char(' ') + kept;
}

QString ReadOutStopReason(const TReadOutResult& r)
{
    const QString& fileName = r.chosen;
    QString why;
    switch (r.end) {
    case TReadOutResult::Silence:
        why = LangText(QStringLiteral("ReadOutSilence"));
        break;
    case TReadOutResult::Cancelled:
        why = LangText(QStringLiteral("ReadOutCancelled"));
        break;
    case TReadOutResult::PortGone:
        why = LangText(QStringLiteral("PortVanished"));
        break;
    case TReadOutResult::LineTooLong:
        why = FormatText(LangText(QStringLiteral("ReadOutLineTooLong")), {ReadOutLineLimit / 1024});
        break;
    case TReadOutResult::TooLarge:
        why = FormatText(LangText(QStringLiteral("ReadOutTooLarge")), {ReadOutLimitBytes / (1024 * 1024)});
        break;
    case TReadOutResult::Refused:
        why = LangText(QStringLiteral("ReadOutRefused"));
        break;
    case TReadOutResult::NoEcho:
        why = LangText(QStringLiteral("ReadOutNoEcho"));
        break;
    case TReadOutResult::Etx:
    case TReadOutResult::NotStarted:
        why = FormatText(LangText(QStringLiteral("FileWriteError")), {fileName});
        break;
    }
    return why;
}

// ---- the read-out ----------------------------------------------------------

namespace {

// However the read-out ends: busy cursor, progress window, time-out.
struct TReadOutGuard {
    TTimeOutScope timeOut{OutOpMemory};
    bool progressShown = false;
    TReadOutGuard() { BeginBusy(); }
    ~TReadOutGuard()
    {
        if (progressShown)
            HideProgress();
        EndBusy();
    }
    TReadOutGuard(const TReadOutGuard&) = delete;
    TReadOutGuard& operator=(const TReadOutGuard&) = delete;
};

// Wakes the event loop when the silence has lasted long enough.
class TSilenceAlarm {
public:
    TSilenceAlarm()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setSingleShot(true);
    }
    void Arm(qint64 leftMs) { m_timer.start(int(std::max<qint64>(leftMs, 0)) + 1); }

private:
    QTimer m_timer;
};

enum class TOpenOutcome { Opened, Failed, Locked };

// An exclusive lock on an existing file, taken without waiting.
class TFileLock {
public:
    explicit TFileLock(const QString& fileName)
    {
        if (fileName.isEmpty())
            return;
        m_fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0)
            m_heldByOther = errno == EWOULDBLOCK;
    }
    ~TFileLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;
    // Another holds it.
    bool Held() const { return m_heldByOther; }

private:
    int m_fd = -1;
    bool m_heldByOther = false;
};

// Where a read-out into `fileName` writes: beside it under the partial name,
// so that the chosen file changes only when the read-out is complete. A
// device or FIFO chosen as the file is written directly; a link is followed,
// so that its target is replaced, not the link.
struct TReadOutTarget {
    QString chosen;    // what the user chose, as it is told
    QString final;     // the regular file that a complete read-out replaces
    QString writing;   // what is written while the read-out runs
    bool direct = false;
    int fd = -1;       // an open descriptor written directly (standard output), kept open
};

TReadOutTarget ReadOutTarget(const QString& fileName)
{
    TReadOutTarget t;
    t.chosen = fileName;
    t.final = fileName;
    const QFileInfo info(fileName);
    if (info.isSymLink() && info.exists())
        t.final = info.canonicalFilePath();
    struct stat st {};
    t.direct = ::stat(QFile::encodeName(t.final).constData(), &st) == 0 && !S_ISREG(st.st_mode);
    t.writing = t.direct ? t.final : PartialReadOutName(t.final);
    return t;
}

// Opens the file for writing, emptied, under an exclusive lock that another
// read-out into the same file respects (from this program or otlctl): two
// read-outs never interleave their lines in one file. A file that is locked
// is left as it is.
TOpenOutcome OpenReadOutFile(QFile& file, const QString& fileName)
{
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0)
        return TOpenOutcome::Failed;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            ::close(fd);
            return TOpenOutcome::Locked;
        }
        // A file system without locks: the read-out goes on unguarded.
        qCWarning(lcDataMemory) << "read-out: cannot lock" << fileName << ::strerror(errno);
    }
    struct stat st {};
    const bool emptied = ::fstat(fd, &st) == 0 && (!S_ISREG(st.st_mode) || ::ftruncate(fd, 0) == 0);
    // Unbuffered: every line reaches the file as it is written, and a full
    // disk shows at the line that did not fit.
    if (!emptied || !file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return TOpenOutcome::Failed;
    }
    return TOpenOutcome::Opened;
}

// The end of a read-out: a complete one replaces the chosen file, an
// incomplete one leaves it and keeps its lines under the partial name.
// False when the complete read-out could not be put in place.
bool SettleReadOutFile(QFile& file, const TReadOutTarget& target, TReadOutResult& result)
{
    if (target.direct) {
        file.close();
        result.file = target.final;
        return true;
    }
    const QByteArray writing = QFile::encodeName(target.writing);
    if (result.Complete() && result.empty) {
        // An empty memory writes no file: an empty one would only be taken
        // for a read-out, and one there from before stays as it was.
        ::unlink(writing.constData());
        file.close();
        result.file.clear();
        return true;
    }
    if (result.Complete()) {
        // On the disk before it takes the old file's place; renamed while
        // still locked, so no second read-out starts on it in between.
        const bool synced = ::fsync(file.handle()) == 0;
        if (synced && ::rename(writing.constData(), QFile::encodeName(target.final).constData()) == 0) {
            file.close();
            result.file = target.chosen;
            return true;
        }
        qCWarning(lcDataMemory) << "read-out: cannot put" << target.writing << "in place:" << ::strerror(errno);
        file.close();
        result.file = target.writing;
        return false;
    }
    if (file.size() == 0 && result.lines == 0) {
        ::unlink(writing.constData());
        file.close();
        return true;
    }
    file.close();
    result.file = target.writing;
    return true;
}

// Stops the printout once: the instrument would otherwise stream on into a
// file that takes nothing, or past a limit.
void StopPrintoutOnce(bool& stopped)
{
    if (stopped)
        return;
    stopped = true;
    SendText(QStringLiteral("X"));
}

void TellWriteFailure(const QString& fileName, TReadOutResult& result, bool& stopped)
{
    if (result.writeFailures++ > 0)
        return;
    qCWarning(lcDataMemory) << "read-out: writing" << fileName << "failed";
    StopPrintoutOnce(stopped);
    LinkUi().Beep();
}

// Writes the lines the stream holds back; a file that does not take them is
// told as a failed write. False when nothing was held.
bool WriteHeldLines(TReadOutStream& stream, const QString& fileName, TReadOutResult& result, bool& stopped)
{
    if (!stream.Holding())
        return false;
    if (!stream.WriteOut())
        TellWriteFailure(fileName, result, stopped);
    return true;
}

TReadOutResult::End StreamLoop(TReadOutStream& stream, const QString& fileName, TDataMemoryUi& ui,
                               TReadOutResult& result)
{
    TSerial& port = Serial1();
    TPortWaiter waiter(port);
    TSilenceAlarm alarm;
    QElapsedTimer last;
    last.start();
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    QElapsedTimer running;
    running.start();
    const QString progress = LangText(QStringLiteral("ReadMeasStore"));
    // After a stop the rest of the printout is drained, not written, up to
    // its ETX; an instrument that does not stop is given one silence time.
    bool stopped = false;
    TReadOutResult::End stoppedFor = TReadOutResult::Etx;
    QElapsedTimer sinceStop;
    QElapsedTimer sinceWritten;
    sinceWritten.start();
    const qint64 eventsNs = QCoreApplication::instance() && QCoreApplication::instance()->inherits("QGuiApplication")
        ? StreamEventsNs
        : StreamEventsNoWindowsNs;
    // A stop signal the last pause saw.
    bool quitSeen = false;
    bool paused = false;
    char block[ReadBlock];
    for (;;) {
        const int waiting = port.InQueue();
        int n = 0;
        if (waiting > 0) {
            n = port.Read(block, std::min(waiting, ReadBlock));
            if (n > 0) {
                // The limit is exact: what lies beyond it is not written.
                const qint64 room = ReadOutLimitBytes - result.bytes;
                const int take = int(std::min<qint64>(n, std::max<qint64>(room, 0)));
                result.bytes += n;
                last.start();
                if (stoppedFor != TReadOutResult::Etx) {
                    if (std::memchr(block, ETX, size_t(n)))
                        return stoppedFor;
                } else {
                    const qint64 before = stream.Lines();
                    const bool hold = sinceWritten.nsecsElapsed() < HoldLinesNs;
                    const TReadOutStream::Outcome outcome = stream.Feed(block, take, hold);
                    if (!hold)
                        sinceWritten.start();
                    if (outcome == TReadOutStream::Complete)
                        return TReadOutResult::Etx;
                    if (outcome == TReadOutStream::WriteFailed) {
                        TellWriteFailure(fileName, result, stopped);
                        if (stream.Ended())
                            return TReadOutResult::Etx;
                    }
                    TReadOutResult::End limit = TReadOutResult::Etx;
                    if (outcome == TReadOutStream::LineTooLong)
                        limit = TReadOutResult::LineTooLong;
                    else if (outcome == TReadOutStream::NoEcho)
                        limit = TReadOutResult::NoEcho;
                    else if (take < n)
                        limit = TReadOutResult::TooLarge;
                    if (limit != TReadOutResult::Etx) {
                        qCWarning(lcDataMemory) << "read-out stopped:" << int(limit) << "after" << result.bytes
                                                << "bytes";
                        stoppedFor = limit;
                        StopPrintoutOnce(stopped);
                        sinceStop.start();
                        // The rest of this block may hold the ETX already
                        // (of a stray answer, the ETX that ended it).
                        if (std::memchr(block, ETX, size_t(n)))
                            return stoppedFor;
                    }
                    if (stream.Lines() / 5 != before / 5)
                        SetProgressText(progress + QStringLiteral("\r\n") + QString::number(stream.Lines()));
                    ui.ShowReadProgress(stream.Lines(), result.bytes, running.elapsed());
                }
            }
        }
        if (last.elapsed() > ReadOutSilenceMs)
            return stoppedFor != TReadOutResult::Etx ? stoppedFor : TReadOutResult::Silence;
        if (stoppedFor != TReadOutResult::Etx && sinceStop.elapsed() > ReadOutSilenceMs)
            return stoppedFor;
        // A stop signal is seen at once, not only once events ran: the pause
        // watches for it too.
        if (CancelRequested || quitSeen || (!paused && QuitRequested()))
            return stoppedFor != TReadOutResult::Etx ? stoppedFor : TReadOutResult::Cancelled;
        if (!port.IsOpen())
            return TReadOutResult::PortGone;
        // While the stream flows, the next batch gathers in a short pause
        // instead of a wake-up of the event loop for every few bytes; events
        // still run every few milliseconds, so the window reacts at once.
        // Once the line has been quiet for a few batches' time, the wait is
        // the event loop's, for as long as the silence may last.
        const qint64 pauseNs = qint64(BatchPauseUs(port)) * 1000;
        paused = false;
        if (waiting > 0 || last.nsecsElapsed() < 4 * pauseNs) {
            if (sinceEvents.nsecsElapsed() >= eventsNs) {
                ProcessPendingEvents();
                sinceEvents.start();
            }
            if (n < ReadBlock) {
                quitSeen = PauseForBatch(port);
                paused = true;
            }
            continue;
        }
        // The line is quiet: what was held back goes to the file now.
        if (WriteHeldLines(stream, fileName, result, stopped))
            sinceWritten.start();
        alarm.Arm(ReadOutSilenceMs - last.elapsed());
        waiter.Wait(int(std::max<qint64>(ReadOutSilenceMs - last.elapsed(), 0)) + 1);
        sinceEvents.start();
    }
}

// The read-out into `target`, from opening the file to settling it.
void RunReadOut(const TDeviceContext& device, const TReadOutOptions& options, const TReadOutTarget& target,
                TDataMemoryUi& ui, TReadOutResult& result)
{
    TReadOutGuard guard;
    // A lock another program holds on the chosen file itself is respected
    // too; ours is held until the file has been replaced.
    TFileLock finalLock(target.direct ? QString() : target.final);
    if (finalLock.Held()) {
        LinkUi().Beep();
        throw EOtlError(FormatText(LangText(QStringLiteral("FileLocked")), {target.chosen}));
    }
    QFile file;
    const TOpenOutcome opened = target.fd < 0 ? OpenReadOutFile(file, target.writing)
        : file.open(target.fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle)
        ? TOpenOutcome::Opened
        : TOpenOutcome::Failed;
    switch (opened) {
    case TOpenOutcome::Opened:
        break;
    case TOpenOutcome::Locked:
        LinkUi().Beep();
        throw EOtlError(FormatText(LangText(QStringLiteral("FileLocked")), {target.chosen}));
    case TOpenOutcome::Failed:
        LinkUi().Beep();
        throw EOtlError(FormatText(LangText(QStringLiteral("FileOpenError")), {target.chosen}));
    }
    // However the run ends: a file that holds nothing is not left behind, a
    // complete one takes the chosen file's place.
    struct TSettle {
        QFile& file;
        const TReadOutTarget& target;
        TReadOutResult& result;
        ~TSettle()
        {
            if (file.isOpen())
                SettleReadOutFile(file, target, result);
        }
    } settle{file, target, result};

    device.Select();
    // The instrument streams until its ETX or "X": nothing started from an
    // event handler meanwhile may land inside the stream.
    TLineScope lineScope;
    QByteArray answer;
    // A refusal is told as one: the instrument is there, but will not.
    auto run = [&](const QString& command) {
        const int rc = device.Run(command, answer, 1000);
        if (rc == rcRefused)
            throw ERefusedError(FormatText(LangText(QStringLiteral("CommandRefusedLine")), {command.trimmed()}),
                                command.trimmed());
        if (rc != 0)
            RaiseNoReaction();
    };
    run(QStringLiteral("N") + QString::number(options.format));
    if (options.mode == 2) {
        const QString number = options.number.trimmed().isEmpty() ? QString(6, QLatin1Char(' ')) : options.number;
        run(QStringLiteral("f3$") + number + QLatin1Char('\r'));
    }

    int skip = 0;
    const QString request = OutputRequest(options.mode, options.withCPU, &skip);
    SendText(request);
    TReadOutStream stream(file, skip);
    stream.ExpectEcho(request);
    ShowProgress(LangText(QStringLiteral("ReadMeasStore")), false, true);
    guard.progressShown = true;
    result.end = StreamLoop(stream, target.chosen, ui, result);
    // Lines still held back when the stream ended otherwise than at its ETX;
    // the printout is stopped below in any case.
    bool stopFollows = true;
    WriteHeldLines(stream, target.chosen, result, stopFollows);
    result.lines = stream.Lines();
    if (result.end == TReadOutResult::Etx && stream.Refused())
        result.end = TReadOutResult::Refused;
    result.empty = result.end == TReadOutResult::Etx && stream.ContentLines() == 0;

    // The request went out as free text, so the link no longer vouches for
    // the selection; the line scope does: nothing else was sent since.
    if (RunCommand(QStringLiteral("X"), answer, 1000) == 0)
        RunCommand(QStringLiteral("N") + QString::number(options.deviceFormat), answer, 1000);
    if (!SettleReadOutFile(file, target, result))
        ++result.writeFailures;
}

} // namespace

TReadOutResult ReadOutMemory(const TDeviceContext& device, const TReadOutOptions& options, TDataMemoryUi& ui)
{
    TReadOutResult result;
    const QString fileName = ui.AskSaveFileName();
    if (fileName.isEmpty())
        return result;
    result.chosen = fileName;
    RunReadOut(device, options, ReadOutTarget(fileName), ui, result);
    // Told once the progress window is gone and the instrument is quiet.
    if (result.writeFailures > 0)
        ui.ShowWriteError(LangText(QStringLiteral("DataMem_Cap")),
                          FormatText(LangText(QStringLiteral("FileWriteError")), {fileName}).left(128));
    return result;
}

TReadOutResult ReadOutMemoryInto(const TDeviceContext& device, const TReadOutOptions& options, int fd,
                                 const QString& shownName, TDataMemoryUi& ui)
{
    TReadOutResult result;
    result.chosen = shownName;
    TReadOutTarget target;
    target.chosen = target.final = target.writing = shownName;
    target.direct = true;
    target.fd = fd;
    RunReadOut(device, options, target, ui, result);
    return result;
}
