// Start-up of the installed program until its device list is filled, beside
// the time the scan needs on the line: the build is installed into a
// temporary prefix, otl-sim serves the demo bus at 9600 bit/s, and the
// program starts offscreen with a fresh HOME. The scan's last command (the
// fourth silent address) marks the list as complete; the line time is the
// bytes of every command before it at 10 bits each, plus the time-outs of
// the silent addresses before it.
//
// Usage: bench_startup [runs]   (run after building otl-control and otl-sim)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int EtxMs = 1000;   // the answer time-out without radio module

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Waits in the event loop until `done` holds or `ms` pass.
template <class F>
bool WaitFor(F done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QEventLoop loop;
        QTimer::singleShot(2, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Bytes a command costs on the line (out, echo and answer), read on a raw
// descriptor until the ETX or a quiet 400 ms for a silent address.
int ReplayBytes(int fd, const QByteArray& command)
{
    tcflush(fd, TCIOFLUSH);
    if (::write(fd, command.constData(), size_t(command.size())) != command.size())
        return -1;
    int total = int(command.size());
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 400) <= 0)
            return total;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            continue;
        total += int(n);
        if (std::memchr(buf, 0x03, size_t(n)))
            return total;
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 3;
    const QString build = QStringLiteral(OTL_BENCH_BUILD_DIR);

    QTemporaryDir prefix;
    QProcess install;
    install.start(QStringLiteral(OTL_BENCH_CMAKE), {"--install", build, "--prefix", prefix.path()});
    if (!install.waitForFinished(120000) || install.exitCode() != 0) {
        std::fprintf(stderr, "install failed: %s\n", install.readAllStandardError().constData());
        return 1;
    }
    const QString bin = prefix.filePath(QStringLiteral("bin/"));
    const QString scenario = prefix.filePath(QStringLiteral("share/otl-control/scenarios/demo.ini"));

    QList<double> totals;
    QByteArray lastLog;
    QString lastLink;
    for (int run = 0; run < runs; ++run) {
        QTemporaryDir home, dir;
        const QString link = dir.filePath(QStringLiteral("link"));
        const QString log = dir.filePath(QStringLiteral("log"));
        QProcess sim;
        sim.start(bin + QStringLiteral("otl-sim"),
                  {"--scenario", scenario, "--link", link, "--baud", "9600", "--log", log});
        if (!WaitFor([&] { return QFile::exists(link); }, 5000)) {
            std::fprintf(stderr, "otl-sim did not start\n");
            return 1;
        }
        QDir().mkpath(home.filePath(QStringLiteral(".config/otl-control")));
        QFile ini(home.filePath(QStringLiteral(".config/otl-control/CONTROL.INI")));
        ini.open(QIODevice::WriteOnly);
        ini.write("[Ports]\nCOM1=" + link.toLocal8Bit() + "\n[Hardware]\nBaudrate=9600\n[Timeouts]\nnEtxTime="
                  + QByteArray::number(EtxMs) + "\n");
        ini.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("OTL_HOME"));
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess program;
        program.setProcessEnvironment(env);
        QElapsedTimer t;
        t.start();
        program.start(bin + QStringLiteral("otl-control"));
        // The scan ends after the fourth silent address: G02, G03, G04, G06.
        if (!WaitFor([&] { return ReadAll(log).contains("G06\n"); }, 60000)) {
            std::fprintf(stderr, "the scan did not end\n");
            return 1;
        }
        totals << double(t.elapsed());
        ::kill(pid_t(program.processId()), SIGTERM);
        program.waitForFinished(10000);
        lastLog = ReadAll(log);
        // The line cost is measured against the same simulator afterwards.
        if (run == runs - 1) {
            const int fd = ::open(link.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            termios tio{};
            tcgetattr(fd, &tio);
            cfmakeraw(&tio);
            tcsetattr(fd, TCSANOW, &tio);
            long bytes = 0;
            int silent = 0;
            const QList<QByteArray> commands = lastLog.split('\n');
            for (const QByteArray& c : commands) {
                if (c.isEmpty() || c == "G06")
                    continue;
                const int n = ReplayBytes(fd, c);
                bytes += n;
                if (n == c.size())
                    ++silent;
            }
            ::close(fd);
            const double lineMs = bytes * 10.0 * 1000.0 / 9600.0 + silent * double(EtxMs);
            std::sort(totals.begin(), totals.end());
            const double median = totals.at(totals.size() / 2);
            std::printf("installed start-up on the demo bus at 9600 bit/s, %d runs\n", runs);
            std::printf("  until the device list is complete: median %.0f ms (min %.0f, max %.0f)\n", median,
                        totals.first(), totals.last());
            std::printf("  line time of the scan: %ld bytes, %d silent addresses: %.0f ms\n", bytes, silent, lineMs);
            std::printf("  start-up beyond the line time: %.0f ms (allowed: 1000 ms)\n", median - lineMs);
        }
        sim.terminate();
        sim.waitForFinished(5000);
    }
    return 0;
}
