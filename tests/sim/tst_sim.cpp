/*
 * Runs the bus simulator in process through SimHost and talks to it through SimPort on the link's
 * pseudo-terminal path, checking every byte an instrument sends: the echoed command with CR LF,
 * the body and the closing ETX. Most tests load a scenario text, start the host, open the link and
 * select an address through Boot, then write commands and read until a given number of ETX bytes
 * arrive or a quiet time passes. The host's log holds each command it framed, answered or not, and
 * faults, fixtures and scenario lines change what comes back. Two tests start the stand-alone
 * otl-sim program instead.
 */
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

// Two instruments, 05 in English and 07 in German, each with the version that t0 prints; every
// other address is absent.
const char* kSmallBus = R"(
[Bus]
[Device 05]
Wording = English
Version = TEST 5120 V1.0
[Device 07]
Wording = German
Version = PRUEF 5120 V2.1
)";

// The ETX byte that closes each answer.
QByteArray Etx() { return QByteArray(1, '\x03'); }

// Sets only the kind; every other field keeps its default until a test sets it.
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
            // Selection is answered with its echo, CR LF and ETX only; any other answer fails the
            // boot.
            if (port.ReadEtx() != QByteArray("G05\r\n") + Etx())
                return false;
            // Leaves the G05 out of the log, so each test sees only its own commands.
            host.ClearLog();
        }
        return true;
    }

private Q_SLOTS:
    // Each _data function fills the rows of the slot of the same name.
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
    void memoryCommands_data();
    void memoryCommands();
    void memoryCommandsRefused_data();
    void memoryCommandsRefused();
    void generatedMemory();
    void xStopsMemoryStream();
    void stallInMemoryStream_data();
    void stallInMemoryStream();
    void cutMemoryStream_data();
    void cutMemoryStream();
};

// Columns: the bytes sent, the exact answer, how many ETX bytes to wait for, the least time before
// it, and the commands logged. Unknown commands are echoed and answered with ERROR.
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
    // The CR ends the text: it is echoed only as part of CR LF and is not logged.
    QTest::newRow("text ended by CR") << QByteArray("Hello\r") << QByteArray("Hello\r\nERROR\r\n") + e << 1 << 0
                                      << QStringList{"Hello"};
    // The timer runs from the write, so 280 ms is the least delay accepted for this row's ERROR.
    QTest::newRow("quiet gap") << QByteArray("Zq") << QByteArray("Zq\r\nERROR\r\n") + e << 1 << 280
                               << QStringList{"Zq"};
    // Two commands in one write are framed apart, each with its own echo and ETX, so the row waits
    // for two.
    QTest::newRow("two commands in one write") << QByteArray("N2t0") << QByteArray("N2\r\n") + e + "t0\r\nTEST 5120 V1.0\r\n" + e
                                               << 2 << 0 << QStringList{"N2", "t0"};
    // N answers plainly for the digits the other tests use, 0 to 3, but refuses 7.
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
    // Started before the write, so minMs covers sending, framing and the whole answer.
    QElapsedTimer t;
    t.start();
    QVERIFY(port.Write(send));
    QCOMPARE(port.ReadEtx(etx), expected);
    QVERIFY(t.elapsed() >= minMs);
    // Nothing may follow the last expected ETX.
    QCOMPARE(port.ReadFor(100), QByteArray());
    QCOMPARE(host.Log(), log);
}

// The prefix f1 gets an answer of its own, echo and ETX, whether it comes joined to the next
// command or as a line by itself; 05 has no prefixed t0, so that one is refused.
void TestSim::prefixAnsweredOnItsOwn()
{
    SimHost host;
    SimPort port;
    QVERIFY(Boot(host, port));
    // Sent as one text, as the command transaction does.
    QVERIFY(port.Write("f1t0"));
    // Two ETX: one closes the prefix's answer, one the command's.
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
    // Booted without a selection, so at first no instrument answers.
    QVERIFY(Boot(host, port, kSmallBus, false));
    QVERIFY(port.Write("t0"));     // nothing selected yet
    QCOMPARE(port.ReadFor(400), QByteArray());
    QVERIFY(port.Write("G06"));
    QCOMPARE(port.ReadFor(400), QByteArray());
    QVERIFY(port.Write("t0"));     // the absent one stays selected: still silent
    QCOMPARE(port.ReadFor(400), QByteArray());
    QVERIFY(port.Write("G5"));     // a malformed selection deselects after the gap
    // 450 ms covers the quiet gap that frames G5 and any answer after it.
    QCOMPARE(port.ReadFor(450), QByteArray());
    // Every command is logged, even though none was answered.
    QCOMPARE(host.Log(), (QStringList{"t0", "G06", "t0", "G5"}));
}

void TestSim::selectionMovesBetweenInstruments()
{
    SimHost host;
    SimPort port;
    QVERIFY(Boot(host, port));
    // Selection and query in one write: the query goes to the instrument just selected.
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
    // 400 lines of 14 bytes each, such as 0000 +0023.4 with CR LF: 5600 bytes, several seconds at
    // 9600 baud.
    for (int i = 0; i < 400; ++i)
        body += QByteArray::number(i).rightJustified(4, '0') + " +0023.4\r\n";
    // The fixture replaces the body of P04 for address 5.
    host.SetReply(5, "P04", body);
    QVERIFY(port.Write("P04"));
    // 200 bytes arrive before the stop is sent; the first five are the echo and CR LF.
    QByteArray got = port.ReadCount(200);
    QCOMPARE(got.left(5), QByteArray("P04\r\n"));
    QVERIFY(port.Write("X"));
    got += port.ReadEtx(1, 3000);
    QVERIFY2(got.endsWith(QByteArray("X\r\n") + Etx()), got.right(20).constData());
    // Under 600 bytes in all: the printout ended shortly after X instead of running to 5600.
    QVERIFY2(got.size() < 600, QByteArray::number(got.size()).constData());
    QCOMPARE(got.count('\x03'), 1);      // the cut printout has no ETX of its own
    QCOMPARE(port.ReadFor(200), QByteArray());
    // The printout itself is not logged; only the two commands are.
    QCOMPARE(host.Log(), (QStringList{"P04", "X"}));
    // A command after the stop is served normally.
    QVERIFY(port.Write("t0"));
    QCOMPARE(port.ReadEtx(), QByteArray("t0\r\nTEST 5120 V1.0\r\n") + Etx());
}

