/*
 * Runs the simulated instrument bus behind a pseudo-terminal, so a client can open the slave
 * device as if it were a serial port. Start opens the master and slave ends, puts the slave in raw
 * mode and launches a thread running Serve. Serve loops: it ticks the Bus, polls the master and an
 * eventfd, feeds incoming bytes to Bus::Input and writes Bus output paced to the configured baud
 * rate. Public methods and each Serve round take one recursive mutex around the shared Impl state,
 * and Lock and Unlock let a caller hold it while using Model(). Stop joins the thread before
 * closing descriptors, and the destructor calls it.
 */
#include "SimHost.h"

#include "Bus.h"

#include <QFile>

#include <chrono>
#include <mutex>
#include <thread>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

namespace otlsim {

namespace {

// Uses the steady clock, so pacing and bus times never jump when the wall clock changes.
qint64 NowUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

// Holds the state shared between callers and the service thread; Serve and the public methods
// touch it under mutex.
struct SimHost::Impl {
    mutable std::recursive_mutex mutex;
    Bus bus;
    std::thread thread;
    int master = -1;
    int slave = -1;        // kept open so the master never sees a hang-up
    int wake = -1;         // eventfd: Stop, Vanish and new faults wake the service
    bool stopping = false;
    bool vanishNow = false;
    QString linkPath;
    int baud = 0;
    // paceStartUs marks the start of the current output burst in microseconds. pacedBytes counts
    // the bytes written since then and goes back to 0 when the bus has nothing ready.
    qint64 paceStartUs = 0;
    qint64 pacedBytes = 0;
    // sentBytes is the running total written to the master, which SentBytes reports; Start does
    // not reset it.
    qint64 sentBytes = 0;
    // Counts the milliseconds already spent letting the reader drain before a scheduled vanish
    // closes the port.
    int vanishWaitMs = 0;

    void Wake()
    {
        if (wake >= 0) {
            const uint64_t one = 1;
            // Adding 1 to the eventfd counter makes it readable, which ends the poll in Serve; the
            // write result is ignored.
            [[maybe_unused]] ssize_t r = ::write(wake, &one, sizeof one);
        }
    }
    void CloseFds()
    {
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
        master = slave = -1;
    }
    void Serve();
};

void SimHost::Impl::Serve()
{
    char buf[4096];
    for (;;) {
        bool wantWrite = false;
        // A timeout of -1 lets poll wait until a deadline below shortens it. A masterFd of 0 means
        // the master is polled this round, and -1 means it is skipped.
        int timeoutMs = -1;
        int masterFd = 0;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex);
            if (stopping)
                return;
            if (vanishNow || bus.VanishDue()) {
                // What went out before the port vanished reaches the reader
                // first: closing the master throws away unread input.
                int unread = 0;
                // The pseudo-terminal hands written bytes on with a lag, so
                // wait a little even when nothing shows as unread yet.
                if (!vanishNow && slave >= 0 && ::ioctl(slave, FIONREAD, &unread) == 0
                    && (unread > 0 || vanishWaitMs < 50) && vanishWaitMs < 2000) {
                    // Polls again in 5 ms steps while bytes remain unread or the first 50 ms have
                    // not passed, giving up after 2000 ms.
                    vanishWaitMs += 5;
                    timeoutMs = 5;
                    masterFd = -1;
                } else {
                    // A Vanish call skips the drain wait and closes at once.
                    CloseFds();
                    bus.LineLost();
                    vanishNow = false;
                }
            }
            if (master >= 0 && masterFd >= 0) {
                const qint64 nowUs = NowUs();
                const qint64 nowMs = nowUs / 1000;
                // Tick runs before the deadlines are read, so the bus has acted on the current
                // time first.
                bus.Tick(nowMs);
                // Keeps the earliest deadline as a relative timeout. A negative atMs means no
                // deadline, and one already past gives 0, so poll returns at once.
                auto deadline = [&](qint64 atMs) {
                    if (atMs < 0)
                        return;
                    const int ms = int(qMax<qint64>(0, atMs - nowMs));
                    timeoutMs = timeoutMs < 0 ? ms : qMin(timeoutMs, ms);
                };
                deadline(bus.NextInputDeadline());
                deadline(bus.NextCycleTime());
                if (bus.HasOutput()) {
                    // Asks for a single byte only to learn whether any output is due now.
                    const QByteArray ready = bus.PendingOutput(nowMs, 1);
                    if (!ready.isEmpty()) {
                        if (baud > 0) {
                            if (pacedBytes == 0)
                                paceStartUs = nowUs;
                            // 10 bits per byte at the line rate
                            const qint64 due = (nowUs - paceStartUs) * baud / 10000000 + 1 - pacedBytes;
                            // Example at 9600 baud, which is 960 bytes per second. 5 ms into a
                            // burst, 5000*9600/10000000 = 4, plus 1 gives 5 bytes allowed. With 5
                            // already sent, due is 0 and the wake-up is set near paceStartUs +
                            // 5208 us. The +1 lets a burst's first byte go out at once.
                            if (due > 0)
                                wantWrite = true;
                            else
                                deadline((paceStartUs + (pacedBytes * 10000000) / baud) / 1000 + 1);
                        } else {
                            wantWrite = true;
                        }
                    } else {
                        // Nothing is ready yet, so the next burst starts a fresh pacing clock.
                        pacedBytes = 0;
                        deadline(bus.NextOutputTime());
                    }
                } else {
                    pacedBytes = 0;
                }
            }
        }

