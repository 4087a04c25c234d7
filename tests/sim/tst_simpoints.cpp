// The simulated instrument's measuring-point commands, measured values,
// cyclic output and connector memory, driven through its pseudo-terminal.
#include "Bus.h"
#include "SimHost.h"
#include "SimPort.h"

#include <QElapsedTimer>
#include <QtTest>

using otlsim::SimHost;

namespace {

// Point 00 and 05 share connector 0 (five sockets), 00 has index 0 and 05 index 1.
const char* kPointBus = R"(
[Bus]
[Device 05]
Wording = German
Boards = 5/20/0
CycleMs = 400
Point 00 = NiCr | +0100.0 |         | +0000.0 | °C | +1.0000 | E 0 | ------ | Ofen
Point 03 = Diff |         |         | +0000.0 | °C | +1.0000 | E 0 | ------ | Delta
Point 05 = P104 |         |         | +0000.0 | °C | +1.0000 | E 0 | ------ | Raum
Point 09 = Pt10
PointX 03 = +0000.0 | +1.0000 | 0 | 1 | ---- | +0000.0 | +1.0000 | +0000.0 | +1000.0 | --- | +04 | 00
PointX 05 = +0000.0 | +1.0000 | (2) | 2 | ---- | +000.00 | +1.0000
Value 00 = 10.0 | 1.5
Value 03 = 50.0 | -2.0
[Device 06]
Wording = English
Boards = 4/08/0
Ranges = B04, B14
Point 00 = NiCr |         |         | +0000.0 | mV | +1.0000 | E 0 | ------ | Probe
)";

// A prefixed command is answered in two parts.
int Parts(const QByteArray& cmd)
{
    // Returns 2 for a command of 'f' followed by a digit and 1 for anything else. For example,
    // "f1P15" gives 2, "P15" gives 1, "f$" gives 1, and "f0" by itself gives 2. The tests compare
    // this count with the number of ETX bytes in the answer.
    return cmd.size() >= 2 && cmd.at(0) == 'f' && cmd.at(1) >= '0' && cmd.at(1) <= '9' ? 2 : 1;
}

// ReadEtx gets the count from Parts, so a two-part answer is read completely before the next
// command goes out. If fewer parts were read, the second part would be taken for the next
// command's answer.
QByteArray Ask(SimPort& port, const QByteArray& cmd)
{
    port.Write(cmd);
    return port.ReadEtx(Parts(cmd));
}

// The line of point nn in a list printout.
QByteArray LineOf(const QByteArray& answer, int nn)
{
    // Builds the two-digit prefix of a list line, for example "05:" for 5 or "00:" for 0.
    // rightJustified does not truncate here, so 100 gives "100:".
    const QByteArray head = QByteArray::number(nn).rightJustified(2, '0') + ':';
    for (const QByteArray& l : answer.split('\n'))
        if (l.startsWith(head))
            return l.chopped(l.endsWith('\r') ? 1 : 0);
    // An empty result means no line has that prefix. pointSwitchedOffAndOn relies on this to show
    // that a switched-off point is missing from the list.
    return QByteArray();
}

// The value line of a one-value printout ("P06", "f1P00"): the line after the echo's.
QByteArray ValueLine(const QByteArray& answer)
{
    // The answer ends with "\r\n\x03", so after splitting, the last piece is "\x03" and the piece
    // before it is the value line, still carrying its '\r'.
    const QList<QByteArray> l = answer.split('\n');
    // chopped(1) removes that '\r'. With fewer than two pieces there is no value line, and the
    // empty result makes the caller's non-empty check fail.
    return l.size() >= 2 ? l.at(l.size() - 2).chopped(1) : QByteArray();
}

} // namespace