// Rows give a fault's kind, where it hits and its settings, and the whole expected reply to t0.
// Address -1 and an empty command match any, as the delay and no-ETX rows show; the two rows that
// miss get the normal answer. afterBytes counts from after the echo: 6 leaves t0 plus CR LF and
// TEST.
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
    // The answer is held back 500 ms; 480 is the least the test accepts.
    QTest::newRow("delay") << int(Fault::Delay) << -1 << "t0" << 500 << QByteArray() << 0 << ok << 480;
    // Garbage bytes sit between the echo and its CR LF.
    QTest::newRow("garbage") << int(Fault::Garbage) << 5 << "t0" << 0 << QByteArray("\xff\x01?", 3) << 0
                             << QByteArray("t0\xff\x01?\r\nTEST 5120 V1.0\r\n") + e << 0;
    QTest::newRow("stall") << int(Fault::Stall) << 5 << "t0" << 0 << QByteArray() << 6
                           << QByteArray("t0\r\nTEST") << 0;
}

// ReadEtx waits up to 5 s, then ReadFor gathers what comes without an ETX, as in the no-ETX and
// stall rows.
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
    QByteArray got = port.ReadEtx(1, 5000);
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
    // With only an address, the silent fault makes 05 act as absent: G05 gets nothing.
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
    // Only the echo comes, without its CR LF.
    QCOMPARE(port.ReadCount(2, 3000), QByteArray("t0"));
    QCOMPARE(port.ReadFor(400), QByteArray());
    // Other commands on 07 are answered in full.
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
    // Hangs up four bytes after the echo of t0, so six bytes arrive: t0, CR LF and TE.
    f.afterBytes = 4;
    host.SetFault(f);
    QVERIFY(port.Write("t0"));
    QCOMPARE(port.ReadCount(6, 1000), QByteArray("t0\r\nTE"));
    // The program's side hangs up: poll reports it and reads fail or end.
    const short ev = port.Events(1000);
    // Hang-up, error or readable are all accepted: the read below is what must show the end.
    QVERIFY(ev & (POLLHUP | POLLERR | POLLIN));
    char c;
    QVERIFY(::read(port.Fd(), &c, 1) <= 0);
    // The host stops running once it vanishes.
    QVERIFY(!host.IsRunning());
    // Vanish() on demand, on a fresh bus.
    SimHost host2;
    SimPort port2;
    QVERIFY(Boot(host2, port2));
    host2.Vanish();
    QVERIFY(port2.Events(1000) & (POLLHUP | POLLERR));
    SimPort port3;
    // After Vanish the link path can no longer be opened.
    QVERIFY(!port3.Open(host2.LinkPath()));
}

void TestSim::faultCountRunsOut()
{
    SimHost host;
    SimPort port;
    QVERIFY(Boot(host, port));
    Fault f = MakeFault(Fault::Refuse);
    // count=2 lets the fault hit twice; the third t0 gets the normal answer.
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
    // head is what the stream begins with and unit what repeats after it: for t0 the echo with CR
    // LF, then the version line again and again.
    QTest::newRow("printout repeats the answer") << "EndlessPrintout t0" << QByteArray("t0")
                                                 << QByteArray("t0\r\n") << version << 0;
    // The unit is found at run time from the instrument's own P15 printout.
    QTest::newRow("printout on a prefix: the point list")
        << "EndlessPrintout f1" << QByteArray("f1") << QByteArray("f1\r\n") << QByteArray("P15") << 0;
    // With no LF the echo ends in nothing and each unit ends in CR alone.
    QTest::newRow("no LF: the answer without its LF") << "EndlessNoLf t0" << QByteArray("t0")
                                                      << QByteArray("t0") << QByteArray("PRUEF 5120 V2.1\r") << 0;
    // The same stream held to 9600 baud.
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
    // No selection in Boot: the fault sits on 07, which is selected by hand and starts the log.
    QVERIFY(Boot(host, port, scenario.constData(), false, baud));
    QStringList log{"G07"};
    QVERIFY(port.Write("G07"));
    QCOMPARE(port.ReadEtx(), QByteArray("G07\r\n") + Etx());
    if (unit == "P15") {   // the instrument's own point list, whatever it holds
        QVERIFY(port.Write("P15"));
        // Drops the five bytes of P15 with CR LF and the ETX, leaving the body that the endless
        // printout repeats.
        unit = port.ReadEtx().mid(5).chopped(1);
        QVERIFY(unit.contains("Ofen"));
        log << "P15";
    }
    QVERIFY(port.Write(send));
    // Without a line rate the read asks for 6000 bytes, ten times as many, within the same 3 s.
    const int want = baud ? 600 : 6000;   // a second's worth at 9600 baud
    const QByteArray got = port.ReadCount(want, 3000);
    QCOMPARE(got.size(), want);
    QCOMPARE(got.left(head.size()), head);
    // An endless stream never sends ETX.
    QVERIFY(!got.contains('\x03'));
    if (faultLine.contains("NoLf"))
        QVERIFY(!got.contains('\n'));
    // Unit after unit, as far as it went.
    const QByteArray body = got.mid(head.size());
    QByteArray expected;
    // Repeats the unit until it reaches body's length, then cuts: with the 17-byte version line
    // and a 5996-byte body, 353 units make 6001 bytes, cut to 5996, so a part unit at the end
    // still matches.
    while (expected.size() < body.size())
        expected += unit;
    QCOMPARE(body, expected.left(body.size()));
    // More than three units show the stream really repeats.
    QVERIFY(body.size() > 3 * unit.size());

    QVERIFY(port.Write("X"));
    const QByteArray tail = port.ReadEtx(1, 3000);
    // The stop's echo and ETX end the tail; what came before it is the rest of the stream.
    QVERIFY2(tail.endsWith(QByteArray("X\r\n") + Etx()), tail.right(20).constData());
    QCOMPARE(port.ReadFor(150), QByteArray());
    QVERIFY(port.Write("N1"));
    QCOMPARE(port.ReadEtx(), QByteArray("N1\r\n") + Etx());
    // The stream adds nothing to the log: only the commands sent appear.
    QCOMPARE(host.Log(), log + QStringList({QString::fromLatin1(send), "X", "N1"}));
}

