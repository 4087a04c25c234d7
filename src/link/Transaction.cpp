#include "Transaction.h"

#include "BusSelection.h"
#include "Cp437.h"
#include "EchoGate.h"
#include "Language.h"
#include "LinkUi.h"
#include "PortWaiter.h"
#include "Serial.h"
#include "Trace.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include <poll.h>

// The initial answer time-out holds until the settings are read.
int EtxTime = 2500, OutOpMemory = 10000, ClearMemoryOp = 5000;
int TotalTimeFactor = 10;
qint64 ReadOutLimitBytes = qint64(64) * 1024 * 1024;
int QuitRequestFd = -1;
bool TimedOut = false;
bool CancelRequested = false;
bool ProgressSuppressed = false;

Q_DECLARE_LOGGING_CATEGORY(lcLink)

namespace {

// Event-loop passes the link itself is inside, and the pass count at which
// each held line scope began.
int g_pumpDepth = 0;
std::vector<int> g_lineScopes;

struct TPump {
    TPump() { ++g_pumpDepth; }
    ~TPump() { --g_pumpDepth; }
};

// The stop-signal descriptor whose signal a wait of ours saw, though the
// program's handler may have read its byte meanwhile; -1: none.
int g_quitSeenOn = -1;

bool g_answerTooLong = false;
bool g_answerBegun = false;
// The cause of the last transaction that failed, for the message told once
// a sequence has given up (later steps may have run meanwhile).
bool g_failureTooLong = false;

int g_busyDepth = 0;
int g_progressDepth = 0;
QTimer* g_timeOutTimer = nullptr;
// Measures the time-out where no event loop can run the timer.
QElapsedTimer g_sinceRestart;

constexpr char ETX = 0x03;
constexpr char LF = 0x0A;

bool HaveApp()
{
    return QCoreApplication::instance() != nullptr;
}

// Without an application the timer cannot fire: compare the clock instead.
void CheckTimeOutWithoutApp()
{
    if (!HaveApp() && g_sinceRestart.isValid() && g_sinceRestart.elapsed() >= TimeOutTimer()->interval())
        TimedOut = true;
}

// Without an event loop a Qt timer cannot run; the clock stands in for it.
void ArmTimeOutTimer()
{
    if (HaveApp())
        TimeOutTimer()->start();
    g_sinceRestart.start();
}

TSerial& LinkPort()
{
    TSerial& port = Serial1();
    InstallVanishNotice(port);
    return port;
}

int TimeLeftMs()
{
    if (!g_sinceRestart.isValid())
        return -1;
    const qint64 left = TimeOutTimer()->interval() - g_sinceRestart.elapsed();
    return left > 0 ? int(left) : 0;
}

// Collects one answer by the echo/LF/ETX rules.
class TAnswer {
public:
    TAnswer(const QByteArray& command, QByteArray& answer)
        : m_answer(answer)
    {
        m_etxLeft = m_lfLeft = (!command.isEmpty() && command.at(0) == 'f') ? 2 : 1;
        m_answer.clear();
    }

    enum Outcome { More, Complete, Full };

    // Takes bytes of `p` in order, as one byte at a time would, until the
    // answer completes or holds `capacity` bytes; `used` tells how many.
    // Stored bytes are contiguous, so they go into the answer in one piece.
    Outcome Take(const char* p, int n, int capacity, int& used)
    {
        int i = 0;
        while (i < n && m_lfLeft > 0) {
            const char c = p[i++];
            if (c == LF)
                --m_lfLeft;
            if (c == ETX && --m_etxLeft == 0) {
                used = i;
                return Finish();
            }
            if (Stored() >= capacity) {   // no room at all: ends at the first byte
                used = i;
                return Full;
            }
        }
        const int span = std::min(n - i, std::max(capacity - Stored(), 0));
        int j = 0;
        bool complete = false;
        while (j < span) {
            const void* e = std::memchr(p + i + j, ETX, size_t(span - j));
            if (!e) {
                j = span;
                break;
            }
            j = int(static_cast<const char*>(e) - (p + i)) + 1;
            if (--m_etxLeft == 0) {
                complete = true;
                break;
            }
        }
        m_answer.append(p + i, j);
        used = i + j;
        if (complete)
            return Finish();
        return Stored() >= capacity ? Full : More;
    }
    int Stored() const { return int(m_answer.size()); }
    int Result() const { return m_result; }

private:
    Outcome Finish()
    {
        m_result = m_answer.contains("ERROR") ? rcRefused : rcComplete;
        return Complete;
    }

