// The terminal's console at its line cap: otl-sim sends a data memory
// printout of more lines than the console keeps, unpaced, and the terminal
// window reads all of it. Prints the lines kept and the memory the process
// grew by, with the hex view off (as it starts) and on.
//   bench_terminal_cap [lines, default 130000]
#include "COMMLink.h"
#include "Language.h"
#include "Serial.h"
#include "Terminal.h"

#include <QAction>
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

// Every block prints a date line, one line a point and an empty line.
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

bool Run(int lines, bool hex, const QTemporaryDir& dir)
{
    QFile sc(dir.filePath(QStringLiteral("cap.ini")));
    sc.open(QIODevice::WriteOnly);
    sc.write(Scenario(lines / 5 + 1).toUtf8());
    sc.close();
    const QString link = dir.filePath(QStringLiteral("ttyCap"));
    QProcess sim;
    sim.start(QStringLiteral(OTL_BIN_DIR "/otl-sim"), {QStringLiteral("--scenario"), sc.fileName(), QStringLiteral("--link"), link});
    if (!sim.waitForReadyRead(5000)) {
        std::fprintf(stderr, "otl-sim did not start\n");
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
    const qint64 before = ResidentBytes();
    qint64 peak = before;
    {
        TTerminalForm form;
        form.show();
        form.PrepareOpening(0);
        form.SetHexView(hex);
        QElapsedTimer clock;
        clock.start();
        form.Buttons[2]->click();   // "P04": the memory printout
        QEventLoop loop;
        QTimer check;
        qint64 lastCount = -1, quietSince = 0;
        QObject::connect(&check, &QTimer::timeout, [&] {
            peak = std::max(peak, ResidentBytes());
            const qint64 now = clock.elapsed();
            if (form.ReceivedBytes() != lastCount) {
                lastCount = form.ReceivedBytes();
                quietSince = now;
            }
            if ((lastCount > 0 && now - quietSince > 2000) || now > 600000)
                loop.quit();
        });
        check.start(100);
        loop.exec();
        form.StopReading();
        const qint64 after = ResidentBytes();
        std::printf("hex view %s: %lld bytes received in %.1f s, console keeps %d lines (cap %d)\n",
                    hex ? "on " : "off", form.ReceivedBytes(), clock.elapsed() / 1e3, form.Editor->count(),
                    form.ConsoleLineCap);
        std::printf("  memory at the cap: resident growth %.1f MB (peak %.1f MB), goal < 100 MB\n",
                    (after - before) / 1e6, (peak - before) / 1e6);
    }
    Serial1().Close();
    DestroyCommLink();
    sim.terminate();
    sim.waitForFinished(5000);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int lines = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 130000;
    QTemporaryDir dir;
    SetLanguageFileMask(QStringLiteral(OTL_BIN_DIR "/OTLv5_%d.lng"));
    SwitchLanguage(1033);
    // Each run in a process of its own would measure the same; one after the
    // other, the second starts from what the first left to the allocator.
    return Run(lines, false, dir) && Run(lines, true, dir) ? 0 : 1;
}
