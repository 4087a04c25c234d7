#pragma once
// Counts the opens of the files in one directory (Linux inotify): a test
// sees how often the program read a file, with no hook in the program.
#include <QFile>
#include <QHash>
#include <QString>

#include <sys/inotify.h>
#include <unistd.h>

class TOpenCounter {
public:
    explicit TOpenCounter(const QString& dir)
    {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0)
            m_wd = ::inotify_add_watch(m_fd, QFile::encodeName(dir).constData(), IN_OPEN);
    }
    ~TOpenCounter()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TOpenCounter(const TOpenCounter&) = delete;
    TOpenCounter& operator=(const TOpenCounter&) = delete;

    bool Valid() const { return m_fd >= 0 && m_wd >= 0; }

    // Opens of `name` since the counter was made or last cleared.
    int Opens(const QString& name)
    {
        drain();
        return m_counts.value(name);
    }
    void Clear()
    {
        drain();
        m_counts.clear();
    }

private:
    void drain()
    {
        alignas(inotify_event) char buf[8192];
        for (;;) {
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n <= 0)
                return;
            for (const char* p = buf; p < buf + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                if (e->len > 0 && !(e->mask & IN_ISDIR))
                    ++m_counts[QFile::decodeName(e->name)];
                p += sizeof(inotify_event) + e->len;
            }
        }
    }

    int m_fd = -1;
    int m_wd = -1;
    QHash<QString, int> m_counts;
};
