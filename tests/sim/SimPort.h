#pragma once
// The program's side of the line, on raw file descriptors: the tests must
// not lean on the program's own serial classes.
#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

class SimPort {
public:
    SimPort() = default;
    ~SimPort() { Close(); }

    bool Open(const QString& path)
    {
        m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0)
            return false;
        termios tio;
        if (::tcgetattr(m_fd, &tio) != 0)
            return false;
        ::cfmakeraw(&tio);
        return ::tcsetattr(m_fd, TCSANOW, &tio) == 0;
    }
    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    bool Write(const QByteArray& b) { return ::write(m_fd, b.constData(), size_t(b.size())) == b.size(); }

    // Reads until `etx` ETX bytes arrived or `ms` passed.
    QByteArray ReadEtx(int etx = 1, int ms = 2000)
    {
        QByteArray got;
        QElapsedTimer t;
        t.start();
        while (got.count('\x03') < etx && t.elapsed() < ms) {
            if (!Wait(int(ms - t.elapsed())))
                break;
            got += ReadNow();
        }
        return got;
    }
    // Reads whatever arrives within `ms`.
    QByteArray ReadFor(int ms)
    {
        QByteArray got;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (Wait(int(ms - t.elapsed())))
                got += ReadNow();
        }
        return got;
    }
    // Reads until `n` bytes arrived or `ms` passed.
    QByteArray ReadCount(int n, int ms = 2000)
    {
        QByteArray got;
        QElapsedTimer t;
        t.start();
        while (got.size() < n && t.elapsed() < ms) {
            if (!Wait(int(ms - t.elapsed())))
                break;
            got += ReadNow(n - got.size());
        }
        return got;
    }
    // poll() result flags after waiting up to ms (for hang-up checks).
    short Events(int ms)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0)
            return 0;
        return p.revents;
    }
    int Fd() const { return m_fd; }

private:
    bool Wait(int ms)
    {
        if (ms <= 0)
            return false;
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0 && (p.revents & POLLIN);
    }
    QByteArray ReadNow(int max = 65536)
    {
        QByteArray buf(qMin(max, 65536), Qt::Uninitialized);
        const ssize_t n = ::read(m_fd, buf.data(), size_t(buf.size()));
        return n > 0 ? buf.left(int(n)) : QByteArray();
    }
    int m_fd = -1;
};
