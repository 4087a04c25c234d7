/*
 * Serves the COM1 to COM4 data ports on Unix terminals. It scans /dev/serial/by-id and
 * /sys/class/tty under a settable root, then maps user-configured or discovered device paths onto
 * COM numbers. The mapping lives in file-level globals that are probed lazily and recorded in
 * PortAvailable. It also classifies open errors and finds other processes holding a port. TSerial
 * locks, opens and configures a device through termios. It reads through a read-ahead buffer and
 * watches for hang-ups, closing itself and raising OnVanished when the device disappears.
 */
#include "Serial.h"

#include "FileRead.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

// This sets a rate that has no B constant; Open calls it when StandardSpeed returns B0.
bool SetCustomBitRate(int fd, int rate);   // SerialBaud.cpp

// Indexed by TBaudrate. Entries such as 14400, 56000, 128000 and 256000 have no case in
// StandardSpeed, so they go through SetCustomBitRate.
const int BaudrateTable[BaudrateCount] = {
    50, 110, 150, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400,
    56000, 57600, 115200, 128000, 230400, 256000, 460800, 921600};

int BaudrateValue(TBaudrate b)
{
    const int i = static_cast<int>(b);
    // A TBaudrate outside the table falls back to 9600.
    return (i >= 0 && i < BaudrateCount) ? BaudrateTable[i] : 9600;
}

const QStringList ParityNames = {"none", "odd", "even", "mark", "space"};
const QStringList StopBitNames = {"1", "1,5", "2"};

// Index 0 is unused; entries 1 to 4 stand for COM1 to COM4 and are written by ProbePorts.
bool PortAvailable[5] = {false, false, false, false, false};
bool AnyPortAvailable = false;

// 10000/rate is the number of milliseconds ten bits take at that rate. Read and Write use it as
// the time allowed per byte. For example, 9600 gives 1, 300 gives 33, and 115200 gives 0, which is
// raised to 1.
int TimeoutMultiplier(int bitRate)
{
    if (bitRate <= 0)
        return 1;
    return std::max(1, 10000 / bitRate);
}

// ENOTTY is what terminal calls such as tcgetattr report for a file that is not a terminal.
TOpenFailure ClassifyOpenError(int err)
{
    switch (err) {
    case 0: return TOpenFailure::None;
    case EACCES:
    case EPERM: return TOpenFailure::NoPermission;
    case ENOENT:
    case ENODEV:
    case ENXIO: return TOpenFailure::Missing;
    case EBUSY: return TOpenFailure::Busy;
    case ENOTTY: return TOpenFailure::NotSerial;
    default: return TOpenFailure::Other;
    }
}

bool IsCharDevice(const QString& path)
{
    struct stat st;
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode);
}

// An empty path means no device was mapped (NoDevice), while a path that does not exist gives
// Missing.
TOpenFailure PortPathFailure(const QString& path)
{
    if (path.isEmpty())
        return TOpenFailure::NoDevice;
    if (!QFileInfo::exists(path))
        return TOpenFailure::Missing;
    return IsCharDevice(path) ? TOpenFailure::None : TOpenFailure::NotSerial;
}

// ---- port mapping ----------------------------------------------------------

namespace {

// g_configured and g_mapped use indexes 1 to 4 like PortAvailable. g_configured holds the paths
// set by the user, and g_mapped holds the result of ProbePorts.
QString g_configured[5];
QString g_mapped[5];
QStringList g_found;
// OTL_SYSTEM_ROOT lets a test (or a look at another machine's tree) stand in
// for / in the lookups of dev/serial/by-id and sys/class/tty.
QString InitialRoot()
{
    const QString env = qEnvironmentVariable("OTL_SYSTEM_ROOT");
    return env.isEmpty() ? QStringLiteral("/") : env;
}
QString g_root = InitialRoot();
// SetSystemRoot does not reset this flag, so a new root is used only by the next explicit
// ProbePorts.
bool g_probed = false;

QString Canonical(const QString& path)
{
    // canonicalFilePath is empty for a path that does not exist, so the path itself is returned
    // and comparisons still work.
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? path : c;
}

// ttyS2 before ttyS10.
QStringList SortedByNumber(QStringList names, const QString& prefix)
{
    // The number is the text after the prefix: "ttyS10" gives 10. Names with equal numbers,
    // including suffixes that are not numbers and so read as 0, fall back to text order.
    std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) {
        const int na = a.mid(prefix.size()).toInt();
        const int nb = b.mid(prefix.size()).toInt();
        return na != nb ? na < nb : a < b;
    });
    return names;
}

