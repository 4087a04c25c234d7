// The link used without an application object (a command-line tool before
// it creates one): no event loop, so waiting falls back to poll() and the
// clock.
#include "COMMLink.h"
#include "SimHost.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

class TstLinkNoApp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void transactionsWithoutEventLoop()
    {
        QVERIFY(!QCoreApplication::instance());
        otlsim::SimHost sim;
        QVERIFY(sim.LoadScenarioText("[Bus]\n[Device 01]\n"));
        QVERIFY(sim.Start());
        SetPortPath(1, sim.LinkPath());
        ProbePorts();
        Serial1().SetCOMPort(1);
        QVERIFY(Serial1().Open());
        // Answered commands have time to spare on a busy machine.
        TimeOutTimer()->setInterval(3000);

        QByteArray answer;
        QCOMPARE(RunCommand("G01", answer, 100), 0);
        sim.SetReply(1, "f1P15", "body\r\n");
        QCOMPARE(RunCommand("f1P15", answer, 100), 0);
        QCOMPARE(answer, QByteArray("body\r\n\x03"));
        QCOMPARE(RunCommandPaced("f1P15", answer, 100), 0);
        QCOMPARE(answer, QByteArray("body\r\n\x03"));

        otlsim::Fault silent;
        silent.kind = otlsim::Fault::SilentAddress;
        silent.address = 1;
        sim.SetFault(silent);
        TimeOutTimer()->setInterval(300);
        QElapsedTimer t;
        t.start();
        QCOMPARE(RunCommand("P15", answer, 100), -2);
        QVERIFY(TimedOut);
        QVERIFY(t.elapsed() >= 300);
        sim.ClearFaults();

        TCOMMLink link(&Serial1());
        CharTimeout = 3000;
        sim.SetReply(1, "P20", "lines\r\n");
        QVERIFY(link.RunLines({"P20"}));
        QCOMPARE(link.Parser()->Text(), QByteArray("P20\r\nlines\r\n\x03"));

        t.restart();
        Delay(30);
        QVERIFY(t.elapsed() > 30);
        Serial1().Close();
    }
};

QTEST_APPLESS_MAIN(TstLinkNoApp)
#include "tst_link_noapp.moc"
