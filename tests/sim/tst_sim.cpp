#include "TestPaths.h"
#include "Bus.h"
#include "SimHost.h"
#include "SimPort.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using otlsim::Fault;
using otlsim::SimHost;

namespace {

const char* kSmallBus = R"(
[Bus]
[Device 05]
Wording = English
Version = TEST 5120 V1.0
[Device 07]
Wording = German
Version = PRUEF 5120 V2.1
)";

QByteArray Etx() { return QByteArray(1, '\x03'); }

Fault MakeFault(Fault::Kind kind)
{
    Fault f;
    f.kind = kind;
    return f;
}

} // namespace

class TestSim : public QObject {
    Q_OBJECT

private:
    // A running bus with a port opened on it; address 05 selected unless told not to.
    bool Boot(SimHost& host, SimPort& port, const char* scenario = kSmallBus, bool select = true, int baud = 0)
    {
        QString err;
        if (!host.LoadScenarioText(QString::fromUtf8(scenario), &err)) {
            qWarning() << err;
            return false;
        }
        if (!host.Start(baud) || !port.Open(host.LinkPath()))
            return false;
        if (select) {
            port.Write("G05");
            if (port.ReadEtx() != QByteArray("G05\r\n") + Etx())
                return false;
            host.ClearLog();
        }
        return true;
    }

private Q_SLOTS:
    void framingAndEcho_data();
    void framingAndEcho();
    void prefixAnsweredOnItsOwn();
    void absentAddressStaysSilent();
    void selectionMovesBetweenInstruments();
    void xStopsLongPrintout();
    void faults_data();
    void faults();
    void silentAddressFault();
    void vanishClosesThePort();
    void faultCountRunsOut();
    void endlessFaults_data();
    void endlessFaults();
    void faultLinesInScenario();
    void logKeepsEveryCommand();
    void fixtureReplies();
    void pacedOutputFollowsBaudRate();
    void scenarioErrors_data();
    void scenarioErrors();
    void printoutsGerman();
    void printoutsEnglish();
    void moduleInstrumentNameAndCounts();
    void userMenus();
    void formatCommandShowsInDeviceInfo();
    void demoScenario();
    void shippedScenariosLoad_data();
    void shippedScenariosLoad();
    void programServesALink();
    void programRefusesToReplaceAFile();
};

void TestSim::framingAndEcho_data()
{
    QTest::addColumn<QByteArray>("send");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("etx");
    QTest::addColumn<int>("minMs");   // a quiet-gap command is answered only after the gap
    QTest::addColumn<QStringList>("log");

    const QByteArray e = Etx();
    QTest::newRow("version") << QByteArray("t0") << QByteArray("t0\r\nTEST 5120 V1.0\r\n") + e << 1 << 0
                             << QStringList{"t0"};
    QTest::newRow("format") << QByteArray("N1") << QByteArray("N1\r\n") + e << 1 << 0 << QStringList{"N1"};
    QTest::newRow("stop while idle") << QByteArray("X") << QByteArray("X\r\n") + e << 1 << 0 << QStringList{"X"};
    QTest::newRow("unknown three-character") << QByteArray("P77") << QByteArray("P77\r\nERROR\r\n") + e << 1 << 0
                                             << QStringList{"P77"};
    QTest::newRow("signed form") << QByteArray("C-77") << QByteArray("C-77\r\nERROR\r\n") + e << 1 << 0
                                 << QStringList{"C-77"};
    QTest::newRow("text ended by CR") << QByteArray("Hello\r") << QByteArray("Hello\r\nERROR\r\n") + e << 1 << 0
                                      << QStringList{"Hello"};
    QTest::newRow("quiet gap") << QByteArray("Zq") << QByteArray("Zq\r\nERROR\r\n") + e << 1 << 280
                               << QStringList{"Zq"};
    QTest::newRow("two commands in one write") << QByteArray("N2t0") << QByteArray("N2\r\n") + e + "t0\r\nTEST 5120 V1.0\r\n" + e
                                               << 2 << 0 << QStringList{"N2", "t0"};
    QTest::newRow("format digit out of range") << QByteArray("N7") << QByteArray("N7\r\nERROR\r\n") + e << 1 << 0
                                               << QStringList{"N7"};
}

void TestSim::framingAndEcho()
{
    QFETCH(QByteArray, send);
    QFETCH(QByteArray, expected);
    QFETCH(int, etx);
    QFETCH(int, minMs);
    QFETCH(QStringList, log);
    SimHost host;
    SimPort port;
    QVERIFY(Boot(host, port));
    QElapsedTimer t;
    t.start();
    QVERIFY(port.Write(send));
    QCOMPARE(port.ReadEtx(etx), expected);
    QVERIFY(t.elapsed() >= minMs);
    QCOMPARE(port.ReadFor(100), QByteArray());
    QCOMPARE(host.Log(), log);
}

