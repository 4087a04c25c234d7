#pragma once
// While alive, this process may not write a regular file beyond `bytes`: to
// every write it makes the disk looks full (EFBIG), also to root, whom file
// permissions do not stop. Only for the few lines of a test.
#include <csignal>
#include <sys/resource.h>

class TDiskFull {
public:
    explicit TDiskFull(rlim_t bytes = 8)
    {
        m_oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        m_ok = getrlimit(RLIMIT_FSIZE, &m_old) == 0;
        rlimit lim{bytes, m_old.rlim_max};
        m_ok = m_ok && setrlimit(RLIMIT_FSIZE, &lim) == 0;
    }
    ~TDiskFull()
    {
        if (m_ok)
            setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldSignal);
    }
    TDiskFull(const TDiskFull&) = delete;
    TDiskFull& operator=(const TDiskFull&) = delete;
    bool Active() const { return m_ok; }

private:
    rlimit m_old{};
    bool m_ok = false;
    void (*m_oldSignal)(int) = SIG_DFL;
};