// Each slot builds its own SimHost and SimPort, so no state of the simulated instrument carries
// over from one row or slot to the next.
class TestSimPoints : public QObject {
    Q_OBJECT

private:
    // Steps are done in order: load the scenario, start the host, open the port on the host's link
    // path, then select a device. Returns false at the first step that fails. A scenario error is
    // printed so the failing row shows why.
    bool Boot(SimHost& host, SimPort& port, const QByteArray& select = "G05")
    {
        QString err;
        if (!host.LoadScenarioText(QString::fromUtf8(kPointBus), &err)) {
            qWarning() << err;
            return false;
        }
        if (!host.Start() || !port.Open(host.LinkPath()))
            return false;
        // A successful selection answers with only its echo, CRLF and one ETX. The row "range code
        // the instrument lacks" passes "G06" here to act on Device 06 instead of 05.
        return Ask(port, select) == select + "\r\n\x03";
    }

private Q_SLOTS:
    void commandsChangeThePrintouts_data();
    void commandsChangeThePrintouts();
    void refusalsChangeNothing_data();
    void refusalsChangeNothing();
    void measuredValues_data();
    void measuredValues();
    void cyclicOutputUntilX();
    void xDuringABlock();
    void connectorMemory();
    void pointSwitchedOffAndOn();
};

