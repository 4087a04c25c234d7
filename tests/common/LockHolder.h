#pragma once
// Test helper shared by the serial and start-up tests.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

// A child process that opens a device and takes its lock, as another copy of
// the program would; ends when the object goes.
struct TLockHolder {
    pid_t pid = -1;
    bool start(const QString& device)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return false;
        const QByteArray name = QFile::encodeName(device);
        pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            const int fd = ::open(name.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            const char ok = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? '1' : '0';
            (void)!::write(ready[1], &ok, 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char ok = 0;
        const bool started = pid > 0 && ::read(ready[0], &ok, 1) == 1 && ok == '1';
        ::close(ready[0]);
        return started;
    }
    void stop()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    ~TLockHolder() { stop(); }
};
