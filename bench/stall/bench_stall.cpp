// How long the window's event loop is held during the long operations of
// the desktop program: each runs against the in-process simulator on a
// pseudo-terminal while a 10 ms timer records how late it fires. Prints the
// longest stall and the 99th percentile per operation, at 9600 and 115200
// bit/s.
//   bench_stall [memory blocks, default 60]
#include "COMMLink.h"
#include "DataMemory.h"
#include "DeviceContext.h"
#include "DeviceScan.h"
#include "Language.h"
#include "PointList.h"
#include "Serial.h"
#include "SimHost.h"
#include "Transaction.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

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

QString Scenario(int blocks)
{
    return QStringLiteral(
               "[Bus]\n[Device 00]\nWording = German\nName = KLIMAKAMMER 2\nVersion = OTL 5120-9 V5.12\n"
               "Type = 5120-9\nBoards = 5/20/0\n"
               "Point 00 = NiCr | +0080.0 | -0010.0 | +0000.0 | \u00B0C  | +1.0000 | E 0 | ------ | Kammer\n"
               "Point 01 = P104 |         |         | +0000.0 | \u00B0C  | +1.0000 | E 0 | ------ | Raum\n"
               "Point 02 = Ohm  |         | +0020.0 | +0000.0 | \u03A9/m | +1.0000 | E 0 | ------ | Heizdraht\n"
               "MemoryBlocks = %1\nMemoryStart = 01.03.2026 09:00:00\nMemoryStep = 300\n")
        .arg(blocks);
}

void Measure(const char* name, int baud, const std::function<QString()>& operation)
{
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
    std::printf("%-22s %6d bit/s  %7.2f s  %5zu ticks  longest stall %6.1f ms  99th percentile %6.1f ms  (%s)\n", name,
                baud, clock.elapsed() / 1e3, probe.Ticks(), probe.Longest(), probe.Percentile99(),
                qPrintable(outcome));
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

    Measure("start-up scan", baud, [] {
        TNullRows rows;
        ScanBus(rows);
        return QStringLiteral("%1 rows").arg(rows.rows);
    });
    Measure("point list", baud, [] {
        TNullPoints points;
        BuildPointList(points, nullptr, 0);
        return QStringLiteral("%1 rows").arg(points.rows);
    });
    Measure("data-memory read-out", baud, [&] {
        TFileOnly ui;
        ui.name = dir.filePath(QStringLiteral("memory%1.txt").arg(baud));
        const TReadOutResult r = ReadOutMemory(TDeviceContext(0), TReadOutOptions(), ui);
        return QStringLiteral("%1 bytes, %2").arg(r.bytes).arg(r.end == TReadOutResult::Etx ? QStringLiteral("complete")
                                                                                          : QStringLiteral("not complete"));
    });
    Serial1().Close();
    DestroyCommLink();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const int blocks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    SetLanguageFileMask(QCoreApplication::applicationDirPath() + QStringLiteral("/OTLv5_%d.lng"));
    SwitchLanguage(1033);
    // The answer time-out without radio module; the scan ends after four
    // silent addresses.
    EtxTime = 1000;
    TimeOutTimer()->setInterval(EtxTime);
    QTemporaryDir dir;
    for (int baud : {9600, 115200})
        if (!RunAt(baud, blocks, dir)) {
            std::fprintf(stderr, "the simulator could not be reached at %d bit/s\n", baud);
            return 1;
        }
    return 0;
}
