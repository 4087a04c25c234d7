#include "PortWatch.h"

#include "Serial.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <cerrno>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcPortWatch, "otl.serial.watch", QtWarningMsg)

namespace {

constexpr uint32_t kDirEvents = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ATTRIB | IN_DELETE_SELF
    | IN_MOVE_SELF | IN_ONLYDIR;

QString NearestExistingDir(const QString& path)
{
    QString dir = QFileInfo(path).absolutePath();
    while (!QFileInfo(dir).isDir()) {
        const QString up = QFileInfo(dir).path();
        if (up == dir)
            return QString();
        dir = up;
    }
    return dir;
}

} // namespace

TPortWatch::TPortWatch(TSerial& port, QObject* parent)
    : QObject(parent)
    , m_port(port)
{
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify >= 0) {
        m_dirNotifier = std::make_unique<QSocketNotifier>(m_inotify, QSocketNotifier::Read);
        connect(m_dirNotifier.get(), &QSocketNotifier::activated, this, &TPortWatch::DirectoryChanged);
    } else {
        qCWarning(lcPortWatch) << "no inotify, a port that returns is not reopened:" << qt_error_string(errno);
    }
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (m_epoll >= 0) {
        m_hangupNotifier = std::make_unique<QSocketNotifier>(m_epoll, QSocketNotifier::Read);
        connect(m_hangupNotifier.get(), &QSocketNotifier::activated, this, &TPortWatch::HungUp);
    }
    m_previousVanished = m_port.OnVanished;
    m_port.OnVanished = [this] {
        Lost();
        if (m_previousVanished)
            m_previousVanished();
    };
}

TPortWatch::~TPortWatch()
{
    m_port.OnVanished = m_previousVanished;
    m_dirNotifier.reset();
    m_hangupNotifier.reset();
    if (m_inotify >= 0)
        ::close(m_inotify);
    if (m_epoll >= 0)
        ::close(m_epoll);
}

void TPortWatch::Watch(int n)
{
    m_n = (n >= 1 && n <= 4) ? n : 0;
    m_wasGone = false;
    m_path = m_n ? PortPath(m_n) : QString();
    m_epollFd = -1;   // a reopen may have reused the descriptor's number
    Rearm();
    // The caller's own act, which it shows itself: no signal.
    m_state = m_port.IsOpen() ? Open : (m_port.Vanished() && m_n ? Gone : Closed);
    m_wasGone = m_state == Gone;
}

void TPortWatch::Rearm()
{
    // A directory made just before its watch was set sends no event: look
    // again until the nearest directory holds still.
    for (int tries = 0; tries < 8; ++tries) {
        const QString dir = m_path.isEmpty() || m_inotify < 0 ? QString() : NearestExistingDir(m_path);
        if (dir == m_dir && (m_wd >= 0 || dir.isEmpty()))
            break;
        if (m_wd >= 0)
            ::inotify_rm_watch(m_inotify, m_wd);
        m_wd = dir.isEmpty() ? -1 : ::inotify_add_watch(m_inotify, QFile::encodeName(dir).constData(), kDirEvents);
        m_dir = m_wd >= 0 ? dir : QString();
        if (m_wd < 0 && !dir.isEmpty()) {
            qCWarning(lcPortWatch) << "cannot watch" << dir << qt_error_string(errno);
            break;
        }
    }

    // The descriptor leaves the epoll set by itself when the port closes; a
    // later open may get the same number for a new file.
    const int fd = m_port.Handle();
    if (m_epoll >= 0 && fd >= 0 && fd != m_epollFd) {
        epoll_event ev{};
        ev.events = 0;   // hang-up and error are always reported
        ev.data.fd = fd;
        if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev) == 0 || errno == EEXIST)
            m_epollFd = fd;
    }
    if (fd < 0)
        m_epollFd = -1;
}

void TPortWatch::DirectoryChanged()
{
    // Only that something changed matters; the events are drained in bulk.
    alignas(inotify_event) char buf[4096];
    for (;;) {
        const ssize_t r = ::read(m_inotify, buf, sizeof buf);
        if (r <= 0)
            break;
        for (ssize_t i = 0; i < r;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buf + i);
            if (ev->wd == m_wd && (ev->mask & IN_IGNORED)) {
                m_wd = -1;   // the directory itself went
                m_dir.clear();
            }
            i += ssize_t(sizeof(inotify_event)) + ev->len;
        }
    }
    Rearm();
    Evaluate();
}

void TPortWatch::HungUp()
{
    if (!m_port.IsOpen() || m_port.CheckGone())
        return;
    // Ready without a hang-up the port admits to: stop listening to this
    // descriptor rather than wake for ever.
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, m_port.Handle(), nullptr);
    qCWarning(lcPortWatch) << m_path << "reported an event that is no hang-up; no longer watched for one";
}

void TPortWatch::Lost()
{
    if (!m_n)
        return;
    m_epollFd = -1;
    m_wasGone = true;
    SetState(Gone);
}

void TPortWatch::Evaluate()
{
    if (!m_n)
        return;
    if (m_port.IsOpen()) {
        m_port.CheckGone();
        return;
    }
    if (m_state != Gone && m_state != Closed)
        SetState(Closed);
    // An automatic port number may now map to another adapter: only the one
    // it had counts.
    ProbePorts();
    if (PortPath(m_n) != m_path || !IsCharDevice(m_path))
        return;
    m_port.SetCOMPort(m_n);
    if (!m_port.Open()) {
        // Permissions are often set a moment after the node appears: the
        // attribute change brings us back here.
        qCInfo(lcPortWatch) << m_path << "is back but does not open yet:" << qt_error_string(m_port.LastOpenError());
        return;
    }
    Rearm();
    SetState(m_wasGone ? Back : Open);
    m_wasGone = false;
}

void TPortWatch::SetState(TState s)
{
    if (s == m_state)
        return;
    m_state = s;
    qCInfo(lcPortWatch) << "port" << m_n << m_path << s;
    Q_EMIT StateChanged(s);
}
