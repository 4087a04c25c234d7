// How long the window's event loop is held during the long operations of
// the desktop program: each runs against the in-process simulator on a
// pseudo-terminal, through the functions its window calls (the window itself
// where the operation lives in it), with the program's progress window,
// while a 10 ms timer records how late it fires. Prints the longest stall,
// the 99th percentile and the time per operation, at 9600 and 115200 bit/s.
//   bench_stall [memory blocks, default 60] [only the operations whose name holds this]
#include "COMMLink.h"
#include "ChanMeas.h"
#include "ConnectorFiles.h"
#include "DataMemory.h"
#include "DevConfFile.h"
#include "DevTestFrm.h"
#include "DeviceContext.h"
#include "DeviceData.h"
#include "DeviceScan.h"
#include "Language.h"
#include "MeldForm.h"
#include "MeasValues.h"
#include "PointList.h"
#include "Serial.h"
#include "SimHost.h"
#include "Terminal.h"
#include "Transaction.h"
#include "UserMenu.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// Finds what held the loop: each event delivery that ran no event loop of
// its own and took longer than 20 ms, by receiver class and event type.
int g_wakeups = 0;
QStringList g_longEvents;

class TBenchApp : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* e) override
    {
        const int wakeups = g_wakeups;
        QElapsedTimer t;
        t.start();
        const bool r = QApplication::notify(receiver, e);
        const qint64 ms = t.elapsed();
        if (ms > 20 && wakeups == g_wakeups)
            g_longEvents << QStringLiteral("%1 ms %2/%3").arg(ms).arg(QString::fromLatin1(receiver->metaObject()->className())).arg(int(e->type()));
        return r;
    }
};

// The event loop as a 10 ms timer sees it: how much later than due each
// tick came.
class TLatencyProbe {
public:
    TLatencyProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kTickMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const double late = m_since.nsecsElapsed() / 1e6 - kTickMs;
            m_late.push_back(std::max(late, 0.0));
            m_since.start();
        });
    }
    void Start()
    {
        m_late.clear();
        m_since.start();
        m_timer.start();
    }
    // The gap up to now counts too: an operation that never let the timer
    // run shows as one long stall.
    void Stop()
    {
        m_late.push_back(std::max(m_since.nsecsElapsed() / 1e6 - kTickMs, 0.0));
        m_timer.stop();
    }
    double Longest() const { return m_late.empty() ? 0 : *std::max_element(m_late.begin(), m_late.end()); }
    double Percentile99() const
    {
        if (m_late.empty())
            return 0;
        std::vector<double> v = m_late;
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, size_t(double(v.size()) * 0.99))];
    }
    size_t Ticks() const { return m_late.size(); }

private:
    static constexpr int kTickMs = 10;
    QTimer m_timer;
    QElapsedTimer m_since;
    std::vector<double> m_late;
};

struct TNullRows : TDeviceRowSink {
    int rows = 0;
    void ClearRows() override {}
    void SetHeadings() override {}
    void SetCell(int row, int, const QString&) override { rows = std::max(rows, row + 1); }
};

struct TNullPoints : TPointListSink {
    int rows = 0;
    void SetCaption(const QString&) override {}
    void ClearCells() override { rows = 0; }
    void SetTitles(const QStringList&) override {}
    void AddRow(const QStringList&) override { ++rows; }
};

class TFileOnly : public TDataMemoryUi {
public:
    QString name;
    QString AskSaveFileName() override { return name; }
    bool AskYesNo(const QString&, const QString&) override { return false; }
    void ShowWriteError(const QString&, const QString&) override {}
};