void TestSim::prefixAnsweredOnItsOwn()
{
    SimHost host;
    SimPort port;
    QVERIFY(Boot(host, port));
    // Sent as one text, as the command transaction does.
    QVERIFY(port.Write("f1t0"));
    QCOMPARE(port.ReadEtx(2), QByteArray("f1\r\n") + Etx() + "t0\r\nERROR\r\n" + Etx());
    // Sent as two lines, as the command link does.
    QVERIFY(port.Write("f1"));
    QCOMPARE(port.ReadEtx(1), QByteArray("f1\r\n") + Etx());
    QVERIFY(port.Write("t0"));
    QCOMPARE(port.ReadEtx(1), QByteArray("t0\r\nERROR\r\n") + Etx());
    QCOMPARE(host.Log(), (QStringList{"f1", "t0", "f1", "t0"}));
    // The prefix applies to one command only.
    QVERIFY(port.Write("t0"));
    QCOMPARE(port.ReadEtx(1), QByteArray("t0\r\nTEST 5120 V1.0\r\n") + Etx());
}

void TestSim::absentAddressStaysSilent()
{
    SimHost host;
    SimPort port;
    QVERIFY(Boot(host, port, kSmallBus, false));
    QVERIFY(port.Write("t0"));     // nothing selected yet
    QCOMPARE(port.ReadFor(400), QByteArray());
    QVERIFY(port.Write("G06"));
    QCOMPARE(port.ReadFor(400), QByteArray());
    QVERIFY(port.Write("t0"));     // the absent one stays selected: still silent
    QCOMPARE(port.ReadFor(400), QByteArray());
    QVERIFY(port.Write("G5"));     // a malformed selection deselects after the gap
    QCOMPARE(port.ReadFor(450), QByteArray());
    QCOMPARE(host.Log(), (QStringList{"t0", "G06", "t0", "G5"}));
}

void TestSim::selectionMovesBetweenInstruments()
{
    SimHost host;
    SimPort port;
    QVERIFY(Boot(host, port));
    QVERIFY(port.Write("G07t0"));
    QCOMPARE(port.ReadEtx(2), QByteArray("G07\r\n") + Etx() + "t0\r\nPRUEF 5120 V2.1\r\n" + Etx());
    QVERIFY(port.Write("G05t0"));
    QCOMPARE(port.ReadEtx(2), QByteArray("G05\r\n") + Etx() + "t0\r\nTEST 5120 V1.0\r\n" + Etx());
}

void TestSim::xStopsLongPrintout()
{
    SimHost host;
    SimPort port;
    QVERIFY(Boot(host, port, kSmallBus, true, 9600));
    QByteArray body;
    for (int i = 0; i < 400; ++i)
        body += QByteArray::number(i).rightJustified(4, '0') + " +0023.4\r\n";
    host.SetReply(5, "P04", body);
    QVERIFY(port.Write("P04"));
    QByteArray got = port.ReadCount(200);
    QCOMPARE(got.left(5), QByteArray("P04\r\n"));
    QVERIFY(port.Write("X"));
    got += port.ReadEtx(1, 3000);
    QVERIFY2(got.endsWith(QByteArray("X\r\n") + Etx()), got.right(20).constData());
    QVERIFY2(got.size() < 600, QByteArray::number(got.size()).constData());
    QCOMPARE(got.count('\x03'), 1);      // the cut printout has no ETX of its own
    QCOMPARE(port.ReadFor(200), QByteArray());
    QCOMPARE(host.Log(), (QStringList{"P04", "X"}));
    // A command after the stop is served normally.
    QVERIFY(port.Write("t0"));
    QCOMPARE(port.ReadEtx(), QByteArray("t0\r\nTEST 5120 V1.0\r\n") + Etx());
}

void TestSim::faults_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("ms");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("afterBytes");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("minMs");

    const QByteArray e = Etx();
    const QByteArray ok = QByteArray("t0\r\nTEST 5120 V1.0\r\n") + e;
    QTest::newRow("refuse") << int(Fault::Refuse) << 5 << "t0" << 0 << QByteArray() << 0
                            << QByteArray("t0\r\nERROR\r\n") + e << 0;
    QTest::newRow("refuse other address does not hit") << int(Fault::Refuse) << 7 << "" << 0 << QByteArray() << 0
                                                       << ok << 0;
    QTest::newRow("refuse other command does not hit") << int(Fault::Refuse) << -1 << "P15" << 0 << QByteArray() << 0
                                                       << ok << 0;
    QTest::newRow("no etx") << int(Fault::NoEtx) << 5 << "" << 0 << QByteArray() << 0
                            << QByteArray("t0\r\nTEST 5120 V1.0\r\n") << 0;
    QTest::newRow("delay") << int(Fault::Delay) << -1 << "t0" << 500 << QByteArray() << 0 << ok << 480;
    QTest::newRow("garbage") << int(Fault::Garbage) << 5 << "t0" << 0 << QByteArray("\xff\x01?", 3) << 0
                             << QByteArray("t0\xff\x01?\r\nTEST 5120 V1.0\r\n") + e << 0;
    QTest::newRow("stall") << int(Fault::Stall) << 5 << "t0" << 0 << QByteArray() << 6
                           << QByteArray("t0\r\nTEST") << 0;
}