QByteArray ReadSysfsValue(const QString& path)
{
    // A tree given for tests, or a damaged one, may hold a FIFO: never wait.
    const TFileRead r = ReadRegularFile(path, SysfsAttributeBytes);
    // Only the first 64 bytes are kept, with the blanks and newline around them removed.
    return r.ok() ? r.bytes.left(64).trimmed() : QByteArray();
}

// Every ttyS line exists on a PC whether a UART is fitted or not; the kernel
// reports the unfitted ones with UART type 0 ("unknown").
bool HasHardware(const QString& classEntry, bool platformUart)
{
    // ttys without a /device entry have no device behind them and are skipped.
    if (!QFileInfo::exists(classEntry + QStringLiteral("/device")))
        return false;
    if (!platformUart)
        return true;
    const QByteArray type = ReadSysfsValue(classEntry + QStringLiteral("/type"));
    // A type that cannot be read counts as fitted.
    return type.isEmpty() || type.toInt() != 0;
}

// The raw target of a /proc fd link, which names no file to canonicalise.
QString LinkTarget(const QString& link)
{
    char buf[4096];
    const ssize_t n = ::readlink(QFile::encodeName(link).constData(), buf, sizeof buf);
    // readlink does not add a terminating zero, so the byte count n gives the length.
    return n > 0 ? QFile::decodeName(QByteArray(buf, n)) : QString();
}

} // namespace

// By-id links come first, in name order, then ttyUSB, ttyACM and ttyS in number order. Entries are
// compared by canonical path, so a by-id link and the /dev/ttyUSB0 it points to appear once, under
// the by-id path.
QStringList FindSerialDevices(const QString& root)
{
    const QDir top(root.isEmpty() ? QStringLiteral("/") : root);
    const QDir dev(top.filePath(QStringLiteral("dev")));
    const QDir ttyClass(top.filePath(QStringLiteral("sys/class/tty")));
    QStringList out;
    QSet<QString> seen;
    auto add = [&](const QString& path) {
        if (!QFileInfo::exists(path))   // a dangling link, or sysfs without its node
            return;
        const QString c = Canonical(path);
        if (seen.contains(c))
            return;
        seen.insert(c);
        out << path;
    };

    const QDir byId(dev.filePath(QStringLiteral("serial/by-id")));
    // QDir::System is needed to list device nodes and links.
    const auto anyEntry = QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot;
    for (const QString& e : byId.entryList(anyEntry, QDir::Name))
        add(byId.filePath(e));

    for (const QString& prefix : {QStringLiteral("ttyUSB"), QStringLiteral("ttyACM"), QStringLiteral("ttyS")}) {
        const QStringList names = ttyClass.entryList({prefix + QLatin1Char('*')}, anyEntry);
        for (const QString& name : SortedByNumber(names, prefix)) {
            // Only names made of the prefix plus digits count, so "ttyS" alone or a prefix
            // followed by other characters is skipped.
            bool digits = name.size() > prefix.size();
            for (qsizetype i = prefix.size(); i < name.size(); ++i)
                digits = digits && name[i].isDigit();
            if (digits && HasHardware(ttyClass.filePath(name), prefix == QLatin1String("ttyS")))
                add(dev.filePath(name));
        }
    }
    return out;
}

