// Writes the seed corpora of the harnesses from the simulator's printouts,
// in German and in English wording:
//   fuzz_make_seeds <source dir>/sim/scenarios <source dir>/fuzz/corpus
// Each seed carries the leading bytes its harness reads before the answer.
#include "Bus.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

// Everything the bus sends for `cmd` (echo included), with time running on
// so that gap-ended commands are framed and delays pass.
QByteArray Ask(otlsim::Bus& bus, qint64& now, const QByteArray& cmd)
{
    bus.Input(cmd, now);
    QByteArray out;
    for (int step = 0; step < 400; ++step) {
        now += 10;
        bus.Tick(now);
        const QByteArray part = bus.PendingOutput(now, 65536);
        out += part;
        bus.Consume(int(part.size()), now);
        if (part.isEmpty() && !bus.HasOutput() && bus.NextInputDeadline() < 0 && step > 40)
            break;
    }
    return out;
}

// The answer as the transaction hands it on: behind the echo line(s).
QByteArray Answer(const QByteArray& raw, bool prefixed)
{
    int at = raw.indexOf('\n');
    if (prefixed && at >= 0)
        at = raw.indexOf('\n', at + 1);
    return at < 0 ? raw : raw.mid(at + 1);
}

void Save(const QString& dir, const QByteArray& bytes)
{
    QDir().mkpath(dir);
    const QString name = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(16));
    QFile f(dir + QLatin1Char('/') + name);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_make_seeds SCENARIO_DIR CORPUS_DIR\n");
        return 2;
    }
    const QString scenarios = QString::fromLocal8Bit(argv[1]);
    const QString corpus = QString::fromLocal8Bit(argv[2]);
    for (const char* file : {"demo.ini", "datamemory.ini", "modules.ini"}) {
        QFile f(scenarios + QLatin1Char('/') + QLatin1String(file));
        if (!f.open(QIODevice::ReadOnly))
            return 1;
        const QString text = QString::fromUtf8(f.readAll());
        for (const char* wording : {"German", "English"}) {
            QString scenario = text;
            scenario.replace(QStringLiteral("Wording = German"), QStringLiteral("Wording = ") + QLatin1String(wording));
            scenario.replace(QStringLiteral("Wording = English"), QStringLiteral("Wording = ") + QLatin1String(wording));
            otlsim::Bus bus;
            QString error;
            if (!bus.LoadScenario(scenario, &error)) {
                std::fprintf(stderr, "%s: %s\n", file, qPrintable(error));
                return 1;
            }
            qint64 now = 0;
            for (int a = 0; a < 100; ++a) {
                if (!bus.Device(a))
                    continue;
                const QByteArray sel = QByteArray("G") + QByteArray::number(a).rightJustified(2, '0');
                QByteArray session = sel;
                Ask(bus, now, sel);
                const char addr = char(a);
                auto printout = [&](char kind, const QByteArray& cmd, bool prefixed) {
                    const QByteArray raw = Ask(bus, now, cmd);
                    session += cmd;
                    Save(corpus + QStringLiteral("/printout"), QByteArray(1, kind) + addr + Answer(raw, prefixed));
                    Save(corpus + QStringLiteral("/textparser"), QByteArray("\x01\xff", 2) + raw.left(255));
                    // Echo, answer and ETX as the terminal receives them, in
                    // ticks of 7 and 64 bytes, captured with time stamps.
                    Save(corpus + QStringLiteral("/terminal"), QByteArray("\x03\x02\x07\x40", 4) + raw);
                    return raw;
                };
                printout(0, "P19", false);
                Ask(bus, now, "N1");
                printout(1, "P15", false);
                printout(2, "f1P15", true);
                printout(3, "t0", false);
                for (const char* cmd : {"f3P10", "f4P10", "f3P13", "f4P13", "f1P05"}) {
                    const QByteArray raw = Ask(bus, now, cmd);
                    session += cmd;
                    Save(corpus + QStringLiteral("/datamemory"), QByteArray("\x01\x00\x00", 3) + Answer(raw, true));
                }
                for (const char* fmt : {"N0", "N1", "N2", "N3"}) {
                    Ask(bus, now, fmt);
                    const QByteArray raw = Ask(bus, now, "P04");
                    session += QByteArray(fmt) + "P04";
                    Save(corpus + QStringLiteral("/datamemory"), QByteArray("\x00\x03\x02\x40\x07", 5) + raw);
                    // Two ticks' worth: more of the same lines only slows the fuzzer.
                    Save(corpus + QStringLiteral("/terminal"), QByteArray("\x85\x01\x09", 3) + raw.left(4096));
                }
                // The simulator's grammar: the session's commands, each a
                // piece of at most 32 bytes followed by a pause byte.
                QByteArray commands;
                for (const QByteArray& c : {sel, QByteArray("P19"), QByteArray("N1"), QByteArray("f1P15"),
                                            QByteArray("t0"), QByteArray("f3P10"), QByteArray("P04"), QByteArray("X")})
                    commands += char(c.size()) + c + char(120);
                Save(corpus + QStringLiteral("/simbus"), commands);
            }
        }
    }
    // The language files and the settings as the program ships and writes
    // them; their format strings for the formatter.
    QDir lang(scenarios + QStringLiteral("/../../lang"));
    for (const QString& name : lang.entryList({QStringLiteral("*.lng")})) {
        QFile f(lang.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            return 1;
        const QByteArray bytes = f.readAll();
        Save(corpus + QStringLiteral("/language"), bytes);
        Save(corpus + QStringLiteral("/ini"), QByteArray("\x07Strings\x03Key\x05value", 18) + bytes.left(4000));
        for (const QByteArray& line : bytes.split('\n'))
            if (line.contains('%'))
                Save(corpus + QStringLiteral("/format"),
                     QByteArray("\x02\x00\x03" "abc" "\x01\x01\x07", 9) + line.mid(line.indexOf('=') + 1).trimmed());
    }
    Save(corpus + QStringLiteral("/ini"),
         QByteArray("\x08Hardware\x04Port\x04") + "COM2" + "; settings\r\n[Hardware]\r\nPort=COM1\r\nBaudrate=9600\r\n\r\n[Ports]\r\nCOM1=/dev/ttyUSB0\r\n");
    return 0;
}