// Each row: commands sent first (each accepted), the printout read, and the
// text expected at a column of point nn's line (nn -1: the one value line).
void TestSimPoints::commandsChangeThePrintouts_data()
{
    QTest::addColumn<QByteArrayList>("before");
    QTest::addColumn<QByteArray>("read");
    QTest::addColumn<int>("point");
    QTest::addColumn<int>("col");
    QTest::addColumn<QByteArray>("expected");

    // Each row lists its setup commands, the printout command, the point whose line is checked (-1
    // for a one-value printout), the column, and the expected text.
    auto row = [](const char* name, QByteArrayList before, const char* read, int point, int col, const char* exp) {
        QTest::newRow(name) << before << QByteArray(read) << point << col << QByteArray(exp);
    };
    // As these rows read a "P15" line, the fields start at: 3 range, 8 upper limit, 16 lower
    // limit, 24 base, 31 dimension, 33 factor, 41 exponent, 45 averaging and 52 comment.
    row("range by code", {"E00", "B14"}, "P15", 0, 3, "Batt");
    row("range acts on the selected point", {"E05", "B12"}, "P15", 5, 3, "mA  ");
    row("range leaves other points", {"E05", "B12"}, "P15", 0, 3, "NiCr");
    // In an "f1P15" line the fields start at: 3 zero, 11 slope, 19 locking mode, 24 output
    // function, 42 and 50 analogue start and end, 57 reference B1, 60 reference B2 or multiplexer,
    // 64 element flags, 67 and 70 max and min action, 73 print cycle factor, and 76 minimum sensor
    // voltage.
    row("multiplexer M2 with its range", {"E00", "f2B04"}, "f1P15", 0, 60, "M2 ");
    row("plain range ends the multiplexer", {"E00", "f2B04", "B04"}, "f1P15", 0, 60, "---");
    row("upper limit", {"E00", "H1.50000"}, "P15", 0, 8, "+0001.5");
    row("lower limit negative", {"E00", "L-3.0000"}, "P15", 0, 16, "-0003.0");
    row("upper limit cleared", {"E00", "C08"}, "P15", 0, 8, " - - - ");
    row("lower limit cleared", {"E00", "L12.0000", "C09"}, "P15", 0, 16, " - - - ");
    row("base", {"E00", "O12.0000"}, "P15", 0, 24, "+0012.0");
    // "O+00040" gives the base in units of the last printed place. Point 00 prints one decimal, so
    // 40 × 0.1 prints as +0004.0.
    row("base as digits of the last place", {"E00", "O+00040"}, "P15", 0, 24, "+0004.0");
    row("base cleared", {"E00", "O12.0000", "C06"}, "P15", 0, 24, "+0000.0");
    row("factor", {"E00", "F1.25000"}, "P15", 0, 33, "+1.2500");
    // Five bare digits carry four implied decimals: 06250 becomes +0.6250, and -15000 (next row)
    // becomes -1.5000.
    row("factor as five digits", {"E00", "F06250"}, "P15", 0, 33, "+0.6250");
    row("factor as five digits, negative", {"E00", "F-15000"}, "P15", 0, 33, "-1.5000");
    row("factor cleared", {"E00", "F0.50000", "C07"}, "P15", 0, 33, "+1.0000");
    row("exponent", {"E00", "V-2"}, "P15", 0, 41, "E-2");
    // Point 09 is given only a range in the scenario, so its exponent column shows the unset form
    // "E 0".
    row("exponent unset: sign or blank and one digit", {}, "P15", 9, 41, "E 0");
    row("exponent positive", {"E00", "V3"}, "P15", 0, 41, "E 3");
    row("averaging", {"E00", "m5"}, "P15", 0, 45, "STSTOP");
    row("averaging off", {"E00", "m0"}, "P15", 0, 45, " - - -");
    row("dimension", {"E00", "f1$mV\r"}, "P15", 0, 31, "mV");
    row("dimension cut to two", {"E00", "f1$bar\r"}, "P15", 0, 31, "ba");
    row("comment", {"E00", "f2$Kessel 2  \r"}, "P15", 0, 52, "Kessel 2");
    row("zero correction", {"E00", "f1O1.50000"}, "f1P15", 0, 3, "+0001.5");
    row("zero cleared", {"E00", "f1O1.50000", "f1C06"}, "f1P15", 0, 3, "+0000.0");
    row("slope", {"E00", "f1F0.99800"}, "f1P15", 0, 11, "+0.9980");
    row("slope cleared", {"E00", "f1F0.99800", "f1C07"}, "f1P15", 0, 11, "+1.0000");
    row("locking mode", {"E00", "f1k3"}, "f1P15", 0, 19, "3 ");
    row("output function", {"E00", "f1m4"}, "f1P15", 0, 24, "M(t)");
    row("analogue start", {"E00", "a-5.0000"}, "f1P15", 0, 42, "-0005.0");
    row("analogue end", {"E00", "e200.000"}, "f1P15", 0, 50, "+0200.0");
    row("analogue start cleared", {"E00", "C16"}, "f1P15", 0, 42, " - - - ");
    row("analogue end cleared", {"E00", "C17"}, "f1P15", 0, 50, " - - - ");
    row("reference B1", {"E03", "f1E-05"}, "f1P15", 3, 57, "-05");
    row("reference B1 unsigned", {"E03", "f1E12"}, "f1P15", 3, 57, "+12");
    row("reference B2 of a function range", {"E03", "f2E07"}, "f1P15", 3, 60, "+07");
    row("reference B2 cleared", {"E03", "f2E-00"}, "f1P15", 3, 60, "---");
    row("element flag 3 on", {"E00", "f2k3"}, "f1P15", 0, 64, "04");
    // Flag n is bit n-1 of a byte printed as two hex digits. Flag 3 gives 04, adding flag 8 gives
    // 84, and clearing flag 3 leaves 80.
    row("element flags 3 and 8 on, 3 off", {"E00", "f2k3", "f2k8", "f2k-3"}, "f1P15", 0, 64, "80");
    row("action max start", {"E00", "h1"}, "f1P15", 0, 67, "S-");
    row("relay max", {"E00", "h2", "f1h2"}, "f1P15", 0, 67, "E2");
    row("h0 ends action and relay", {"E00", "h1", "f1h3", "h0"}, "f1P15", 0, 67, "--");
    row("action min stop, relay 1", {"E00", "l2", "f1l1"}, "f1P15", 0, 70, "E1");
    row("print cycle factor", {"E00", "z05"}, "f1P15", 0, 73, "05");
    // "u125" prints as 12.5, one implied decimal. The next row shows that "u000" switches the
    // value off, printing "----".
    row("minimum sensor voltage", {"E00", "u125"}, "f1P15", 0, 76, "12.5");
    row("minimum sensor voltage off", {"E00", "u125", "u000"}, "f1P15", 0, 76, "----");

    row("read-back base", {"E00", "O-2.5000"}, "P06", -1, 17, "-0002.5");
    row("read-back factor", {"E00", "F1.25000"}, "P07", -1, 17, "+1.2500");
    // No command changes the limit in this row, so the printout shows the upper limit +0100.0 from
    // point 00's scenario line.
    row("read-back upper limit", {"E00"}, "P08", -1, 17, "+0100.0");
    row("read-back lower limit unset", {"E00"}, "P09", -1, 17, " - - - ");
    row("read-back zero", {"E00", "f1O0.50000"}, "f1P06", -1, 17, "+0000.5");
    row("read-back slope", {"E00", "f1F1.10000"}, "f1P07", -1, 17, "+1.1000");
    row("read-back locking mode", {"E00", "f1k7"}, "f1P00", -1, 13, "7");
    // Point 05's locking mode is written "(2)" in its PointX line, and it reads back in the same
    // form. refusalsChangeNothing checks that such a mode refuses "f1k1".
    row("read-back locking mode in parentheses", {"E05"}, "f1P00", -1, 13, "(2)");
    row("read-back keyword", {"E00"}, "P06", -1, 0, "BASIS:           ");
    row("decimals of the field kept", {"E05", "f1O1.50000"}, "f1P15", 5, 3, "+0001.5");
}