void TestSim::faultLinesInScenario()
{
    SimHost host;
    SimPort port;
    // Faults under [Bus] hit any instrument, device faults only their own. The \x7f written as
    // text in the scenario reaches the line as one byte, as the N1 answer shows.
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
    // Sends one command and waits for one ETX, up to 2 s.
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
    // Delay P15 ms=300 holds the answer back at least 280 ms.
    QVERIFY(t.elapsed() >= 280);
    QVERIFY(port.Write("G07"));
    QCOMPARE(port.ReadFor(400), QByteArray());   // only 07 is silent
}

void TestSim::logKeepsEveryCommand()
{
    SimHost host;
    SimPort port;
    QVERIFY(Boot(host, port, kSmallBus, false));
    // X with nothing to stop is still a command and is logged.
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
    // Reply adds the echo with CR LF before and ETX after; RawReply sends its bytes right after
    // the echo with neither; a key with a prefix fits only the prefixed command. Escapes written
    // in the text, such as \xF8, arrive as single bytes.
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
    // The raw reply is the three bytes after the echo and nothing else: no CR LF, no ETX.
    QCOMPARE(port.ReadCount(6, 3000), QByteArray("P98raw"));
    QCOMPARE(port.ReadFor(300), QByteArray());
    QVERIFY(port.Write("f2P97"));
    QCOMPARE(port.ReadEtx(2), QByteArray("f2\r\n") + Etx() + "P97\r\nok\r\n" + Etx());
    QVERIFY(port.Write("P97"));     // the fixture belongs to the prefixed command only
    QCOMPARE(port.ReadEtx(), QByteArray("P97\r\nERROR\r\n") + Etx());
    // SetReply replaces an answer while the host runs.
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
    // The window from 900 to 2500 ms checks that the answer is paced, not its exact time.
    QVERIFY2(t.elapsed() >= 900 && t.elapsed() < 2500, QByteArray::number(t.elapsed()).constData());
}

// Each text must be refused with a message. Device 01 and Device 1 name the same address, so the
// second section is a duplicate; a fault names one command at most; a block needs a time, and each
// value its point number.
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
    QTest::newRow("block without a time") << "[Device 01]\nBlock 1 = 24.12.2026 | 1 | 00 +0001.0 mV\n";
    QTest::newRow("block value without a point") << "[Device 01]\nBlock 1 = 24.12.2026 10:00:00 | 1 | +0001.0 mV\n";
    QTest::newRow("block count not a number") << "[Device 01]\nMemoryBlocks = many\n";
    QTest::newRow("memory step of zero") << "[Device 01]\nMemoryBlocks = 5\nMemoryStep = 0\n";
}

void TestSim::scenarioErrors()
{
    QFETCH(QString, text);
    SimHost host;
    QString err;
    QVERIFY(!host.LoadScenarioText(text, &err));
    // A refusal always comes with a message.
    QVERIFY(!err.isEmpty());
}

namespace {

// Four instruments: 03 German with a full set-up and one point with extended settings, 12 English,
// 07 an output-module instrument with 100 channels, 09 with user menus. A Point line gives range,
// max, min, base, unit, factor, exponent, average and comment, in the columns of the P15 list;
// empty limits print as - - -.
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

// Sends cmd and reads until etx ETX bytes arrive or 2 s pass; host is unused.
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
    // Boot selects nothing; each printout test selects its instrument itself.
    QVERIFY(Boot(host, port, kPrintBus, false));
    QCOMPARE(Ask(host, port, "G03"), QByteArray("G03\r\n\x03"));
    // The ruler comments give the zero-based column of each character in the line below them.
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
    // Fields are cut to fixed widths; comments are padded with blanks to ten characters, so Ofen
    // oben ends in one space and Delta in five.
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
    // The extended point list follows the prefix's own answer and ends with a line of one control
    // byte.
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
    // Split on LF: piece 0 is f1, 1 the prefix's ETX with P15, 2 the empty line, 3 the heading, 4
    // point 07 and 5 point 08.
    const QByteArray l8 = lines.at(5);
    QVERIFY(l8.startsWith("08:"));
    // mid takes zero-based positions: from 3, seven characters give the zero point.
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
    // English names and labels; Config = 1, 4 sets positions one and four of the switch field.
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
    // The head line of P15 carries the module id, the name and, with AddressSuffix, the address.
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
    // The prefix sent on its own still applies to the next line's P20: menu 1, its title and each
    // entry as a two-digit index and value.
    QCOMPARE(Ask(host, port, "P20"), Printout("P20", {"U1:Wetter", "00:39", "01:00", "02:01", "03:16", "04:37"}));
    QCOMPARE(Ask(host, port, "f3P20", 2), QByteArray("f3\r\n\x03") + Printout("P20", {"U3:Drei", "00:41"}));
    // Menu 2 is not defined and prints only its heading.
    QCOMPARE(Ask(host, port, "f2P20", 2), QByteArray("f2\r\n\x03") + Printout("P20", {"U2:"}));
    // Prefixes 5 and 6 give the menu comments, 2 set here and 1 empty; 4 is refused, and so is P20
    // without a prefix.
    QCOMPARE(Ask(host, port, "f6P20", 2), QByteArray("f6\r\n\x03") + Printout("P20", {"Service 0711"}));
    QCOMPARE(Ask(host, port, "f5P20", 2), QByteArray("f5\r\n\x03") + Printout("P20", {""}));
    QCOMPARE(Ask(host, port, "f4P20", 2), QByteArray("f4\r\n\x03") + Printout("P20", {"ERROR"}));
    QCOMPARE(Ask(host, port, "P20"), Printout("P20", {"ERROR"}));
}

