// A day of live values: blocks of 100 points, one a second, fed at full
// speed into the values the trend chart keeps. Prints the memory they take
// (the process's resident growth and the values' own accounting) and the
// time a redraw of the whole day takes, from the request to a painted
// picture.
//   bench_trend [hours, default 24] [points, default 100] [picture.png] [redraws, default 9]
#include "TrendChart.h"
#include "TrendData.h"

#include <QApplication>
#include <QImage>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

// The machine is shared: the time this thread ran tells the redraw's own
// cost beside the time it took.
double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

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

    // The data side of a redraw: ranges and lines of every point over the
    // whole day, for a plot 1100 pixel columns wide.
    QList<double> dataMs;
    for (int run = 0; run < 5; ++run) {
        clock.restart();
        qint64 drawn = 0;
        for (int p : data.Points()) {
            double lo = 0, hi = 0;
            data.ValueRange(p, data.FirstMs(), data.LastMs(), &lo, &hi);
            for (const auto& part : data.Line(p, data.FirstMs(), data.LastMs(), 1100))
                drawn += part.size();
        }
        dataMs << clock.nsecsElapsed() / 1e6;
        if (run == 0)
            std::printf("lines of the whole day: %lld points drawn\n", qlonglong(drawn));
    }
    std::sort(dataMs.begin(), dataMs.end());
    std::printf("values to lines: %.1f ms best, %.1f ms median of %lld\n", dataMs.first(), dataMs[dataMs.size() / 2],
                qlonglong(dataMs.size()));

    // A redraw request until the picture is painted: the chart lays out and
    // builds its lines, then the plot is rendered into an image.
    TTrendChart chart;
    chart.resize(1200, 600);
    chart.show();
    chart.SetData(std::move(data));
    // The plot itself about 1200 x 600, beside the point list.
    chart.resize(1200 + (chart.width() - chart.TrendView->width()), 600);
    app.processEvents();
    QImage picture(chart.TrendView->size(), QImage::Format_RGB32);
    QList<double> redrawMs, layoutMs, cpuMs;
    const int redraws = argc > 4 ? std::max(1, std::atoi(argv[4])) : 9;
    for (int run = 0; run < redraws; ++run) {
        const double cpu0 = ThreadCpuMs();
        clock.restart();
        chart.Redraw();
        layoutMs << clock.nsecsElapsed() / 1e6;
        chart.TrendView->render(&picture);
        redrawMs << clock.nsecsElapsed() / 1e6;
        cpuMs << ThreadCpuMs() - cpu0;
    }
    std::sort(layoutMs.begin(), layoutMs.end());
    std::sort(cpuMs.begin(), cpuMs.end());
    std::sort(redrawMs.begin(), redrawMs.end());
    qint64 drawnPoints = 0;
    for (const auto& line : chart.DrawnLines())
        for (const auto& part : line.parts)
            drawnPoints += part.size();
    std::printf("redraw of the whole day, %lld lines in a %dx%d plot (%lld points drawn), request to painted picture: "
                "%.1f ms best, %.1f ms median of %lld (of which laying out and building the lines %.1f ms median), goal < 50 ms\n",
                qlonglong(chart.DrawnLines().size()), chart.PlotRect().width(), chart.PlotRect().height(),
                qlonglong(drawnPoints), redrawMs.first(), redrawMs[redrawMs.size() / 2], qlonglong(redrawMs.size()),
                layoutMs[layoutMs.size() / 2]);
    std::printf("the same redraw in CPU time of this thread: %.1f ms best, %.1f ms median\n", cpuMs.first(),
                cpuMs[cpuMs.size() / 2]);
    if (argc > 3)
        picture.save(QString::fromLocal8Bit(argv[3]));
    return 0;
}