void TestSimPoints::commandsChangeThePrintouts()
{
    QFETCH(QByteArrayList, before);
    QFETCH(QByteArray, read);
    QFETCH(int, point);
    QFETCH(int, col);
    QFETCH(QByteArray, expected);
    SimHost host;
    SimPort port;
    QVERIFY(Boot(host, port));
    for (const QByteArray& cmd : before) {
        const QByteArray got = Ask(port, cmd);
        // Every setup command must be accepted and answered in as many parts as Parts predicts.
        // Otherwise the row fails and shows the command with its answer.
        QVERIFY2(got.count('\x03') == Parts(cmd) && !got.contains("ERROR"), (cmd + " -> " + got).constData());
    }
    const QByteArray answer = Ask(port, read);
    // A point of -1 picks the one value line instead of a point's line in a list.
    const QByteArray line = point < 0 ? ValueLine(answer) : LineOf(answer, point);
    QVERIFY2(!line.isEmpty(), answer.constData());
    // Only expected.size() characters at the column are compared, so trailing blanks in an
    // expected text (as in "mA  ") are checked too.
    QCOMPARE(line.mid(col, expected.size()), expected);
}

// A refused command answers "ERROR" and leaves both lists as they were.
void TestSimPoints::refusalsChangeNothing_data()
{
    QTest::addColumn<QByteArray>("select");
    QTest::addColumn<QByteArrayList>("before");
    QTest::addColumn<QByteArray>("command");
    // The fault rows send a command that is valid on its own; only the host's injected refusal
    // makes it fail.
    QTest::addColumn<bool>("fault");   // a valid command, refused by a fault of the line

    QTest::newRow("point beyond the instrument") << QByteArray("G05") << QByteArrayList{} << QByteArray("E20") << false;
    QTest::newRow("unknown range code") << QByteArray("G05") << QByteArrayList{"E00"} << QByteArray("B67") << false;
    QTest::newRow("range code the instrument lacks") << QByteArray("G06") << QByteArrayList{"E00"} << QByteArray("B12") << false;
    QTest::newRow("multiplexer on a function range") << QByteArray("G05") << QByteArrayList{"E00"} << QByteArray("f1B71") << false;
    QTest::newRow("limit too large") << QByteArray("G05") << QByteArrayList{"E00"} << QByteArray("H99999.9") << false;
    QTest::newRow("limit not a number") << QByteArray("G05") << QByteArrayList{"E00"} << QByteArray("Habc.000") << false;
    QTest::newRow("factor too large") << QByteArray("G05") << QByteArrayList{"E00"} << QByteArray("F12.0000") << false;
    QTest::newRow("zero too large") << QByteArray("G05") << QByteArrayList{"E00"} << QByteArray("f1O99999.0") << false;
    QTest::newRow("exponent beyond 4") << QByteArray("G05") << QByteArrayList{"E00"} << QByteArray("V5") << false;
    QTest::newRow("averaging 3 unknown") << QByteArray("G05") << QByteArrayList{"E00"} << QByteArray("m3") << false;
    QTest::newRow("output function 6") << QByteArray("G05") << QByteArrayList{"E00"} << QByteArray("f1m6") << false;
    QTest::newRow("action 3") << QByteArray("G05") << QByteArrayList{"E00"} << QByteArray("h3") << false;
    QTest::newRow("relay 4") << QByteArray("G05") << QByteArrayList{"E00"} << QByteArray("f1l4") << false;
    QTest::newRow("element flag 9") << QByteArray("G05") << QByteArrayList{"E00"} << QByteArray("f2k9") << false;
    QTest::newRow("print cycle factor 00") << QByteArray("G05") << QByteArrayList{"E00"} << QByteArray("z00") << false;
    QTest::newRow("reference beyond the points") << QByteArray("G05") << QByteArrayList{"E03"} << QByteArray("f1E25") << false;
    QTest::newRow("reference B2 on a sensor range") << QByteArray("G05") << QByteArrayList{"E00"} << QByteArray("f2E04") << false;
    QTest::newRow("locking mode in parentheses") << QByteArray("G05") << QByteArrayList{"E05"} << QByteArray("f1k1") << false;
    QTest::newRow("parameter of a point switched off") << QByteArray("G05") << QByteArrayList{"E07"} << QByteArray("H1.00000") << false;
    QTest::newRow("display of a point switched off") << QByteArray("G05") << QByteArrayList{} << QByteArray("M07") << false;
    // Memory writes "f0wAAABBB" need element switches 8 and 9 on. The following rows refuse switch
    // 8 alone, a write after "f0k-9", address 300, and byte 256, since both fields stop at 255.
    QTest::newRow("memory write without enable") << QByteArray("G05") << QByteArrayList{"E00"} << QByteArray("f0w063244") << false;
    QTest::newRow("memory write with only switch 8") << QByteArray("G05") << QByteArrayList{"E00", "f0k8"}
                                                     << QByteArray("f0w063244") << false;
    QTest::newRow("memory write after disable") << QByteArray("G05")
        << QByteArrayList{"E00", "f0k8", "f0k9", "f0k-9"} << QByteArray("f0w063244") << false;
    QTest::newRow("memory address beyond 255") << QByteArray("G05") << QByteArrayList{"E00", "f0k8", "f0k9"}
                                               << QByteArray("f0w300001") << false;
    QTest::newRow("memory byte beyond 255") << QByteArray("G05") << QByteArrayList{"E00", "f0k8", "f0k9"}
                                            << QByteArray("f0w063256") << false;
    QTest::newRow("valid limit refused by the line") << QByteArray("G05") << QByteArrayList{"E00"}
                                                     << QByteArray("H1.00000") << true;
    QTest::newRow("valid range refused by the line") << QByteArray("G05") << QByteArrayList{"E00"}
                                                     << QByteArray("B14") << true;
}