// Scans each /proc/<pid>/fd for a link to the canonical device, skipping this process. It then
// adds the lock file's owner if no descriptor scan already found it. Names come from
// /proc/<pid>/comm.
QList<TPortHolder> PortHolders(const QString& path)
{
    QList<TPortHolder> out;
    const QString target = Canonical(path);
    if (target.isEmpty())
        return out;
    const qint64 self = ::getpid();
    const qint64 locker = LockFileOwner(path);
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& pidText : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = pidText.toLongLong(&isPid);
        if (!isPid || pid == self)
            continue;
        const QDir fds(proc.filePath(pidText + QStringLiteral("/fd")));
        for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            if (LinkTarget(fds.filePath(fd)) == target) {
                out.append({pid, QString::fromLocal8Bit(ReadSysfsValue(proc.filePath(pidText + QStringLiteral("/comm"))))});
                // One matching descriptor is enough to list a process once.
                break;
            }
        }
    }
    if (locker > 0 && std::none_of(out.cbegin(), out.cend(), [&](const TPortHolder& h) { return h.pid == locker; }))
        out.append({locker, QString::fromLocal8Bit(ReadSysfsValue(QStringLiteral("/proc/%1/comm").arg(locker)))});
    return out;
}

// Returns the pids holding an flock on the file, matching column 5 of each /proc/locks line
// against "major:minor:inode". For example, a major of 0, a minor of 5 and inode 87 give
// "00:05:87".
QList<qint64> FlockHolders(const QString& path)
{
    QList<qint64> out;
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return out;
    // "1: FLOCK  ADVISORY  WRITE 1234 00:05:87 0 EOF": the file system's
    // device in hex, then the inode.
    const QByteArray id = QStringLiteral("%1:%2:%3")
                              .arg(major(st.st_dev), 2, 16, QLatin1Char('0'))
                              .arg(minor(st.st_dev), 2, 16, QLatin1Char('0'))
                              .arg(quint64(st.st_ino))
                              .toLatin1();
    // A procfs file reports no size: it is read as a stream, bounded.
    QFile f(QStringLiteral("/proc/locks"));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    // The read is capped at 4 MiB; duplicate pids are dropped.
    for (const QByteArray& line : f.read(4 * 1024 * 1024).split('\n')) {
        const QList<QByteArray> w = line.simplified().split(' ');
        if (w.size() >= 6 && w.at(1) == "FLOCK" && w.at(5) == id) {
            const qint64 pid = w.at(4).toLongLong();
            if (pid > 0 && !out.contains(pid))
                out << pid;
        }
    }
    return out;
}

namespace {
void EnsureProbed()
{
    if (!g_probed)
        ProbePorts();
}
} // namespace

void SetSystemRoot(const QString& root) { g_root = root.isEmpty() ? QStringLiteral("/") : root; }
QString SystemRoot() { return g_root; }

QStringList SerialDevices()
{
    EnsureProbed();
    return g_found;
}

void SetPortPath(int n, const QString& path)
{
    // Numbers outside 1 to 4 are ignored. An empty path clears the setting, and the port then gets
    // an automatic device at the next probe.
    if (n >= 1 && n <= 4)
        g_configured[n] = path.trimmed();
}

QString PortPath(int n)
{
    if (n < 1 || n > 4)
        return QString();
    // A configured path is returned without probing. PortAvailable reflects it only after
    // ProbePorts runs.
    if (!g_configured[n].isEmpty())
        return g_configured[n];
    EnsureProbed();
    return g_mapped[n];
}

// For example, suppose COM2 is configured as /dev/ttyUSB0 and the scan finds a by-id link to
// ttyUSB0 and /dev/ttyS0. The link's canonical path is taken, so automatic holds only ttyS0. COM1
// becomes ttyS0, COM2 stays ttyUSB0, and COM3 and COM4 get empty paths.
void ProbePorts()
{
    g_probed = true;
    g_found = FindSerialDevices(g_root);
    // A device that a configured port already names is not handed out twice.
    QSet<QString> taken;
    for (int n = 1; n <= 4; ++n)
        if (!g_configured[n].isEmpty())
            taken.insert(Canonical(g_configured[n]));
    QStringList automatic;
    for (const QString& d : std::as_const(g_found))
        if (!taken.contains(Canonical(d)))
            automatic << d;

    int next = 0;
    AnyPortAvailable = false;
    for (int n = 1; n <= 4; ++n) {
        if (!g_configured[n].isEmpty())
            g_mapped[n] = g_configured[n];
        else
            g_mapped[n] = next < automatic.size() ? automatic[next++] : QString();
        // A port counts as available only if its path is a character device; an empty path is not.
        PortAvailable[n] = IsCharDevice(g_mapped[n]);
        AnyPortAvailable = AnyPortAvailable || PortAvailable[n];
    }
}

