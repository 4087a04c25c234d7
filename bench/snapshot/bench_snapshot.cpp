// A snapshot of the demo bus and its restore, through the simulator on a
// pseudo-terminal, beside the line time of the bytes exchanged.
//   bench_snapshot [baud, default 9600]
// The restore is that of an unchanged bus: each instrument read once and
// compared with its files.
#include "Bus.h"
#include "COMMLink.h"
#include "DeviceScan.h"
#include "Instrument.h"
#include "Language.h"
#include "Serial.h"
#include "SimHost.h"
#include "Snapshot.h"
#include "Transaction.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

TBaudrate RateOf(int baud)
{
    return baud == 115200 ? br_115200 : baud == 38400 ? br_038400 : baud == 19200 ? br_019200 : br_009600;
}

// Both directions share the bus: what the simulator sent (echoes and
// answers) and what it received (the commands, each ended by CR).
struct TLineCount {
    const otlsim::SimHost& host;
    qint64 sent0 = 0;
    int log0 = 0;
    void Start()
    {
        sent0 = host.SentBytes();
        log0 = int(host.Log().size());
    }
    qint64 Bytes() const
    {
        qint64 n = host.SentBytes() - sent0;
        const QStringList log = host.Log();
        for (int i = log0; i < log.size(); ++i)
            n += log[i].size() + 1;
        return n;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const int baud = argc > 1 ? atoi(argv[1]) : 9600;
    SetLanguageFileMask(QCoreApplication::applicationDirPath() + QStringLiteral("/OTLv5_%d.lng"));
    SwitchLanguage(1033);

    otlsim::SimHost host;
    QString error;
    if (!host.LoadScenarioFile(QStringLiteral(OTL_BENCH_SOURCE_DIR "/sim/scenarios/demo.ini"), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    if (!host.Start(baud))
        return 1;
    SetPortPath(1, host.LinkPath());
    ProbePorts();
    Serial1().SetCOMPort(1);
    Serial1().SetBaudrate(RateOf(baud));
    Serial1().Open();
    CreateCommLink(Serial1());
    EtxTime = 3000;
    TimeOutTimer()->setInterval(EtxTime);

    QTemporaryDir dir;
    TLineCount line{host};
    line.Start();
    QElapsedTimer clock;
    clock.start();
    const QList<TSnapshotEntry> saved = SaveBusSnapshot(dir.path(), QStringLiteral("COM1"), [](const TSnapshotEntry&) { return true; });
    double secs = clock.nsecsElapsed() / 1e9;
    qint64 bytes = line.Bytes();
    double lineSecs = bytes * 10.0 / baud;
    // The scan asks addresses up to the fourth silent one: each of those
    // waits its whole silence time, which is no line time.
    QList<int> found;
    for (const TSnapshotEntry& s : saved)
        found << s.address;
    int silent = 0;
    for (const QString& c : host.Log())
        if (c.size() == 3 && c.startsWith(QLatin1Char('G')) && !found.contains(c.mid(1).toInt()))
            ++silent;
    const double waited = silent * EtxTime / 1000.0;
    std::printf("backup, %lld instruments at %d bit/s: %.2f s; %lld bytes exchanged, line time %.2f s; "
                "%d silent addresses x %.1f s time-out; ratio (time - time-outs) / line time %.3f\n",
                qint64(saved.size()), baud, secs, bytes, lineSecs, silent, EtxTime / 1000.0, (secs - waited) / lineSecs);

    line.Start();
    clock.restart();
    int differing = 0;
    for (const TSnapshotEntry& s : ReadSnapshotManifest(dir.path())) {
        if (!ReadInstrument(s.address))
            return 1;
        differing += int(InstrumentPlan(s.address, dir.path(), s.files).size());
    }
    secs = clock.nsecsElapsed() / 1e9;
    bytes = line.Bytes();
    lineSecs = bytes * 10.0 / baud;
    std::printf("restore of the unchanged bus (%d differences): %.2f s; %lld bytes exchanged, line time %.2f s; ratio %.3f\n",
                differing, secs, bytes, lineSecs, secs / lineSecs);
    Serial1().Close();
    return differing == 0 ? 0 : 1;
}
