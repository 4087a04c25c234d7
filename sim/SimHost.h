#pragma once
// The in-process instrument bus: serves a pseudo-terminal from a thread of its
// own, so tests can open LinkPath() like any serial device.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace otlsim {

struct Fault {
    // EndlessPrintout: the answer's lines over and over, never an ETX.
    // EndlessNoLf: after the echo, a stream that never holds an LF.
    // Both stop only at "X", as any printout does.
    // Stall: the answer stops after `afterBytes`; with `ms` it goes on after that pause.
    // Cut: the answer ends `beforeBytes` short of its end (1: only the ETX is missing).
    enum Kind { SilentAddress, Refuse, NoEtx, Delay, Garbage, Stall, Vanish, EndlessPrintout, EndlessNoLf, Cut };
    Kind kind;
    int address = -1;          // -1: any instrument
    QString command;           // empty: any command; else the framed command text, e.g. "P15"
    int ms = 0;                // Delay: pause before the answer starts; Stall: length of the pause
    QByteArray bytes;          // Garbage: bytes sent before the answer
    int afterBytes = 0;        // Stall/Vanish: answer bytes sent before the stream stops / the port vanishes
    int beforeBytes = 1;       // Cut: bytes missing at the end of the answer
    int count = -1;            // how many commands it hits; -1 = until cleared
};

class Bus;

class SimHost {
public:
    SimHost();
    ~SimHost();
    SimHost(const SimHost&) = delete;
    SimHost& operator=(const SimHost&) = delete;

    bool LoadScenarioFile(const QString& path, QString* error = nullptr);
    bool LoadScenarioText(const QString& text, QString* error = nullptr);
    bool Start(int baud = 0);
    void Stop();
    bool IsRunning() const;
    QString LinkPath() const;
    QStringList Log() const;
    void ClearLog();
    // Bytes written to the line since the first Start.
    qint64 SentBytes() const;
    void SetReply(int address, const QString& command, const QByteArray& body);
    void SetRawReply(int address, const QString& command, const QByteArray& bytes);
    void SetFault(const Fault& f);
    void ClearFaults();
    // The port hangs up as a pulled adapter does; Start again plugs a new
    // one in (a new LinkPath), the instruments unchanged.
    void Vanish();

    // Called with each framed command from the service thread (for --log).
    void SetCommandObserver(std::function<void(const QString&)> observer);

    Bus& Model();              // direct access for tests; lock with Lock() while the service runs
    void Lock();
    void Unlock();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace otlsim