// ---- TCustomSerial ---------------------------------------------------------

TCustomSerial::TCustomSerial()
{
    // The default is the lowest available COM number, or 0 when none is available.
    EnsureProbed();
    m_comPort = 0;
    for (int n = 1; n <= 4; ++n)
        if (PortAvailable[n]) {
            m_comPort = n;
            break;
        }
}

TCustomSerial::~TCustomSerial() = default;

void TCustomSerial::SetCOMPort(int v)
{
    if (v < 0 || v > 4)
        return;
    m_comPort = 0;
    // A port that is not available leaves the selection at 0, not at the previous port.
    if (AnyPortAvailable && v > 0 && PortAvailable[v])
        m_comPort = v;
}

QStringList TCustomSerial::Ports() const
{
    QStringList out;
    for (int n = 1; n <= 4; ++n)
        if (PortAvailable[n])
            out << QStringLiteral("COM%1").arg(n);
    return out;
}

void TCustomSerial::SetBufSizeTrm(int v)
{
    // Buffer sizes below 16 are raised to 16.
    m_bufSizeTrm = std::max(v, 16);
}

void TCustomSerial::SetBufSizeRec(int v)
{
    m_bufSizeRec = std::max(v, 16);
}

// ---- TSerial ---------------------------------------------------------------

TSerial::TSerial() = default;

TSerial::~TSerial()
{
    OnVanished = nullptr;
    Close();
}

void TSerial::SetParityBit(TParityBit p)
{
    m_parityBit = p;
    // Any parity other than none turns on the input check, which Open applies as INPCK.
    m_parityCheck = p != TParityBit::none;
}

void TSerial::SetBufSizeRec(int v)
{
    TCustomSerial::SetBufSizeRec(v);
    // This keeps xon < xoff <= receive buffer. For example, with xoff 2000 and xon 1500, a buffer
    // of 1000 gives xoff 1000 and xon 999.
    if (m_bufSizeRec < m_xoffLimit)
        m_xoffLimit = m_bufSizeRec;
    if (m_xonLimit >= m_xoffLimit)
        m_xonLimit = m_xoffLimit - 1;
}

void TSerial::SetXOffLimit(int v)
{
    if (m_xonLimit >= v)
        v = m_xonLimit + 1;
    m_xoffLimit = std::min(m_bufSizeRec, v);
}

void TSerial::SetXOnLimit(int v)
{
    if (v >= m_xoffLimit)
        v = m_xoffLimit - 1;
    // The XOn limit never drops below 0.
    m_xonLimit = std::max(v, 0);
}

void TSerial::SetActive(bool v)
{
    if (v && !m_active)
        m_active = Open();
    else if (!v && m_active)
        Close();
}

namespace {

// B0 is used as the marker for a rate without a termios constant.
speed_t StandardSpeed(int rate)
{
    switch (rate) {
    case 50: return B50;
    case 110: return B110;
    case 150: return B150;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return B0;
    }
}

} // namespace