    QByteArray& m_answer;
    int m_etxLeft;
    int m_lfLeft;
    int m_result = rcCancelledOrFull;
};

// While bytes stream in, events are processed at most once a millisecond:
// the user interface still reacts at once, and a long printout does not pay
// for an event-loop pass per byte.
QElapsedTimer g_lastEvents;

void ProcessEventsWhileReceiving()
{
    if (g_lastEvents.isValid() && g_lastEvents.nsecsElapsed() < 1000000)
        return;
    ProcessPendingEvents();
    g_lastEvents.start();
}

// Unlike RestartTimeOut, keeps a cancel request: an instrument that never
// stops sending must not swallow the user's Cancel. Re-arms the timer at most
// once a millisecond: an answer that streams in pays for it once, and the
// time-out runs from at most 1 ms before the last byte.
void RestartTimeOutWhileReceiving()
{
    if (g_sinceRestart.isValid() && g_sinceRestart.nsecsElapsed() < 1000000)
        return;
    TimeOutTimer()->stop();
    TimedOut = false;
    ProcessEventsWhileReceiving();
    ArmTimeOutTimer();
}

// Room for the echo (command, CR LF, the prefix's ETX) and a little line
// noise before the answer proper starts.
int EchoAllowance(const QByteArray& command)
{
    return int(command.size()) + 16;
}

// One answer under way: the echo/LF/ETX rules plus the limits that end a
// stream that never completes.
class TReceiver {
public:
    TReceiver(TSerial& port, const QByteArray& command, QByteArray& answer, int capacity, TTraceExchange& trace)
        : m_port(port)
        , m_trace(trace)
        , m_gate(command)
        , m_rx(command, answer)
        , m_capacity(capacity)
        , m_maxReceived(qint64(capacity) + EchoAllowance(command))
        , m_totalMs(TotalDeadlineMs(TimeOutTimer()->interval(), m_maxReceived, port))
    {
        m_clock.start();
    }

    enum State { Going, Done, Full, Overrun };

    // Takes what is waiting, one batch at most. `took`: bytes arrived.
    State TakeWaiting(bool& took)
    {
        took = false;
        const int waiting = m_port.InQueue();
        if (waiting <= 0)
            return Going;
        char buf[4096];
        const int n = m_port.Read(buf, std::min<int>(waiting, sizeof buf));
        if (n <= 0)
            return Going;
        m_trace.Received(buf, n);
        took = true;
        m_arrived += n;
        RestartTimeOutWhileReceiving();
        m_ours.clear();
        m_gate.Feed(buf, n, m_ours);
        const int ours = int(m_ours.size());
        // Counted from the first byte, so that a stream that never brings
        // the echo's LF cannot run on for ever either.
        const int allowed = int(std::min<qint64>(ours, m_maxReceived - m_received));
        int used = 0;
        const TAnswer::Outcome outcome = m_rx.Take(m_ours.constData(), allowed, m_capacity, used);
        m_received += used;
        if (outcome == TAnswer::Complete)
            return Done;
        if (outcome == TAnswer::Full)
            return Full;
        return allowed < ours ? Overrun : Going;
    }