void TestSimPoints::refusalsChangeNothing()
{
    QFETCH(QByteArray, select);
    QFETCH(QByteArrayList, before);
    QFETCH(QByteArray, command);
    QFETCH(bool, fault);
    SimHost host;
    SimPort port;
    QVERIFY(Boot(host, port, select));
    // The fault names only the command under test, so the setup commands such as "E00" still go
    // through.
    if (fault) {
        otlsim::Fault f;
        f.kind = otlsim::Fault::Refuse;
        f.command = QString::fromLatin1(command);
        host.SetFault(f);
    }
    for (const QByteArray& cmd : before)
        QVERIFY2(!Ask(port, cmd).contains("ERROR"), cmd.constData());
    // Both printouts are taken just before the refused command so that they can be compared byte
    // for byte afterwards.
    const QByteArray list = Ask(port, "P15");
    const QByteArray ext = Ask(port, "f1P15");
    QElapsedTimer t;
    t.start();
    const QByteArray got = Ask(port, command);
    // A refusal answers with the echo, then an "ERROR" line, then ETX.
    QVERIFY2(got.endsWith("\r\nERROR\r\n\x03"), got.constData());
    // A refused prefixed command still answers in two parts.
    QCOMPARE(got.count('\x03'), Parts(command));
    QCOMPARE(Ask(port, "P15"), list);
    QCOMPARE(Ask(port, "f1P15"), ext);
    // Nothing further may arrive within 50 ms, so the refusal leaves no stray output behind.
    QCOMPARE(port.ReadFor(50), QByteArray());
}

