// Building the measuring-point list of a 100-point instrument, and one cycle
// of the cyclic measured-value display for 100 points, through the
// simulator on a pseudo-terminal at 9600 bit/s.
//   bench_points [cycles, default 1]
// Figures: the list's time beside the line time of the bytes exchanged, and
// per cycle the time from the instrument's first byte of output to the
// refreshed grid, beside the line time of the block and the list read.
#include "Bus.h"
#include "COMMLink.h"
#include "ChanMeas.h"
#include "DeviceScan.h"
#include "Instrument.h"
#include "Language.h"
#include "PointList.h"
#include "Printout.h"
#include "Serial.h"
#include "SimHost.h"
#include "Transaction.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int kAddr = 1;
constexpr int kBaud = 9600;

class TCountingSink : public TPointListSink {
public:
    int rows = 0;
    void SetCaption(const QString&) override {}
    void ClearCells() override { rows = 0; }
    void SetTitles(const QStringList&) override {}
    void AddRow(const QStringList&) override { ++rows; }
};

double LineSeconds(qint64 bytes)
{
    return double(bytes) * 10.0 / kBaud;   // 8N1: ten bit times a byte
}

// Bytes on the line for one command: the command, its echo, the answer and
// its ETX; an "f" prefix is echoed and ended on its own.
qint64 ExchangeBytes(const QString& command, qint64 answerBytes)
{
    qint64 n = command.size() + command.size() + 2 + answerBytes;
    if (command.startsWith(QLatin1Char('f')))
        n += 3;   // the prefix's CR LF ETX; its two characters are in the echo
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const int cycles = argc > 1 ? std::max(1, atoi(argv[1])) : 1;
    SetLanguageFileMask(QCoreApplication::applicationDirPath() + QStringLiteral("/OTLv5_%d.lng"));
    SwitchLanguage(1033);

    otlsim::SimHost host;
    host.LoadScenarioText(QStringLiteral("[Bus]\n"));
    host.Lock();
    otlsim::Instrument& ins = host.Model().AddDevice(kAddr);
    ins.connCount = 10;
    ins.deviceChannels = 40;
    ins.scannerChannels = 60;
    ins.cycleMs = 15000;
    for (int n = 0; n < 100; ++n) {
        otlsim::Point p;
        p.number = n;
        p.comment = QStringLiteral("Messst %1").arg(n);
        ins.points << p;
    }
    host.Unlock();
    if (!host.Start(kBaud))
        return 1;
    SetPortPath(1, host.LinkPath());
    ProbePorts();
    Serial1().SetCOMPort(1);
    Serial1().SetBaudrate(br_009600);
    Serial1().Open();
    CreateCommLink(Serial1());
    EtxTime = 3000;
    TimeOutTimer()->setInterval(EtxTime);
    QByteArray answer;
    if (RunCommand(AddressCommand(kAddr), answer, 100) != 0)
        return 1;
    DeviceTable()[kAddr] = TDeviceData();
    ReadDevice(kAddr, DeviceTable()[kAddr]);
    SelectedDevice = kAddr;

    // The bytes of the list's exchanges, measured once beforehand.
    qint64 bytes = 0;
    for (const QString& c : {QStringLiteral("G01"), QStringLiteral("N1"), QStringLiteral("P15"), QStringLiteral("N0"),
                             QStringLiteral("N1"), QStringLiteral("f1P15"), QStringLiteral("N0")}) {
        RunCommand(c, answer, ListAnswerCapacity);
        bytes += ExchangeBytes(c, answer.size());
    }
    TCountingSink sink;
    QElapsedTimer clock;
    clock.start();
    BuildPointList(sink);
    const double listSecs = clock.nsecsElapsed() / 1e9;
    std::printf("BuildPointList, %d points at %d bit/s: %.2f s; %lld bytes exchanged, line time %.2f s; ratio %.3f\n",
                sink.rows, kBaud, listSecs, bytes, LineSeconds(bytes), listSecs / LineSeconds(bytes));

    // One values printout, for the line time of a cyclic block and a read.
    RunCommand(QStringLiteral("P18"), answer, ListAnswerCapacity);
    const qint64 block = answer.size() + 2;
    const qint64 read = ExchangeBytes(QStringLiteral("G01"), 0) + ExchangeBytes(QStringLiteral("N1"), 1)
                        + ExchangeBytes(QStringLiteral("P18"), answer.size()) + ExchangeBytes(QStringLiteral("N0"), 1);

    TChanMeasForm form;
    form.show();
    QElapsedTimer cycle;
    bool waitingForOutput = true;
    int done = 0;
    QString lastPanel;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!form.CyclicRunning() || MeasStopRequested)
            return;
        if (waitingForOutput && form.Panel1->text() != QStringLiteral("***") && Serial1().InQueue() > 0) {
            cycle.start();
            waitingForOutput = false;
        }
        const QString panel = form.Panel1->text();
        if (!waitingForOutput && panel != lastPanel && panel != QStringLiteral("***") && !panel.isEmpty()) {
            const double secs = cycle.nsecsElapsed() / 1e9;
            std::printf("cycle %d, %d rows: output to refreshed grid %.2f s; line time of block and read %.2f s "
                        "(%lld + %lld bytes); ratio %.3f\n",
                        done + 1, form.ChanMeasList->rowCount(), secs, LineSeconds(block + read), block, read,
                        secs / LineSeconds(block + read));
            waitingForOutput = true;
            if (++done >= cycles)
                form.Button2Click();
        }
        lastPanel = panel;
    });
    poll.start();
    form.Button2Click();
    poll.stop();
    Serial1().Close();
    return done >= cycles ? 0 : 1;
}
