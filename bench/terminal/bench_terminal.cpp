// The terminal window receiving a continuous stream: otl-sim on a
// pseudo-terminal sends for about a minute at 115200 bit/s, the terminal
// shows and captures it. Two streams: a data memory printout (lines), and a
// printout the instrument sends without any line end until "X" stops it.
// Reports the bytes sent against those received, whether console and capture
// file hold every byte unchanged, and the longest time one receive tick held
// the event loop.
//   bench_terminal [seconds, default 60] [lines|nolf|both, default both]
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
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <limits>

namespace {

constexpr int kBaud = 115200;

// An instrument whose memory holds `blocks` generated blocks over three
// points, one of them in ohms (byte 0xEA) and two in degrees (0xF8).
QString Scenario(int blocks, bool noLineEnds)
{
    return QStringLiteral(
               "[Bus]\n[Device 00]\nWording = German\nName = PRUEFSTAND 3\nVersion = OTL 5120-9 V5.12\n"
               "Type = 5120-9\nBoards = 5/20/0\n"
               "Point 00 = NiCr | +0080.0 | -0010.0 | +0000.0 | \u00B0C  | +1.0000 | +00 | ------ | Kammer\n"
               "Point 01 = P104 |         |         | +0000.0 | \u00B0C  | +1.0000 | +00 | ------ | Raum\n"
               "Point 02 = Ohm  |         |         | +0000.0 | \u03A9   | +1.0000 | +00 | ------ | Heizdraht\n"
               "MemoryBlocks = %1\nMemoryStart = 01.03.2026 00:00:00\nMemoryStep = 7\n%2")
        .arg(blocks)
        .arg(noLineEnds ? QStringLiteral("Fault = EndlessNoLf P04\n") : QString());
}

class TLines : public TConsoleLines {
public:
    QStringList lines;
    QSet<int> wrapped;
    int Count() const override { return int(lines.size()); }
    QString Line(int i) const override { return lines.at(i); }
    void SetLine(int i, const QString& t) override { lines[i] = t; }
    void Append(const QString& t) override { lines << t; }
    void SetWrapped(int i) override { wrapped.insert(i); }
    bool Wrapped(int i) const override { return wrapped.contains(i); }
};

// The simulator's own model, in-process: what the instrument sends for
// "G00", then for "P04" (`printoutBytes` of it at most, for a printout
// without end), then for "X" when `stop` is set. The reference the terminal
// is held against.
QByteArray ModelStream(const QString& scenario, qint64 printoutBytes, bool stop)
{
    otlsim::Bus bus;
    QString why;
    if (!bus.LoadScenario(scenario, &why)) {
        std::fprintf(stderr, "scenario: %s\n", qPrintable(why));
        return {};
    }
    QByteArray out;
    auto drain = [&](qint64 limit) {
        const qint64 until = limit > std::numeric_limits<qint64>::max() - out.size() ? std::numeric_limits<qint64>::max()
                                                                                    : out.size() + limit;
        for (QByteArray part; out.size() < until && !(part = bus.PendingOutput(0)).isEmpty();) {
            part.truncate(qMin<qint64>(part.size(), until - out.size()));
            out += part;
            bus.Consume(int(part.size()), 0);
        }
    };
    bus.Input("G00", 0);
    drain(std::numeric_limits<qint64>::max());
    bus.Input("P04", 0);
    drain(printoutBytes);
    if (stop) {
        bus.Input("X", 0);
        drain(std::numeric_limits<qint64>::max());
    }
    return out;
}

bool RunStream(bool noLineEnds, int seconds, const QTemporaryDir& dir)
{
    // Size the memory so that its printout lasts `seconds` on the line; a
    // printout without line ends lasts until the terminal sends "X".
    int blocks = 20;
    if (!noLineEnds) {
        const qint64 perBlock = (ModelStream(Scenario(200, false), std::numeric_limits<qint64>::max(), false).size()
                                 - ModelStream(Scenario(100, false), std::numeric_limits<qint64>::max(), false).size())
                                / 100;
        blocks = int(qint64(seconds) * kBaud / 10 / perBlock);
    }
    const QString scenario = Scenario(blocks, noLineEnds);
    QFile sc(dir.filePath(noLineEnds ? QStringLiteral("nolf.ini") : QStringLiteral("lines.ini")));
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
        return false;
    }
    SetPortPath(1, link);
    ProbePorts();
    Serial1().SetCOMPort(1);
    Serial1().SetBaudrate(br_115200);
    if (!Serial1().Open()) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(link));
        return false;
    }
    CreateCommLink(Serial1());

    TTerminalForm form;
    const QString capture = dir.filePath(noLineEnds ? QStringLiteral("nolf.txt") : QStringLiteral("lines.txt"));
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

    const qint64 expectedLines =
        noLineEnds ? 0 : ModelStream(scenario, std::numeric_limits<qint64>::max(), false).size();
    form.show();
    form.PrepareOpening(0);
    QElapsedTimer clock;
    clock.start();
    form.Buttons[2]->click();   // "P04": the memory printout
    sinceProbe.start();
    probe.start();
    QEventLoop loop;
    QTimer check;
    bool stopSent = false;
    qint64 lastCount = -1, quietSince = 0;
    QObject::connect(&check, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (noLineEnds && !stopSent && now >= qint64(seconds) * 1000) {
            form.Buttons[7]->click();   // "X" ends the printout
            stopSent = true;
        }
        if (form.ReceivedBytes() != lastCount) {
            lastCount = form.ReceivedBytes();
            quietSince = now;
        }
        const bool done = noLineEnds ? stopSent && now - quietSince > 1000 : form.ReceivedBytes() >= expectedLines;
        if (done || now > qint64(seconds + 30) * 1000)
            loop.quit();
    });
    check.start(100);
    loop.exec();
    const double secs = clock.nsecsElapsed() / 1e9;
    probe.stop();
    form.StopReading();
    form.CloseCapture();
    Serial1().Close();
    DestroyCommLink();
    sim.terminate();
    sim.waitForFinished(5000);

    // What the simulator wrote to the line, as it tells on its way out.
    const QRegularExpression sentLine(QStringLiteral("sent (\\d+) bytes"));
    const QRegularExpressionMatch m = sentLine.match(QString::fromUtf8(sim.readAllStandardOutput()));
    const qint64 sentBytes = m.hasMatch() ? m.captured(1).toLongLong() : -1;

    QByteArray sent;
    if (noLineEnds) {
        // The printout ran until "X" cut it: the model's printout as long as
        // the simulator wrote it, then the model's answer to "X".
        const qint64 head = ModelStream(scenario, 0, false).size();
        const qint64 tail = ModelStream(scenario, 100, true).size() - ModelStream(scenario, 100, false).size();
        sent = ModelStream(scenario, qMax<qint64>(sentBytes - head - tail, 0), true);
    } else {
        sent = ModelStream(scenario, std::numeric_limits<qint64>::max(), false);
    }

    TLines expected;
    TTerminalReceiver rules;
    rules.Receive(sent, expected, nullptr);
    QStringList shown;
    qint64 shownChars = 0;
    int longestLine = 0;
    for (int i = 0; i < form.Editor->count(); ++i) {
        shown << form.Editor->item(i)->text();
        shownChars += shown.last().size();
        longestLine = qMax(longestLine, int(shown.last().size()));
    }
    QFile cf(capture);
    cf.open(QIODevice::ReadOnly);
    const QByteArray captured = cf.readAll();
    QByteArray expectedCapture;
    for (int i = 0; i + 1 < expected.lines.size(); ++i)
        expectedCapture += expected.lines.at(i).toUtf8() + (expected.wrapped.contains(i) ? "" : "\r\n");

    const bool shownOk = shown == expected.lines;
    if (!shownOk && qEnvironmentVariableIsSet("BENCH_DEBUG")) {
        for (qsizetype i = 0; i < qMin(shown.size(), expected.lines.size()); ++i)
            if (shown.at(i) != expected.lines.at(i)) {
                std::printf("line %lld differs:\n  shown    %s\n  expected %s\n", qlonglong(i), qPrintable(shown.at(i)),
                            qPrintable(expected.lines.at(i)));
                break;
            }
        std::printf("last shown %s\nlast expected %s\n", qPrintable(shown.mid(shown.size() - 3).join('|')),
                    qPrintable(expected.lines.mid(expected.lines.size() - 3).join('|')));
    }
    const bool capturedOk = captured == expectedCapture;
    std::printf("%s: %s\n", noLineEnds ? "stream without line ends" : "data memory printout",
                noLineEnds ? "P04 printed endlessly without LF, stopped by X"
                           : qPrintable(QStringLiteral("%1 blocks").arg(blocks)));
    std::printf("  sent %lld bytes at %d bit/s (line time %.1f s), taken in %.1f s\n", qlonglong(sentBytes), kBaud,
                sentBytes * 10.0 / kBaud, secs);
    std::printf("  received %lld bytes (%lld lost)\n", qlonglong(form.ReceivedBytes()),
                qlonglong(sentBytes - form.ReceivedBytes()));
    std::printf("  shown %lld characters in %lld console lines (longest %d) %s\n", qlonglong(shownChars),
                qlonglong(shown.size()), longestLine, shownOk ? "identical" : "DIFFERENT");
    std::printf("  captured %lld bytes %s\n", qlonglong(captured.size()), capturedOk ? "identical" : "DIFFERENT");
    std::printf("  ticks %lld, mean %.3f ms, longest %.3f ms; longest event loop gap %.3f ms\n", qlonglong(ticks),
                ticks ? tickNs / 1e6 / double(ticks) : 0.0, longestTickNs / 1e6, longestGapNs / 1e6);
    return shownOk && capturedOk && sentBytes == sent.size() && form.ReceivedBytes() == sentBytes;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const QString which = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("both");
    QTemporaryDir dir;
    SetLanguageFileMask(QStringLiteral(OTL_BIN_DIR "/OTLv5_%d.lng"));
    SwitchLanguage(1033);
    bool ok = true;
    if (which != QLatin1String("nolf"))
        ok = RunStream(false, seconds, dir) && ok;
    if (which != QLatin1String("lines"))
        ok = RunStream(true, seconds, dir) && ok;
    return ok ? 0 : 1;
}
