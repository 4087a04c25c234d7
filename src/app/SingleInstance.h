#pragma once
// One running program per user and program directory: a second start asks
// the first one to come to the front and ends. A local socket is used rather
// than a lock file, so a crash leaves nothing stale behind.
#include <QObject>
#include <QString>

class QLocalServer;

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    explicit TSingleInstance(const QString& programDir, QObject* parent = nullptr);
    ~TSingleInstance() override;

    static QString ServerName(const QString& programDir);

    // True when another instance answered and was asked to come forward.
    bool ActivateRunning();
    // Starts answering later starts; removes a server left by a crash.
    bool Listen();

Q_SIGNALS:
    void ActivationRequested();

private:
    QString m_name;
    QLocalServer* m_server = nullptr;
};
