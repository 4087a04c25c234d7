/*
 * Implements the modem-line port declared in SerPort.h. A system TModemLineIo opens the device raw
 * and exclusive and wraps the TIOCM ioctls. TSerPort opens the device through that io and drives
 * DTR and RTS with inverted values. Unless it is in polling mode, it starts a TSerPortThread that
 * blocks in TIOCMIWAIT and raises the On* handlers for the lines that changed. The thread reads
 * the port's m_fd and m_io, and both sides share the atomic input cache and m_lastStatus, so Open
 * sets the handle before starting the thread and Close ends the thread before releasing the
 * handle.
 */
#include "SerPort.h"

#include <QFile>
#include <QLoggingCategory>
#include <QMutexLocker>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// QtWarningMsg is the lowest level enabled by default, so the qCDebug in DriveLine stays silent
// unless the category is switched on.
Q_LOGGING_CATEGORY(lcSerPort, "otl.serial", QtWarningMsg)

namespace {

// A failed wait is repeated after this pause: a device without modem lines
// fails at once, and the loop must not spin on it.
constexpr int kRetryPauseMs = 100;

// The signal that breaks a TIOCMIWAIT. Its handler does nothing; installed
// without SA_RESTART, so that the wait returns with EINTR.
int WakeSignal() { return SIGRTMIN + 2; }

void NoOp(int) {}

void InstallWakeHandler()
{
    // A function-local static is initialised once, even when WaitChange on the watch thread and
    // Interrupt on the caller's thread race. Flags 0 leaves out SA_RESTART, so the blocked ioctl
    // fails with EINTR instead of resuming.
    static const bool installed = [] {
        struct sigaction sa {};
        sa.sa_handler = NoOp;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;
        return sigaction(WakeSignal(), &sa, nullptr) == 0;
    }();
    Q_UNUSED(installed);
}

class TSystemModemLineIo : public TModemLineIo {
public:
    int Open(const QString& path, int& err) override
    {
        // O_NOCTTY keeps the device from becoming the process's controlling terminal.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            err = errno;
            return -1;
        }
        // Each later step can fail after the descriptor exists, so this closes it and records the
        // error in one place.
        auto fail = [&](int e) {
            ::close(fd);
            err = e;
            return -1;
        };
        // Exclusive as the data port: another program must not share it.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
            return fail(EBUSY);
        if (ioctl(fd, TIOCEXCL) != 0)
            return fail(errno);
        termios t;
        if (tcgetattr(fd, &t) != 0)
            return fail(errno);
        cfmakeraw(&t);
        // CRTSCTS is cleared because RTS is driven by hand through SetLines and ClearLines. CLOCAL
        // makes the line ignore carrier for open and read.
        t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
        t.c_cflag |= CS8 | CLOCAL | CREAD;
        cfsetispeed(&t, B9600);
        cfsetospeed(&t, B9600);
        if (tcsetattr(fd, TCSANOW, &t) != 0)
            return fail(errno);
        err = 0;
        return fd;
    }
    void Close(int handle) override
    {
        // The exclusive flag belongs to the terminal, not to this descriptor, so it is released
        // before closing.
        ioctl(handle, TIOCNXCL);
        ::close(handle);
    }
    bool GetStatus(int handle, int& lines) override { return ioctl(handle, TIOCMGET, &lines) == 0; }
    bool SetLines(int handle, int lines) override { return ioctl(handle, TIOCMBIS, &lines) == 0; }
    bool ClearLines(int handle, int lines) override { return ioctl(handle, TIOCMBIC, &lines) == 0; }
    bool WaitChange(int handle, int lines) override
    {
        InstallWakeHandler();
        // TIOCMIWAIT takes the line mask by value, unlike TIOCMGET, TIOCMBIS and TIOCMBIC, which
        // take a pointer.
        return ioctl(handle, TIOCMIWAIT, lines) == 0;
    }
    void Interrupt(Qt::HANDLE waiter) override
    {
        InstallWakeHandler();
        // `waiter` is the value QThread::currentThreadId returned on the watch thread, cast back
        // to pthread_t to deliver the signal.
        pthread_kill(reinterpret_cast<pthread_t>(waiter), WakeSignal());
    }
};

} // namespace

// TSerPort's constructor uses this when it is given no io.
std::unique_ptr<TModemLineIo> MakeSystemModemLineIo() { return std::make_unique<TSystemModemLineIo>(); }

// ---- TSerPortThread ----------------------------------------------------------

void TSerPortThread::run()
{
    // Terminate signals this id; until it is stored, Terminate relies on m_stop and the wait
    // condition alone.
    m_threadId = QThread::currentThreadId();
    TModemLineIo& io = *m_port.m_io;
    const int handle = m_port.m_fd;
    // The first pass skips the wait so the status is read at once. Because Open left m_lastStatus
    // at -1, that read only seeds the baseline and returns 0.
    bool first = true;
    while (!m_stop) {
        // A wait fails at once on a device without modem lines, or with EINTR from Terminate's
        // signal. Pause keeps the loop from spinning, and the loop condition then re-checks
        // m_stop.
        if (!first && !io.WaitChange(handle, TSerPort::WatchedLines())) {
            Pause();
            continue;
        }
        first = false;
        if (m_stop)
            break;
        const int changed = m_port.ReadStatus();
        // -1 means the status could not be read; 0 means none of the watched lines changed.
        if (changed <= 0)
            continue;
        // For example, if the last status had CTS and DSR and the new one has only DSR, changed is
        // TIOCM_CTS and only OnCts runs.
        auto raise = [&](int line, const std::function<void()>& handler) {
            if ((changed & line) && handler)
                handler();
        };
        raise(TIOCM_CTS, m_port.OnCts);
        raise(TIOCM_DSR, m_port.OnDsr);
        raise(TIOCM_RNG, m_port.OnRing);
        raise(TIOCM_CAR, m_port.OnDcd);
    }
}

