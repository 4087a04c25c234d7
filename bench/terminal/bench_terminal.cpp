// The terminal window receiving a continuous stream: otl-sim on a
// pseudo-terminal sends a data memory printout paced at 115200 bit/s for
// about a minute, the terminal shows and captures it. Reports the bytes sent
// against those received, whether every line reached console and capture
// file unchanged, and the longest time one receive tick held the event loop.
//   bench_terminal [seconds, default 60]
#include "Bus.h"
#include "COMMLink.h"
#include "Language.h"
#include "Serial.h"
#include "Terminal.h"
#include "TerminalReceiver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int kBaud = 115200;

// An instrument whose memory holds `blocks` generated blocks over three
// points, one of them in ohms (byte 0xEA) and two in degrees (0xF8).
QString Scenario(int blocks)
{
    return QStringLiteral(
               "[Bus]\n[Device 00]\nWording = German\nName = PRUEFSTAND 3\nVersion = OTL 5120-9 V5.12\n"
               "Type = 5120-9\nBoards = 5/20/0\n"
               "Point 00 = NiCr | +0080.0 | -0010.0 | +0000.0 | \u00B0C  | +1.0000 | +00 | ------ | Kammer\n"
               "Point 01 = P104 |         |         | +0000.0 | \u00B0C  | +1.0000 | +00 | ------ | Raum\n"
               "Point 02 = Ohm  |         |         | +0000.0 | \u03A9   | +1.0000 | +00 | ------ | Heizdraht\n"
               "MemoryBlocks = %1\nMemoryStart = 01.03.2026 00:00:00\nMemoryStep = 7\n")
        .arg(blocks);
}

// What the instrument sends for "G00" and then "P04", from the simulator's
// own model in-process: the reference the terminal is held against.
QByteArray SentStream(const QString& scenario)
{
    otlsim::Bus bus;
    QString why;
    if (!bus.LoadScenario(scenario, &why)) {
        std::fprintf(stderr, "scenario: %s\n", qPrintable(why));
        return {};
    }
    QByteArray out;
    auto drain = [&] {
        for (QByteArray part; !(part = bus.PendingOutput(0)).isEmpty();) {
            out += part;
            bus.Consume(int(part.size()), 0);
        }
    };
    bus.Input("G00", 0);
    drain();
    bus.Input("P04", 0);
    drain();
    return out;
}

class TLines : public TConsoleLines {
public:
    QStringList lines;
    int Count() const override { return int(lines.size()); }
    QString Line(int i) const override { return lines.at(i); }
    void SetLine(int i, const QString& t) override { lines[i] = t; }
    void Append(const QString& t) override { lines << t; }
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    QTemporaryDir dir;
    SetLanguageFileMask(QStringLiteral(OTL_BIN_DIR "/OTLv5_%d.lng"));
    SwitchLanguage(1033);

    // Size the memory so that its printout lasts `seconds` on the line.
    const qint64 perBlock = (SentStream(Scenario(200)).size() - SentStream(Scenario(100)).size()) / 100;
    const int blocks = int(qint64(seconds) * kBaud / 10 / perBlock);
    const QString scenario = Scenario(blocks);
    const QByteArray sent = SentStream(scenario);
    QFile sc(dir.filePath(QStringLiteral("stream.ini")));
    sc.open(QIODevice::WriteOnly);
    sc.write(scenario.toUtf8());
    sc.close();

    const QString link = dir.filePath(QStringLiteral("ttySim"));
    QProcess sim;
    sim.start(QStringLiteral(OTL_BIN_DIR "/otl-sim"),
              {QStringLiteral("--scenario"), sc.fileName(), QStringLiteral("--link"), link, QStringLiteral("--baud"),
               QString::number(kBaud)});
    if (!sim.waitForReadyRead(5000)) {
        std::fprintf(stderr, "otl-sim did not start: %s\n", sim.readAllStandardError().constData());
        return 1;
    }
    SetPortPath(1, link);
    ProbePorts();
    Serial1().SetCOMPort(1);
    Serial1().SetBaudrate(br_115200);
    if (!Serial1().Open()) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(link));
        return 1;
    }
    CreateCommLink(Serial1());

    TTerminalForm form;
    const QString capture = dir.filePath(QStringLiteral("capture.txt"));
    form.RunSaveDialog = [&] { return capture; };
    form.ScriptFileOpen->trigger();
    // Each tick timed on its own: what it keeps the event loop from doing.
    QObject::disconnect(form.ComReadTimer, nullptr, &form, nullptr);
    qint64 longestTickNs = 0, tickNs = 0, ticks = 0;
    QObject::connect(form.ComReadTimer, &QTimer::timeout, &form, [&] {
        QElapsedTimer t;
        t.start();
        form.ComReadTimerTimer();
        const qint64 ns = t.nsecsElapsed();
        longestTickNs = qMax(longestTickNs, ns);
        tickNs += ns;
        ++ticks;
    });
    // And the event loop as another timer sees it.
    QElapsedTimer sinceProbe;
    qint64 longestGapNs = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longestGapNs = qMax(longestGapNs, sinceProbe.nsecsElapsed());
        sinceProbe.restart();
    });

    form.show();
    form.PrepareOpening(0);
    QElapsedTimer clock;
    clock.start();
    form.Buttons[2]->click();   // "P04": the memory printout
    sinceProbe.start();
    probe.start();
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (form.ReceivedBytes() >= sent.size() || clock.elapsed() > qint64(seconds + 30) * 1000)
            loop.quit();
    });
    check.start(100);
    loop.exec();
    const double secs = clock.nsecsElapsed() / 1e9;
    probe.stop();
    form.StopReading();
    form.CloseCapture();

    TLines expected;
    TTerminalReceiver rules;
    rules.Receive(sent, expected, nullptr);
    QStringList shown;
    for (int i = 0; i < form.Editor->count(); ++i)
        shown << form.Editor->item(i)->text();
    QFile cf(capture);
    cf.open(QIODevice::ReadOnly);
    const QByteArray captured = cf.readAll();
    QByteArray expectedCapture;
    for (int i = 0; i + 1 < expected.lines.size(); ++i)
        expectedCapture += expected.lines.at(i).toUtf8() + "\r\n";

    const bool shownOk = shown == expected.lines;
    const bool capturedOk = captured == expectedCapture;
    std::printf("stream: %d blocks, %lld bytes sent at %d bit/s, line time %.1f s, taken in %.1f s\n", blocks,
                qlonglong(sent.size()), kBaud, sent.size() * 10.0 / kBaud, secs);
    std::printf("received %lld bytes (%lld lost); console %lld lines %s; capture %lld bytes %s\n",
                qlonglong(form.ReceivedBytes()), qlonglong(sent.size() - form.ReceivedBytes()),
                qlonglong(shown.size()), shownOk ? "identical" : "DIFFERENT", qlonglong(captured.size()),
                capturedOk ? "identical" : "DIFFERENT");
    std::printf("ticks %lld, mean %.3f ms, longest %.3f ms; longest event loop gap %.3f ms\n", qlonglong(ticks),
                ticks ? tickNs / 1e6 / double(ticks) : 0.0, longestTickNs / 1e6, longestGapNs / 1e6);

    Serial1().Close();
    sim.terminate();
    sim.waitForFinished(3000);
    return shownOk && capturedOk && form.ReceivedBytes() == sent.size() ? 0 : 1;
}
