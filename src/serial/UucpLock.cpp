#include "UucpLock.h"

#include "FileRead.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

enum class TOwner { None, Live, Stale };

struct TLockContent {
    TOwner owner = TOwner::None;
    qint64 pid = 0;
};

bool ProcessAlive(qint64 pid)
{
    // EPERM: it exists, it is just someone else's.
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

TLockContent ReadLock(const QString& path)
{
    TLockContent c;
    const QFileInfo fi(path);
    if (!fi.exists() && !fi.isSymLink())
        return c;
    const TFileRead r = ReadRegularFile(path, 4096);
    if (!r.ok() && r.error != TFileReadError::Missing) {
        // Not ours to read: its owner cannot be told, so it is honoured.
        c.owner = TOwner::Live;
        c.pid = -1;
        return c;
    }
    const QByteArray text = r.ok() ? r.bytes.trimmed() : QByteArray();
    if (text.isEmpty()) {
        // Its maker may be between creating and writing it.
        const qint64 age = fi.lastModified().msecsTo(QDateTime::currentDateTime());
        c.owner = age < 2000 ? TOwner::Live : TOwner::Stale;
        c.pid = c.owner == TOwner::Live ? -1 : 0;
        return c;
    }
    bool ok = false;
    const qint64 pid = text.toLongLong(&ok);
    // Anything but a PID (binary leftovers of old programs, garbage) can name
    // nobody: it is taken over like a dead owner's.
    if (ok && ProcessAlive(pid)) {
        c.owner = TOwner::Live;
        c.pid = pid;
    } else {
        c.owner = TOwner::Stale;
    }
    return c;
}

// Lock files this process holds: a second port object of ours on the same
// line must not take over (and later remove) the first one's.
QSet<QString>& HeldHere()
{
    static QSet<QString> held;
    return held;
}

QByteArray PidText(qint64 pid) { return QByteArray::number(pid).rightJustified(10, ' ') + '\n'; }

} // namespace

QString LockFileDir()
{
    const QString dir = qEnvironmentVariable("OTL_LOCK_DIR");
    return dir.isEmpty() ? QStringLiteral("/run/lock") : dir;
}

namespace {
QString LockFileFor(QString name)
{
    if (name.startsWith(QLatin1String("/dev/")))
        name = name.mid(5);
    else
        name = QFileInfo(name).fileName();
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return LockFileDir() + QStringLiteral("/LCK..") + name;
}

// The lock file under the name of the path as given, when that differs from
// the device's own; empty otherwise.
QString AliasLockFile(const QString& device)
{
    const QString own = LockFilePath(device);
    const QString alias = LockFileFor(QFileInfo(device).absoluteFilePath());
    return alias == own ? QString() : alias;
}
} // namespace

QString LockFilePath(const QString& device)
{
    const QString name = QFileInfo(device).canonicalFilePath();
    return LockFileFor(name.isEmpty() ? device : name);
}

qint64 LockFileOwner(const QString& device)
{
    for (const QString& file : {LockFilePath(device), AliasLockFile(device)}) {
        if (file.isEmpty())
            continue;
        const TLockContent c = ReadLock(file);
        if (c.owner == TOwner::Live && c.pid != ::getpid())
            return c.pid;
    }
    return 0;
}

bool TUucpLock::Acquire(const QString& device, int& err)
{
    Release();
    err = 0;
    const QString path = LockFilePath(device);
    const QByteArray native = QFile::encodeName(path);
    const qint64 self = ::getpid();
    if (HeldHere().contains(path)) {
        err = EBUSY;
        return false;
    }
    const QString alias = AliasLockFile(device);
    if (!alias.isEmpty()) {
        const TLockContent c = ReadLock(alias);
        if (c.owner == TOwner::Live && c.pid != self) {
            err = EBUSY;
            return false;
        }
    }
    // Two rounds: a stale file removed, or a race lost to a dead process's
    // leftovers, is looked at once more.
    for (int round = 0; round < 2; ++round) {
        const TLockContent c = ReadLock(path);
        if (c.owner == TOwner::Live && c.pid != self) {
            err = EBUSY;
            return false;
        }
        if (c.owner != TOwner::None && ::unlink(native.constData()) != 0 && errno != ENOENT)
            return true;   // a stale file we may not remove names nobody: go on without

        // Written under a name of our own, then linked into place: the lock
        // file never exists half-written, and link() fails if another got
        // there first.
        const QByteArray temp = QFile::encodeName(LockFileDir() + QStringLiteral("/LTMP.%1").arg(self));
        const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0)
            return true;   // folder missing or not ours to write
        const QByteArray text = PidText(self);
        const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
        ::close(fd);
        const int linked = written ? ::link(temp.constData(), native.constData()) : -1;
        const int linkErr = errno;
        ::unlink(temp.constData());
        if (!written)
            return true;
        if (linked == 0) {
            m_path = path;
            HeldHere().insert(path);
            return true;
        }
        if (linkErr != EEXIST)
            return true;
    }
    const TLockContent c = ReadLock(path);
    if (c.owner == TOwner::Live && c.pid != self) {
        err = EBUSY;
        return false;
    }
    return true;
}

void TUucpLock::Release()
{
    if (m_path.isEmpty())
        return;
    const TFileRead r = ReadRegularFile(m_path, 4096);
    bool ok = false;
    if (r.ok() && r.bytes.trimmed().toLongLong(&ok) == ::getpid() && ok)
        ::unlink(QFile::encodeName(m_path).constData());
    HeldHere().remove(m_path);
    m_path.clear();
}