// Each row: commands before two measured-value reads, and the column text of
// point nn in the second read.
void TestSimPoints::measuredValues_data()
{
    QTest::addColumn<QByteArrayList>("before");
    QTest::addColumn<int>("point");
    QTest::addColumn<int>("col");
    QTest::addColumn<QByteArray>("expected");

    // Point 00 rises by 1.5 from 10.0, point 03 falls by 2.0 from 50.0.
    QTest::newRow("value changes between reads") << QByteArrayList{} << 0 << 3 << QByteArray("+0011.5 ");
    // Each "P18" takes a measurement, so the second read sees point 00 at 11.5 after 10.0: maximum
    // 11.5, minimum 10.0. Point 03 goes 50.0 then 48.0, giving average 49.0 and count 2.
    QTest::newRow("maximum") << QByteArrayList{} << 0 << 12 << QByteArray("+0011.5");
    QTest::newRow("minimum") << QByteArrayList{} << 0 << 20 << QByteArray("+0010.0");
    QTest::newRow("average") << QByteArrayList{} << 3 << 28 << QByteArray("+0049.0");
    QTest::newRow("count") << QByteArrayList{} << 3 << 36 << QByteArray("       2");
    // "s" takes a third measurement between the reads, so the second read shows 10.0 + 1.5 + 1.5 =
    // 13.0.
    QTest::newRow("single measurement in between") << QByteArrayList{"s"} << 0 << 3 << QByteArray("+0013.0");
    // After point 03's maximum is cleared following the 50.0 read, only 48.0 counts, so the
    // maximum becomes 48.0.
    QTest::newRow("clear maximum") << QByteArrayList{"E03", "C02"} << 3 << 12 << QByteArray("+0048.0");
    QTest::newRow("clear minimum") << QByteArrayList{"E00", "C03"} << 0 << 20 << QByteArray("+0011.5");
    QTest::newRow("clear average") << QByteArrayList{"E00", "C14"} << 0 << 28 << QByteArray("+0011.5");
    // "C02" with point 00 selected leaves point 03's maximum of 50.0 untouched.
    QTest::newRow("clear acts on the selected point") << QByteArrayList{"E00", "C02"} << 3 << 12
                                                      << QByteArray("+0050.0");
    // "C18" clears the statistics of every point, so the count after the second read is 1.
    QTest::newRow("clear all") << QByteArrayList{"C18"} << 3 << 36 << QByteArray("       1");
    // Zeroing makes 10.0 the new zero, so the next raw 11.5 reads as +0001.5.
    QTest::newRow("zeroing: the present value reads 0") << QByteArrayList{"E00", "C01"} << 0 << 3
                                                        << QByteArray("+0001.5 ");
    // A mark follows the value at column 10. Here 11.5 is over the limit 10.5, giving 'H'; in the
    // next row 48.0 is under 49.0, giving 'L'.
    QTest::newRow("over the upper limit marked") << QByteArrayList{"E00", "H10.5000"} << 0 << 3
                                                 << QByteArray("+0011.5H");
    QTest::newRow("under the lower limit marked") << QByteArrayList{"E03", "L49.0000"} << 3 << 3
                                                  << QByteArray("+0048.0L");
    // The calibration uses up the 11.5 measurement, so the second read shows the third value,
    // 13.0.
    QTest::newRow("calibration takes a measurement") << QByteArrayList{"E00", "f1C01"} << 0 << 3
                                                     << QByteArray("+0013.0");
    // A slope of 2.0 doubles the raw 11.5 of the second read to 23.0.
    QTest::newRow("slope correction applies") << QByteArrayList{"E00", "f1F2.00000"} << 0 << 3
                                              << QByteArray("+0023.0");
}