bool TSerial::Open()
{
    if (m_active)
        return false;
    if (m_comPort <= 0) {
        // No device is touched, and the error of an earlier attempt must not
        // be taken for this one's.
        m_lastOpenError = 0;
        return false;
    }
    m_path = PortPath(m_comPort);
    if (m_path.isEmpty()) {
        m_lastOpenError = ENOENT;
        return false;
    }

    // The lock file first: a port another program holds is not even opened.
    int lockErr = 0;
    // Each later failure releases the lock again.
    if (!m_lock.Acquire(m_path, lockErr)) {
        m_lastOpenError = lockErr;
        return false;
    }
    int fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        m_lastOpenError = errno;
        m_lock.Release();
        return false;
    }
    // This closes the descriptor, releases the lock and records the error, so every later failure
    // returns false in one line.
    auto fail = [&](int err) {
        ::close(fd);
        m_lock.Release();
        m_lastOpenError = err;
        return false;
    };

    termios t;
    if (tcgetattr(fd, &t) != 0)
        return fail(errno);
    // TIOCEXCL stops a second open only for users without CAP_SYS_ADMIN, and
    // only after we got in first; the advisory lock also stops another copy
    // of this program run as root, and a program that locks as we do. Two
    // programs on one bus garble each other's exchanges.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return fail(EBUSY);
    if (ioctl(fd, TIOCEXCL) != 0)
        return fail(errno);

    // cfmakeraw leaves the speed fields from tcgetattr untouched. CLOCAL makes the line ignore
    // carrier.
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~CSIZE;
    switch (m_dataBits) {
    case db_5: t.c_cflag |= CS5; break;
    case db_6: t.c_cflag |= CS6; break;
    case db_7: t.c_cflag |= CS7; break;
    case db_8: t.c_cflag |= CS8; break;
    default: return fail(EINVAL);   // 4 data bits: no UART driver here does that
    }
    // The parity bits from the device's earlier settings are cleared before the chosen ones are
    // set.
    t.c_cflag &= ~(PARENB | PARODD | CMSPAR);
    switch (m_parityBit) {
    case TParityBit::none: break;
    case TParityBit::odd: t.c_cflag |= PARENB | PARODD; break;
    case TParityBit::even: t.c_cflag |= PARENB; break;
    // With CMSPAR the parity bit is fixed at the value of PARODD: set gives mark, clear gives
    // space.
    case TParityBit::mark: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case TParityBit::space: t.c_cflag |= PARENB | CMSPAR; break;
    }
    if (m_parityCheck)
        t.c_iflag |= INPCK;
    // termios knows no 1.5 stop bits; 2 is the nearest that a receiver at 1
    // or 1.5 still accepts.
    if (m_stopBits == sb_1)
        t.c_cflag &= ~CSTOPB;
    else
        t.c_cflag |= CSTOPB;
    if (m_hsRtsCts)
        t.c_cflag |= CRTSCTS;
    else
        t.c_cflag &= ~CRTSCTS;
    if (m_hsXOnXOff)
        t.c_iflag |= IXON | IXOFF;
    // The XON and XOFF characters are written every time but matter only when IXON and IXOFF are
    // set.
    t.c_cc[VSTART] = static_cast<cc_t>(m_xonChar);
    t.c_cc[VSTOP] = static_cast<cc_t>(m_xoffChar);
    // VMIN 1 makes an empty non-blocking read fail with EAGAIN, so that a read
    // of 0 bytes can only mean a hang-up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;

    const int rate = BaudrateValue(m_baudrate);
    const speed_t sp = StandardSpeed(rate);
    // For a rate without a constant, tcsetattr keeps the current speed, and SetCustomBitRate then
    // sets the rate.
    if (sp != B0) {
        cfsetispeed(&t, sp);
        cfsetospeed(&t, sp);
    }
    if (tcsetattr(fd, TCSANOW, &t) != 0)
        return fail(errno);
    if (sp == B0 && !SetCustomBitRate(fd, rate))
        return fail(EINVAL);

    // A pseudo-terminal has no modem lines: their failure is not an error.
    int lines = 0;
    // Under RTS/CTS handshake the driver drives RTS, so it is left alone. DTR is raised if it is
    // set active or the DTR/DSR handshake is on.
    if (!m_hsRtsCts) {
        lines = TIOCM_RTS;
        ioctl(fd, m_rtsActive ? TIOCMBIS : TIOCMBIC, &lines);
    }
    lines = TIOCM_DTR;
    ioctl(fd, (m_dtrActive || m_hsDtrDsr) ? TIOCMBIS : TIOCMBIC, &lines);

    // Bytes queued before this open are discarded in both directions.
    tcflush(fd, TCIOFLUSH);
    m_fd = fd;
    ++m_openCount;
    m_active = true;
    m_vanished = false;
    // Read-ahead bytes from an earlier open must not be served to this one.
    DropPending();
    m_lastOpenError = 0;
    return true;
}

