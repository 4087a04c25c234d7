#pragma once
// The protocol engine: frames the bytes the program sends into commands,
// echoes and answers them for the selected instrument, and injects faults.
// Not thread-safe by itself; SimHost serialises every call.
#include "Instrument.h"
#include "SimHost.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QStringList>

#include <array>
#include <deque>
#include <functional>
#include <memory>

namespace otlsim {

class Bus {
public:
    static constexpr int kQuietGapMs = 300;

    Bus();

    bool LoadScenario(const QString& text, QString* error);
    Instrument* Device(int address);             // nullptr when absent
    Instrument& AddDevice(int address);          // replaces whatever was there
    void RemoveDevice(int address);

    // Input side. `nowMs` is a monotonic millisecond clock.
    void Input(const QByteArray& bytes, qint64 nowMs);
    void Tick(qint64 nowMs);                     // frames a command ended by a quiet gap
    qint64 NextInputDeadline() const;            // -1: none
    qint64 NextCycleTime() const;                // next "S2" block; -1: none

    // Output side.
    // Bytes that may go out at nowMs (an answer held back by a delay fault is not ready yet).
    // At most `max` bytes, so a long printout is handed out piece by piece.
    QByteArray PendingOutput(qint64 nowMs, int max = 65536);
    void Consume(int n, qint64 nowMs);
    qint64 NextOutputTime() const;               // -1: nothing waiting for a time
    bool VanishDue() const { return m_vanishDue; }
    bool HasOutput() const { return !m_out.empty(); }

    QStringList Log() const { return m_log; }
    void ClearLog() { m_log.clear(); }
    void SetReply(int address, const QString& command, const QByteArray& body, bool raw);
    void SetFault(const Fault& f) { m_faults.append(f); }
    void ClearFaults() { m_faults.clear(); }
    void SetCommandObserver(std::function<void(const QString&)> o) { m_observer = std::move(o); }

    int Selected() const { return m_selected; }

private:
    struct OutItem {
        QByteArray bytes;
        int pos = 0;             // bytes before it are sent
        int delayMs = 0;         // applied when the item reaches the head of the queue
        qint64 notBefore = -1;
        bool printout = false;   // "X" cuts it short
        bool vanishAfter = false;
        QByteArray repeat;       // not empty: sent over and over once `bytes` is out
    };
    static int Left(const OutItem& it) { return int(it.bytes.size()) - it.pos; }
    enum class Framing { Incomplete, Complete, Prefix, ByGap };

    void Byte(char c, qint64 nowMs);
    Framing Frame(const QByteArray& cmd) const;
    void Dispatch(const QByteArray& cmd, bool isPrefix);
    void Respond(int address, const QByteArray& cmd, Reply r, const QByteArray& lead, const QList<Fault>* taken = nullptr);
    QByteArray CyclicLines(int address, const Reply& r);
    void CountSilence(int address);
    void Queue(OutItem item);
    bool Responsive(int address) const;
    bool SilencedFor(int address, const QByteArray& cmd);
    QList<Fault> TakeFaults(int address, const QByteArray& cmd);
    bool PrintoutRunning() const;
    void CutPrintout();
    void Log(const QByteArray& cmd);
    void PrepareHead(qint64 nowMs);

    std::array<std::unique_ptr<Instrument>, 100> m_devices;
    int m_selected = -1;
    QByteArray m_prefix;            // "f" + digit waiting for its command
    QByteArray m_cur;               // command being framed
    bool m_curEchoed = false;
    qint64 m_lastByteMs = 0;
    QByteArray m_held;              // input that arrived while a printout was running
    std::deque<OutItem> m_out;
    bool m_vanishDue = false;
    QStringList m_log;
    QList<Fault> m_faults;
    struct Fixture { QByteArray bytes; bool raw; };
    QHash<QString, Fixture> m_fixtures; // key: "NN|command"
    std::function<void(const QString&)> m_observer;
};

} // namespace otlsim
