// A read-out of a large data memory through the in-process simulator on a
// pseudo-terminal: throughput and CPU time without pacing, and the ratio to
// the line time at 115200 bit/s. Both check that no byte was lost.
//   bench_datamemory [MB unpaced, default 5] [KB paced, default 200]
#include "DataMemory.h"
#include "DeviceScan.h"
#include "Instrument.h"
#include "Bus.h"
#include "Serial.h"
#include "SimHost.h"
#include "Transaction.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

namespace {

class TFileOnly : public TDataMemoryUi {
public:
    QString name;
    QString AskSaveFileName() override { return name; }
    bool AskYesNo(const QString&, const QString&) override { return false; }
    void ShowWriteError(const QString&, const QString&) override {}
};

double ThreadCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A printout of measured-value lines with degree and ohm signs, and the file
// the rules make of it.
void MakePrintout(qint64 size, QByteArray& stream, QByteArray& file)
{
    stream = "\r\n";
    file.clear();
    for (int i = 0; stream.size() < size; ++i) {
        const QByteArray n = QByteArray::number(i);
        stream += "24.12.03 08:00:" + n + " M" + n + " +0021.5\xF8" "C  +0100.0\xEA\r\n";
        file += "24.12.03 08:00:" + n + " M" + n + " +0021.5\xC2\xB0" "C  +0100.0Ohm\r\n";
    }
    stream += '\x03';
}

bool Run(int baud, qint64 bytes, const QString& path)
{
    otlsim::SimHost host;
    host.LoadScenarioText(QStringLiteral("[Bus]\n[Device 01]\n"));
    QByteArray stream, expected;
    MakePrintout(bytes, stream, expected);
    host.SetRawReply(1, QStringLiteral("P04"), stream);
    if (!host.Start(baud))
        return false;
    Serial1().Close();
    SetPortPath(1, host.LinkPath());
    ProbePorts();
    Serial1().SetCOMPort(1);
    if (baud > 0)
        Serial1().SetBaudrate(br_115200);
    Serial1().Open();
    QByteArray answer;
    if (RunCommand(QStringLiteral("G01"), answer, 100) != 0)
        return false;
    TFileOnly ui;
    ui.name = path;
    TReadOutOptions o;
    QElapsedTimer clock;
    const double cpu0 = ThreadCpuSeconds();
    clock.start();
    const TReadOutResult r = ReadOutMemory(TDeviceContext(1), o, ui);
    const double secs = clock.nsecsElapsed() / 1e9;
    const double cpu = ThreadCpuSeconds() - cpu0;
    Serial1().Close();

    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray got = f.readAll();
    const qint64 lost = got == expected ? 0 : std::abs(expected.size() - got.size()) + (got.size() == expected.size());
    const double mb = double(stream.size()) / 1e6;
    if (baud > 0) {
        // The request, its echo and the framing gap come before the stream.
        const double lineSecs = double(stream.size() + 5) * 10.0 / baud;
        std::printf("paced %d bit/s: %.0f KB in %.2f s, line time %.2f s, ratio %.3f, CPU %.2f s, end %d, lost %lld\n",
                    baud, stream.size() / 1024.0, secs, lineSecs, secs / lineSecs, cpu, int(r.end), lost);
    } else {
        std::printf("unpaced: %.2f MB in %.2f s = %.1f MB/s, CPU (reading thread) %.2f s, end %d, lost %lld\n", mb,
                    secs, mb / secs, cpu, int(r.end), lost);
    }
    return lost == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 mb = argc > 1 ? atoll(argv[1]) : 5;
    const qint64 kb = argc > 2 ? atoll(argv[2]) : 200;
    QTemporaryDir dir;
    EtxTime = 2000;
    TimeOutTimer()->setInterval(EtxTime);
    bool ok = Run(0, mb * 1000 * 1000, dir.filePath(QStringLiteral("unpaced.txt")));
    if (kb > 0)
        ok = Run(115200, kb * 1024, dir.filePath(QStringLiteral("paced.txt"))) && ok;
    return ok ? 0 : 1;
}