// 00: the instrument of every operation; 01: another one whose device
// configuration and connector are loaded into 00, so that those loads have
// something to send.
QString Scenario(int blocks)
{
    return QStringLiteral(
               "[Bus]\n[Device 00]\nWording = German\nName = KLIMAKAMMER 2\nVersion = OTL 5120-9 V5.12\n"
               "Type = 5120-9\nBoards = 5/20/0\nCycleMs = 500\n"
               "AtmPressure = +01013. mb\nHysteresis = 02\nMeasCycle = 00:01:00\nPrintCycle = 00:15:00\n"
               "UserMenus = yes\nMenu1 = Kammer | 39, 0, 1, 16, 37, 12\nMenuComment1 = Halle 3\n"
               "Point 00 = NiCr | +0080.0 | -0010.0 | +0000.0 | \u00B0C  | +1.0000 | E 0 | ------ | Kammer\n"
               "Point 01 = P104 |         |         | +0000.0 | \u00B0C  | +1.0000 | E 0 | ------ | Raum\n"
               "Point 02 = Ohm  |         | +0020.0 | +0000.0 | \u03A9/m | +1.0000 | E 0 | ------ | Heizdraht\n"
               "MemoryBlocks = %1\nMemoryStart = 01.03.2026 09:00:00\nMemoryStep = 300\n"
               "[Device 01]\nWording = German\nName = KLIMAKAMMER 3\nVersion = OTL 5120-9 V5.12\n"
               "Type = 5120-9\nBoards = 5/20/0\n"
               "AtmPressure = +00990. mb\nHysteresis = 05\nMeasCycle = 00:00:30\nPrintCycle = 00:30:00\n"
               "Point 00 = P104 | +0060.0 |         | +0000.0 | \u00B0C  | +1.0000 | E 0 | ------ | Zuluft\n"
               "Point 01 = NiCr |         | +0005.0 | +0000.0 | \u00B0C  | +1.0000 | E 0 | ------ | Abluft\n"
               "Point 03 = mV   |         |         | +0000.0 | mV  | +1.0000 | E 0 | ------ | Signal\n")
        .arg(blocks);
}

// Runs the event loop until `done` holds, checking every 20 ms; false after
// `limitMs`.
bool RunUntil(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done() || clock.elapsed() > limitMs)
            loop.quit();
    });
    check.start(20);
    if (!done())
        loop.exec();
    return done();
}

QString g_only;

void Measure(const char* name, int baud, const std::function<QString()>& operation)
{
    // The scan fills the device table every other operation needs.
    if (!QString::fromLatin1(name).contains(g_only) && std::strcmp(name, "start-up scan") != 0)
        return;
    TLatencyProbe probe;
    QElapsedTimer clock;
    probe.Start();
    clock.start();
    QString outcome;
    try {
        outcome = operation();
    } catch (const std::exception& e) {
        outcome = QStringLiteral("failed: ") + QString::fromLocal8Bit(e.what());
    }
    probe.Stop();
    if (!g_longEvents.isEmpty())
        outcome += QStringLiteral("; long events: ") + g_longEvents.join(QStringLiteral(", ")).left(300);
    g_longEvents.clear();
    std::printf("%-22s %6d bit/s  %7.2f s  %5zu ticks  longest stall %6.1f ms  99th percentile %6.1f ms  %s  (%s)\n",
                name, baud, clock.elapsed() / 1e3, probe.Ticks(), probe.Longest(), probe.Percentile99(),
                probe.Longest() < 50 ? "ok  " : "OVER", qPrintable(outcome));
}

// What the windows would have told the user, as the operation's outcome.
QStringList g_told;

QString Told(const QString& what)
{
    const QString told = g_told.join(QStringLiteral(" / "));
    g_told.clear();
    return told.isEmpty() ? what : what + QStringLiteral("; told: ") + told.left(160);
}