void TestSim::faults()
{
    QFETCH(int, kind);
    QFETCH(int, address);
    QFETCH(QString, command);
    QFETCH(int, ms);
    QFETCH(QByteArray, bytes);
    QFETCH(int, afterBytes);
    QFETCH(QByteArray, expected);
    QFETCH(int, minMs);
    SimHost host;
    SimPort port;
    QVERIFY(Boot(host, port));
    Fault f = MakeFault(Fault::Kind(kind));
    f.address = address;
    f.command = command;
    f.ms = ms;
    f.bytes = bytes;
    f.afterBytes = afterBytes;
    host.SetFault(f);
    QElapsedTimer t;
    t.start();
    QVERIFY(port.Write("t0"));
    QByteArray got = port.ReadEtx(1, 1200);
    QVERIFY(t.elapsed() >= minMs);
    got += port.ReadFor(150);
    QCOMPARE(got, expected);
    // Until cleared the fault keeps hitting; after it the answer is whole again.
    host.ClearFaults();
    QVERIFY(port.Write("t0"));
    QCOMPARE(port.ReadEtx(), QByteArray("t0\r\nTEST 5120 V1.0\r\n") + Etx());
}

void TestSim::silentAddressFault()
{
    SimHost host;
    SimPort port;
    QVERIFY(Boot(host, port, kSmallBus, false));
    Fault f = MakeFault(Fault::SilentAddress);
    f.address = 5;
    host.SetFault(f);
    QVERIFY(port.Write("G05"));
    QCOMPARE(port.ReadFor(400), QByteArray());
    QVERIFY(port.Write("G07"));
    QCOMPARE(port.ReadEtx(), QByteArray("G07\r\n") + Etx());
    // A silent command on a present instrument: echo, then nothing.
    Fault g = MakeFault(Fault::SilentAddress);
    g.address = 7;
    g.command = "t0";
    host.SetFault(g);
    QVERIFY(port.Write("t0"));
    QCOMPARE(port.ReadFor(400), QByteArray("t0"));
    QVERIFY(port.Write("N1"));
    QCOMPARE(port.ReadEtx(), QByteArray("N1\r\n") + Etx());
}

void TestSim::vanishClosesThePort()
{
    SimHost host;
    SimPort port;
    QVERIFY(Boot(host, port));
    Fault f = MakeFault(Fault::Vanish);
    f.command = "t0";
    f.afterBytes = 4;
    host.SetFault(f);
    QVERIFY(port.Write("t0"));
    QCOMPARE(port.ReadCount(6, 1000), QByteArray("t0\r\nTE"));
    // The program's side hangs up: poll reports it and reads fail or end.
    const short ev = port.Events(1000);
    QVERIFY(ev & (POLLHUP | POLLERR | POLLIN));
    char c;
    QVERIFY(::read(port.Fd(), &c, 1) <= 0);
    QVERIFY(!host.IsRunning());
    // Vanish() on demand, on a fresh bus.
    SimHost host2;
    SimPort port2;
    QVERIFY(Boot(host2, port2));
    host2.Vanish();
    QVERIFY(port2.Events(1000) & (POLLHUP | POLLERR));
    SimPort port3;
    QVERIFY(!port3.Open(host2.LinkPath()));
}

void TestSim::faultCountRunsOut()
{
    SimHost host;
    SimPort port;
    QVERIFY(Boot(host, port));
    Fault f = MakeFault(Fault::Refuse);
    f.count = 2;
    host.SetFault(f);
    for (int i = 0; i < 2; ++i) {
        QVERIFY(port.Write("t0"));
        QCOMPARE(port.ReadEtx(), QByteArray("t0\r\nERROR\r\n") + Etx());
    }
    QVERIFY(port.Write("t0"));
    QCOMPARE(port.ReadEtx(), QByteArray("t0\r\nTEST 5120 V1.0\r\n") + Etx());
}

// Faults given as scenario lines. An endless printout repeats what the
// instrument would have printed, without ETX; an LF-less stream never ends
// the echo line. Either stops at "X" like any printout.
void TestSim::endlessFaults_data()
{
    QTest::addColumn<QString>("faultLine");
    QTest::addColumn<QByteArray>("send");
    QTest::addColumn<QByteArray>("head");     // what the stream starts with
    QTest::addColumn<QByteArray>("unit");     // what it repeats
    QTest::addColumn<int>("baud");

    const QByteArray version("PRUEF 5120 V2.1\r\n");
    QTest::newRow("printout repeats the answer") << "EndlessPrintout t0" << QByteArray("t0")
                                                 << QByteArray("t0\r\n") << version << 0;
    QTest::newRow("printout on a prefix: the point list")
        << "EndlessPrintout f1" << QByteArray("f1") << QByteArray("f1\r\n") << QByteArray("P15") << 0;
    QTest::newRow("no LF: the answer without its LF") << "EndlessNoLf t0" << QByteArray("t0")
                                                      << QByteArray("t0") << QByteArray("PRUEF 5120 V2.1\r") << 0;
    QTest::newRow("printout at a line rate") << "EndlessPrintout t0" << QByteArray("t0") << QByteArray("t0\r\n")
                                             << version << 9600;
}

