// The built otlctl on otl-sim's paced pseudo-terminal, ended while the
// instrument streams: by each stop signal, and by a reader of standard
// output that goes away. The instrument must be told "X" every time, and
// the exit status must be the one --help lists.
#include "CtlHome.h"
#include "SimProcess.h"
#include "TestPaths.h"

#include "Ctl.h"
#include "IniFile.h"
#include "Language.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// 00 reports a measuring cycle every 300 ms once "S2" started it and holds
// a memory that takes minutes at 9600 baud; 01 holds a short one.
const char* const kBus = R"([Bus]

[Device 00]
Wording = English
Name = KESSELHAUS WEST
Version = OTL 5120-9 V5.12
Type = 5120-9
Boards = 5/20/0
Config = 4
MeasCycle = 00:00:10
MeasRate = 010
PrintCycle = 00:01:00
CycleMs = 300
MemoryBlocks = 5000
Point 00 = NiCr | +0500.0 | -0010.0 | +0000.0 | °C | +1.0000 | E 0 | ------ | Ofen
Point 01 = P104 |         |         | +0000.0 | °C | +1.0000 | E 0 | ------ | Raum

[Device 01]
Wording = English
Name = TEST BENCH 3
Version = OTL 6180-2 V6.03
Type = 6180-2
Boards = 10/20/10
MemoryBlocks = 20
Point 00 = Pt10 | +0200.0 | -0050.0 | +0000.0 | °C | +1.0000 | E 0 | ------ | Chamber
)";

QString Text(const QString& key)
{
    const TIniFile ini(TestSourceDir() + QStringLiteral("/lang/OTLv5_1033.lng"));
    return DecodeEscapes(ini.ReadString(QStringLiteral("Otlctl"), key, QStringLiteral("?") + key));
}

constexpr int ReaderGone = 0;   // in place of a signal: standard output's reader leaves

} // namespace

class TstSignals : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void streamStopsOnEveryEnd_data()
    {
        QTest::addColumn<QStringList>("command");   // "@" stands for the output file
        QTest::addColumn<int>("end");               // a signal, or ReaderGone
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("told");             // "Interrupted" on standard error

        const QStringList watch{QStringLiteral("values"), QStringLiteral("0"), QStringLiteral("--watch")};
        const QStringList memory{QStringLiteral("read-memory"), QStringLiteral("0"), QStringLiteral("@")};
        // A watch runs until it is stopped: that is its end, not a failure.
        for (const auto& [name, sig] : {std::pair{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}}) {
            QTest::addRow("values --watch, %s", name) << watch << sig << int(CtlOk) << false;
            QTest::addRow("read-memory, %s", name) << memory << sig << int(CtlInterrupted) << true;
        }
        QTest::newRow("values --watch | head") << watch << ReaderGone << int(CtlOk) << false;
        QTest::newRow("values --watch --json | head")
            << watch + QStringList{QStringLiteral("--json")} << ReaderGone << int(CtlOk) << false;
    }

    void streamStopsOnEveryEnd()
    {
        QFETCH(QStringList, command);
        QFETCH(int, end);
        QFETCH(int, status);
        QFETCH(bool, told);

        TSimProcess sim(QString::fromUtf8(kBus), {QStringLiteral("--baud"), QStringLiteral("9600")});
        QVERIFY(sim.Started());
        QTemporaryDir home;
        QVERIFY(PrepareCtlHome(home, sim));
        const QString file = home.filePath(QStringLiteral("memory.txt"));
        command.replaceInStrings(QRegularExpression(QStringLiteral("^@$")), file);
        command.prepend(QStringLiteral("--port=COM2"));

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OTL_HOME"), home.path());
        p.setProcessEnvironment(env);
        const QString otlctl = TestBinDir() + QStringLiteral("/otlctl");
        QElapsedTimer clock;
        if (end == ReaderGone) {
            // As a user types it; the status is otlctl's, not head's. Eight
            // lines end within the first cycle of the watch.
            p.start(QStringLiteral("bash"), QStringList{QStringLiteral("-c"),
                                                        QStringLiteral("\"$0\" \"$@\" | head -n 8 >/dev/null; exit ${PIPESTATUS[0]}"),
                                                        otlctl} + command);
        } else {
            p.start(otlctl, command);
        }
        QVERIFY(p.waitForStarted());

        if (end != ReaderGone) {
            // Streaming: a cycle printed, or the first lines of the memory in the file.
            const QString cycle = Text(QStringLiteral("CycleHeading")).section(QLatin1Char('%'), 0, 0).trimmed();
            QByteArray out;
            QTRY_VERIFY_WITH_TIMEOUT((out += p.readAllStandardOutput()).contains(cycle.toUtf8()) || GrewIn(home.path()), 20000);
            clock.start();
            ::kill(pid_t(p.processId()), end);
        } else {
            clock.start();
        }

        // The stream is stopped and the run ends soon after, however long
        // the memory or the watch would have gone on.
        QVERIFY2(p.waitForFinished(20000), qPrintable(sim.Log().join(QLatin1Char(' '))));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitCode(), status);
        if (told)
            QCOMPARE(err.trimmed(), QStringLiteral("otlctl: ") + Text(QStringLiteral("Interrupted")));
        else
            QVERIFY2(err.isEmpty(), qPrintable(err));

        // "X" went out after the command that started the stream.
        const QString started = command.contains(QStringLiteral("values")) ? QStringLiteral("S2") : QStringLiteral("N");
        QTRY_VERIFY2_WITH_TIMEOUT(StoppedAfter(sim.Log(), started), qPrintable(sim.Log().join(QLatin1Char(' '))), 5000);
    }

    // The data of read-memory go to its file, not to standard output: a
    // reader that left does not cut the read-out short, and otlctl is not
    // killed when its report finds nobody.
    void readOutOutlivesItsReader()
    {
        TSimProcess sim(QString::fromUtf8(kBus));
        QVERIFY(sim.Started());
        QTemporaryDir home;
        QVERIFY(PrepareCtlHome(home, sim));
        const QString file = home.filePath(QStringLiteral("memory.txt"));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OTL_HOME"), home.path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("bash"),
                {QStringLiteral("-c"), QStringLiteral("\"$0\" \"$@\" | true; exit ${PIPESTATUS[0]}"),
                 TestBinDir() + QStringLiteral("/otlctl"), QStringLiteral("--port=COM2"), QStringLiteral("read-memory"), QStringLiteral("1"), file});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.readAllStandardError().isEmpty(), "");
        QCOMPARE(p.exitCode(), int(CtlOk));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().count('\n') >= 20);
    }

private:

    // A file in `dir` other than the home's own holds something.
    static bool GrewIn(const QString& dir)
    {
        for (const QFileInfo& i : QDir(dir).entryInfoList(QDir::Files))
            if (i.suffix() != QLatin1String("lng") && i.fileName() != QLatin1String("CONTROL.INI") && i.size() > 200)
                return true;
        return false;
    }

    static bool StoppedAfter(const QStringList& log, const QString& started)
    {
        qsizetype at = -1;
        for (qsizetype i = 0; i < log.size() && at < 0; ++i)
            if (log[i].startsWith(started))
                at = i;
        return at >= 0 && log.indexOf(QStringLiteral("X"), at) > at;
    }
};

QTEST_GUILESS_MAIN(TstSignals)
#include "tst_signals.moc"
