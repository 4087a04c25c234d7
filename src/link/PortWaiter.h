#pragma once
// Blocks in the Qt event loop until the port has something to read, a timer
// fires or the user does something: waiting without spinning a core.
#include <QElapsedTimer>
#include <QEventLoop>
#include <memory>

class QSocketNotifier;
class TSerial;

class TPortWaiter {
public:
    explicit TPortWaiter(TSerial& port);
    ~TPortWaiter();
    TPortWaiter(const TPortWaiter&) = delete;
    TPortWaiter& operator=(const TPortWaiter&) = delete;

    // Returns after at least one event was processed. Without an application
    // object it sleeps in poll() for at most `maxMs` (-1: no limit).
    // `flags` may keep the user's input waiting until later.
    void Wait(int maxMs = -1, QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);

private:
    TSerial& m_port;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_quitFd = -1;
    std::unique_ptr<QSocketNotifier> m_quitNotifier;
};