// The letter after the module shows the format: 3 in the scenario gives a, N1 n, N0 l, and Format
// = 2 on instrument 12 gives t.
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
    // The demo scenario is read from the source tree.
    QVERIFY2(host.LoadScenarioFile(TestSourceDir() + "/sim/scenarios/demo.ini", &err),
             qPrintable(err));
    QVERIFY(host.Start());
    QVERIFY(port.Open(host.LinkPath()));
    // A bus scan finds 0, 1 and 5 and nothing in between.
    for (int a : {0, 1, 2, 3, 4, 5, 6}) {
        const QByteArray sel = QByteArray("G0") + QByteArray::number(a);
        port.Write(sel);
        const bool present = a == 0 || a == 1 || a == 5;
        // Absent addresses get a short 300 ms read, since nothing will come.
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
    // 05's cycle line ends after the dash, and no W field appears in its list.
    QVERIFY(plain.contains("\r\nMESSZYKLUS:  00:10:00 -\r\n"));
    QVERIFY(!plain.contains(" W"));
    QVERIFY(Ask(host, port, "t0").startsWith("t0\r\nOTL 4470-1 V2.40\r\n"));
    QVERIFY(Ask(host, port, "f1P20", 2).contains("U1:Wetter\r\n00:39\r\n"));
}

// Each shipped file must load and answer its selection, and P19 must show the expected device
// line.
void TestSim::shippedScenariosLoad_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("select");
    QTest::addColumn<QByteArray>("deviceLine");
    QTest::newRow("single") << "single.ini" << QByteArray("G00") << QByteArray("GERAET: 5120-9 M20 A03 P05/20/00");
    QTest::newRow("module") << "modules.ini" << QByteArray("G03") << QByteArray("MODULE: 8840-3 M20 A01 P05/20/00");
    QTest::newRow("100 points") << "modules.ini" << QByteArray("G10") << QByteArray("GERAET: 9340-7 M:0 A02");
    QTest::newRow("data memory") << "datamemory.ini" << QByteArray("G00") << QByteArray("GERAET: 5120-9 M20 A03 P05/20/00");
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
    // The link path starts as a link to nothing; the program has to replace it.
    QVERIFY(QFile::link("/nonexistent", link)); // a stale link is replaced
    const QString log = dir.filePath("commands.log");

    QProcess sim;
    sim.start(TestBinDir() + "/otl-sim",
              {"--scenario", scenario, "--link", link, "--baud", "19200", "--log", log});
    QVERIFY(sim.waitForStarted());
    QVERIFY(sim.waitForReadyRead(5000)); // it announces itself once the link is there
    // The link points at a pseudo-terminal's device under /dev/pts.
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

    // A terminate request must end it with code 0 and remove the link.
    sim.terminate();
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
    QFile lf(log);
    QVERIFY(lf.open(QIODevice::ReadOnly));
    // The log file holds one command a line, from both openings.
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
    // The link path names a regular file: the program exits with an error and leaves it untouched.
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
    // No link is made when the scenario is missing.
    QVERIFY(!QFileInfo::exists(dir.filePath("l")));
}

namespace {

// Two instruments with a small data memory: 05 German with limits on both
// points and its blocks kept in the order of their key numbers, 06 English
// with four-digit years.
const char* kMemoryBus = R"(
[Device 05]
Wording = German
Version = V5
Point 00 = NiCr | +0100.0 |         | +0000.0 | °C  | +1.0000 | +00 | ------ | Ofen
Point 01 = Pt   |         | +0012.6 | +0000.0 | Ω/m | +1.0000 | +00 | ------ | Draht
Block 10 = 25.12.2026 08:00:00 | 000013 | 00 +0024.0 °C
Block 2 = 24.12.2026 11:59:00 |        | 00 +0023.4 °C, 01 +0012.5 Ω/m
Block 03 = 24.12.2026 12:00:00 | 000012 | 00 +0150.0 °C, 01 +0012.6 Ω/m
[Device 06]
Wording = English
Config = 4
Block 1 = 01.12.2026 06:00:00 | A7 | 00 +0001.5 mV
)";

// A prefixed command is answered in two parts.
int Parts(const QByteArray& cmd)
{
    // Example: f3P04 gives 2; P-04 and $000012 with CR give 1.
    return cmd.size() >= 2 && cmd.at(0) == 'f' && cmd.at(1) >= '0' && cmd.at(1) <= '9' ? 2 : 1;
}

// The list-format blocks of device 05.
const QByteArray kList1 = "\r\nDATUM: 24.12.26  ZEIT: 11:59:00\r\n00: +0023.4 \xF8" "C\r\n01: +0012.5 \xEA/m\r\n";
// Blocks print in the order of their key numbers, 2, 03 and 10, not the file's order; the block
// without a number shows no NUMMER field.
const QByteArray kList2 = "\r\nDATUM: 24.12.26  ZEIT: 12:00:00  NUMMER: 000012\r\n00: +0150.0 \xF8" "C\r\n"
                          "01: +0012.6 \xEA/m\r\n";
const QByteArray kList3 = "\r\nDATUM: 25.12.26  ZEIT: 08:00:00  NUMMER: 000013\r\n00: +0024.0 \xF8" "C\r\n";

} // namespace

