// Round trip of a command transaction over a pseudo-terminal served by the
// otl-sim program, beside a minimal read loop on the same link; the CPU time
// a transaction burns while it waits for a silent address; and paced links
// beside the line time of the bytes they carry.
//
// Usage: bench_link [rounds]   (otl-sim is looked for beside this program)
#include "COMMLink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

namespace {

// RawRoundTrip writes exactly 5 bytes of this string and reads until it has counted two ETX bytes,
// so its length and its two-part answer are both relied on below.
const char* kCommand = "f1P20";   // 5 bytes, answered in two parts

// Each line is a three-digit number, a space, 58 copies of one letter (A to Z in turn) and CR LF,
// so 4 + 58 + 2 = 64 bytes; 32 lines make exactly 2048, and left(2048) only guards that.
QByteArray Body2k()
{
    QByteArray body;
    for (int i = 0; body.size() < 2048; ++i) {
        QByteArray line = QByteArray::number(i).rightJustified(3, '0') + ' ';
        line += QByteArray(64 - line.size() - 2, char('A' + i % 26)) + "\r\n";
        body += line;
    }
    return body.left(2048);
}

// Turns CR, LF and backslash into the two-character escapes \r, \n and \\, so the whole 2 KiB body
// fits on the single "Reply" line of the scenario file; other bytes pass through as Latin-1
// characters.
QString Escape(const QByteArray& bytes)
{
    QString out;
    for (char c : bytes) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else
            out += QLatin1Char(c);
    }
    return out;
}

// Takes the list by value and sorts the copy; for an even count it returns the upper of the two
// middle values, and 0 for an empty list.
double Median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

// User plus system time of the whole process in seconds; summing the two microsecond fields may
// exceed one million, which the division still handles.
double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Start runs otl-sim from this program's directory on a link path that carries the baud, then
// waits up to 5 s for the process to start and up to 5 more for "serving" on its output; success
// means only that the link file exists.
class TSim {
public:
    bool Start(const QString& dir, const QString& scenario, int baud)
    {
        m_link = dir + QStringLiteral("/link%1").arg(baud);
        const QString prog = QCoreApplication::applicationDirPath() + "/otl-sim";
        m_proc.start(prog, {"--scenario", scenario, "--link", m_link, "--baud", QString::number(baud)});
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
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.terminate();
            m_proc.waitForFinished(5000);
        }
    }
    QString Link() const { return m_link; }

private:
    QProcess m_proc;
    QString m_link;
};

// Closes Serial1 first so port 1 can be pointed at a new simulator's link, then selects and opens
// it; the link counts as usable only if a G01 transaction returns 0.
bool OpenOn(const QString& link, TBaudrate rate)
{
    Serial1().Close();
    SetPortPath(1, link);
    ProbePorts();
    Serial1().SetCOMPort(1);
    Serial1().SetBaudrate(rate);
    if (!Serial1().Open())
        return false;
    QByteArray answer;
    return RunCommand("G01", answer, 100) == 0;
}

// The least a reader can do: write, then poll and read in chunks until the
// second ETX. Returns the bytes received.
int RawRoundTrip(int fd)
{
    // Discards bytes left from the previous transaction, so the ETX count below starts from this
    // command's answer only.
    tcflush(fd, TCIOFLUSH);
    if (::write(fd, kCommand, 5) != 5)
        return -1;
    int etx = 0, total = 0;
    char buf[4096];
    // ETX bytes are counted across chunks, since the two may arrive in one read or in separate
    // ones; a 5 s silence ends the loop with -1, and an empty read just polls again.
    while (etx < 2) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            return -1;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            continue;
        total += int(n);
        etx += int(std::count(buf, buf + n, '\x03'));
    }
    return total;
}

struct TRoundTrips {
    double transactionMs = 0;
    double rawMs = 0;
    int bytes = 0;
};