void TestSim::endlessFaults()
{
    QFETCH(QString, faultLine);
    QFETCH(QByteArray, send);
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, unit);
    QFETCH(int, baud);
    // The lines go into [Device 07], the last section of the small bus.
    const QByteArray scenario = QByteArray(kSmallBus)
                                + "Point 00 = NiCr | | | +0000.0 | \xc2\xb0" "C | +1.0000 | +00 | ------ | Ofen\n"
                                + "Fault = " + faultLine.toUtf8() + "\n";
    SimHost host;
    SimPort port;
    QVERIFY(Boot(host, port, scenario.constData(), false, baud));
    QStringList log{"G07"};
    QVERIFY(port.Write("G07"));
    QCOMPARE(port.ReadEtx(), QByteArray("G07\r\n") + Etx());
    if (unit == "P15") {   // the instrument's own point list, whatever it holds
        QVERIFY(port.Write("P15"));
        unit = port.ReadEtx().mid(5).chopped(1);
        QVERIFY(unit.contains("Ofen"));
        log << "P15";
    }
    QVERIFY(port.Write(send));
    const int want = baud ? 600 : 6000;   // a second's worth at 9600 baud
    const QByteArray got = port.ReadCount(want, 3000);
    QCOMPARE(got.size(), want);
    QCOMPARE(got.left(head.size()), head);
    QVERIFY(!got.contains('\x03'));
    if (faultLine.contains("NoLf"))
        QVERIFY(!got.contains('\n'));
    // Unit after unit, as far as it went.
    const QByteArray body = got.mid(head.size());
    QByteArray expected;
    while (expected.size() < body.size())
        expected += unit;
    QCOMPARE(body, expected.left(body.size()));
    QVERIFY(body.size() > 3 * unit.size());

    QVERIFY(port.Write("X"));
    const QByteArray tail = port.ReadEtx(1, 3000);
    QVERIFY2(tail.endsWith(QByteArray("X\r\n") + Etx()), tail.right(20).constData());
    QCOMPARE(port.ReadFor(150), QByteArray());
    QVERIFY(port.Write("N1"));
    QCOMPARE(port.ReadEtx(), QByteArray("N1\r\n") + Etx());
    QCOMPARE(host.Log(), log + QStringList({QString::fromLatin1(send), "X", "N1"}));
}

