// Reading and writing a big settings file through the INI class: a file of
// N keys (30,000 by default, about 1 MB) laid out once as one long section and
// once as sections of 100 keys; the time to read it, to look up every key,
// and to change one value (which re-reads the file and writes it back).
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

// Median of as many rounds as fit in about two seconds (at least one).
template <class F>
double MedianMs(int maxRounds, F f)
{
    QList<double> times;
    QElapsedTimer total;
    total.start();
    while (times.size() < maxRounds && (times.isEmpty() || total.elapsed() < 2000)) {
        QElapsedTimer t;
        t.start();
        f();
        times << t.nsecsElapsed() / 1e6;
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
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

        const double readMs = MedianMs(rounds, [&] { TIniFile ini(path); });
        out << QStringLiteral("  read                 %1 ms\n").arg(readMs, 0, 'f', 2);
        out.flush();

        TIniFile ini(path);
        int found = 0;
        const double lookupMs = MedianMs(rounds, [&] {
            found = 0;
            for (int i = 0; i < keys; ++i) {
                const QString section = QStringLiteral("section%1").arg(i / layout.perSection);
                if (!ini.ReadString(section, QStringLiteral("KEY%1").arg(i), QString()).isEmpty())
                    ++found;
            }
        });
        out << QStringLiteral("  look up every key    %1 ms (%2 found)\n").arg(lookupMs, 0, 'f', 2).arg(found);
        out.flush();

        int n = 0;
        bool written = true;
        const double writeMs = MedianMs(rounds, [&] {
            written = ini.WriteInteger(QStringLiteral("Section0"), QStringLiteral("Key0"), ++n) && written;
        });
        out << QStringLiteral("  change one value     %1 ms%2\n").arg(writeMs, 0, 'f', 2)
                   .arg(written ? QString() : QStringLiteral(" (write failed)"));
        out.flush();
    }
    return 0;
}