        pollfd fds[2];
        int nfds = 0;
        // The eventfd is always polled, so Stop, Vanish and fault changes cut a wait short.
        fds[nfds++] = {wake, POLLIN, 0};
        {
            std::lock_guard<std::recursive_mutex> lock(mutex);
            // The master is re-read under the lock; if it was closed meanwhile, masterFd turns
            // negative and only the eventfd is polled.
            if (masterFd >= 0)
                masterFd = master;
        }
        if (masterFd >= 0)
            fds[nfds++] = {masterFd, short(POLLIN | (wantWrite ? POLLOUT : 0)), 0};
        const int rc = ::poll(fds, nfds, timeoutMs);
        // Any poll error other than an interrupt ends the service thread.
        if (rc < 0 && errno != EINTR)
            return;
        if (fds[0].revents & POLLIN) {
            uint64_t v;
            // Reading resets the eventfd counter, so the next poll does not fire again at once.
            [[maybe_unused]] ssize_t r = ::read(wake, &v, sizeof v);
        }
        if (nfds < 2)
            continue;

        std::lock_guard<std::recursive_mutex> lock(mutex);
        // Stop or Vanish may have run while the lock was free during poll, so the state is checked
        // again before the master is touched.
        if (master < 0 || stopping || masterFd < 0)
            continue;
        if (fds[1].revents & POLLIN) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0)
                bus.Input(QByteArray(buf, int(n)), NowUs() / 1000);
        }
        if (fds[1].revents & POLLOUT) {
            const qint64 nowUs = NowUs();
            qint64 allowed = sizeof buf;
            if (baud > 0) {
                if (pacedBytes == 0)
                    paceStartUs = nowUs;
                // Uses the same pacing sum as above, capped at the buffer size; when allowed is 0
                // or less, nothing is written.
                allowed = qMin<qint64>(allowed, (nowUs - paceStartUs) * baud / 10000000 + 1 - pacedBytes);
            }
            const QByteArray ready = allowed > 0 ? bus.PendingOutput(nowUs / 1000, int(allowed)) : QByteArray();
            allowed = qMin<qint64>(allowed, ready.size());
            if (allowed > 0) {
                const ssize_t n = ::write(master, ready.constData(), size_t(allowed));
                if (n > 0) {
                    pacedBytes += n;
                    sentBytes += n;
                    // Only the bytes the non-blocking write actually took are consumed, so after a
                    // partial write the rest waits for a later round.
                    bus.Consume(int(n), nowUs / 1000);
                }
            }
        }
    }
}

SimHost::SimHost() : d(std::make_unique<Impl>()) {}

SimHost::~SimHost()
{
    // Stopping here joins the thread before Impl is destroyed.
    Stop();
}

bool SimHost::LoadScenarioFile(const QString& path, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot open %1: %2").arg(path, f.errorString());
        return false;
    }
    // The file is decoded as UTF-8.
    return LoadScenarioText(QString::fromUtf8(f.readAll()), error);
}