void TestSim::faultLinesInScenario()
{
    SimHost host;
    SimPort port;
    QVERIFY(Boot(host, port, R"(
[Bus]
Fault = Refuse t0 count=1
[Device 05]
Version = V5
Fault = Garbage N1 bytes=#\x7f
Fault = Delay P15 ms=300
[Device 07]
Version = V7
Fault = Silent
)"));
    auto ask = [&](const QByteArray& cmd) {
        port.Write(cmd);
        return port.ReadEtx();
    };
    QCOMPARE(ask("t0"), QByteArray("t0\r\nERROR\r\n") + Etx());
    QCOMPARE(ask("t0"), QByteArray("t0\r\nV5\r\n") + Etx());   // count=1 ran out
    QCOMPARE(ask("N1"), QByteArray("N1#\x7f\r\n") + Etx());
    QElapsedTimer t;
    t.start();
    QVERIFY(ask("P15").startsWith("P15\r\n"));
    QVERIFY(t.elapsed() >= 280);
    QVERIFY(port.Write("G07"));
    QCOMPARE(port.ReadFor(400), QByteArray());   // only 07 is silent
}

void TestSim::logKeepsEveryCommand()
{
    SimHost host;
    SimPort port;
    QVERIFY(Boot(host, port, kSmallBus, false));
    QVERIFY(port.Write("G05X"));
    port.ReadEtx(2);
    QVERIFY(port.Write("f1P15"));
    port.ReadEtx(2);
    QVERIFY(port.Write("G99N1"));   // absent: silent, still logged
    port.ReadFor(200);
    QCOMPARE(host.Log(), (QStringList{"G05", "X", "f1", "P15", "G99", "N1"}));
    host.ClearLog();
    QCOMPARE(host.Log(), QStringList());
}

void TestSim::fixtureReplies()
{
    SimHost host;
    SimPort port;
    QVERIFY(Boot(host, port, R"(
[Device 05]
Version = V
Reply P99 = "A  \xF8C\r\n"
RawReply P98 = "raw"
Reply f2P97 = ok\r\n
)"));
    QVERIFY(port.Write("P99"));
    QCOMPARE(port.ReadEtx(), QByteArray("P99\r\nA  \xF8" "C\r\n") + Etx());
    QVERIFY(port.Write("P98"));
    QCOMPARE(port.ReadFor(300), QByteArray("P98raw"));
    QVERIFY(port.Write("f2P97"));
    QCOMPARE(port.ReadEtx(2), QByteArray("f2\r\n") + Etx() + "P97\r\nok\r\n" + Etx());
    QVERIFY(port.Write("P97"));     // the fixture belongs to the prefixed command only
    QCOMPARE(port.ReadEtx(), QByteArray("P97\r\nERROR\r\n") + Etx());
    host.SetReply(5, "t0", "changed\r\n");
    QVERIFY(port.Write("t0"));
    QCOMPARE(port.ReadEtx(), QByteArray("t0\r\nchanged\r\n") + Etx());
}

void TestSim::pacedOutputFollowsBaudRate()
{
    SimHost host;
    SimPort port;
    QVERIFY(Boot(host, port, kSmallBus, true, 2400));
    host.SetReply(5, "P04", QByteArray(235, 'x'));
    QElapsedTimer t;
    t.start();
    QVERIFY(port.Write("P04"));
    const QByteArray got = port.ReadEtx(1, 4000);
    // 3 + 2 + 235 + 1 bytes at 240 bytes a second: about one second
    QCOMPARE(got.size(), 241);
    QVERIFY2(t.elapsed() >= 900 && t.elapsed() < 2500, QByteArray::number(t.elapsed()).constData());
}

void TestSim::scenarioErrors_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("unknown section") << "[Gadget 1]\n";
    QTest::newRow("address out of range") << "[Device 100]\n";
    QTest::newRow("key outside a section") << "Name = x\n";
    QTest::newRow("bad wording") << "[Device 01]\nWording = Klingon\n";
    QTest::newRow("twice") << "[Device 01]\n[Device 1]\n";
    QTest::newRow("bad boards") << "[Device 01]\nBoards = 5/x/0\n";
    QTest::newRow("bad switch") << "[Device 01]\nConfig = 9\n";
    QTest::newRow("fault of no kind") << "[Bus]\nFault =\n";
    QTest::newRow("unknown fault") << "[Device 01]\nFault = Wobble t0\n";
    QTest::newRow("fault option not a number") << "[Device 01]\nFault = Delay t0 ms=soon\n";
    QTest::newRow("unknown fault option") << "[Device 01]\nFault = Delay t0 for=3\n";
    QTest::newRow("fault with two commands") << "[Device 01]\nFault = Stall t0 P15\n";
}

void TestSim::scenarioErrors()
{
    QFETCH(QString, text);
    SimHost host;
    QString err;
    QVERIFY(!host.LoadScenarioText(text, &err));
    QVERIFY(!err.isEmpty());
}

namespace {

const char* kPrintBus = R"(
[Device 03]
Wording = German
Name = PRUEFSTAND A
Version = OTL 5120-9 V5.12
Type = 5120-9
Boards = 5/20/0
Config = 2
Relays = 1
AnalogChannel = 07
AnaOutVal = +1.250
ModuleA1 = EK2
Format = 3
MeasCycle = 00:00:30
MeasStoring = yes
MeasRate = 003
ContStore = yes
PrintCycle = 00:30:00
StartDate = 24.12.2026
EndTime = 23:59:59
Point 07 = NiCr | +1200.0 | -0100.0 | +0000.0 | °C | +1.0000 | +00 | ------ | Ofen oben
Point 08 = Diff |         |         | +0000.0 | °C | +1.0000 | +00 | M(t)   | Delta
PointX 08 = -0001.5 | +0.9980 | (3) | 2 | Alrm | +0000.2 | +1.0010 | +0000.0 | +0500.0 | +07 | -09 | 4C | S | 1 | E | - | 05 | 10.5

[Device 12]
Wording = English
Name = TEST RIG B
Version = OTL 6180-2 V6.03
Type = 6180-2
Boards = 10/20/10
Config = 1, 4
AtmPressure = +00998. mb
Format = 2
MeasRate = 100
ContScan = yes
ContPrint = yes
StartTime = 06:00:00
StartDate = 01.12.2026
EndDate = 31.12.2027
Point 00 = % rH | +0095.0 | +0010.0 | +0000.0 | % | +1.0000 | +00 | M(n) | Humidity
Point 25 = mV   |         |         | +0000.0 | mV | +2.5000 | -03 | ------ |

[Device 07]
Name = KUEHLHAUS
ModuleId = A2-00417
AddressSuffix = yes
MaxChan = 100
Point 00 = NiCr

[Device 09]
UserMenus = yes
Menu1 = Wetter | 39, 0, 1, 16, 37
Menu3 = Drei | 41
MenuComment2 = Service 0711
)";

// The answer of a command as the transaction sees it: echo, CR LF, body, ETX.
QByteArray Printout(const char* cmd, const QList<QByteArray>& lines)
{
    QByteArray body;
    for (const QByteArray& l : lines)
        body += l + "\r\n";
    return QByteArray(cmd) + "\r\n" + body + '\x03';
}

QByteArray Ask(SimHost& host, SimPort& port, const QByteArray& cmd, int etx = 1)
{
    Q_UNUSED(host);
    port.Write(cmd);
    return port.ReadEtx(etx);
}

} // namespace

