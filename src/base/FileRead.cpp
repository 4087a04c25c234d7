#include "FileRead.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString Reason(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

struct TFd {
    int fd;
    ~TFd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

TFileRead ReadRegularFile(const QString& path, qint64 maxBytes)
{
    TFileRead r;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
    // writer, for ever.
    TFd f{::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (f.fd < 0) {
        // A path through a file ("a/b" where "a" is a file) names nothing.
        r.error = (errno == ENOENT || errno == ENOTDIR) ? TFileReadError::Missing
                  : errno == EISDIR                     ? TFileReadError::NotAFile
                                                        : TFileReadError::Unreadable;
        r.reason = Reason(errno);
        return r;
    }
    struct stat st{};
    if (::fstat(f.fd, &st) != 0) {
        r.error = TFileReadError::Unreadable;
        r.reason = Reason(errno);
        return r;
    }
    if (!S_ISREG(st.st_mode)) {
        r.error = TFileReadError::NotAFile;
        return r;
    }
    if (st.st_size > maxBytes) {
        r.error = TFileReadError::TooLarge;
        return r;
    }
    // The file may grow while it is read: read to its end, never past the
    // limit.
    r.bytes.reserve(qsizetype(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            r.error = TFileReadError::Unreadable;
            r.reason = Reason(errno);
            r.bytes.clear();
            return r;
        }
        if (n == 0)
            break;
        r.bytes.append(buf, n);
        if (r.bytes.size() > maxBytes) {
            r.error = TFileReadError::TooLarge;
            r.bytes.clear();
            return r;
        }
    }
    return r;
}
