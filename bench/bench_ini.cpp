// Reading and writing a big settings file through the INI class: a file of
// N keys (30,000 by default, about 1 MB) laid out once as one long section and
// once as sections of 100 keys; the time to read it, to look up every key,
// and to change one value (which re-reads the file and writes it back); and
// the time to refuse a file of 62 MB.
//
// Each figure is the median of the rounds, as wall time and as the CPU time
// of this process (the machine may be shared; the CPU time shows the cost).
//
// Usage: bench_ini [keys] [max rounds]
#include "IniFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace {

// Lines of about 35 bytes, as a settings file with long port paths and
// comments has them.
QByteArray MakeFile(int keys, int perSection)
{
    QByteArray text;
    text.reserve(keys * 36);
    for (int i = 0; i < keys; ++i) {
        if (i % perSection == 0)
            text += "[Section" + QByteArray::number(i / perSection) + "]\n";
        text += "Key" + QByteArray::number(i) + "=value " + QByteArray::number(i * 7919) + " abcdefghijk\n";
    }
    return text;
}

double CpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Medians of wall and CPU time over as many rounds as fit in about two
// seconds (at least one).
template <class F>
QString Median(int maxRounds, F f)
{
    QList<double> wall, cpu;
    QElapsedTimer total;
    total.start();
    while (wall.size() < maxRounds && (wall.isEmpty() || total.elapsed() < 2000)) {
        QElapsedTimer t;
        const double c0 = CpuMs();
        t.start();
        f();
        wall << t.nsecsElapsed() / 1e6;
        cpu << CpuMs() - c0;
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return QStringLiteral("%1 ms (CPU %2 ms, %3 rounds)")
        .arg(wall[wall.size() / 2], 0, 'f', 2)
        .arg(cpu[cpu.size() / 2], 0, 'f', 2)
        .arg(wall.size());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int keys = argc > 1 ? std::max(100, atoi(argv[1])) : 30000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 21;
    QTextStream out(stdout);
    QTemporaryDir dir;

    struct TLayout { const char* name; int perSection; };
    for (const TLayout layout : {TLayout{"one section", keys}, TLayout{"sections of 100 keys", 100}}) {
        const QString path = dir.filePath(QStringLiteral("bench.ini"));
        {
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(MakeFile(keys, layout.perSection)) < 0)
                return 1;
        }
        out << QStringLiteral("%1 keys, %2, %3 bytes\n").arg(keys).arg(QLatin1String(layout.name)).arg(QFileInfo(path).size());
        out.flush();

        out << QStringLiteral("  read                 %1\n").arg(Median(rounds, [&] { TIniFile ini(path); }));
        out.flush();

        TIniFile ini(path);
        QStringList sectionNames, keyNames;   // in another case than in the file
        for (int i = 0; i < keys; ++i) {
            sectionNames << QStringLiteral("section%1").arg(i / layout.perSection);
            keyNames << QStringLiteral("KEY%1").arg(i);
        }
        int found = 0;
        const QString lookup = Median(rounds, [&] {
            found = 0;
            for (int i = 0; i < keys; ++i)
                if (!ini.ReadString(sectionNames[i], keyNames[i], QString()).isEmpty())
                    ++found;
        });
        out << QStringLiteral("  look up every key    %1, %2 found\n").arg(lookup).arg(found);
        out.flush();

        int n = 0;
        bool written = true;
        const QString write = Median(rounds, [&] {
            written = ini.WriteInteger(QStringLiteral("Section0"), QStringLiteral("Key0"), ++n) && written;
        });
        out << QStringLiteral("  change one value     %1%2\n").arg(write)
                   .arg(written ? QString() : QStringLiteral(" (write failed)"));
        out.flush();
    }

    // A file far above the limit is refused from its size, not read.
    const QString big = dir.filePath(QStringLiteral("big.ini"));
    {
        QFile f(big);
        if (!f.open(QIODevice::WriteOnly) || f.write(MakeFile(1000, 100)) < 0 || !f.resize(62 * 1024 * 1024))
            return 1;
    }
    bool refused = false;
    const QString refuse = Median(rounds, [&] {
        TIniFile ini(big);
        refused = ini.Error() == TIniError::TooLarge;
    });
    out << QStringLiteral("62 MB file: %1 %2\n").arg(refused ? QStringLiteral("refused in") : QStringLiteral("read in"), refuse);
    return 0;
}
