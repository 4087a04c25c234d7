#pragma once
// otl-sim as a separate process serving a scenario on a link in a temporary
// directory, as a user runs it; signals pull and replug its adapter.
#include "TestPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

class TSimProcess {
public:
    // `moreArgs`: further options of otl-sim, e.g. {"--baud", "9600"}.
    explicit TSimProcess(const QString& scenarioText, const QStringList& moreArgs = {})
    {
        QFile f(m_dir.filePath(QStringLiteral("bus.ini")));
        if (f.open(QIODevice::WriteOnly))
            f.write(scenarioText.toUtf8());
        f.close();
        m_link = m_dir.filePath(QStringLiteral("ttySIM"));
        m_proc.start(TestBinDir() + QStringLiteral("/otl-sim"),
                     QStringList{QStringLiteral("--scenario"), f.fileName(), QStringLiteral("--link"), m_link,
                                 QStringLiteral("--log"), m_dir.filePath(QStringLiteral("commands.log"))}
                         + moreArgs);
    }
    ~TSimProcess()
    {
        m_proc.terminate();
        m_proc.waitForFinished(5000);
    }
    TSimProcess(const TSimProcess&) = delete;
    TSimProcess& operator=(const TSimProcess&) = delete;

    // True once the simulator announced its link.
    bool Started() { return m_proc.waitForStarted() && m_proc.waitForReadyRead(5000) && QFileInfo::exists(m_link); }
    QString Link() const { return m_link; }
    // The commands it received so far, one a line.
    QStringList Log() const
    {
        QFile f(m_dir.filePath(QStringLiteral("commands.log")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    void Unplug() { ::kill(pid_t(m_proc.processId()), SIGUSR1); }
    void Replug() { ::kill(pid_t(m_proc.processId()), SIGUSR2); }

private:
    QTemporaryDir m_dir;
    QString m_link;
    QProcess m_proc;
};
