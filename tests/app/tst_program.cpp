// The program as a whole: start-up on a simulated bus, a second start, the
// end by signal, and damaged settings.
#include "TestPaths.h"
#include "IniFile.h"
#include "SimHost.h"
#include "TestHome.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

#include <csignal>

// Each slot runs otl-control as a separate process against one simulator started in initTestCase.
// Each slot uses its own TTestHome, so no settings carry over between slots. Clearing the
// simulator log before a start makes scanned() reflect only that run.
class TestProgram : public QObject {
    Q_OBJECT
    otlsim::SimHost sim;

    QString program() const { return TestBinDir() + QStringLiteral("/otl-control"); }

    // OTL_HOME points the program at the test home. The offscreen platform lets it run without a
    // display. Its standard error is forwarded to the test output, so callers cannot read it back.
    void startIn(QProcess& p, const TTestHome& home, const QStringList& args = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OTL_HOME"), home.dir.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(program(), args);
        QVERIFY(p.waitForStarted());
    }

    // The scan at start-up selects each address in turn: the log shows the
    // program reached the device list.
    bool scanned() const { return sim.Log().contains(QStringLiteral("G03")); }
    // Start-up and a scan of four silent addresses at 2 s each take about
    // ten seconds; a machine busy with other builds needs several times that.
    static constexpr int kScanWaitMs = 90000;

private Q_SLOTS:
    void initTestCase()
    {
        // The bus section holds no devices, so every address stays silent and costs the full
        // answer time-out.
        QVERIFY(sim.LoadScenarioText(QStringLiteral("[Bus]\n")));
        QVERIFY(sim.Start());
    }