// Each round runs RunCommand and then the raw loop on the same open link, so both see the same
// simulator and line; a failed transaction is only reported, and its time still counts. bytes
// holds the last round's count, -1 if that raw read failed.
TRoundTrips Measure(int rounds)
{
    TRoundTrips r;
    QList<double> tx, raw;
    QByteArray answer;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        const int rc = RunCommand(kCommand, answer, 20480);
        tx << t.nsecsElapsed() / 1e6;
        // 2049 is the expected answer length; the 20480 capacity leaves room for it.
        if (rc != 0 || answer.size() != 2049)
            std::fprintf(stderr, "transaction failed: %d, %d bytes\n", rc, int(answer.size()));
        t.restart();
        r.bytes = RawRoundTrip(Serial1().Handle());
        raw << t.nsecsElapsed() / 1e6;
    }
    r.transactionMs = Median(tx);
    r.rawMs = Median(raw);
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(3, atoi(argv[1])) : 50;
    QTextStream out(stdout);

    QTemporaryDir dir;
    const QString scenario = dir.filePath("bench.scn");
    {
        QFile f(scenario);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(QStringLiteral("[Bus]\n[Device 01]\nReply %1=%2\n").arg(kCommand, Escape(Body2k())).toUtf8());
    }
    TimeOutTimer()->setInterval(5000);

    {
        TSim sim;
        // Baud 0 starts the simulator without pacing; the port is still set to 115200.
        if (!sim.Start(dir.path(), scenario, 0) || !OpenOn(sim.Link(), br_115200)) {
            out << "cannot start otl-sim or open its link\n";
            return 1;
        }
        const TRoundTrips r = Measure(rounds);
        out << QStringLiteral("unpaced pty, %1 rounds, %2 bytes received per round\n").arg(rounds).arg(r.bytes);
        out << QStringLiteral("  RunCommand median      %1 ms\n").arg(r.transactionMs, 0, 'f', 3);
        out << QStringLiteral("  raw read loop median   %1 ms\n").arg(r.rawMs, 0, 'f', 3);
        out << QStringLiteral("  ratio                  %1\n").arg(r.transactionMs / r.rawMs, 0, 'f', 2);
        out.flush();

        // A silent address: the transaction waits out the full 5 s time-out.
        QByteArray answer;
        // The result of G07 is not checked or timed; only the P20 that follows is measured.
        RunCommand("G07", answer, 100);
        const double cpu0 = CpuSeconds();
        QElapsedTimer wall;
        wall.start();
        const int rc = RunCommand("P20", answer, 100);
        const double cpu = CpuSeconds() - cpu0;
        const double secs = wall.nsecsElapsed() / 1e9;
        // For example 5 ms of CPU over 5.000 s is 0.1 % of a core.
        out << QStringLiteral("silent address: result %1 after %2 s, CPU %3 ms = %4 % of a core\n")
                   .arg(rc).arg(secs, 0, 'f', 3).arg(cpu * 1000, 0, 'f', 2).arg(100 * cpu / secs, 0, 'f', 3);
        out.flush();
    }

    for (const auto& [baud, rate] : {std::pair{9600, br_009600}, std::pair{115200, br_115200}}) {
        TSim sim;
        if (!sim.Start(dir.path(), scenario, baud) || !OpenOn(sim.Link(), rate)) {
            out << "cannot start otl-sim at " << baud << "\n";
            return 1;
        }
        // At 9600 bit/s a round moves about 2 KiB twice, roughly 2 s each way, so only three
        // rounds are run there.
        const int n = baud < 100000 ? 3 : 10;
        const TRoundTrips r = Measure(n);
        // 10 bits a byte: the command and everything that comes back.
        const double lineMs = (5 + r.bytes) * 10.0 * 1000 / baud;
        // With r.bytes = 2060 at 9600, the line time is (5 + 2060) × 10 × 1000 / 9600 ≈ 2151 ms; a
        // ratio near 1 means the transaction takes about as long as the line itself.
        out << QStringLiteral("--baud %1, %2 rounds: RunCommand %3 ms, raw loop %4 ms, line time %5 ms (ratio %6)\n")
                   .arg(baud).arg(n).arg(r.transactionMs, 0, 'f', 1).arg(r.rawMs, 0, 'f', 1)
                   .arg(lineMs, 0, 'f', 1).arg(r.transactionMs / lineMs, 0, 'f', 3);
        out.flush();
    }
    Serial1().Close();
    return 0;
}