    bool PastDeadline() const { return m_clock.elapsed() > m_totalMs; }
    bool EchoBegun() const { return m_gate.Begun(); }
    // Bytes came, ours or an earlier command's: something may be printing.
    bool Started() const { return m_arrived > 0; }
    int Result() const { return m_rx.Result(); }
    // Ends the exchange in the trace before a stop adds its own.
    int Finish(int result) { return m_trace.Finish(result); }

private:
    TSerial& m_port;
    TTraceExchange& m_trace;
    TEchoGate m_gate;
    QByteArray m_ours;
    TAnswer m_rx;
    int m_capacity;
    qint64 m_maxReceived;
    qint64 m_received = 0;
    qint64 m_arrived = 0;
    qint64 m_totalMs;
    QElapsedTimer m_clock;
};

// An instrument usually goes on within a millisecond or two. Waiting for it
// in poll() first costs a fraction of an event-loop pass per wake-up; the
// event loop takes over when it is slower, so the user interface waits no
// longer than this. True when the port has something to tell.
constexpr int kShortWaitMs = 2;

bool ShortWait(const TSerial& port)
{
    if (port.Handle() < 0)
        return false;
    const int left = TimeLeftMs();
    pollfd p{port.Handle(), POLLIN, 0};
    return ::poll(&p, 1, left < 0 ? kShortWaitMs : std::min(left, kShortWaitMs)) > 0;
}

// Takes what waits and checks every way the transaction can end: the
// result when it is over, nothing while it goes on.
std::optional<int> TakeAndCheck(TSerial& port, TReceiver& rx, bool& took)
{
    switch (rx.TakeWaiting(took)) {
    case TReceiver::Done:
        return rx.Result();
    case TReceiver::Full:
        // The instrument may be printing on (an endless list): left alone it
        // would answer every later command with its printout.
        g_answerTooLong = true;
        rx.Finish(rcCancelledOrFull);
        StopPrintout(port, TimeOutTimer()->interval());
        return rcCancelledOrFull;
    case TReceiver::Overrun:
        // More came than the answer may hold with its echo: no end in sight.
        g_answerTooLong = true;
        rx.Finish(rcCancelledOrFull);
        StopPrintout(port, TimeOutTimer()->interval());
        return rcCancelledOrFull;
    case TReceiver::Going:
        break;
    }
    // A stop signal ends the wait at once, whatever the time-out.
    if (CancelRequested || QuitRequested()) {
        // Cancelled mid-answer: the printout would go on without us.
        if (rx.Started()) {
            rx.Finish(rcCancelledOrFull);
            StopPrintout(port, TimeOutTimer()->interval());
        }
        return rcCancelledOrFull;
    }
    CheckTimeOutWithoutApp();
    // A port that vanished ends the transaction at once: no answer can come.
    if (TimedOut || PortLost(port))
        return rcTimedOut;
    if (rx.PastDeadline()) {
        // Bytes kept coming for longer than any answer takes: an answer
        // without end, as much as one that overflows the buffer.
        g_answerTooLong = true;
        rx.Finish(rcTimedOut);
        StopPrintout(port, TimeOutTimer()->interval());
        return rcTimedOut;
    }
    return std::nullopt;
}

// Step 6 of the transaction: batches of bytes until done.
int ReceiveLoop(TSerial& port, TReceiver& rx, TPortWaiter& waiter)
{
    for (;;) {
        bool took = false;
        if (const std::optional<int> result = TakeAndCheck(port, rx, took))
            return *result;
        if (!took && !ShortWait(port))
            waiter.Wait(TimeLeftMs());
    }
}

void StartTransaction()
{
    g_answerTooLong = false;
    g_answerBegun = false;
    TimedOut = false;
    // A stop signal that was not honoured by ending the program (otlctl)
    // cancels every transaction after it, so a sequence stops between steps.
    CancelRequested = QuitRequested();
    ArmTimeOutTimer();
}

void NoteEnd(int result, const TReceiver& rx)
{
    g_answerBegun = result != rcComplete && rx.EchoBegun();
    if (result != rcComplete)
        g_failureTooLong = g_answerTooLong;
}

struct TTransactionGuard {
    bool purge;
    TSerial& port;
    ~TTransactionGuard()
    {
        EndBusy();
        TimeOutTimer()->stop();
        g_sinceRestart.invalidate();
        if (purge)
            port.Purge();
    }
};

} // namespace