void TestSim::printoutsGerman()
{
    SimHost host;
    SimPort port;
    QVERIFY(Boot(host, port, kPrintBus, false));
    QCOMPARE(Ask(host, port, "G03"), QByteArray("G03\r\n\x03"));
    QCOMPARE(Ask(host, port, "P19"), Printout("P19", {
        "",
        "GERAET: 5120-9 M20 A02 P05/20/00",
        "LUFTDRUCK:  +01013. mb",
        "VK-TEMP:    +0023.4 \xF8" "C",
        "U-SENSOR:   +05.00 V",
        "HYSTERESE:  02",
        //           0123456789012345678901234
        "KONFIG:     -2------ ---- B07 a+1.250",
        "ALARM:      -1--",
        //0123456789012345
        "A1: MODUL: EK2  a",
        "A2: MODUL:    ",
    }));
    QCOMPARE(Ask(host, port, "P15"), Printout("P15", {
        "",
        "PRUEFSTAND A",
        "",
        "MS BER  MAX     MIN     BASIS  DM FAKTOR EXP MITTEL KOMMENTAR",
        //         1         2         3         4         5         6
        //123456789012345678901234567890123456789012345678901234567890
        "07:NiCr +1200.0 -0100.0 +0000.0\xF8" "C+1.0000 +00 ------ Ofen oben ",
        "08:Diff  - - -   - - -  +0000.0\xF8" "C+1.0000 +00 M(t)   Delta     ",
        "",
        "MESSZYKLUS:  00:00:30 S W003 - S-",
        "DRUCKZYKLUS: 00:30:00 -",
        "ANFANGSZEIT:  - - -",
        "ANFANGSDATUM: 24.12.26",
        "ENDEZEIT:     23:59:59",
        "ENDEDATUM:    - - -",
    }));
    const QByteArray ext = Ask(host, port, "f1P15", 2);
    QCOMPARE(ext, QByteArray("f1\r\n\x03") + Printout("P15", {
        "",
        "MS NULLPKT STEIG.  V  D FKT KOFFS  KFAKT  ANANF   ANEND  B1 B2  EF GO GU DF USEN",
        //         1         2         3         4         5         6         7
        //123456789012345678901234567890123456789012345678901234567890123456789012345679
        "07:+0000.0 +1.0000 0  1 ----+0000.0+1.0000+0000.0 +1000.0------ 00 -- -- 01 ----",
        "08:-0001.5 +0.9980 3. 2 Alrm+0000.2+1.0010+0000.0 +0500.0+07-09 4C S1 E- 05 10.5",
        "\x12",
    }));
    // The columns of the extended layout, cut as a reader cuts them.
    const QList<QByteArray> lines = ext.split('\n');
    const QByteArray l8 = lines.at(5);
    QVERIFY(l8.startsWith("08:"));
    QCOMPARE(l8.mid(3, 7), QByteArray("-0001.5"));
    QCOMPARE(l8.mid(19, 2), QByteArray("3."));
    QCOMPARE(l8.mid(22, 1), QByteArray("2"));
    QCOMPARE(l8.mid(57, 3), QByteArray("+07"));
    QCOMPARE(l8.mid(64, 2), QByteArray("4C"));
    QCOMPARE(l8.mid(73, 2), QByteArray("05"));
    QCOMPARE(Ask(host, port, "t0"), Printout("t0", {"OTL 5120-9 V5.12"}));
}

void TestSim::printoutsEnglish()
{
    SimHost host;
    SimPort port;
    QVERIFY(Boot(host, port, kPrintBus, false));
    QCOMPARE(Ask(host, port, "G12"), QByteArray("G12\r\n\x03"));
    QCOMPARE(Ask(host, port, "P19"), Printout("P19", {
        "",
        "DEVICE: 6180-2 M30 A02 P10/20/10",
        "A.PRESSURE: +00998. mb",
        "CJ-TEMP:    +0023.4 \xF8" "C",
        "U-SENSOR:   +05.00 V",
        "HYSTERESIS: 02",
        "CONFIG:     1--4---- ----",
        "ALARM:      ----",
        "A1: MODULE      t",
        "A2: MODULE    ",
    }));
    QCOMPARE(Ask(host, port, "P15"), Printout("P15", {
        "",
        "TEST RIG B",
        "",
        "CH RANGE MAX    MIN     BASE   DM FACTOR EXP AVERAG COMMENT",
        "00:% rH +0095.0 +0010.0 +0000.0% +1.0000 +00 M(n)   Humidity  ",
        "25:mV    - - -   - - -  +0000.0mV+2.5000 -03 ------           ",
        "",
        "MEAS. CYCLE: 00:01:00 - W100 C -U",
        "PRINT CYCLE: 00:10:00 -",
        "START TIME:   06:00:00",
        "START DATE:   01.12.2026",
        "END TIME:     - - -",
        "END DATE:     31.12.2027",
    }));
    QCOMPARE(Ask(host, port, "f1P15", 2), QByteArray("f1\r\n\x03") + Printout("P15", {
        "",
        "CH ZERO    SLOPE   L  D FCT COFFS  CFACT  ANSTA   ANEND  R1 R2  EF HI LO PF USEN",
        "00:+0000.0 +1.0000 0  1 ----+0000.0+1.0000+0000.0 +1000.0------ 00 -- -- 01 ----",
        "25:+0000.0 +1.0000 0  1 ----+0000.0+1.0000+0000.0 +1000.0------ 00 -- -- 01 ----",
        "\x12",
    }));
    QCOMPARE(Ask(host, port, "t0"), Printout("t0", {"OTL 6180-2 V6.03"}));
    // No user menus here.
    QCOMPARE(Ask(host, port, "f1P20", 2), QByteArray("f1\r\n\x03") + Printout("P20", {"ERROR"}));
}

