#pragma once
// The lock file other serial programs (terminal programs, modem dialers)
// leave in /run/lock: "LCK..ttyUSB0" holding the owner's PID as ten ASCII
// digits and a newline. Honouring it keeps us off a line someone is typing
// on; taking it keeps them off ours.
#include <QString>

// The folder of the lock files: OTL_LOCK_DIR when set, else /run/lock.
QString LockFileDir();

// The lock file that stands for a device: the device after links, its
// /dev/ prefix dropped and further slashes made underscores
// ("/dev/pts/3" → "LCK..pts_3").
QString LockFilePath(const QString& device);

// The live process a lock file names, 0 when there is no lock file or its
// owner is gone. Besides the device's own name, the name of the path as given
// counts (a program opened "/dev/serial/by-id/usb-…" and locked that). A file being written this instant (empty, a moment old)
// counts as held, with PID -1.
qint64 LockFileOwner(const QString& device);

class TUucpLock {
public:
    TUucpLock() = default;
    ~TUucpLock() { Release(); }
    TUucpLock(const TUucpLock&) = delete;
    TUucpLock& operator=(const TUucpLock&) = delete;

    // False (with errno EBUSY in `err`) when a live process holds the
    // device's lock file. A stale one is replaced. When the folder cannot be
    // written, the lock is not taken and true is returned: the port's own
    // locks still keep other programs out.
    bool Acquire(const QString& device, int& err);
    // Removes our lock file, only if it still names us.
    void Release();
    bool Held() const { return !m_path.isEmpty(); }
    QString Path() const { return m_path; }

private:
    QString m_path;
};