// ---- waiting ---------------------------------------------------------------

TPortWaiter::TPortWaiter(TSerial& port)
    : m_port(port)
{
}

TPortWaiter::~TPortWaiter() = default;

void TPortWaiter::Wait(int maxMs, QEventLoop::ProcessEventsFlags flags)
{
    // Follow the port: it may have been closed or reopened meanwhile, and a
    // notifier must never watch a closed descriptor.
    if (m_port.Handle() != m_fd) {
        m_notifier.reset();
        m_fd = m_port.Handle();
        if (m_fd >= 0 && HaveApp()) {
            m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
            m_notifier->setEnabled(false);
        }
    }
    if (!HaveApp()) {
        // A stop signal wakes the wait as the port does.
        pollfd p[2] = {{m_fd, POLLIN, 0}, {QuitRequestFd, POLLIN, 0}};
        if (m_fd >= 0 || QuitRequestFd >= 0)
            ::poll(m_fd >= 0 ? p : p + 1, (m_fd >= 0 ? 1 : 0) + (QuitRequestFd >= 0 ? 1 : 0), maxMs);
        else if (maxMs != 0)
            QThread::msleep(maxMs < 0 ? 50 : maxMs);
        return;
    }
    if (QuitRequestFd != m_quitFd) {
        m_quitNotifier.reset();
        m_quitFd = QuitRequestFd;
        if (m_quitFd >= 0) {
            m_quitNotifier = std::make_unique<QSocketNotifier>(m_quitFd, QSocketNotifier::Read);
            m_quitNotifier->setEnabled(false);
            const int fd = m_quitFd;
            QObject::connect(m_quitNotifier.get(), &QSocketNotifier::activated, [fd] { g_quitSeenOn = fd; });
        }
    }
    if (m_notifier)
        m_notifier->setEnabled(true);
    // The signal's own handler may never get to run in this wait (it reads
    // the byte elsewhere, or not at all): the wait must end on it regardless.
    if (m_quitNotifier && !QuitRequested())
        m_quitNotifier->setEnabled(true);
    TPump pump;
    QCoreApplication::processEvents(flags | QEventLoop::WaitForMoreEvents);
    if (m_notifier)
        m_notifier->setEnabled(false);
    if (m_quitNotifier)
        m_quitNotifier->setEnabled(false);
}

int BatchPauseUs(const TSerial& port)
{
    const int rate = std::max(BaudrateValue(port.Baudrate()), 1);
    // 10 bits a byte
    const qint64 us = qint64(BatchBytes) * 10 * 1000000 / rate;
    return int(std::min<qint64>(us, qint64(BatchPauseMaxMs) * 1000));
}

bool PauseForBatch(const TSerial& port)
{
    const int us = BatchPauseUs(port);
    if (us <= 0)
        return QuitRequested();
    if (QuitRequestFd >= 0) {
        pollfd p{QuitRequestFd, POLLIN, 0};
        const timespec t{0, long(us) * 1000};
        return ::ppoll(&p, 1, &t, nullptr) > 0 && (p.revents & POLLIN);
    }
    QThread::usleep(us);
    return false;
}

void ProcessPendingEvents()
{
    if (HaveApp()) {
        TPump pump;
        QCoreApplication::processEvents();
    }
}

TLineScope::TLineScope()
{
    g_lineScopes.push_back(g_pumpDepth);
}

TLineScope::~TLineScope()
{
    g_lineScopes.pop_back();
}

bool RefuseNestedTransaction(const QByteArray& command)
{
    if (g_lineScopes.empty() || g_pumpDepth <= g_lineScopes.back())
        return false;
    qCWarning(lcLink).noquote() << "refused" << QString::fromLatin1(command.toPercentEncoding(" "))
                                << "- another transaction is running";
    return true;
}

// ---- the transaction -------------------------------------------------------