void TestSim::moduleInstrumentNameAndCounts()
{
    SimHost host;
    SimPort port;
    QVERIFY(Boot(host, port, kPrintBus, false));
    QCOMPARE(Ask(host, port, "G07"), QByteArray("G07\r\n\x03"));
    const QByteArray info = Ask(host, port, "P19");
    // 100 points print as ":0"; an output-module instrument says "MODULE:".
    QVERIFY2(info.contains("\r\nMODULE: 5120-9 M:0 A01 P05/20/00\r\n"), info.constData());
    const QByteArray list = Ask(host, port, "P15");
    QVERIFY2(list.startsWith("P15\r\n\r\nOTL QUORVA 8840-3 MODUL:A2-00417 KUEHLHAUS MODUL:07\r\n"),
             list.constData());
}

void TestSim::userMenus()
{
    SimHost host;
    SimPort port;
    QVERIFY(Boot(host, port, kPrintBus, false));
    Ask(host, port, "G09");
    // The command link sends the prefix as a line of its own.
    QCOMPARE(Ask(host, port, "f1"), QByteArray("f1\r\n\x03"));
    QCOMPARE(Ask(host, port, "P20"), Printout("P20", {"U1:Wetter", "00:39", "01:00", "02:01", "03:16", "04:37"}));
    QCOMPARE(Ask(host, port, "f3P20", 2), QByteArray("f3\r\n\x03") + Printout("P20", {"U3:Drei", "00:41"}));
    QCOMPARE(Ask(host, port, "f2P20", 2), QByteArray("f2\r\n\x03") + Printout("P20", {"U2:"}));
    QCOMPARE(Ask(host, port, "f6P20", 2), QByteArray("f6\r\n\x03") + Printout("P20", {"Service 0711"}));
    QCOMPARE(Ask(host, port, "f5P20", 2), QByteArray("f5\r\n\x03") + Printout("P20", {""}));
    QCOMPARE(Ask(host, port, "f4P20", 2), QByteArray("f4\r\n\x03") + Printout("P20", {"ERROR"}));
    QCOMPARE(Ask(host, port, "P20"), Printout("P20", {"ERROR"}));
}

void TestSim::formatCommandShowsInDeviceInfo()
{
    SimHost host;
    SimPort port;
    QVERIFY(Boot(host, port, kPrintBus, false));
    Ask(host, port, "G03");
    QVERIFY(Ask(host, port, "P19").contains("\r\nA1: MODUL: EK2  a\r\n"));
    QCOMPARE(Ask(host, port, "N1"), QByteArray("N1\r\n\x03"));
    QVERIFY(Ask(host, port, "P19").contains("\r\nA1: MODUL: EK2  n\r\n"));
    Ask(host, port, "N0");
    QVERIFY(Ask(host, port, "P19").contains("\r\nA1: MODUL: EK2  l\r\n"));
}

void TestSim::demoScenario()
{
    SimHost host;
    SimPort port;
    QString err;
    QVERIFY2(host.LoadScenarioFile(TestSourceDir() + "/sim/scenarios/demo.ini", &err),
             qPrintable(err));
    QVERIFY(host.Start());
    QVERIFY(port.Open(host.LinkPath()));
    // A bus scan finds 0, 1 and 5 and nothing in between.
    for (int a : {0, 1, 2, 3, 4, 5, 6}) {
        const QByteArray sel = QByteArray("G0") + QByteArray::number(a);
        port.Write(sel);
        const bool present = a == 0 || a == 1 || a == 5;
        QCOMPARE(port.ReadEtx(1, present ? 2000 : 300), present ? sel + "\r\n\x03" : QByteArray());
    }
    Ask(host, port, "G00");
    QVERIFY(Ask(host, port, "P19").contains("\r\nGERAET: "));
    QVERIFY(Ask(host, port, "P15").contains("\r\nMESSZYKLUS:  00:01:00 S W010 C --\r\n"));
    Ask(host, port, "G01");
    const QByteArray en = Ask(host, port, "P15");
    QVERIFY(en.contains("\r\nSTART DATE:   01.12.2026\r\n"));
    QVERIFY(Ask(host, port, "P19").contains("\r\nDEVICE: 6180-2 M30 A05 P10/20/10\r\n"));
    Ask(host, port, "G05");
    const QByteArray plain = Ask(host, port, "P15");
    QVERIFY(plain.contains("\r\nMESSZYKLUS:  00:10:00 -\r\n"));
    QVERIFY(!plain.contains(" W"));
    QVERIFY(Ask(host, port, "t0").startsWith("t0\r\nOTL 4470-1 V2.40\r\n"));
    QVERIFY(Ask(host, port, "f1P20", 2).contains("U1:Wetter\r\n00:39\r\n"));
}

