#pragma once
// A simulated instrument bus with Serial1 opened on it.
#include "Instrument.h"
#include "Bus.h"
#include "Serial.h"
#include "SimHost.h"

#include <QFile>
#include <QRegularExpression>

inline otlsim::Fault MakeFault(otlsim::Fault::Kind kind, int address, const QString& command = QString(), int ms = 0)
{
    otlsim::Fault f{.kind = kind, .address = address, .command = command, .ms = ms, .bytes = {}};
    return f;
}

struct TSimBus {
    otlsim::SimHost host;
    // An empty bus, or the scenario file at scenarioPath.
    explicit TSimBus(const QString& scenarioPath = QString())
    {
        if (scenarioPath.isEmpty())
            host.LoadScenarioText(QStringLiteral("[Bus]\n"));
        else
            host.LoadScenarioFile(scenarioPath);
        host.Start();
        Serial1().Close();
        SetPortPath(1, host.LinkPath());
        ProbePorts();
        Serial1().SetCOMPort(1);
        Serial1().Open();
    }
    ~TSimBus()
    {
        Serial1().Close();
        if (!link.isEmpty())
            QFile::remove(link);
    }
    // Serial1 reopened through a symbolic link at `path`, as through an
    // adapter's by-id name, so that a port pulled with Unplug comes back
    // under the same name with Replug.
    bool UseLink(const QString& path)
    {
        link = path;
        QFile::remove(link);
        if (!QFile::link(host.LinkPath(), link))
            return false;
        Serial1().Close();
        SetPortPath(1, link);
        ProbePorts();
        Serial1().SetCOMPort(1);
        return Serial1().Open();
    }
    // The adapter pulled: the terminal hangs up and its name goes.
    void Unplug()
    {
        host.Vanish();
        QFile::remove(link);
    }
    // A new adapter under the old name; the instruments kept their state.
    bool Replug() { return host.Start() && QFile::link(host.LinkPath(), link); }
    QString link;
    // The commands received, each "f" prefix joined to the line after it
    // ("f2", "d050632" is "f2d050632").
    QStringList Sent() const
    {
        static const QRegularExpression prefix(QStringLiteral("^f[0-9]$"));
        QStringList out;
        const QStringList log = host.Log();
        for (int i = 0; i < log.size(); ++i) {
            QString cmd = log[i];
            if (prefix.match(cmd).hasMatch() && i + 1 < log.size())
                cmd += log[++i];
            out << cmd;
        }
        return out;
    }
    // setup(instrument) runs under the model's lock.
    template <class F>
    void Add(int address, F setup)
    {
        host.Lock();
        setup(host.Model().AddDevice(address));
        host.Unlock();
    }
};