void SendText(const QString& text)
{
    const QByteArray bytes = StringToCp437(text);
    if (RefuseNestedTransaction(bytes))
        return;
    if (TProtocolTrace* trace = ActiveTrace())
        trace->RecordSent(bytes, bytes);
    // Free text may select anything; a stop selects nothing.
    if (bytes != "X")
        BusSelection::Forget();
    LinkPort().Write(bytes.constData(), int(bytes.size()));
}

int RunCommand(const QString& command, QByteArray& answer, int capacity)
{
    const QByteArray bytes = StringToCp437(command);
    if (RefuseNestedTransaction(bytes)) {
        answer.clear();
        return rcCancelledOrFull;
    }
    TLineScope scope;
    TSerial& port = LinkPort();
    BeginBusy();
    TTransactionGuard guard{false, port};
    port.Purge();
    TTraceExchange trace(bytes);
    port.Write(bytes.constData(), int(bytes.size()));
    StartTransaction();
    TReceiver rx(port, bytes, answer, capacity, trace);
    TPortWaiter waiter(port);
    ShortWait(port);   // nothing can be there yet: skip asking the driver
    const int result = trace.Finish(ReceiveLoop(port, rx, waiter));
    NoteEnd(result, rx);
    BusSelection::Note(port, bytes, result);
    return result;
}

int RunCommandPaced(const QString& command, QByteArray& answer, int capacity)
{
    const QByteArray bytes = StringToCp437(command);
    if (RefuseNestedTransaction(bytes)) {
        answer.clear();
        return rcCancelledOrFull;
    }
    TLineScope scope;
    TSerial& port = LinkPort();
    BeginBusy();
    TTransactionGuard guard{true, port};
    port.Purge();
    StartTransaction();
    TTraceExchange trace(bytes);
    TReceiver rx(port, bytes, answer, capacity, trace);
    TPortWaiter waiter(port);
    for (char ch : bytes) {
        port.Write(&ch, 1);
        Delay(50);
        ProcessPendingEvents();
        // The echo of what was sent so far, taken as it stands: the caller's
        // buffer holds no more than the capacity, however many bytes wait.
        bool took = false;
        if (const std::optional<int> result = TakeAndCheck(port, rx, took)) {
            NoteEnd(*result, rx);
            BusSelection::Note(port, bytes, *result);
            return trace.Finish(*result);
        }
    }
    const int result = trace.Finish(ReceiveLoop(port, rx, waiter));
    NoteEnd(result, rx);
    BusSelection::Note(port, bytes, result);
    return result;
}

bool LastAnswerTooLong()
{
    return g_answerTooLong;
}

bool LastAnswerBegun()
{
    return g_answerBegun;
}

QString NoAnswerText()
{
    return LangText(g_failureTooLong ? QStringLiteral("AnswerTooLongStopped") : QStringLiteral("NoReaction"));
}

// ---- time-out --------------------------------------------------------------

QTimer* TimeOutTimer()
{
    if (!g_timeOutTimer) {
        g_timeOutTimer = new QTimer;
        g_timeOutTimer->setTimerType(Qt::PreciseTimer);
        g_timeOutTimer->setSingleShot(false);
        g_timeOutTimer->setInterval(2500);   // the answer time-out until the settings are read
        QObject::connect(g_timeOutTimer, &QTimer::timeout, &TimeOutTimerTimer);
    }
    return g_timeOutTimer;
}

void TimeOutTimerTimer()
{
    TimedOut = true;
}

void RestartTimeOut()
{
    QTimer* t = TimeOutTimer();
    t->stop();
    TimedOut = false;
    ProcessPendingEvents();
    ArmTimeOutTimer();
}

// ---- busy cursor and progress ----------------------------------------------

void BeginBusy()
{
    if (++g_busyDepth == 1)
        LinkUi().SetBusyCursor(true);
}

void EndBusy()
{
    if (--g_busyDepth <= 0) {
        g_busyDepth = 0;
        LinkUi().SetBusyCursor(false);
    }
}

