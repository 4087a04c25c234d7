// What the protocol trace costs a command transaction: RunCommand over a
// pseudo-terminal served by otl-sim, a short answer ("G01", echo and ETX)
// and a 2 KiB printout ("f1P20"), with the trace off, recording in memory,
// and recording to a file as well.
//
// Usage: bench_trace [rounds]   (otl-sim is looked for beside this program)
#include "COMMLink.h"
#include "Trace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace {

// Line ends are written as the text escapes \r and \n so the body stays on one scenario line; each
// line is 4 + 58 + 4 = 66 characters, and the loop stops after 32 lines at 2112 characters, which
// are not cut back to 2048.
QByteArray Body2k()
{
    QByteArray body;
    for (int i = 0; body.size() < 2048; ++i) {
        QByteArray line = QByteArray::number(i).rightJustified(3, '0') + ' ';
        line += QByteArray(64 - line.size() - 2, char('A' + i % 26)) + "\\r\\n";
        body += line;
    }
    return body;
}

struct TFigures {
    double medianUs = 0;
    double meanUs = 0;
    double cpuUs = 0;   // this process only, per round: less shaken by a busy machine
    // Number of rounds whose RunCommand returned nonzero; their times are still counted.
    int failures = 0;
};

double CpuUs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}

// Wall time is taken per round, while CPU time is taken once around the whole loop and divided by
// rounds; the median is the upper middle value, and the mean is summed as value / count. The same
// answer buffer is reused in every round.
TFigures Measure(const char* command, int capacity, int rounds)
{
    QList<double> us;
    us.reserve(rounds);
    TFigures f;
    QByteArray answer;
    const double cpu0 = CpuUs();
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        if (RunCommand(QLatin1String(command), answer, capacity) != 0)
            ++f.failures;
        us << t.nsecsElapsed() / 1e3;
    }
    f.cpuUs = (CpuUs() - cpu0) / rounds;
    std::sort(us.begin(), us.end());
    f.medianUs = us.isEmpty() ? 0 : us[us.size() / 2];
    for (double v : us)
        f.meanUs += v / us.size();
    return f;
}

// Starts otl-sim without a baud argument; the destructor terminates the process whether or not it
// is still running.
class TSim {
public:
    bool Start(const QString& dir, const QString& scenario)
    {
        m_link = dir + QStringLiteral("/link");
        m_proc.start(QCoreApplication::applicationDirPath() + "/otl-sim",
                     {"--scenario", scenario, "--link", m_link});
        if (!m_proc.waitForStarted(5000))
            return false;
        QElapsedTimer t;
        t.start();
        while (!m_proc.readAllStandardOutput().contains("serving") && t.elapsed() < 5000)
            m_proc.waitForReadyRead(100);
        return QFile::exists(m_link);
    }
    ~TSim()
    {
        m_proc.terminate();
        m_proc.waitForFinished(5000);
    }
    QString Link() const { return m_link; }

private:
    QProcess m_proc;
    QString m_link;
};

// The negative field width left-aligns the label in 34 characters so the figures line up; the
// failure note appears only when failures is nonzero.
void Report(QTextStream& out, const char* what, const TFigures& f)
{
    out << QStringLiteral("  %1 median %2 us, mean %3 us, CPU %4 us%5\n")
               .arg(QLatin1String(what), -34)
               .arg(f.medianUs, 0, 'f', 1)
               .arg(f.meanUs, 0, 'f', 1)
               .arg(f.cpuUs, 0, 'f', 1)
               .arg(f.failures ? QStringLiteral(", %1 failed").arg(f.failures) : QString());
    out.flush();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(10, atoi(argv[1])) : 2000;
    QTextStream out(stdout);

    QTemporaryDir dir;
    const QString scenario = dir.filePath("bench.scn");
    {
        QFile f(scenario);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write("[Bus]\n[Device 01]\nReply f1P20=" + Body2k() + "\n");
    }
    TSim sim;
    if (!sim.Start(dir.path(), scenario)) {
        out << "cannot start otl-sim\n";
        return 1;
    }
    SetPortPath(1, sim.Link());
    ProbePorts();
    Serial1().SetCOMPort(1);
    Serial1().SetBaudrate(br_115200);
    TimeOutTimer()->setInterval(5000);
    QByteArray answer;
    // A G01 transaction that returns 0 shows the simulator answers before anything is timed.
    if (!Serial1().Open() || RunCommand("G01", answer, 100) != 0) {
        out << "cannot open the simulator's link\n";
        return 1;
    }
    out << QStringLiteral("%1 rounds each\n").arg(rounds);
    // Discarded rounds, so the first measured figures do not carry start-up costs.
    Measure("G01", 100, rounds / 10);   // warm up
    Report(out, "G01, trace off", Measure("G01", 100, rounds));
    // The 2 KiB command runs a quarter as many rounds, 500 for the default 2000.
    Report(out, "f1P20 (2 KiB), trace off", Measure("f1P20", 20480, rounds / 4));

    TProtocolTrace& trace = ProtocolTrace();
    trace.SetActive(true);
    Report(out, "G01, trace in memory", Measure("G01", 100, rounds));
    Report(out, "f1P20 (2 KiB), trace in memory", Measure("f1P20", 20480, rounds / 4));
    // The in-memory trace stays active, so these rounds pay for memory and file recording
    // together.
    if (!trace.SetFile(dir.filePath("bench.log"))) {
        out << "cannot open the trace file\n";
        return 1;
    }
    Report(out, "G01, trace to a file", Measure("G01", 100, rounds));
    Report(out, "f1P20 (2 KiB), trace to a file", Measure("f1P20", 20480, rounds / 4));
    out << QStringLiteral("  trace file: %1 KiB, %2 entries held\n")
               .arg(QFileInfo(dir.filePath("bench.log")).size() / 1024)
               .arg(trace.Count());
    // Stops recording before closing the file, so the closing Serial1 write-up is not traced.
    trace.SetActive(false);
    trace.CloseFile();
    Serial1().Close();
    return 0;
}