void TestSim::shippedScenariosLoad_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("select");
    QTest::addColumn<QByteArray>("deviceLine");
    QTest::newRow("single") << "single.ini" << QByteArray("G00") << QByteArray("GERAET: 5120-9 M20 A03 P05/20/00");
    QTest::newRow("module") << "modules.ini" << QByteArray("G03") << QByteArray("MODULE: 8840-3 M20 A01 P05/20/00");
    QTest::newRow("100 points") << "modules.ini" << QByteArray("G10") << QByteArray("GERAET: 9340-7 M:0 A02");
    QTest::newRow("stuck printing") << "runaway.ini" << QByteArray("G00") << QByteArray("GERAET: 5120-9 M20 A03 P05/20/00");
}

void TestSim::shippedScenariosLoad()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, select);
    QFETCH(QByteArray, deviceLine);
    SimHost host;
    SimPort port;
    QString err;
    QVERIFY2(host.LoadScenarioFile(TestSourceDir() + "/sim/scenarios/" + file, &err),
             qPrintable(err));
    QVERIFY(host.Start());
    QVERIFY(port.Open(host.LinkPath()));
    QCOMPARE(Ask(host, port, select), select + "\r\n\x03");
    const QByteArray info = Ask(host, port, "P19");
    QVERIFY2(info.contains("\r\n" + deviceLine + "\r\n"), info.constData());
}

void TestSim::programServesALink()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString scenario = dir.filePath("bus.ini");
    QFile f(scenario);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(kSmallBus);
    f.close();
    const QString link = dir.filePath("ttyOTL");
    QVERIFY(QFile::link("/nonexistent", link)); // a stale link is replaced
    const QString log = dir.filePath("commands.log");

    QProcess sim;
    sim.start(TestBinDir() + "/otl-sim",
              {"--scenario", scenario, "--link", link, "--baud", "19200", "--log", log});
    QVERIFY(sim.waitForStarted());
    QVERIFY(sim.waitForReadyRead(5000)); // it announces itself once the link is there
    QVERIFY(QFileInfo(link).symLinkTarget().startsWith("/dev/pts/"));

    SimPort port;
    QVERIFY(port.Open(link));
    QVERIFY(port.Write("G07t0"));
    QCOMPARE(port.ReadEtx(2), QByteArray("G07\r\n") + Etx() + "t0\r\nPRUEF 5120 V2.1\r\n" + Etx());
    port.Close();
    // Closing our side must not end the service.
    QVERIFY(port.Open(link));
    QVERIFY(port.Write("G05"));
    QCOMPARE(port.ReadEtx(1), QByteArray("G05\r\n") + Etx());

    sim.terminate();
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
    QFile lf(log);
    QVERIFY(lf.open(QIODevice::ReadOnly));
    QCOMPARE(lf.readAll(), QByteArray("G07\nt0\nG05\n"));
}

void TestSim::programRefusesToReplaceAFile()
{
    QTemporaryDir dir;
    const QString scenario = dir.filePath("bus.ini");
    QFile f(scenario);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(kSmallBus);
    f.close();
    const QString path = dir.filePath("precious.txt");
    QFile p(path);
    QVERIFY(p.open(QIODevice::WriteOnly));
    p.write("keep me");
    p.close();
    QProcess sim;
    sim.start(TestBinDir() + "/otl-sim", {"--scenario", scenario, "--link", path});
    QVERIFY(sim.waitForFinished(5000));
    QVERIFY(sim.exitCode() != 0);
    QVERIFY(p.open(QIODevice::ReadOnly));
    QCOMPARE(p.readAll(), QByteArray("keep me"));
    // A missing scenario is an error, not an empty bus.
    sim.start(TestBinDir() + "/otl-sim",
              {"--scenario", dir.filePath("none.ini"), "--link", dir.filePath("l")});
    QVERIFY(sim.waitForFinished(5000));
    QVERIFY(sim.exitCode() != 0);
    QVERIFY(!QFileInfo::exists(dir.filePath("l")));
}

QTEST_GUILESS_MAIN(TestSim)
#include "tst_sim.moc"