int BusyDepth()
{
    return g_busyDepth;
}

void ShowProgress(const QString& text, bool showBar, bool showCancel)
{
    if (ProgressSuppressed)
        return;
    if (++g_progressDepth > 1)
        return;
    CancelRequested = false;
    LinkUi().OpenProgressWindow(text, showBar, showCancel);
}

void SetProgressMax(int n)
{
    if (!LinkUi().ProgressWindowExists())
        return;
    LinkUi().SetProgressWindowMax(n);
    ProcessPendingEvents();
}

void SetProgressPosition(int n)
{
    if (!LinkUi().ProgressWindowExists())
        return;
    LinkUi().SetProgressWindowPosition(n);
    ProcessPendingEvents();
}

void SetProgressText(const QString& text)
{
    if (!LinkUi().ProgressWindowExists())
        return;
    LinkUi().SetProgressWindowText(text);
    ProcessPendingEvents();
}

void HideProgress()
{
    if (ProgressSuppressed)
        return;
    if (--g_progressDepth > 0)
        return;
    g_progressDepth = 0;
    struct TClearCancel {
        ~TClearCancel() { CancelRequested = false; }
    } clearCancel;
    if (LinkUi().ProgressWindowExists())
        LinkUi().CloseProgressWindow();
}

int ProgressDepth()
{
    return g_progressDepth;
}

// ---- Delay -----------------------------------------------------------------

void Delay(int ms)
{
    if (ms <= 0)
        return;
    QElapsedTimer clock;
    clock.start();
    if (!HaveApp()) {
        while (clock.elapsed() <= ms)
            QThread::msleep(ms - clock.elapsed() + 1);
        return;
    }
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    TPump pump;
    while (clock.elapsed() <= ms) {
        timer.start(int(ms - clock.elapsed() + 1));
        loop.exec();
    }
}

// ---- endless streams and stop signals ----------------------------------

qint64 TotalDeadlineMs(int timeoutMs, qint64 maxBytes, const TSerial& port)
{
    const int rate = std::max(BaudrateValue(port.Baudrate()), 50);
    // 10 bits a byte on the line; 1 ms for what rounds down.
    return qint64(std::max(TotalTimeFactor, 1)) * std::max(timeoutMs, 0) + maxBytes * 10000 / rate + 1;
}

bool QuitRequested()
{
    if (QuitRequestFd < 0) {
        g_quitSeenOn = -1;
        return false;
    }
    if (g_quitSeenOn == QuitRequestFd)
        return true;
    pollfd p{QuitRequestFd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

void StopPrintout(TSerial& port, int ms)
{
    if (!port.IsOpen())
        return;
    TTraceExchange trace("X");
    if (port.Write("X", 1) != 1)
        return;
    QElapsedTimer clock;
    clock.start();
    char buf[4096];
    for (;;) {
        const qint64 left = ms - clock.elapsed();
        if (left <= 0 || !port.IsOpen())
            return;
        const int waiting = port.InQueue();
        if (waiting > 0) {
            const int n = std::max(port.Read(buf, std::min<int>(waiting, sizeof buf)), 0);
            trace.Received(buf, n);
            if (std::find(buf, buf + n, ETX) != buf + n)
                return;
            continue;
        }
        if (!port.IsOpen())
            return;
        pollfd p[2] = {{port.Handle(), POLLIN, 0}, {QuitRequestFd, POLLIN, 0}};
        if (::poll(p, QuitRequestFd >= 0 ? 2 : 1, int(left)) > 0 && (p[1].revents & POLLIN))
            return;
    }
}

// ---- a vanished port -------------------------------------------------------

bool PortLost(const TSerial& port)
{
    return !port.IsOpen() && port.Vanished();
}

void InstallVanishNotice(TSerial& port)
{
    if (port.OnVanished)
        return;
    port.OnVanished = [] { LinkUi().ShowError(LangText(QStringLiteral("PortVanished"))); };
}