void TestSimPoints::measuredValues()
{
    QFETCH(QByteArrayList, before);
    QFETCH(int, point);
    QFETCH(int, col);
    QFETCH(QByteArray, expected);
    SimHost host;
    SimPort port;
    QVERIFY(Boot(host, port));
    const QByteArray first = Ask(port, "P18");
    // Device 05 has German wording, so the header of the measured-value printout is checked in
    // German.
    QVERIFY2(first.contains("\r\nMS MESSWERT MAX     MIN     MITTEL  ANZAHL\r\n"), first.constData());
    for (const QByteArray& cmd : before)
        QVERIFY2(!Ask(port, cmd).contains("ERROR"), cmd.constData());
    const QByteArray line = LineOf(Ask(port, "P18"), point);
    QCOMPARE(line.mid(col, expected.size()), expected);
}

// The start command "S2" is answered at once. After that the instrument sends blocks on Device
// 05's 400 ms cycle until "X" arrives.
void TestSimPoints::cyclicOutputUntilX()
{
    SimHost host;
    SimPort port;
    QVERIFY(Boot(host, port));
    // The start is answered at once; blocks follow every 400 ms.
    QCOMPARE(Ask(port, "S2"), QByteArray("S2\r\n\x03"));
    const QByteArray blocks = port.ReadFor(1450);
    // The count of 3 within 1450 ms rests on the 400 ms cycle. Each block ends with its own ETX.
    QCOMPARE(blocks.count("MS MESSWERT"), 3);
    QCOMPARE(blocks.count('\x03'), 3);
    // One fresh measurement per block.
    QVERIFY(blocks.contains("00:+0010.0 ") && blocks.contains("00:+0011.5 ") && blocks.contains("00:+0013.0 "));
    // Commands are served between blocks.
    const QByteArray mid = Ask(port, "M05");
    // "M05" is answered between blocks, and it sets the displayed point.
    QVERIFY2(mid.contains("M05\r\n\x03"), mid.constData());
    // The model is read under the host's lock, and the lock is released at once so that the cycle
    // can go on.
    host.Lock();
    QCOMPARE(host.Model().Device(5)->displayPoint, 5);
    host.Unlock();
    // Blocks that arrived meanwhile are drained, so the read after "X" starts clean.
    port.ReadFor(450);
    QVERIFY(port.Write("X"));
    const QByteArray end = port.ReadEtx(1, 3000);
    QVERIFY2(end.endsWith("X\r\n\x03"), end.constData());
    // After the "X" echo, a full second passes with no further block.
    QCOMPARE(port.ReadFor(1000), QByteArray());
}

void TestSimPoints::xDuringABlock()
{
    SimHost host;
    SimPort port;
    QString err;
    QVERIFY(host.LoadScenarioText(QString::fromUtf8(kPointBus), &err));
    // The argument to Start slows output so much that a block is still being sent when "X"
    // arrives.
    QVERIFY(host.Start(1200)); // a block takes well over a second at this rate
    QVERIFY(port.Open(host.LinkPath()));
    QCOMPARE(Ask(port, "G05"), QByteArray("G05\r\n\x03"));
    QCOMPARE(Ask(port, "S2"), QByteArray("S2\r\n\x03"));
    // The first 20 bytes of a block show that it has started.
    QByteArray got = port.ReadCount(20, 2000);
    QCOMPARE(got.size(), 20);
    QVERIFY(port.Write("X"));
    got += port.ReadEtx(1, 2000);
    QVERIFY2(got.endsWith("X\r\n\x03"), got.constData());
    // If the block had been sent completely, the header would be followed by point 00's line. Its
    // absence shows that "X" cut the block short.
    QVERIFY(!got.contains("ANZAHL\r\n00:")); // cut short
    QCOMPARE(port.ReadFor(900), QByteArray());
}

