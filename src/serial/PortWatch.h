#pragma once
// Follows the device behind one port number: notices when the open port is
// unplugged (hang-up) and when its device path appears again, and reopens
// the port then. Driven by the kernel's notifications only (a hang-up on the
// descriptor, inotify on the directory of the path); nothing polls.
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;
class TSerial;

class TPortWatch : public QObject {
    Q_OBJECT
public:
    // Closed: not open, and not lost either (never opened, or the open failed).
    // Gone: unplugged while open; waiting for it. Back: reopened after Gone.
    enum TState { Closed, Open, Gone, Back };
    Q_ENUM(TState)

    // Chains itself into port.OnVanished, so a loss that a transaction finds
    // first is heard too; the previous handler still runs.
    explicit TPortWatch(TSerial& port, QObject* parent = nullptr);
    ~TPortWatch() override;

    // Follows port number n (1..4) at the device path it maps to now; 0 stops
    // following. The state is taken from the port as it stands, without a
    // signal: call it after every deliberate open or close.
    void Watch(int n);

    TState State() const { return m_state; }
    int PortNumber() const { return m_n; }
    QString WatchedPath() const { return m_path; }
    // The directory inotify watches: that of the path, or the nearest one
    // above it that exists (by-id goes when its last adapter goes).
    QString WatchedDir() const { return m_dir; }

Q_SIGNALS:
    // Once per change, never repeated for the same state.
    void StateChanged(TPortWatch::TState state);

private:
    void DirectoryChanged();
    void HungUp();
    void Lost();
    void Rearm();
    void Evaluate();
    void SetState(TState s);

    TSerial& m_port;
    std::function<void()> m_previousVanished;
    int m_n = 0;
    QString m_path;
    QString m_dir;
    TState m_state = Closed;
    bool m_wasGone = false;   // reopened after a loss: Back, not Open

    int m_inotify = -1;
    int m_wd = -1;
    std::unique_ptr<QSocketNotifier> m_dirNotifier;
    // An epoll set holding the port with no events asked for: it turns
    // readable on hang-up and error only, never for data, which belongs to
    // the transaction and the terminal.
    int m_epoll = -1;
    int m_epollFd = -1;
    std::unique_ptr<QSocketNotifier> m_hangupNotifier;
};