bool RunAt(int baud, int blocks, const QTemporaryDir& dir)
{
    otlsim::SimHost host;
    host.LoadScenarioText(Scenario(blocks));
    if (!host.Start(baud))
        return false;
    Serial1().Close();
    SetPortPath(1, host.LinkPath());
    ProbePorts();
    Serial1().SetCOMPort(1);
    Serial1().SetBaudrate(baud == 9600 ? br_009600 : br_115200);
    if (!Serial1().Open())
        return false;
    CreateCommLink(Serial1());
    // Commands the instrument received during an operation.
    auto sent = [&host] {
        const int n = int(host.Log().size());
        host.ClearLog();
        return n;
    };

    Measure("start-up scan", baud, [&] {
        TNullRows rows;
        ScanBus(rows);
        return QStringLiteral("%1 rows, %2 commands").arg(rows.rows).arg(sent());
    });
    Measure("point list", baud, [&] {
        TNullPoints points;
        BuildPointList(points, nullptr, 0);
        return QStringLiteral("%1 rows, %2 commands").arg(points.rows).arg(sent());
    });
    // The windows are up before their operation is timed.
    TChanMeasForm measForm;
    measForm.OpenMeasuredList(0);
    measForm.show();
    QCoreApplication::processEvents();
    sent();
    Measure("cyclic display", baud, [&] {
        TChanMeasForm& form = measForm;
        // Stop is pressed once ten blocks were read and the window waits
        // for the next.
        int cycles = 0;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            cycles = int(host.Log().count(QStringLiteral("P18")));
            if (cycles >= 10 && form.Button2->isEnabled() && !MeasStopRequested)
                form.Button2->click();
        });
        poll.start();
        form.Button2->click();
        form.hide();
        return QStringLiteral("%1 cycles, %2 commands").arg(cycles).arg(sent());
    });
    Measure("data-memory read-out", baud, [&] {
        TFileOnly ui;
        ui.name = dir.filePath(QStringLiteral("memory%1.txt").arg(baud));
        const TReadOutResult r = ReadOutMemory(TDeviceContext(0), TReadOutOptions(), ui);
        sent();
        return QStringLiteral("%1 bytes, %2").arg(r.bytes).arg(r.end == TReadOutResult::Etx ? QStringLiteral("complete")
                                                                                          : QStringLiteral("not complete"));
    });
    Measure("device test", baud, [&] {
        TFrmDevTest form;
        form.ProgramDirectory = dir.path();
        form.RowAddress = [] { return 0; };
        form.RunMessageBox = [](const QString& text) { g_told << text; };
        form.show();
        form.ToolButton1->click();
        return Told(QStringLiteral("%1 report lines, %2 commands").arg(form.ReportLinesShown().size()).arg(sent()));
    });
    Measure("configuration load", baud, [&] {
        const QString file = dir.filePath(QStringLiteral("device01.ini"));
        QString error;
        if (!SaveDeviceConfig(1, file, &error))
            return QStringLiteral("not saved: ") + error;
        const TDevConfLoadResult r = LoadDeviceConfig(*CommLink(), 0, file, {});
        return Told(QStringLiteral("status %1, %2 commands").arg(int(r.status)).arg(sent()));
    });
    Measure("connector restore", baud, [&] {
        const QString file = dir.filePath(QStringLiteral("connector01.stk"));
        SaveConnectorOf(1, 0, file);
        sent();
        RestoreConnectorOf(0, 0, file, [](const QString& text) { g_told << text; });
        return Told(QStringLiteral("%1 commands").arg(sent()));
    });
    TTerminalForm terminal;
    terminal.show();
    terminal.PrepareOpening(0);
    QCoreApplication::processEvents();
    Measure("terminal stream", baud, [&] {
        TTerminalForm& form = terminal;
        const qint64 before = host.SentBytes();
        form.Buttons[2]->click();   // "P04": the memory printout
        // Done once the printout ended and every byte of it was taken.
        qint64 last = -1;
        QElapsedTimer quiet;
        quiet.start();
        const bool whole = RunUntil(
            [&] {
                const qint64 now = host.SentBytes();
                if (now != last) {
                    last = now;
                    quiet.start();
                }
                return quiet.elapsed() > 300 && form.ReceivedBytes() >= now - before;
            },
            120000);
        form.StopReading();
        form.hide();
        return QStringLiteral("%1 bytes%2, %3 commands")
            .arg(form.ReceivedBytes())
            .arg(whole ? QString() : QStringLiteral(" NOT ALL"))
            .arg(sent());
    });
    Measure("user-menu load", baud, [&] {
        usermenu::TUserMenu menu;
        const bool ok = usermenu::LoadMenu(menu, 0, TDeviceContext(0), *CommLink());
        return QStringLiteral("%1 \"%2\", %3 commands")
            .arg(ok ? QStringLiteral("loaded") : QStringLiteral("NOT loaded"), menu.Title())
            .arg(sent());
    });
    Serial1().Close();
    DestroyCommLink();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    TBenchApp app(argc, argv);
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, [] { ++g_wakeups; });
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const int blocks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    g_only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    SetLanguageFileMask(QCoreApplication::applicationDirPath() + QStringLiteral("/OTLv5_%d.lng"));
    SwitchLanguage(1033);
    // The answer time-out without radio module; the scan ends after four
    // silent addresses.
    EtxTime = 1000;
    TimeOutTimer()->setInterval(EtxTime);
    // The program's own progress window and cursor; its boxes would wait
    // for a click.
    TGuiLinkUi ui;
    ui.ShowErrorBox = [](const QString& text) { g_told << text; };
    ui.ShowMessageBox = [](const QString&, const QString& text) { g_told << text; };
    ui.ShowWarningBox = ui.ShowMessageBox;
    SetLinkUi(&ui);
    QTemporaryDir dir;
    for (int baud : {9600, 115200})
        if (!RunAt(baud, blocks, dir)) {
            std::fprintf(stderr, "the simulator could not be reached at %d bit/s\n", baud);
            SetLinkUi(nullptr);
            return 1;
        }
    SetLinkUi(nullptr);
    return 0;
}