// Connector memory holds 16-bit words, high byte at the even address. A value's sign is the top
// bit and its size the rest, scaled by the point's decimals.
void TestSimPoints::connectorMemory()
{
    SimHost host;
    SimPort port;
    QVERIFY(Boot(host, port));
    const QByteArray ext = Ask(port, "f1P15");
    // As the compared text shows, the 14 characters from column 28 hold an offset and a factor
    // side by side.
    QCOMPARE(LineOf(ext, 0).mid(28, 14), QByteArray("+0000.0+1.0000"));

    // Point 05 has index 1 on connector 0: its words are at 122 and 124.
    for (const QByteArray& cmd : QByteArrayList{"E05", "f0", "k8", "f0", "k9", "f0", "w063244", "f0", "w062001",
                                                "f0", "w123244", "f0", "w122129", "f0", "w125016", "f0", "w124039",
                                                "f0", "k-9"})
        QVERIFY2(!Ask(port, cmd).contains("ERROR"), cmd.constData());
    // Word at 62 is 1 × 256 + 244 = 500. Word at 122 is 129 × 256 + 244 = 0x81F4, which gives
    // -500. Word at 124 is 39 × 256 + 16 = 10000.
    const QByteArray after = Ask(port, "f1P15");
    // Word 500 at 62: offset +50.0 on point 00; word 0x81F4 at 122: -5.00 on point 05 (two places).
    QCOMPARE(LineOf(after, 0).mid(28, 14), QByteArray("+0050.0+1.0000"));
    QCOMPARE(LineOf(after, 5).mid(28, 14), QByteArray("-005.00+1.0000"));
    // Factor word 10000 at 124 is +1.0000; point 03 on another connector keeps its values.
    QCOMPARE(LineOf(after, 3), LineOf(ext, 3));
    // Writing is disabled again by "k-9", so the write is refused and the printout stays as it
    // was.
    QVERIFY(Ask(port, "f0w063000").contains("ERROR"));
    QCOMPARE(Ask(port, "f1P15"), after);
}

void TestSimPoints::pointSwitchedOffAndOn()
{
    SimHost host;
    SimPort port;
    QVERIFY(Boot(host, port));
    // The " M20 A04 " text of the configuration printout is read again after points are switched,
    // and it must not change.
    QVERIFY(Ask(port, "P19").contains(" M20 A04 "));
    // Deactivate point 03, activate point 07 with the range Batt.
    for (const QByteArray& cmd : QByteArrayList{"E03", "C00", "E07", "B14"})
        QVERIFY2(!Ask(port, cmd).contains("ERROR"), cmd.constData());
    const QByteArray list = Ask(port, "P15");
    // Point 03, switched off with "C00", no longer has a line in the list.
    QVERIFY(LineOf(list, 3).isEmpty());
    // Giving point 07 a range switches it on. It then shows in the list, the extended list and the
    // measured values.
    QCOMPARE(LineOf(list, 7).mid(3, 4), QByteArray("Batt"));
    QVERIFY(!LineOf(Ask(port, "f1P15"), 7).isEmpty());
    QVERIFY(!LineOf(Ask(port, "P18"), 7).isEmpty());
    QVERIFY(Ask(port, "P19").contains(" M20 A04 "));
    // A point switched off keeps its parameters.
    QVERIFY(!Ask(port, "E03").contains("ERROR"));
    // Giving point 03 a range again switches it back on, and its comment "Delta" from the scenario
    // is still there.
    QVERIFY(!Ask(port, "B71").contains("ERROR"));
    QCOMPARE(LineOf(Ask(port, "P15"), 3).mid(52, 5), QByteArray("Delta"));
}

// The simulator tests need no widgets, so they run without a GUI application.
QTEST_GUILESS_MAIN(TestSimPoints)
#include "tst_simpoints.moc"
