// The program as a whole: start-up on a simulated bus, a second start, the
// end by signal, and damaged settings.
#include "TestPaths.h"
#include "IniFile.h"
#include "SimHost.h"
#include "TestHome.h"

#include <QProcess>
#include <QtTest>

#include <csignal>

class TestProgram : public QObject {
    Q_OBJECT
    otlsim::SimHost sim;

    QString program() const { return TestBinDir() + QStringLiteral("/otl-control"); }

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

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(sim.LoadScenarioText(QStringLiteral("[Bus]\n")));
        QVERIFY(sim.Start());
    }

    void versionAndHelp()
    {
        QProcess p;
        p.start(program(), {QStringLiteral("--version")});
        QVERIFY(p.waitForFinished());
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(p.readAllStandardOutput().startsWith("otl-control "));
        p.start(program(), {QStringLiteral("--help")});
        QVERIFY(p.waitForFinished());
        QVERIFY(p.readAllStandardOutput().contains("OTL_HOME"));
    }

    void secondStartActivatesFirstAndSignalEndsIt()
    {
        TTestHome home;
        home.writeIni("[Ports]\nCOM1=" + sim.LinkPath().toLocal8Bit() + "\n[Timeouts]\nnEtxTime=200\n");
        sim.ClearLog();
        QProcess first;
        startIn(first, home);
        QTRY_VERIFY_WITH_TIMEOUT(scanned(), 20000);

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
        QCOMPARE(ini.ReadInteger(QStringLiteral("Timeouts"), QStringLiteral("nEtxTime"), 0), 200);
        QCOMPARE(ini.ReadSection(QStringLiteral("Timeouts")).size(), 7);
    }

    void startsAfterACrashLeftItsSocket()
    {
        TTestHome home;
        home.writeIni("[Ports]\nCOM1=" + sim.LinkPath().toLocal8Bit() + "\n[Timeouts]\nnEtxTime=200\n");
        QProcess crashed;
        startIn(crashed, home);
        sim.ClearLog();
        QTRY_VERIFY_WITH_TIMEOUT(scanned(), 20000);
        crashed.kill();
        QVERIFY(crashed.waitForFinished());

        sim.ClearLog();
        QProcess next;
        startIn(next, home);
        QTRY_VERIFY_WITH_TIMEOUT(scanned(), 20000);
        QCOMPARE(next.state(), QProcess::Running);
        next.terminate();
        QVERIFY(next.waitForFinished(10000));
    }

    void damagedSettingsStillStart()
    {
        TTestHome home;
        QByteArray junk("\x00\x01[[[\xff\xfe\n[Timeouts]\nnEtxTime=1e99\nUseFU=\x80\n[Hardware]\nPort=COM9\n", 60);
        home.writeIni("[Ports]\nCOM1=" + sim.LinkPath().toLocal8Bit() + "\n" + junk + "\n[Timeouts]\nnEtxTime=200\n");
        sim.ClearLog();
        QProcess p;
        startIn(p, home);
        QTRY_VERIFY_WITH_TIMEOUT(scanned(), 20000);
        p.terminate();
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    }
};

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