// m_stop is tested under the mutex that Terminate holds while setting it, so the wakeAll cannot
// fall between this test and the wait.
void TSerPortThread::Pause()
{
    QMutexLocker lock(&m_mutex);
    if (!m_stop)
        m_wake.wait(&m_mutex, kRetryPauseMs);
}

void TSerPortThread::Terminate()
{
    {
        QMutexLocker lock(&m_mutex);
        m_stop = true;
        m_wake.wakeAll();
    }
    // The signal may land just before the thread enters its wait; it is sent
    // again until the thread is gone.
    while (!wait(20)) {
        if (Qt::HANDLE id = m_threadId.load())
            m_port.m_io->Interrupt(id);
        QMutexLocker lock(&m_mutex);
        m_wake.wakeAll();
    }
}

// ---- TSerPort ----------------------------------------------------------------

TSerPort::TSerPort(std::unique_ptr<TModemLineIo> io) : m_io(io ? std::move(io) : MakeSystemModemLineIo()) {}

// Closing here ends the watch thread before m_io and the cache it uses are destroyed.
TSerPort::~TSerPort()
{
    Close();
}

// Only the four inputs are watched; DTR and RTS are outputs this port drives itself.
int TSerPort::WatchedLines() { return TIOCM_CTS | TIOCM_DSR | TIOCM_CAR | TIOCM_RNG; }

void TSerPort::SetActive(bool v)
{
    if (v && !m_active)
        m_active = Open();
    else if (!v && m_active)
        Close();
}

bool TSerPort::Open()
{
    // m_comPort is 0 when no available port was chosen. In that case m_lastOpenError keeps its old
    // value.
    if (m_active || m_comPort <= 0)
        return false;
    m_polling = m_pollingMode;
    const QString path = PortPath(m_comPort);
    if (path.isEmpty()) {
        m_lastOpenError = ENOENT;
        return false;
    }
    int err = 0;
    m_fd = m_io->Open(path, err);
    m_lastOpenError = err;
    if (m_fd < 0)
        return false;
    // m_lastStatus is reset to -1 so the thread's first read is a baseline and fires no handler
    // for lines that were already set.
    m_active = true;
    m_lastStatus = -1;
    // The thread is started only after m_fd is set, because run reads the handle once at its
    // start.
    if (!m_polling) {
        m_thread = std::make_unique<TSerPortThread>(*this);
        m_thread->start(m_threadPriority);
    }
    // The values set while the port was closed are applied now.
    DriveLine(TIOCM_DTR, m_outDtr);
    DriveLine(TIOCM_RTS, m_outRts);
    return true;
}

void TSerPort::Close()
{
    // A port that is not open only has its flag cleared.
    if (m_fd < 0) {
        m_active = false;
        return;
    }
    if (m_thread) {
        // The thread may be blocked on m_fd, so it is ended before the handle is closed.
        m_thread->Terminate();
        m_thread.reset();
    }
    m_io->Close(m_fd);
    m_fd = -1;
    m_active = false;
    m_polling = false;
}

void TSerPort::DriveLine(int line, bool outValue)
{
    if (m_fd < 0)
        return;
    // A device without modem lines (a pseudo-terminal) refuses; the port
    // still works as far as it can.
    const bool ok = outValue ? m_io->ClearLines(m_fd, line) : m_io->SetLines(m_fd, line);
    if (!ok)
        qCDebug(lcSerPort) << "modem line" << line << "cannot be driven on" << PortPath(m_comPort);
}

void TSerPort::SetOut_DTR(bool v)
{
    m_outDtr = v;
    // The value is kept even while closed; Open applies it.
    if (m_active)
        DriveLine(TIOCM_DTR, v);
}

void TSerPort::SetOut_RTS(bool v)
{
    m_outRts = v;
    if (m_active)
        DriveLine(TIOCM_RTS, v);
}

int TSerPort::ReadStatus()
{
    int lines = 0;
    if (m_fd < 0 || !m_io->GetStatus(m_fd, lines))
        return -1;
    // Inverted: an input reads true while its line is off.
    m_dcd = !(lines & TIOCM_CAR);
    m_dsr = !(lines & TIOCM_DSR);
    m_cts = !(lines & TIOCM_CTS);
    m_ri = !(lines & TIOCM_RNG);
    // For example, if the previous status held CTS and DSR and the new one holds DSR, the XOR
    // leaves CTS. A previous value of -1 gives 0.
    const int before = m_lastStatus.exchange(lines);
    return before < 0 ? 0 : (before ^ lines) & WatchedLines();
}

bool TSerPort::Input(const std::atomic<bool>& cached)
{
    // In polling mode each In_ call reads the lines itself; otherwise it returns what the thread
    // last cached, which is false before the first read.
    if (m_polling && m_active)
        ReadStatus();
    return cached;
}

bool TSerPort::In_DCD() { return Input(m_dcd); }
bool TSerPort::In_DSR() { return Input(m_dsr); }
bool TSerPort::In_CTS() { return Input(m_cts); }
bool TSerPort::In_RI() { return Input(m_ri); }
