#pragma once
// The modem-line port: drives DTR and RTS and watches DCD, DSR, CTS and RI
// of a COM port, moving no data. Every line value is inverted against the
// electrical state: an output set to true switches its line off, an input
// reads true while its line is off.
//
// The line calls go through TModemLineIo, so that the rules can be checked
// without hardware (a pseudo-terminal has no modem lines: its calls fail).
#include "Serial.h"

#include <QMutex>
#include <QThread>
#include <QWaitCondition>
#include <atomic>
#include <functional>
#include <memory>

// The system calls on the modem lines of one open device. Line bits are the
// TIOCM_* bits of the system.
class TModemLineIo {
public:
    virtual ~TModemLineIo() = default;
    // Opens and configures the device (9600 baud, 8N1, raw, exclusive);
    // a handle >= 0, or -1 with err set.
    virtual int Open(const QString& path, int& err) = 0;
    virtual void Close(int handle) = 0;
    virtual bool GetStatus(int handle, int& lines) = 0;   // TIOCMGET
    virtual bool SetLines(int handle, int lines) = 0;     // TIOCMBIS
    virtual bool ClearLines(int handle, int lines) = 0;   // TIOCMBIC
    // Blocks until one of `lines` changes (TIOCMIWAIT). False when the wait
    // failed or was interrupted.
    virtual bool WaitChange(int handle, int lines) = 0;
    // Ends a WaitChange that the thread `waiter` is blocked in.
    virtual void Interrupt(Qt::HANDLE waiter) = 0;
};

// The system's own implementation over termios and the TIOCM* calls.
std::unique_ptr<TModemLineIo> MakeSystemModemLineIo();

class TSerPort;

// The line-watch thread of one open TSerPort (not in polling mode).
class TSerPortThread : public QThread {
public:
    explicit TSerPortThread(TSerPort& port) : m_port(port) {}
    // Asks the loop to end and releases its wait; returns once it ended.
    void Terminate();

protected:
    void run() override;

private:
    void Pause();

    TSerPort& m_port;
    std::atomic<bool> m_stop{false};
    std::atomic<Qt::HANDLE> m_threadId{nullptr};
    QMutex m_mutex;
    QWaitCondition m_wake;
};

class TSerPort : public TCustomSerial {
public:
    // `io` null: the system's line calls.
    explicit TSerPort(std::unique_ptr<TModemLineIo> io = nullptr);
    ~TSerPort() override;

    void SetActive(bool v);
    // errno of the last failed open, 0 after a successful one.
    int LastOpenError() const { return m_lastOpenError; }

    bool Out_DTR() const { return m_outDtr; }
    void SetOut_DTR(bool v);
    bool Out_RTS() const { return m_outRts; }
    void SetOut_RTS(bool v);

    bool In_DCD();
    bool In_DSR();
    bool In_CTS();
    bool In_RI();

    // Taken at open: changing it while active has no effect until reopened.
    bool PollingMode() const { return m_pollingMode; }
    void SetPollingMode(bool v) { m_pollingMode = v; }

    // Raised on the line-watch thread when the line changed; the handler
    // does its own locking.
    std::function<void()> OnCts;
    std::function<void()> OnDsr;
    std::function<void()> OnRing;
    std::function<void()> OnDcd;

    bool ThreadRunning() const { return m_thread != nullptr; }

    // The lines that the thread waits on.
    static int WatchedLines();

private:
    friend class TSerPortThread;
    bool Open();
    void Close();
    void DriveLine(int line, bool outValue);
    // Reads the status into the cache; the changed line bits, or -1 when
    // the status could not be read.
    int ReadStatus();
    bool Input(const std::atomic<bool>& cached);

    std::unique_ptr<TModemLineIo> m_io;
    bool m_outDtr = false;
    bool m_outRts = false;
    bool m_pollingMode = false;
    bool m_polling = false;   // the copy taken at open
    int m_lastOpenError = 0;
    // Written by the line-watch thread, read by the user-interface thread.
    std::atomic<bool> m_dcd{false}, m_dsr{false}, m_cts{false}, m_ri{false};
    std::atomic<int> m_lastStatus{-1};
    std::unique_ptr<TSerPortThread> m_thread;
};
