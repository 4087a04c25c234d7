#include "Transaction.h"

#include "Cp437.h"
#include "Language.h"
#include "LinkUi.h"
#include "PortWaiter.h"
#include "Serial.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <poll.h>

// The initial answer time-out holds until the settings are read.
int EtxTime = 2500, OutOpMemory = 10000, ClearMemoryOp = 5000;
bool TimedOut = false;
bool CancelRequested = false;
bool ProgressSuppressed = false;

namespace {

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

    // True when the answer is complete; Result() then holds 0 or -3.
    bool Take(char c)
    {
        if (m_lfLeft <= 0)
            m_answer.append(c);
        if (c == LF)
            --m_lfLeft;
        if (c == ETX && --m_etxLeft == 0) {
            m_result = m_answer.contains("ERROR") ? rcRefused : rcComplete;
            return true;
        }
        return false;
    }

    int Stored() const { return int(m_answer.size()); }
    int Result() const { return m_result; }

private:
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

void RestartTimeOutWhileReceiving()
{
    QTimer* t = TimeOutTimer();
    t->stop();
    TimedOut = false;
    CancelRequested = false;
    ProcessEventsWhileReceiving();
    ArmTimeOutTimer();
}

// A port that vanished ends the transaction at once: no answer can come.
bool PortGone(const TSerial& port)
{
    return !port.IsOpen() && port.Vanished();
}

// Takes one waiting byte, if any. Returns true when the answer completed.
bool TakeOneByte(TSerial& port, TAnswer& rx, bool& took)
{
    took = false;
    if (!port.HasInput())
        return false;
    RestartTimeOutWhileReceiving();
    char c = 0;
    if (port.Read(&c, 1) != 1)
        return false;
    took = true;
    return rx.Take(c);
}

// Step 6 of the transaction: one byte per pass until done.
int ReceiveLoop(TSerial& port, TAnswer& rx, int capacity, TPortWaiter& waiter)
{
    for (;;) {
        bool took = false;
        if (TakeOneByte(port, rx, took))
            return rx.Result();
        if (rx.Stored() >= capacity)
            return rcCancelledOrFull;
        if (CancelRequested)
            return rcCancelledOrFull;
        CheckTimeOutWithoutApp();
        if (TimedOut || PortGone(port))
            return rcTimedOut;
        if (took)
            ProcessEventsWhileReceiving();
        else
            waiter.Wait(TimeLeftMs());
    }
}

void StartTransaction()
{
    TimedOut = false;
    CancelRequested = false;
    ArmTimeOutTimer();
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

void TPortWaiter::Wait(int maxMs)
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
        pollfd p{m_fd, POLLIN, 0};
        if (m_fd >= 0)
            ::poll(&p, 1, maxMs);
        else if (maxMs != 0)
            QThread::msleep(maxMs < 0 ? 50 : maxMs);
        return;
    }
    if (m_notifier)
        m_notifier->setEnabled(true);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (m_notifier)
        m_notifier->setEnabled(false);
}

void ProcessPendingEvents()
{
    if (HaveApp())
        QCoreApplication::processEvents();
}

// ---- the transaction -------------------------------------------------------

void SendText(const QString& text)
{
    const QByteArray bytes = StringToCp437(text);
    LinkPort().Write(bytes.constData(), int(bytes.size()));
}

int RunCommand(const QString& command, QByteArray& answer, int capacity)
{
    TSerial& port = LinkPort();
    BeginBusy();
    TTransactionGuard guard{false, port};
    const QByteArray bytes = StringToCp437(command);
    TAnswer rx(bytes, answer);
    port.Purge();
    port.Write(bytes.constData(), int(bytes.size()));
    StartTransaction();
    TPortWaiter waiter(port);
    return ReceiveLoop(port, rx, capacity, waiter);
}

int RunCommandPaced(const QString& command, QByteArray& answer, int capacity)
{
    TSerial& port = LinkPort();
    BeginBusy();
    TTransactionGuard guard{true, port};
    const QByteArray bytes = StringToCp437(command);
    TAnswer rx(bytes, answer);
    port.Purge();
    StartTransaction();
    TPortWaiter waiter(port);
    for (char ch : bytes) {
        port.Write(&ch, 1);
        Delay(50);
        ProcessPendingEvents();
        // The echo of what was sent so far. Stop at the capacity: the caller's
        // buffer holds no more, however many bytes are waiting.
        for (int n = port.InQueue(); n > 0 && rx.Stored() < capacity; --n) {
            bool took = false;
            if (TakeOneByte(port, rx, took))
                return rx.Result();
        }
        if (rx.Stored() >= capacity || CancelRequested)
            return rcCancelledOrFull;
        CheckTimeOutWithoutApp();
        if (TimedOut || PortGone(port))
            return rcTimedOut;
    }
    return ReceiveLoop(port, rx, capacity, waiter);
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
    CancelRequested = false;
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
    while (clock.elapsed() <= ms) {
        timer.start(int(ms - clock.elapsed() + 1));
        loop.exec();
    }
}

// ---- a vanished port -------------------------------------------------------

void InstallVanishNotice(TSerial& port)
{
    if (port.OnVanished)
        return;
    port.OnVanished = [] { LinkUi().ShowError(LangText(QStringLiteral("PortVanished"))); };
}