bool SimHost::LoadScenarioText(const QString& text, QString* error)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    // The lock keeps the service thread away from the bus while the scenario is loaded.
    return d->bus.LoadScenario(text, error);
}

bool SimHost::Start(int baud)
{
    // A running host is torn down first, so calling Start again restarts it.
    Stop();
    // Each failure below closes whatever was opened so far and returns false.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0)
        return false;
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        ::close(master);
        return false;
    }
    char name[128];
    if (::ptsname_r(master, name, sizeof name) != 0) {
        ::close(master);
        return false;
    }
    const int slave = ::open(name, O_RDWR | O_NOCTTY);
    if (slave < 0) {
        ::close(master);
        return false;
    }
    termios tio;
    // Raw mode on the slave turns off echo and line processing, so bytes pass through unchanged.
    if (::tcgetattr(slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(slave, TCSANOW, &tio);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    // The master was made non-blocking just above, and the eventfd is non-blocking too, so reads
    // and writes in Serve never stall the loop.
    const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
        ::close(slave);
        ::close(master);
        return false;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(d->mutex);
        d->master = master;
        d->slave = slave;
        d->wake = wake;
        d->stopping = false;
        d->vanishNow = false;
        // linkPath is the slave device name a client opens, and LinkPath returns it.
        d->linkPath = QString::fromLocal8Bit(name);
        d->baud = baud;
        d->pacedBytes = 0;
        d->vanishWaitMs = 0;
    }
    // The thread starts only after all fields are set under the lock.
    d->thread = std::thread([this] { d->Serve(); });
    return true;
}

void SimHost::Stop()
{
    {
        std::lock_guard<std::recursive_mutex> lock(d->mutex);
        // The flag is set and the thread woken under the lock, but the join happens outside it,
        // because Serve needs the lock to see the flag.
        d->stopping = true;
        d->Wake();
    }
    if (d->thread.joinable())
        d->thread.join();
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    // Descriptors are closed only after the join, so the thread never polls a closed one.
    d->CloseFds();
    if (d->wake >= 0)
        ::close(d->wake);
    d->wake = -1;
}

bool SimHost::IsRunning() const
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    // Running requires an open port as well as a thread, so this is false after a vanish even
    // though the thread still runs.
    return d->thread.joinable() && d->master >= 0;
}

QString SimHost::LinkPath() const
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    return d->linkPath;
}

QStringList SimHost::Log() const
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    return d->bus.Log();
}

qint64 SimHost::SentBytes() const
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    return d->sentBytes;
}

void SimHost::ClearLog()
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    d->bus.ClearLog();
}

void SimHost::SetReply(int address, const QString& command, const QByteArray& body)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    d->bus.SetReply(address, command, body, false);
}

void SimHost::SetRawReply(int address, const QString& command, const QByteArray& bytes)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    d->bus.SetReply(address, command, bytes, true);
}

void SimHost::SetFault(const Fault& f)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    d->bus.SetFault(f);
    // Waking makes Serve recompute its deadlines with the new fault.
    d->Wake();
}

void SimHost::ClearFaults()
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    d->bus.ClearFaults();
    d->Wake();
}

void SimHost::Vanish()
{
    {
        std::lock_guard<std::recursive_mutex> lock(d->mutex);
        d->vanishNow = true;
        d->Wake();
        // With no service thread, nothing else would close the port, so it is closed here.
        if (!d->thread.joinable()) {
            d->CloseFds();
            d->bus.LineLost();
        }
    }
    // The port is gone once this returns.
    for (int i = 0; i < 500; ++i) {
        {
            // Waits up to 500 rounds of 2 ms, about a second, for Serve to close the master, then
            // returns even if it has not.
            std::lock_guard<std::recursive_mutex> lock(d->mutex);
            if (d->master < 0)
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void SimHost::SetCommandObserver(std::function<void(const QString&)> observer)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    d->bus.SetCommandObserver(std::move(observer));
}

Bus& SimHost::Model()
{
    // Takes no lock, so while the thread runs, hold Lock and Unlock around any use of the returned
    // bus.
    return d->bus;
}

void SimHost::Lock()
{
    // The mutex is recursive, so a thread holding Lock can still call the other methods here.
    d->mutex.lock();
}

void SimHost::Unlock()
{
    d->mutex.unlock();
}

} // namespace otlsim