void TSerial::Close()
{
    if (m_fd < 0) {
        m_active = false;
        return;
    }
    // The flag belongs to the terminal, not to our descriptor: while anyone
    // else still holds the line open (a pseudo-terminal's server does) it
    // would outlive us and lock out every later user.
    ioctl(m_fd, TIOCNXCL);
    ::close(m_fd);
    m_lock.Release();
    m_fd = -1;
    m_active = false;
    DropPending();
}

// Close runs first, so the handler sees a closed port. The handler is called through a copy, so it
// may clear or replace OnVanished while it runs.
void TSerial::MarkVanished()
{
    if (m_fd < 0)
        return;
    Close();
    m_vanished = true;
    if (OnVanished) {
        auto notify = OnVanished;
        notify();
    }
}

bool TSerial::CheckGone()
{
    // Once closed, this reports whether the last close was caused by the device vanishing; only
    // Open resets that.
    if (m_fd < 0)
        return m_vanished;
    pollfd p{m_fd, 0, 0};
    // poll reports POLLHUP, POLLERR and POLLNVAL even with no events asked.
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
        MarkVanished();
        return true;
    }
    return false;
}

void TSerial::Purge()
{
    if (m_fd < 0)
        return;
    tcflush(m_fd, TCIOFLUSH);
    DropPending();
}

// FIONREAD said nothing is queued: find out whether the line is just quiet or
// the device is gone. Bytes that arrive meanwhile are kept, not lost.
bool TSerial::CheckHangup()
{
    pollfd p{m_fd, POLLIN, 0};
    // Nothing readable and no hang-up means the line is only quiet.
    if (::poll(&p, 1, 0) <= 0)
        return false;
    if (p.revents & POLLNVAL) {
        MarkVanished();
        return true;
    }
    char tmp[256];
    const ssize_t r = ::read(m_fd, tmp, sizeof tmp);
    if (r > 0) {
        m_pending.append(tmp, r);   // kept for Read
        return false;
    }
    // EAGAIN or EINTR without POLLHUP or POLLERR means no data yet. A read of 0 bytes, which VMIN
    // 1 leaves only for a hang-up, or any other error, means the device is gone.
    if (r < 0 && (errno == EAGAIN || errno == EINTR) && !(p.revents & (POLLHUP | POLLERR)))
        return false;
    MarkVanished();
    return true;
}

int TSerial::InQueue()
{
    if (m_fd < 0)
        return 0;
    int n = 0;
    // A descriptor that refuses FIONREAD is treated as gone.
    if (ioctl(m_fd, FIONREAD, &n) != 0) {
        MarkVanished();
        return 0;
    }
    // The count is the kernel's queue plus the bytes read ahead but not yet handed out.
    if (n > 0 || PendingSize() > 0)
        return n + PendingSize();
    if (CheckHangup())
        return 0;
    return PendingSize();
}

void TSerial::QueueStatus(int& received, int& toSend)
{
    received = 0;
    toSend = 0;
    if (!m_active)
        return;
    received = InQueue();
    int out = 0;
    if (m_fd >= 0 && ioctl(m_fd, TIOCOUTQ, &out) == 0)
        toSend = out;
}