    // The out column must be a prefix of standard output. The err column must be found somewhere
    // in standard error. Usage errors end with exit code 2.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");   // begins standard output
        QTest::addColumn<QByteArray>("err");   // contained in standard error
        QTest::newRow("--version") << QStringList{"--version"} << 0 << QByteArray("otl-control ") << QByteArray();
        QTest::newRow("-v") << QStringList{"-v"} << 0 << QByteArray("otl-control ") << QByteArray();
        QTest::newRow("--help") << QStringList{"--help"} << 0 << QByteArray("Usage:") << QByteArray();
        // Help is still honoured when it follows the translation argument T.
        QTest::newRow("-h after T") << QStringList{"T", "-h"} << 0 << QByteArray("Usage:") << QByteArray();
        QTest::newRow("unknown long option") << QStringList{"--foo"} << 2 << QByteArray()
                                             << QByteArray("unknown option --foo");
        QTest::newRow("unknown short option") << QStringList{"ITT", "-x"} << 2 << QByteArray()
                                              << QByteArray("unknown option -x");
        QTest::newRow("toolkit option without its value") << QStringList{"-style"} << 2 << QByteArray()
                                                           << QByteArray("needs a value");
        QTest::newRow("trace without its file") << QStringList{"--trace"} << 2 << QByteArray()
                                                << QByteArray("option --trace needs a file name");
        QTest::newRow("trace with an empty file name") << QStringList{"--trace="} << 2 << QByteArray()
                                                       << QByteArray("option --trace needs a file name");
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        TTestHome home;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OTL_HOME"), home.dir.path());
        p.setProcessEnvironment(env);
        p.start(program(), args);
        // These runs never open a window, so no simulator is needed. Each one must end within 10
        // s.
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), exitCode);
        const QByteArray stdOut = p.readAllStandardOutput();
        const QByteArray stdErr = p.readAllStandardError();
        QVERIFY2(stdOut.startsWith(out), stdOut.constData());
        // On an error, the usage text goes to standard error and standard output stays empty.
        if (!err.isEmpty()) {
            QVERIFY2(stdErr.contains(err), stdErr.constData());
            QVERIFY(stdErr.contains("Usage:"));
            QVERIFY(stdErr.contains("-h, --help"));
            QVERIFY(stdOut.isEmpty());
        }
        if (out.startsWith("Usage")) {
            QVERIFY(stdOut.contains("-v, --version"));
            QVERIFY(stdOut.contains("--trace FILE"));
        }
        // No window opened: the settings file was not written.
        QVERIFY(!QFile::exists(home.path(QStringLiteral("CONTROL.INI"))));
    }

    void translationArgumentsAndToolkitOptionsStillStart_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("ITT") << QStringList{"ITT"};
        // "-platform offscreen" is passed on to the toolkit together with its value, not taken as
        // an unknown option.
        QTest::newRow("toolkit option with value") << QStringList{"T", "-platform", "offscreen"};
    }
    void translationArgumentsAndToolkitOptionsStillStart()
    {
        QFETCH(QStringList, args);
        TTestHome home;
        // The test INI maps COM1 to the simulator and sets a 2000 ms answer time-out for each
        // silent address.
        home.writeIni("[Ports]\nCOM1=" + sim.LinkPath().toLocal8Bit() + "\n[Timeouts]\nnEtxTime=2000\n");
        sim.ClearLog();
        QProcess p;
        startIn(p, home, args);
        QTRY_VERIFY_WITH_TIMEOUT(scanned(), kScanWaitMs);
        // terminate sends SIGTERM, and exit code 0 shows the program ended normally on it.
        p.terminate();
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
    }

    // The scan at start-up is in the trace file while the program still runs.
    void traceFileFromTheCommandLine()
    {
        TTestHome home;
        home.writeIni("[Ports]\nCOM1=" + sim.LinkPath().toLocal8Bit() + "\n[Timeouts]\nnEtxTime=2000\n");
        const QString trace = home.path(QStringLiteral("scan.log"));
        sim.ClearLog();
        QProcess p;
        startIn(p, home, {QStringLiteral("--trace"), trace});
        QTRY_VERIFY_WITH_TIMEOUT(scanned(), kScanWaitMs);
        auto readTrace = [&] {
            QFile f(trace);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        QByteArray text;
        // The file is read again on every poll, because it grows while the program runs. The G03
        // line appears only once the scan has reached that address.
        QTRY_VERIFY_WITH_TIMEOUT((text = readTrace()).contains("\t->\tG03\n"), 10000);
        QVERIFY2(text.contains("\t->\tG00\n"), text.constData());
        // The received line for G00 may carry the command's echo or be empty. Either form is
        // accepted before the same -2 field.
        QVERIFY2(text.contains("\t<-\tG00<CR><LF>\t-2\t") || text.contains("\t<-\t\t-2\t"), text.constData());
        p.terminate();
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
    }

    // A second start while the first still scans the bus at start-up.
    void secondStartDuringStartUp()
    {
        TTestHome home;
        // Silent addresses at a long answer time-out: the scan takes seconds.
        home.writeIni("[Ports]\nCOM1=" + sim.LinkPath().toLocal8Bit() + "\n[Timeouts]\nnEtxTime=2000\n");
        sim.ClearLog();
        QProcess first;
        // The environment is built here instead of through startIn, so that standard error stays
        // readable. The otl.app info logging that reports the hand-over is also switched on here.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OTL_HOME"), home.dir.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("otl.app.info=true"));
        first.setProcessEnvironment(env);
        first.start(program());
        QVERIFY(first.waitForStarted());
        // Having seen G00 but not yet G03 means the first process is still in the middle of its
        // start-up scan.
        QTRY_VERIFY_WITH_TIMEOUT(sim.Log().contains(QStringLiteral("G00")), kScanWaitMs);
        QVERIFY(!scanned());

        QProcess second;
        startIn(second, home);
        // The second process only hands over to the first, then exits with 0.
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(!scanned(), "the scan ended before the second start: the case was not shown");

        QByteArray err;
        // The error text is accumulated, because readAllStandardError consumes what it returns on
        // each poll.
        QTRY_VERIFY_WITH_TIMEOUT((err += first.readAllStandardError()).contains("main window brought to the front"), 10000);
        first.terminate();
        QVERIFY(first.waitForFinished(10000));
    }

    void secondStartActivatesFirstAndSignalEndsIt()
    {
        TTestHome home;
        home.writeIni("[Ports]\nCOM1=" + sim.LinkPath().toLocal8Bit() + "\n[Timeouts]\nnEtxTime=2000\n");
        sim.ClearLog();
        QProcess first;
        startIn(first, home);
        QTRY_VERIFY_WITH_TIMEOUT(scanned(), kScanWaitMs);

        QProcess second;
        startIn(second, home);
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);

        ::kill(pid_t(first.processId()), SIGTERM);
        QVERIFY(first.waitForFinished(10000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);

        TIniFile ini(home.path(QStringLiteral("CONTROL.INI")));
        QCOMPARE(ini.ReadString(QStringLiteral("Hardware"), QStringLiteral("Port"), QString()), QStringLiteral("COM1"));
        QCOMPARE(ini.ReadInteger(QStringLiteral("Timeouts"), QStringLiteral("nEtxTime"), 0), 2000);
        QCOMPARE(ini.ReadSection(QStringLiteral("Timeouts")).size(), 7);
    }

    void startsAfterACrashLeftItsSocket()
    {
        TTestHome home;
        home.writeIni("[Ports]\nCOM1=" + sim.LinkPath().toLocal8Bit() + "\n[Timeouts]\nnEtxTime=2000\n");
        QProcess crashed;
        startIn(crashed, home);
        sim.ClearLog();
        QTRY_VERIFY_WITH_TIMEOUT(scanned(), kScanWaitMs);
        // kill sends SIGKILL, so the process leaves without any clean-up. The next start must
        // still scan and keep running.
        crashed.kill();
        QVERIFY(crashed.waitForFinished());

        sim.ClearLog();
        QProcess next;
        startIn(next, home);
        QTRY_VERIFY_WITH_TIMEOUT(scanned(), kScanWaitMs);
        QCOMPARE(next.state(), QProcess::Running);
        next.terminate();
        QVERIFY(next.waitForFinished(10000));
    }

    void damagedSettingsStillStart()
    {
        TTestHome home;
        // The explicit length 60 keeps the leading zero byte and the bytes after it. Built from
        // the literal alone, the array would stop at that zero byte.
        QByteArray junk("\x00\x01[[[\xff\xfe\n[Timeouts]\nnEtxTime=1e99\nUseFU=\x80\n[Hardware]\nPort=COM9\n", 60);
        // The junk sits between two valid parts, and a second Timeouts section follows it. The
        // program must still reach the scan.
        home.writeIni("[Ports]\nCOM1=" + sim.LinkPath().toLocal8Bit() + "\n" + junk + "\n[Timeouts]\nnEtxTime=2000\n");
        sim.ClearLog();
        QProcess p;
        startIn(p, home);
        QTRY_VERIFY_WITH_TIMEOUT(scanned(), kScanWaitMs);
        p.terminate();
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    }
};

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