// Each row: the instrument, commands sent first (each answered in full), and
// the exact answer to the last command.
void TestSim::memoryCommands_data()
{
    QTest::addColumn<QByteArray>("select");
    QTest::addColumn<QByteArrayList>("before");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("answer");

    const QByteArray e = Etx();
    const QByteArray f3 = QByteArray("f3\r\n") + e;
    const QByteArray all = kList1 + kList2 + kList3;
    QTest::newRow("list") << QByteArray("G05") << QByteArrayList{} << QByteArray("P04")
                          << QByteArray("P04\r\n") + all + e;
    // P-04 answers the same as P04 on this bus.
    QTest::newRow("list, installation with CPU") << QByteArray("G05") << QByteArrayList{} << QByteArray("P-04")
                                                 << QByteArray("P-04\r\n") + all + e;
    // N1 prints columns; the third block has only point 00, so a new heading is printed before it.
    QTest::newRow("columns, a new head when the points change")
        << QByteArray("G05") << QByteArrayList{"N1"} << QByteArray("P04")
        << QByteArray("P04\r\n"
                      "\r\nDATUM    ZEIT     NUMMER 00 \xF8" "C      01 \xEA/m    \r\n"
                      "24.12.26 11:59:00        +0023.4    +0012.5   \r\n"
                      "24.12.26 12:00:00 000012 +0150.0    +0012.6   \r\n"
                      "\r\nDATUM    ZEIT     NUMMER 00 \xF8" "C     \r\n"
                      "25.12.26 08:00:00 000013 +0024.0   \r\n") + e;
    // N2 quotes texts, separates with semicolons and keeps an unset number as six blanks in
    // quotes.
    QTest::newRow("spreadsheet") << QByteArray("G05") << QByteArrayList{"N2"} << QByteArray("P-04")
                                 << QByteArray("P-04\r\n"
                                               "\"DATUM\";\"ZEIT\";\"NUMMER\";\"00 \xF8" "C\";\"01 \xEA/m\"\r\n"
                                               "\"24.12.26\";\"11:59:00\";\"      \";+0023.4;+0012.5\r\n"
                                               "\"24.12.26\";\"12:00:00\";\"000012\";+0150.0;+0012.6\r\n"
                                               "\"DATUM\";\"ZEIT\";\"NUMMER\";\"00 \xF8" "C\"\r\n"
                                               "\"25.12.26\";\"08:00:00\";\"000013\";+0024.0\r\n") + e;
    // N3 keeps only values past a limit: 150.0 is over point 00's max of 100.0 and 12.5 under
    // point 01's min of 12.6, while 12.6 itself and 24.0 are not listed.
    QTest::newRow("alarm list: values beyond the points' limits only")
        << QByteArray("G05") << QByteArrayList{"N3"} << QByteArray("P04")
        << QByteArray("P04\r\n"
                      "\r\nDATUM: 24.12.26  ZEIT: 11:59:00\r\n01: +0012.5 \xEA/m MIN\r\n"
                      "\r\nDATUM: 24.12.26  ZEIT: 12:00:00  NUMMER: 000012\r\n00: +0150.0 \xF8" "C MAX\r\n") + e;
    QTest::newRow("back to the list format") << QByteArray("G05") << QByteArrayList{"N2", "N0"}
                                             << QByteArray("P04") << QByteArray("P04\r\n") + all + e;
    // English labels and four-digit years; the number A7 is padded to six characters.
    QTest::newRow("English, four-digit years") << QByteArray("G06") << QByteArrayList{} << QByteArray("P04")
        << QByteArray("P04\r\n\r\nDATE: 01.12.2026  TIME: 06:00:00  NUMBER: A7    \r\n00: +0001.5 mV\r\n") + e;

    // f3 sets the span's start and f4 its end, d a date and U a time. From 24.12.26 12:00:00 the
    // 11:59 block drops out and the 12:00 block stays: the start is inclusive.
    QTest::newRow("time span from a date and time")
        << QByteArray("G05") << QByteArrayList{"f3d24.12.26", "f3U12:00:00"} << QByteArray("f3P04")
        << f3 + "P04\r\n" + kList2 + kList3 + e;
    QTest::newRow("time span up to a date") << QByteArray("G05") << QByteArrayList{"f4d24.12.26"}
                                            << QByteArray("f3P-04") << f3 + "P-04\r\n" + kList1 + kList2 + e;
    // With times only, each block's time of day is compared: 08:00:00 to 11:58:59 keeps only the
    // 08:00 block.
    QTest::newRow("time span of times of day only") << QByteArray("G05")
        << QByteArrayList{"f3U08:00:00", "f4U11:58:59"} << QByteArray("f3P04") << f3 + "P04\r\n" + kList3 + e;
    QTest::newRow("time span unset prints everything") << QByteArray("G05") << QByteArrayList{}
                                                       << QByteArray("f3P04") << f3 + "P04\r\n" + all + e;
    // Only f3P04 applies the span; plain P04 prints all.
    QTest::newRow("time span does not limit P04") << QByteArray("G05") << QByteArrayList{"f3d25.12.26"}
                                                  << QByteArray("P04") << QByteArray("P04\r\n") + all + e;
    // A span with no block in it gives the echo and ETX alone.
    QTest::newRow("time span empty") << QByteArray("G05") << QByteArrayList{"f3d01.01.27"}
                                     << QByteArray("f3P04") << f3 + "P04\r\n" + e;

    // f3$ with a number and CR picks one block for the next read-out.
    QTest::newRow("numbered block") << QByteArray("G05") << QByteArrayList{"N0", "f3$000012\r"}
                                    << QByteArray("P04") << QByteArray("P04\r\n") + kList2 + e;
    QTest::newRow("number without a block") << QByteArray("G05") << QByteArrayList{"f3$999999\r"}
                                            << QByteArray("P04") << QByteArray("P04\r\n") + e;
    QTest::newRow("six blanks select the blocks without a number")
        << QByteArray("G05") << QByteArrayList{"f3$      \r"} << QByteArray("P-04")
        << QByteArray("P-04\r\n") + kList1 + e;
    // After one read-out the choice is gone and P04 prints every block again.
    QTest::newRow("number holds for one read-out") << QByteArray("G05")
        << QByteArrayList{"f3$000013\r", "P04"} << QByteArray("P04") << QByteArray("P04\r\n") + all + e;
    QTest::newRow("number selection answer") << QByteArray("G05") << QByteArrayList{}
                                             << QByteArray("f3$000012\r") << f3 + "$000012\r\n" + e;
    // P05 reads the number back padded to six characters.
    QTest::newRow("number read back, padded") << QByteArray("G05") << QByteArrayList{"f3$12\r"}
                                              << QByteArray("P05") << QByteArray("P05\r\nNUMMER:      12    \r\n") + e;
    QTest::newRow("number read back, spreadsheet") << QByteArray("G05") << QByteArrayList{"N2", "f3$12\r"}
        << QByteArray("P05") << QByteArray("P05\r\n\"NUMMER:\";\"12    \"\r\n") + e;
    // f1P05 lists the numbers of the numbered blocks, in block order.
    QTest::newRow("number list") << QByteArray("G05") << QByteArrayList{} << QByteArray("f1P05")
                                 << QByteArray("f1\r\n") + e + "P05\r\nNUMMER:\r\n000012\r\n000013\r\n" + e;
    QTest::newRow("number list, English") << QByteArray("G06") << QByteArrayList{} << QByteArray("f1P05")
                                          << QByteArray("f1\r\n") + e + "P05\r\nNUMBER:\r\nA7    \r\n" + e;

    // P10 reads a time and P13 a date back, f3 the start and f4 the end; unset prints - - -.
    QTest::newRow("start time unset") << QByteArray("G05") << QByteArrayList{} << QByteArray("f3P10")
                                      << f3 + "P10\r\nANFANGSZEIT:  - - -\r\n" + e;
    QTest::newRow("end time") << QByteArray("G05") << QByteArrayList{"f4U23:30:00"} << QByteArray("f4P10")
                              << QByteArray("f4\r\n") + e + "P10\r\nENDEZEIT:     23:30:00\r\n" + e;
    // A time of six digits is read as hours, minutes and seconds.
    QTest::newRow("time as six digits") << QByteArray("G05") << QByteArrayList{"f3U063000"}
                                        << QByteArray("f3P10") << f3 + "P10\r\nANFANGSZEIT:  06:30:00\r\n" + e;
    QTest::newRow("start date") << QByteArray("G05") << QByteArrayList{"f3d24.12.26"} << QByteArray("f3P13")
                                << f3 + "P13\r\nANFANGSDATUM: 24.12.26\r\n" + e;
    QTest::newRow("end date unset") << QByteArray("G05") << QByteArrayList{} << QByteArray("f4P13")
                                    << QByteArray("f4\r\n") + e + "P13\r\nENDEDATUM:    - - -\r\n" + e;
    // On 06 a two-digit year given is read back with four digits.
    QTest::newRow("start date, four-digit years") << QByteArray("G06") << QByteArrayList{"f3d01.12.26"}
        << QByteArray("f3P13") << f3 + "P13\r\nSTART DATE:   01.12.2026\r\n" + e;
    QTest::newRow("end time, English") << QByteArray("G06") << QByteArrayList{"f4U07:00:00"}
        << QByteArray("f4P10") << QByteArray("f4\r\n") + e + "P10\r\nEND TIME:     07:00:00\r\n" + e;
    // f3C10 clears the start time and f4C13 the end date; clearing one end leaves the other.
    QTest::newRow("start time cleared") << QByteArray("G05") << QByteArrayList{"f3U10:00:00", "f3C10"}
                                        << QByteArray("f3P10") << f3 + "P10\r\nANFANGSZEIT:  - - -\r\n" + e;
    QTest::newRow("end date cleared") << QByteArray("G05") << QByteArrayList{"f4d31.12.26", "f4C13"}
                                      << QByteArray("f4P13")
                                      << QByteArray("f4\r\n") + e + "P13\r\nENDEDATUM:    - - -\r\n" + e;
    QTest::newRow("clearing the start leaves the end") << QByteArray("G05")
        << QByteArrayList{"f3U10:00:00", "f4U11:00:00", "f3C10"} << QByteArray("f4P10")
        << QByteArray("f4\r\n") + e + "P10\r\nENDEZEIT:     11:00:00\r\n" + e;

    // C04 and its variants empty the memory; the memory's answer and the number list are then
    // empty.
    QTest::newRow("clear memory") << QByteArray("G05") << QByteArrayList{"C04"} << QByteArray("P04")
                                  << QByteArray("P04\r\n") + e;
    QTest::newRow("clear memory, CPU") << QByteArray("G05") << QByteArrayList{"C-04"} << QByteArray("f1P05")
                                       << QByteArray("f1\r\n") + e + "P05\r\nNUMMER:\r\n" + e;
    QTest::newRow("clear memory and values") << QByteArray("G05") << QByteArrayList{"f1C04"}
                                             << QByteArray("P-04") << QByteArray("P-04\r\n") + e;
    QTest::newRow("clear memory and values, CPU") << QByteArray("G06") << QByteArrayList{"f1C-04"}
                                                  << QByteArray("P04") << QByteArray("P04\r\n") + e;
    QTest::newRow("clearing answers plainly") << QByteArray("G05") << QByteArrayList{} << QByteArray("f1C-04")
                                              << QByteArray("f1\r\n") + e + "C-04\r\n" + e;
    // Clearing 05 leaves 06's block in place.
    QTest::newRow("clearing one instrument leaves the other") << QByteArray("G06")
        << QByteArrayList{"G05", "C04", "G06"} << QByteArray("f1P05")
        << QByteArray("f1\r\n") + e + "P05\r\nNUMBER:\r\nA7    \r\n" + e;
}