int TSerial::Read(void* buf, int n)
{
    if (m_fd < 0 || n <= 0 || !buf)
        return 0;
    char* out = static_cast<char*>(buf);
    // Callers take one byte at a time: read ahead in one system call and
    // serve the following bytes from memory.
    if (n < 256 && PendingSize() < n) {
        char chunk[4096];
        const ssize_t r = ::read(m_fd, chunk, sizeof chunk);
        if (r > 0)
            m_pending.append(chunk, r);
    }
    int got = std::min(n, PendingSize());
    if (got > 0) {
        std::copy_n(m_pending.constData() + m_pendingPos, got, out);
        m_pendingPos += got;
        // Once every read-ahead byte has been handed out, the buffer is dropped.
        if (m_pendingPos == m_pending.size())
            DropPending();
    }
    // RecTimeOut 0: wait without limit for all n bytes, as the driver's own
    // time-outs do; callers ask for no more than InQueue reports.
    const int rate = BaudrateValue(m_baudrate);
    // For example, RecTimeOut 100 at 9600 baud for 10 bytes gives 100 + 1*10 = 110 ms in all; at
    // 300 baud it gives 100 + 33*10 = 430 ms.
    const qint64 total = m_recTimeOut > 0 ? m_recTimeOut + qint64(TimeoutMultiplier(rate)) * n : -1;
    QElapsedTimer clock;
    clock.start();
    bool hungUp = false;
    while (got < n) {
        const ssize_t r = ::read(m_fd, out + got, n - got);
        if (r > 0) {
            got += static_cast<int>(r);
            hungUp = false;
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        // hungUp was set by the previous poll, and the read still finds no data, so the device is
        // gone.
        if (r == 0 || (r < 0 && errno != EAGAIN) || hungUp) {
            MarkVanished();
            break;
        }
        int wait = -1;
        if (total >= 0) {
            const qint64 left = total - clock.elapsed();
            if (left <= 0)
                break;
            // Once bytes have arrived, each single wait is also capped at RecTimeOut.
            wait = static_cast<int>(got > 0 ? std::min<qint64>(left, m_recTimeOut) : left);
        }
        pollfd p{m_fd, POLLIN, 0};
        const int rc = ::poll(&p, 1, wait);
        // A poll that times out ends the read, and the bytes received so far are returned.
        if (rc == 0)
            break;
        if (rc > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
            hungUp = !(p.revents & POLLIN) || (p.revents & POLLNVAL);
    }
    return got;
}

int TSerial::Write(const void* buf, int n)
{
    if (m_fd < 0 || n <= 0 || !buf)
        return 0;
    const char* in = static_cast<const char*>(buf);
    const int rate = BaudrateValue(m_baudrate);
    // The total allowed time uses the same formula as Read, with TrmTimeOut.
    const qint64 total = m_trmTimeOut > 0 ? m_trmTimeOut + qint64(TimeoutMultiplier(rate)) * n : -1;
    QElapsedTimer clock;
    clock.start();
    int done = 0;
    while (done < n) {
        const ssize_t r = ::write(m_fd, in + done, n - done);
        if (r > 0) {
            done += static_cast<int>(r);
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        // EAGAIN means the output queue is full, so the loop waits for POLLOUT.
        if (r < 0 && errno != EAGAIN) {
            MarkVanished();
            break;
        }
        int wait = -1;
        if (total >= 0) {
            const qint64 left = total - clock.elapsed();
            if (left <= 0)
                break;
            wait = static_cast<int>(left);
        }
        pollfd p{m_fd, POLLOUT, 0};
        const int rc = ::poll(&p, 1, wait);
        if (rc == 0)
            break;
        // A hang-up or error while the device is not writable ends the write and marks the port
        // vanished.
        if (rc > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLOUT)) {
            MarkVanished();
            break;
        }
    }
    return done;
}

void TSerial::ReadString(QByteArray& s)
{
    s.clear();
    // Only as many bytes as InQueue reports are read, and the string is shrunk to the count Read
    // returned.
    const int n = InQueue();
    if (n <= 0)
        return;
    s.resize(n);
    s.resize(Read(s.data(), n));
}

int TSerial::WriteString(const QByteArray& s)
{
    return Write(s.constData(), static_cast<int>(s.size()));
}

TSerial& Serial1()
{
    // Created once on first use and never deleted, so it lasts until the process exits. It uses a
    // 204800-byte receive buffer, RTS and DTR active, high thread priority and COM1, or port 0 if
    // COM1 is not available.
    static TSerial* port = [] {
        auto* p = new TSerial;
        p->SetBufSizeRec(204800);
        p->SetRTSActive(true);
        p->SetDTRActive(true);
        p->SetThreadPriority(QThread::HighPriority);
        p->SetCOMPort(1);
        return p;
    }();
    return *port;
}
