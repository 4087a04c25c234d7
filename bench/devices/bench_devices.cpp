// Parse time of the two big printouts, and a scan of the demo bus through the
// otl-sim program at 9600 bit/s beside the time the line itself needs: the
// bytes exchanged at 10 bits each, plus the time-outs of the silent addresses.
//
// Usage: bench_devices [parse rounds]   (otl-sim is looked for beside this
// program, the demo scenario in <source>/sim/scenarios, or pass OTL_SOURCE_DIR)
#include "COMMLink.h"
#include "DeviceScan.h"
#include "Printout.h"
#include "Serial.h"
#include "Transaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A "P15" list of about 20 KB: the 100 points, then listed again as an
// instrument with scanner boards prints them, up to the size.
QByteArray PointList20k()
{
    QByteArray a = "\r\nOTL 5120-9 BENCH\r\nMS BER    GW MAX  GW MIN  BASIS  DIM FAKTOR  EXP MITTEL KOMMENTAR\r\n";
    for (int i = 0; a.size() < 20480 - 200; ++i) {
        QByteArray line = QByteArray::number(i % 100).rightJustified(2, '0');
        line += ":NiCr +0100.0 -0050.0 +0000.0\xF8" "C+1.0000 E+0 MITTEL Punkt ";
        line += QByteArray::number(i % 100).rightJustified(4, '0') + "\r\n";
        a += line;
    }
    a += "MESSZYKLUS: 00:00:10 S W010 C SU\r\nDRUCKZYKLUS: 00:01:00 S\r\n"
         "ANFANGSZEIT: 08:00:00\r\nANFANGSDATUM: 24.12.26\r\nENDEZEIT: - - -\r\nENDEDATUM: - - -\r\n\x03";
    return a;
}

// A full "f1P15" answer: all 100 points in the extended layout.
QByteArray ExtendedList()
{
    QByteArray a = "\r\nOTL 5120-9 BENCH\r\n"
                   "MS NULLPKT STEIG.  V  K AUSG KAL.OFFKAL.FAKANA.ANF ANA.END B1 B2  EF M  m  DF UMIN\r\n";
    for (int i = 0; i < 100; ++i)
        a += QByteArray::number(i).rightJustified(2, '0')
             + ":+1.5000 +1.0000 L. 2 ANA1+0.0000+1.0000+0000.0 +0100.0 12 34 0F S1 E- 01 2.50\r\n";
    a += "\x12\r\n\x03";
    return a;
}

template <class F>
double MicrosPerCall(int rounds, F f)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < rounds; ++i)
        f();
    return t.nsecsElapsed() / 1000.0 / rounds;
}

struct TNullSink : TDeviceRowSink {
    int rows = 0;
    void ClearRows() override {}
    void SetHeadings() override {}
    void SetCell(int row, int, const QString&) override { rows = qMax(rows, row + 1); }
};

// Bytes a command costs on the line: what goes out, and the echo and answer
// that come back (read on a raw descriptor until the expected ETX or a
// quiet 400 ms for a silent address).
int ReplayBytes(int fd, const QString& command)
{
    tcflush(fd, TCIOFLUSH);
    const QByteArray out = command.toLatin1();
    if (::write(fd, out.constData(), size_t(out.size())) != out.size())
        return -1;
    int total = out.size();
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 400) <= 0)
            return total;   // silent: only what went out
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
    const int rounds = argc > 1 ? QByteArray(argv[1]).toInt() : 2000;

    const QByteArray list = PointList20k();
    const QByteArray details = ExtendedList();
    TDeviceData d;
    const double listUs = MicrosPerCall(rounds, [&] { ParsePointList(list, 1, d); });
    const double detailsUs = MicrosPerCall(rounds, [&] { ParsePointDetails(details, d); });
    std::printf("parse P15 list, %lld bytes:      %8.1f us per parse\n", qlonglong(list.size()), listUs);
    std::printf("parse f1P15 list, %lld bytes:     %8.1f us per parse\n", qlonglong(details.size()), detailsUs);

    QString source = qEnvironmentVariable("OTL_SOURCE_DIR");
    if (source.isEmpty())
        source = QStringLiteral(OTL_BENCH_SOURCE_DIR);
    const QString scenario = source + QStringLiteral("/sim/scenarios/demo.ini");
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("link"));
    const QString logPath = dir.filePath(QStringLiteral("log"));
    QProcess sim;
    sim.start(QCoreApplication::applicationDirPath() + QStringLiteral("/otl-sim"),
              {"--scenario", scenario, "--link", link, "--baud", "9600", "--log", logPath});
    QElapsedTimer wait;
    wait.start();
    while (!QFile::exists(link) && wait.elapsed() < 5000)
        sim.waitForReadyRead(100);
    if (!QFile::exists(link)) {
        std::fprintf(stderr, "otl-sim did not start (scenario %s)\n", qPrintable(scenario));
        return 1;
    }

    SetPortPath(1, link);
    ProbePorts();
    Serial1().SetCOMPort(1);
    Serial1().SetBaudrate(br_009600);
    if (!Serial1().Open()) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(link));
        return 1;
    }
    CreateCommLink(Serial1());
    EtxTime = 1000;   // the active answer time-out without radio module
    TNullSink sink;
    QElapsedTimer scan;
    scan.start();
    ScanBus(sink);
    const double scanMs = scan.elapsed();
    Serial1().Close();

    QFile logFile(logPath);
    logFile.open(QIODevice::ReadOnly | QIODevice::Text);
    const QStringList commands = QString::fromUtf8(logFile.readAll()).split('\n', Qt::SkipEmptyParts);
    int silent = 0;
    for (int k = 0; k < MaxDevices; ++k)
        if (commands.contains(AddressCommand(k)) && !DeviceTable()[k].Present)
            ++silent;

    const int fd = ::open(link.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    long bytes = 0;
    for (const QString& c : commands)
        bytes += ReplayBytes(fd, c);
    ::close(fd);
    sim.terminate();
    sim.waitForFinished(5000);

    const double lineMs = bytes * 10.0 * 1000.0 / 9600.0 + silent * double(EtxTime);
    std::printf("scan of the demo bus at 9600 bit/s: %d rows, %lld commands, %ld bytes, %d silent addresses\n",
                sink.rows, qlonglong(commands.size()), bytes, silent);
    std::printf("  scan %.0f ms, line time + time-outs %.0f ms, ratio %.2f\n", scanMs, lineMs, scanMs / lineMs);
    DestroyCommLink();
    return 0;
}