void TestSim::memoryCommands()
{
    QFETCH(QByteArray, select);
    QFETCH(QByteArrayList, before);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, answer);
    SimHost host;
    SimPort port;
    // No selection in Boot: each row names its instrument.
    QVERIFY(Boot(host, port, kMemoryBus, false));
    for (const QByteArray& cmd : QByteArrayList{select} + before) {
        QVERIFY(port.Write(cmd));
        // Prefixed commands wait for both answers; any ERROR among the set-up steps fails the row.
        const QByteArray got = port.ReadEtx(Parts(cmd));
        QVERIFY2(!got.contains("ERROR"), (cmd + " -> " + got).constData());
    }
    QVERIFY(port.Write(command));
    QCOMPARE(port.ReadEtx(Parts(command)), answer);
    QCOMPARE(port.ReadFor(100), QByteArray());
}

// Commands of the memory that the instrument refuses, and where they end.
void TestSim::memoryCommandsRefused_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("answer");
    const QByteArray e = Etx();
    // Hour 25, 31 February and a blank time are refused after the prefix is accepted.
    QTest::newRow("hour 25") << QByteArray("f3U25:00:00") << QByteArray("f3\r\n") + e + "U25:00:00\r\nERROR\r\n" + e;
    QTest::newRow("31st of February") << QByteArray("f4d31.02.26")
                                      << QByteArray("f4\r\n") + e + "d31.02.26\r\nERROR\r\n" + e;
    QTest::newRow("blank time") << QByteArray("f3U  :  :  ") << QByteArray("f3\r\n") + e + "U  :  :  \r\nERROR\r\n" + e;
    // "f1"/"f2" P13 are the measurement's start and end date, not the span.
    QTest::newRow("span on another prefix") << QByteArray("f5P13") << QByteArray("f5\r\n") + e + "P13\r\nERROR\r\n" + e;
    // A number without the f3 prefix is refused.
    QTest::newRow("number without its prefix") << QByteArray("$000012\r") << QByteArray("$000012\r\nERROR\r\n") + e;
    QTest::newRow("time span output with another prefix") << QByteArray("f5P04")
                                                           << QByteArray("f5\r\n") + e + "P04\r\nERROR\r\n" + e;
}

