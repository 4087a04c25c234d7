// A day of live values: blocks of 100 points, one a second, fed at full
// speed into the values the trend chart keeps. Prints the memory they take
// (the process's resident growth and the values' own accounting) and the
// time a redraw of the whole day takes (series built, then painted).
//   bench_trend [hours, default 24] [points, default 100]
#include "TrendChart.h"
#include "TrendData.h"

#include <QApplication>
#include <QChart>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace {

qint64 ResidentBytes()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : -1;
}

// The texts an instrument prints: one decimal, now and then a value
// beyond range or an alarm mark.
QString ValueText(int point, qint64 second)
{
    if ((second + point) % 997 == 0)
        return QStringLiteral("+OVERFL");
    const double v = 20 + 5 * std::sin(double(second) / 600 + point) + point * 0.1;
    QString t = QString::number(v, 'f', 1).rightJustified(6, QLatin1Char('0'));
    if (v >= 0)
        t.prepend(QLatin1Char('+'));
    if ((second + point) % 1499 == 0)
        t += QLatin1Char('H');
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const double hours = argc > 1 ? std::max(0.01, std::atof(argv[1])) : 24;
    const int points = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;
    const qint64 seconds = qint64(hours * 3600);

    QList<TTrendPoint> info;
    for (int p = 0; p < points; ++p)
        info << TTrendPoint{p, QStringLiteral("Zone %1").arg(p), QStringLiteral("\u00B0C")};

    const qint64 rss0 = ResidentBytes();
    TTrendData data;
    const QDateTime start = QDateTime::currentDateTime().addSecs(-seconds);
    QElapsedTimer clock;
    clock.start();
    TTrendBlock block;
    block.address = 3;
    for (qint64 s = 0; s < seconds; ++s) {
        block.time = start.addSecs(s);
        block.samples.clear();
        for (int p = 0; p < points; ++p)
            block.samples << TTrendSample{info[p], ValueText(p, s), true};
        data.Add(block);
    }
    const double feedSecs = clock.nsecsElapsed() / 1e9;
    block.samples.clear();
    const qint64 rss1 = ResidentBytes();
    qint64 values = 0;
    for (int p : data.Points())
        values += data.Ring(p)->Size();

    std::printf("%lld values (%d points x %lld s) fed in %.1f s\n", qlonglong(values), points, qlonglong(seconds),
                feedSecs);
    std::printf("memory: resident growth %.1f MB, own accounting %.1f MB (%.1f bytes a value), goal <= 100 MB\n",
                (rss1 - rss0) / 1e6, data.MemoryBytes() / 1e6, double(data.MemoryBytes()) / double(values));

    // The data side of a redraw: lines and ranges of every point over the
    // whole day, for a plot 1000 pixels wide.
    double bestData = 1e9;
    for (int run = 0; run < 3; ++run) {
        clock.restart();
        qint64 drawn = 0;
        for (int p : data.Points()) {
            double lo = 0, hi = 0;
            data.ValueRange(p, data.FirstMs(), data.LastMs(), &lo, &hi);
            for (const auto& seg : data.Segments(p, data.FirstMs(), data.LastMs(), 1000))
                drawn += seg.size();
        }
        bestData = std::min(bestData, clock.nsecsElapsed() / 1e6);
        if (run == 0)
            std::printf("lines of the whole day: %lld points drawn\n", qlonglong(drawn));
    }
    std::printf("redraw, values to lines: %.1f ms (best of 3), goal < 50 ms\n", bestData);

    TTrendChart chart;
    chart.resize(1200, 700);
    chart.show();
    chart.SetData(std::move(data));
    app.processEvents();
    double bestRedraw = 1e9, bestPaint = 1e9;
    int runs = 0;
    // A redraw far beyond its goal is timed once.
    for (; runs < 3 && (runs == 0 || bestRedraw + bestPaint < 5000); ++runs) {
        clock.restart();
        chart.Redraw();
        bestRedraw = std::min(bestRedraw, clock.nsecsElapsed() / 1e6);
        clock.restart();
        const QPixmap picture = chart.grab();
        bestPaint = std::min(bestPaint, clock.nsecsElapsed() / 1e6);
    }
    std::printf("redraw, chart of %lld line series rebuilt: %.1f ms, painted: %.1f ms (best of %d), together goal < 50 ms\n",
                qlonglong(chart.Chart->series().size()), bestRedraw, bestPaint, runs);
    return 0;
}