void TestSim::memoryCommandsRefused()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, answer);
    SimHost host;
    SimPort port;
    QVERIFY(Boot(host, port, kMemoryBus));
    // Sets a start time of 10:00:00 that the refusals must leave alone.
    QVERIFY(port.Write("f3U10:00:00"));
    port.ReadEtx(2);
    QElapsedTimer t;
    t.start();
    QVERIFY(port.Write(command));
    QCOMPARE(port.ReadEtx(Parts(command)), answer);
    QVERIFY(t.elapsed() < otlsim::Bus::kQuietGapMs);   // framed by the grammar or the CR, not the gap
    // A refusal changes nothing.
    QVERIFY(port.Write("f3P10"));
    QCOMPARE(port.ReadEtx(2), QByteArray("f3\r\n\x03P10\r\nANFANGSZEIT:  10:00:00\r\n\x03"));
    QVERIFY(port.Write("f4P13"));
    // The end date was never set and stays unset.
    QCOMPARE(port.ReadEtx(2), QByteArray("f4\r\n\x03P13\r\nENDEDATUM:    - - -\r\n\x03"));
}

// A memory filled from a count: blocks at a fixed step over the active
// points, numbers taken in turn.
void TestSim::generatedMemory()
{
    SimHost host;
    SimPort port;
    // One listed block and 1000 generated, starting at 31.12.26 23:00:00, 30 s apart, with the
    // three numbers taken in turn.
    QVERIFY(Boot(host, port, R"(
[Device 05]
Point 00 = NiCr | | | +0000.0 | °C | +1.0000 | +00 | ------ |
Point 03 = Pt   | | | +0000.0 | Ω  | +1.0000 | +00 | ------ |
Block 1 = 30.12.2026 10:00:00 | FIRST | 00 +0001.0 °C
MemoryBlocks = 1000
MemoryStart = 31.12.2026 23:00:00
MemoryStep = 30
MemoryNumbers = 000001, 000002, 000003
)"));
    port.Write("P04");
    const QByteArray got = port.ReadEtx(1, 5000);
    QVERIFY(got.endsWith(Etx()));
    // 1001 DATUM labels: the listed block plus the 1000 generated.
    QCOMPARE(got.count("DATUM: "), 1001);
    // The listed block comes first; its number FIRST is padded to six.
    QVERIFY(got.startsWith("P04\r\n\r\nDATUM: 30.12.26  ZEIT: 10:00:00  NUMMER: FIRST \r\n00: +0001.0 \xF8" "C\r\n"
                           "\r\nDATUM: 31.12.26  ZEIT: 23:00:00  NUMMER: 000001\r\n00: "));
    // Block 1000 of the generated ones: 999 steps of 30 s after the start, number 999 mod 3.
    const QByteArray last = "\r\nDATUM: 01.01.27  ZEIT: 07:19:30  NUMMER: 000001\r\n00: ";
    // 999 times 30 s is 8 h 19 min 30 s after 23:00:00, giving 07:19:30 on the next day; 999 mod 3
    // is 0, so the first number.
    QVERIFY2(got.contains(last), got.right(200).constData());
    const QList<QByteArray> lines = got.split('\n');
    // The answer ends in CR LF and ETX, so the last piece of the split is the ETX and the two
    // before it are the values of points 00 and 03.
    for (int i = lines.size() - 3; i < lines.size() - 1; ++i)
        QVERIFY2(QRegularExpression(QString::fromLatin1("^0[03]: [+-]\\d{4}\\.\\d (\xF8" "C|\xEA)\r$"))
                     .match(QString::fromLatin1(lines[i])).hasMatch(), lines[i].constData());
    port.Write("f1P05");
    // The number list holds FIRST and each of the three numbers once.
    QCOMPARE(port.ReadEtx(2), QByteArray("f1\r\n\x03P05\r\nNUMMER:\r\nFIRST \r\n000001\r\n000002\r\n000003\r\n\x03"));
}

void TestSim::xStopsMemoryStream()
{
    SimHost host;
    SimPort port;
    // Only a block count: the memory is filled by generation.
    QVERIFY(Boot(host, port, "[Device 05]\nMemoryBlocks = 40000\n"));
    QVERIFY(port.Write("P-04"));
    // The simulator prints the whole memory before the first byte goes out:
    // a sanitizer build on a busy machine needs far longer than 3 s for that.
    QByteArray got = port.ReadCount(20000, 30000);
    // 20000 bytes must arrive before the stop is sent.
    QCOMPARE(got.size(), 20000);
    QVERIFY(port.Write("X"));
    got += port.ReadEtx(1, 3000);
    QVERIFY2(got.endsWith(QByteArray("X\r\n") + Etx()), got.right(40).constData());
    // One ETX only, the stop's; the cut stream has none.
    QCOMPARE(got.count('\x03'), 1);
    // The whole memory is some 1.6 MB; what went out is what was under way.
    QVERIFY2(got.size() < 300000, QByteArray::number(got.size()).constData());
    QCOMPARE(port.ReadFor(200), QByteArray());
    port.Write("N1");
    QCOMPARE(port.ReadEtx(), QByteArray("N1\r\n") + Etx());
    // The stream adds nothing to the log.
    QCOMPARE(host.Log(), (QStringList{"P-04", "X", "N1"}));
}

namespace {

// The stream of "P04" on kMemoryBus's instrument 05 as it goes out whole.
QByteArray WholeMemoryStream()
{
    // Echo with CR LF, the three list blocks and ETX; the first 103 bytes come before the stall.
    return QByteArray("P04\r\n") + kList1 + kList2 + kList3 + Etx();
}

} // namespace

// A stall 100 bytes into the answer: a short one resumes with the rest of
// the stream, a long one or one for good ends at "X".
void TestSim::stallInMemoryStream_data()
{
    QTest::addColumn<QString>("faultLine");
    QTest::addColumn<bool>("resumes");
    // after=100 stops the output 100 bytes past the echo; ms sets how long it stalls, and without
    // ms it never goes on.
    QTest::newRow("short stall resumes") << "Stall P04 after=100 ms=1500" << true;
    QTest::newRow("stall longer than 10 s") << "Stall P04 after=100 ms=12000" << false;
    QTest::newRow("stall for good") << "Stall P04 after=100" << false;
}

void TestSim::stallInMemoryStream()
{
    QFETCH(QString, faultLine);
    QFETCH(bool, resumes);
    // The fault line goes at the end of 05's section, just before [Device 06].
    const QByteArray scenario = QByteArray(kMemoryBus).replace("[Device 06]", "Fault = " + faultLine.toUtf8()
                                                               + "\n[Device 06]");
    SimHost host;
    SimPort port;
    QVERIFY(Boot(host, port, scenario.constData()));
    const QByteArray whole = WholeMemoryStream();
    QVERIFY(port.Write("P04"));
    QByteArray got = port.ReadCount(103, 3000);   // the echo, then 100 bytes of the answer
    QCOMPARE(got, whole.left(103));
    // A second of silence shows the stall.
    QCOMPARE(port.ReadFor(1000), QByteArray());
    if (resumes) {
        // A 1500 ms stall ends about half a second later, and the rest arrives whole.
        got += port.ReadEtx(1, 5000);
        QCOMPARE(got, whole);
    } else {
        // A long or endless stall ends at X with the stop's echo and ETX only.
        QVERIFY(port.Write("X"));
        QCOMPARE(port.ReadEtx(1, 3000), QByteArray("X\r\n") + Etx());
        QCOMPARE(port.ReadFor(200), QByteArray());
    }
    // The instrument goes on serving, and the fault hits each output request.
    QVERIFY(port.Write("N0"));
    QCOMPARE(port.ReadEtx(), QByteArray("N0\r\n") + Etx());
    QVERIFY(port.Write("P04"));
    // Another read-out stalls at the same place.
    QCOMPARE(port.ReadCount(103, 1000), whole.left(103));
    QCOMPARE(port.ReadFor(300), QByteArray());
}

void TestSim::cutMemoryStream_data()
{
    QTest::addColumn<QString>("faultLine");
    QTest::addColumn<int>("missing");
    // Cut drops the last bytes of the answer: one by default, the ETX, or the count given by
    // before.
    QTest::newRow("only the ETX missing") << "Cut P04" << 1;
    QTest::newRow("text after the last LF") << "Cut P04 before=10" << 10;
    QTest::newRow("cut on the prefixed request") << "Cut f3P04 before=4" << 4;
}

void TestSim::cutMemoryStream()
{
    QFETCH(QString, faultLine);
    QFETCH(int, missing);
    const QByteArray scenario = QByteArray(kMemoryBus).replace("[Device 06]", "Fault = " + faultLine.toUtf8()
                                                               + "\n[Device 06]");
    SimHost host;
    SimPort port;
    QVERIFY(Boot(host, port, scenario.constData()));
    const bool prefixed = faultLine.contains("f3");
    QVERIFY(port.Write(prefixed ? "f3P04" : "P04"));
    // On the prefixed request the prefix's own answer comes first and is not cut.
    const QByteArray whole = (prefixed ? QByteArray("f3\r\n") + Etx() : QByteArray()) + WholeMemoryStream();
    // The cut answer arrives whole up to the cut, and nothing follows it within 300 ms.
    QCOMPARE(port.ReadCount(int(whole.size() - missing), 5000) + port.ReadFor(300), whole.chopped(missing));
    // Nothing is running any more: "X" is answered as a command of its own.
    QVERIFY(port.Write("X"));
    QCOMPARE(port.ReadEtx(), QByteArray("X\r\n") + Etx());
}

QTEST_GUILESS_MAIN(TestSim)
#include "tst_sim.moc"
