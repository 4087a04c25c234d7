// The simulated instrument's device programming: each setting command
// changes the printout that reports it, in German and English wording; values
// the instrument does not take are refused and change nothing.
#include "TestPaths.h"
#include "Bus.h"
#include "SimHost.h"
#include "SimPort.h"

#include <QtTest>

using otlsim::SimHost;

namespace {

// 05: ten sockets, so the measuring board can be changed, and a scanner board.
// 06: English, four-digit years, only two conversion rates. 07: no conversion rate.
const char* kDeviceBus = R"(
[Bus]
[Device 05]
Wording = German
Boards = 10/20/10
Clock = 01.06.2026 08:00:00
Config = 2
Relays = 0
Point 00 = NiCr
Point 05 = P104
Point 15 = NiCr
Point 25 = Pt10
[Device 06]
Wording = English
Boards = 5/20/0
Clock = 01.06.2026 08:00:00
Config = 4
Rates = 003, 010
Point 00 = NiCr
[Device 07]
Wording = German
Programmable = no
)";

// Counts the answer blocks a command gets, each ending in ETX: an 'f' followed by a digit gives
// two, anything else one. For example "f9M10" gives 2 and "P15" gives 1; a lone "f" is shorter
// than two bytes and gives 1.
int Parts(const QByteArray& cmd)
{
    return cmd.size() >= 2 && cmd.at(0) == 'f' && cmd.at(1) >= '0' && cmd.at(1) <= '9' ? 2 : 1;
}

// Reads exactly as many ETX-ended blocks as Parts counts, so the next Ask starts on a fresh answer
// and not on what is left of this one.
QByteArray Ask(SimPort& port, const QByteArray& cmd)
{
    port.Write(cmd);
    return port.ReadEtx(Parts(cmd));
}

// The printout line equal to `expected`; one ending in '*' needs only to begin
// with the text before it (a running clock).
bool HasLine(const QByteArray& answer, const QByteArray& expected)
{
    // With a trailing '*', "UHRZEIT: 12:34:5*" becomes the prefix "UHRZEIT: 12:34:5". That matches
    // 12:34:56 through 12:34:59 while the simulated clock keeps running.
    const bool prefix = expected.endsWith('*');
    const QByteArray want = prefix ? expected.chopped(1) : expected;
    // Splitting on '\n' and then dropping a trailing '\r' lets CRLF printout lines compare equal
    // to plain expected text.
    for (const QByteArray& l : answer.split('\n')) {
        const QByteArray line = l.endsWith('\r') ? l.chopped(1) : l;
        if (prefix ? line.startsWith(want) : line == want)
            return true;
    }
    return false;
}

// The address is padded to two digits, so 5 gives "G05" and 7 gives "G07".
QByteArray Select(int address)
{
    return "G" + QByteArray::number(address).rightJustified(2, '0');
}

} // namespace

class TestSimDevice : public QObject {
    Q_OBJECT

private:
    // Loads the built-in bus, starts the host, opens the port on the host's link path, then
    // selects the device, in that order. Any failed step returns false, so the caller's QVERIFY
    // stops the test before any command is sent.
    bool Boot(SimHost& host, SimPort& port, int address)
    {
        QString err;
        if (!host.LoadScenarioText(QString::fromUtf8(kDeviceBus), &err)) {
            qWarning() << err;
            return false;
        }
        if (!host.Start() || !port.Open(host.LinkPath()))
            return false;
        // The device counts as selected only when its answer is the selection command echoed back
        // with CRLF and ETX, for example "G05\r\n\x03".
        return Ask(port, Select(address)) == Select(address) + "\r\n\x03";
    }

private Q_SLOTS:
    void settingShowsInPrintout_data();
    void settingShowsInPrintout();
    void refusedValuesChangeNothing_data();
    void refusedValuesChangeNothing();
    void fixedLengthCommandsNeedNoGap_data();
    void fixedLengthCommandsNeedNoGap();
    void boardChangeTakesEffect();
    void clockRunsOn();
    void shippedScenario();
};

// Each row gives a device address, the setting commands sent in order, the printout command read
// afterwards, and one line that printout must contain. A '*' at the end of that line marks a
// prefix match.
void TestSimDevice::settingShowsInPrintout_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArrayList>("send");
    QTest::addColumn<QByteArray>("read");
    QTest::addColumn<QByteArray>("line");

    auto row = [](const char* name, int address, QByteArrayList send, const char* read, const char* line) {
        QTest::newRow(name) << address << send << QByteArray(read) << QByteArray(line);
    };
    row("name", 5, {"f4$MESSWAGEN NORD\r"}, "P15", "MESSWAGEN NORD");
    row("name, English", 6, {"f4$TEST RIG 2\r"}, "P15", "TEST RIG 2");
    // The 45-character name comes back cut to its first 40 characters.
    row("name cut to 40", 5, {"f4$" + QByteArray(45, 'A') + "\r"}, "P15", QByteArray(40, 'A').constData());
    row("print cycle", 5, {"Z013000"}, "P11", "DRUCKZYKLUS: 01:30:00 -");
    row("print cycle, English", 6, {"Z000010"}, "P11", "PRINT CYCLE: 00:00:10 -");
    row("print storing on", 5, {"A4"}, "P11", "DRUCKZYKLUS: 00:10:00 S");
    // "A4" turns print storing on and "A1" turns it off again, so the 'S' goes back to '-'. This
    // row reads the result from the P15 list, not from P11.
    row("print storing off", 5, {"A4", "A1"}, "P15", "DRUCKZYKLUS: 00:10:00 -");
    row("measuring cycle, storing on", 5, {"I+000230"}, "P12", "MESSZYKLUS:  00:02:30 S");
    row("measuring cycle, storing off", 6, {"I+000230", "I-000500"}, "P12", "MEAS. CYCLE: 00:05:00 -");
    // A measuring cycle sent without a sign keeps the storing flag that "I+A1" set, so 'S' stays.
    row("measuring cycle alone keeps storing", 5, {"I+A1", "I001000"}, "P12", "MESSZYKLUS:  00:10:00 S");
    row("measuring storing off", 5, {"I+A1", "I-A1"}, "P12", "MESSZYKLUS:  00:01:00 -");
    row("clock time", 5, {"U123456"}, "P10", "UHRZEIT: 12:34:5*");
    row("clock time, English", 6, {"U12:34:56"}, "P10", "TIME:    12:34:5*");
    row("clock date", 5, {"d241226"}, "P13", "DATUM: 24.12.26  ZEIT: *");
    row("clock date, four-digit year", 6, {"d24.12.26"}, "P13", "DATE:  24.12.2026  TIME: *");
    row("start time", 5, {"f1U073000"}, "f1P10", "ANFANGSZEIT:  07:30:00");
    row("start time, English", 6, {"f1U073000"}, "f1P10", "START TIME:   07:30:00");
    row("start time in the list", 5, {"f1U073000"}, "P15", "ANFANGSZEIT:  07:30:00");
    row("end time", 5, {"f2U173000"}, "f2P10", "ENDEZEIT:     17:30:00");
    row("start time unset", 5, {"f1U073000", "f1C10"}, "f1P10", "ANFANGSZEIT:  - - -");
    row("end time unset, English", 6, {"f2U073000", "f2C10"}, "f2P10", "END TIME:     - - -");
    row("start date", 5, {"f1d010726"}, "f1P13", "ANFANGSDATUM: 01.07.26");
    row("start date, four-digit year", 6, {"f1d010726"}, "f1P13", "START DATE:   01.07.2026");
    row("end date", 5, {"f2d020726"}, "f2P13", "ENDEDATUM:    02.07.26");
    row("end date unset", 5, {"f2d020726", "f2C13"}, "f2P13", "ENDEDATUM:    - - -");
    row("end date in the list", 6, {"f2d020726"}, "P15", "END DATE:     02.07.2026");
    row("number", 5, {"f3$A-7\r"}, "P05", "NUMMER:      A-7   ");
    row("number, English", 6, {"f3$12\r"}, "P05", "NUMBER:      12    ");
    row("number, spreadsheet", 5, {"N2", "f3$A-7\r"}, "P05", "\"NUMMER:\";\"A-7   \"");
    row("number, spreadsheet, English", 6, {"N2", "f3$12\r"}, "P05", "\"NUMBER:\";\"12    \"");
    row("number, columns again", 6, {"N2", "N1", "f3$12\r"}, "P05", "NUMBER:      12    ");
    row("pressure", 5, {"g00987"}, "P19", "LUFTDRUCK:  +00987. mb");
    row("pressure, English", 6, {"g01020"}, "P19", "A.PRESSURE: +01020. mb");
    row("hysteresis", 5, {"Y07"}, "P19", "HYSTERESE:  07");
    row("hysteresis, English", 6, {"Y00"}, "P19", "HYSTERESIS: 00");
    // The analogue value is printed with a fixed number of digits. 1.50000 shows as a+1.500, and
    // 12.5000 in the next rows shows as a+12.50.
    row("analogue value", 5, {"f9a1.50000"}, "P19", "KONFIG:     -2------ ----     a+1.500");
    row("analogue value taken away", 5, {"f9a1.50000", "f9a00000"}, "P19", "KONFIG:     -2------ ----");
    row("analogue value two places", 6, {"f9a12.5000"}, "P19", "CONFIG:     ---4---- ----     a+12.50");
    row("analogue channel signed", 5, {"f9E+05"}, "P19", "KONFIG:     -2------ ---- B05");
    row("analogue channel", 5, {"f9E07"}, "P19", "KONFIG:     -2------ ---- B07");
    row("analogue channel none", 5, {"f9E07", "f9E-00"}, "P19", "KONFIG:     -2------ ----");
    row("channel and value", 5, {"f9E29", "f9a0.25000"}, "P19", "KONFIG:     -2------ ---- B29 a+0.250");
    // Rate codes map k0 to W003, k1 to W010, k7 to W050 and k8 to W100. Switching off the rate
    // that is active, or switching all off with k0, leaves W003.
    row("rate 50", 5, {"f5k7"}, "P15", "MESSZYKLUS:  00:01:00 - W050 - --");
    row("rate 100", 5, {"f5k8"}, "P15", "MESSZYKLUS:  00:01:00 - W100 - --");
    row("rate 3", 6, {"f5k0"}, "P15", "MEAS. CYCLE: 00:01:00 - W003 - --");
    row("rate 10 after 100", 5, {"f5k8", "f5k1"}, "P15", "MESSZYKLUS:  00:01:00 - W010 - --");
    row("rate switched off", 5, {"f5k7", "f5k-7"}, "P15", "MESSZYKLUS:  00:01:00 - W003 - --");
    row("other rate switched off", 5, {"f5k7", "f5k-1"}, "P15", "MESSZYKLUS:  00:01:00 - W050 - --");
    row("continuous scan", 5, {"f5k2"}, "P15", "MESSZYKLUS:  00:01:00 - W010 C --");
    row("continuous storing", 6, {"f5k4"}, "P15", "MEAS. CYCLE: 00:01:00 - W010 - S-");
    row("continuous output", 5, {"f5k5"}, "P15", "MESSZYKLUS:  00:01:00 - W010 - -U");
    row("continuous storing off", 5, {"f5k2", "f5k4", "f5k5", "f5k-4"}, "P15", "MESSZYKLUS:  00:01:00 - W010 C -U");
    row("all measuring switches off", 5, {"f5k8", "f5k2", "f5k5", "f5k0"}, "P15", "MESSZYKLUS:  00:01:00 - W003 - --");
    row("frequency switch", 5, {"f6k1"}, "P19", "KONFIG:     12------ ----");
    row("configuration switch off", 5, {"f6k-2"}, "P19", "KONFIG:     -------- ----");
    row("configuration switch 8, English", 6, {"f6k8"}, "P19", "CONFIG:     ---4---8 ----");
    row("configuration all off", 5, {"f6k5", "f6k8", "f6k0"}, "P19", "KONFIG:     -------- ----");
    // Device 06 starts with four-digit years. "f6k-4" turns that off, so the start date is then
    // printed with a two-digit year.
    row("four-digit years off", 6, {"f6k-4", "f1d010726"}, "f1P13", "START DATE:   01.07.26");
    row("relay on", 5, {"R03"}, "P19", "ALARM:      0--3");
    row("relay off", 5, {"R-00"}, "P19", "ALARM:      ----");
    row("relay, English", 6, {"R01", "R02", "R-01"}, "P19", "ALARM:      --2-");
}

void TestSimDevice::settingShowsInPrintout()
{
    QFETCH(int, address);
    QFETCH(QByteArrayList, send);
    QFETCH(QByteArray, read);
    QFETCH(QByteArray, line);
    SimHost host;
    SimPort port;
    QVERIFY(Boot(host, port, address));
    // Every setting command must be answered with a block ending in ETX and without ERROR. The
    // command text is the failure message, which shows which step was refused.
    for (const QByteArray& cmd : send) {
        const QByteArray answer = Ask(port, cmd);
        QVERIFY2(answer.endsWith('\x03') && !answer.contains("ERROR"), cmd.constData());
    }
    // Only the printout read after all setting commands is checked, so a row with several commands
    // tests their combined effect.
    const QByteArray answer = Ask(port, read);
    QVERIFY2(HasLine(answer, line), answer.constData());
}

// Each row: the refused command, then the printout that still shows the old value.
void TestSimDevice::refusedValuesChangeNothing_data()
{
    // The defaults these rows rely on come from kDeviceBus and the simulator itself. For example,
    // pressure starts at +01013 and hysteresis at 02.
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArray>("send");
    QTest::addColumn<QByteArray>("read");
    QTest::addColumn<QByteArray>("line");

    auto row = [](const char* name, int address, const char* send, const char* read, const char* line) {
        QTest::newRow(name) << address << QByteArray(send) << QByteArray(read) << QByteArray(line);
    };
    row("print cycle hour 25", 5, "Z250000", "P11", "DRUCKZYKLUS: 00:10:00 -");
    // "Z0130" is shorter than the six digits the print cycle takes, so it is refused.
    row("print cycle too short", 5, "Z0130", "P11", "DRUCKZYKLUS: 00:10:00 -");
    row("measuring cycle minute 61", 5, "I+006100", "P12", "MESSZYKLUS:  00:01:00 -");
    row("storing other than A1", 5, "I+A2", "P12", "MESSZYKLUS:  00:01:00 -");
    row("clock hour 24", 5, "U240000", "P10", "UHRZEIT: 08:00:0*");
    row("clock date 31 February", 6, "d310226", "P13", "DATE:  01.06.2026*");
    row("start time of four digits", 5, "f1U1230", "f1P10", "ANFANGSZEIT:  - - -");
    row("end date day 32", 6, "f2d321226", "f2P13", "END DATE:     - - -");
    row("pressure of four digits", 5, "g1013", "P19", "LUFTDRUCK:  +01013. mb");
    row("negative pressure", 5, "g-0100", "P19", "LUFTDRUCK:  +01013. mb");
    row("hysteresis of one digit", 6, "Y7", "P19", "HYSTERESIS: 02");
    row("hysteresis not digits", 5, "Y0A", "P19", "HYSTERESE:  02");
    row("analogue value too large", 5, "f9a999999", "P19", "KONFIG:     -2------ ----");
    row("analogue value not a number", 5, "f9a1.2.300", "P19", "KONFIG:     -2------ ----");
    row("analogue channel beyond the points", 5, "f9E30", "P19", "KONFIG:     -2------ ----");
    row("analogue channel negative", 5, "f9E-05", "P19", "KONFIG:     -2------ ----");
    row("unknown rate code", 5, "f5k3", "P15", "MESSZYKLUS:  00:01:00 - W010 - --");
    row("rate code 9", 5, "f5k9", "P15", "MESSZYKLUS:  00:01:00 - W010 - --");
    row("rate the instrument lacks", 6, "f5k7", "P15", "MEAS. CYCLE: 00:01:00 - W010 - --");
    row("measuring switch off 0", 5, "f5k-0", "P15", "MESSZYKLUS:  00:01:00 - W010 - --");
    // Device 07 is not programmable, so its list shows no rate field at all.
    row("rate on an instrument without", 7, "f5k1", "P15", "MESSZYKLUS:  00:01:00 -");
    row("configuration switch 9", 5, "f6k9", "P19", "KONFIG:     -2------ ----");
    row("configuration switch off 0", 5, "f6k-0", "P19", "KONFIG:     -2------ ----");
    row("relay 4", 5, "R04", "P19", "ALARM:      0---");
    row("relay off 7", 5, "R-07", "P19", "ALARM:      0---");
    // Device 05 boots as M30 with P10/20/10. A board of 25 is refused and the line is unchanged.
    row("measuring board of 25", 5, "f9M25", "P19", "GERAET: 5120-9 M30 A04 P10/20/10");
    row("measuring board on five sockets", 6, "f9M20", "P19", "DEVICE: 5120-9 M20 A01 P05/20/00");
    row("scanner board where none is", 6, "f8M10", "P19", "DEVICE: 5120-9 M20 A01 P05/20/00");
    // "N4" is refused, so the P19 output format line still shows the boot value.
    row("output format 4", 5, "N4", "P19", "A1: MODUL:      l");
}

void TestSimDevice::refusedValuesChangeNothing()
{
    QFETCH(int, address);
    QFETCH(QByteArray, send);
    QFETCH(QByteArray, read);
    QFETCH(QByteArray, line);
    SimHost host;
    SimPort port;
    QVERIFY(Boot(host, port, address));
    const QByteArray refused = Ask(port, send);
    // A refused command must still end its answer with ERROR, CRLF and ETX. That keeps Ask in
    // step, so the following printout read does not pick up part of the error.
    QVERIFY2(refused.endsWith("ERROR\r\n\x03"), refused.constData());
    const QByteArray answer = Ask(port, read);
    QVERIFY2(HasLine(answer, line), answer.constData());
}

// The program sends these without a line end: they must be framed by their
// length, so two in one write are two commands.
void TestSimDevice::fixedLengthCommandsNeedNoGap_data()
{
    // Each command here is later sent with "t0" appended directly, with no separator in between.
    QTest::addColumn<QByteArray>("first");
    for (const char* cmd : {"Z013000", "I+000100", "I-000100", "I000100", "I+A1", "I-A1", "g01013", "Y05", "R02", "R-02"})
        QTest::newRow(cmd) << QByteArray(cmd);
}

void TestSimDevice::fixedLengthCommandsNeedNoGap()
{
    QFETCH(QByteArray, first);
    SimHost host;
    SimPort port;
    QVERIFY(Boot(host, port, 5));
    // The log is cleared after Boot so that it holds only the commands of this write.
    host.ClearLog();
    port.Write(first + "t0");
    // Two ETX blocks are expected, one per command, because the combined text starts with neither
    // 'f' nor a digit pattern that would make Parts answer twice.
    const QByteArray answer = port.ReadEtx(2);
    QCOMPARE(answer.count('\x03'), 2);
    QVERIFY2(!answer.contains("ERROR"), answer.constData());
    // The log must show the first command and "t0" as two separate entries. That proves the
    // simulator split them by length and did not treat them as one unknown command.
    QCOMPARE(host.Log(), (QStringList{QString::fromLatin1(first), "t0"}));
}

void TestSimDevice::boardChangeTakesEffect()
{
    SimHost host;
    SimPort port;
    QVERIFY(Boot(host, port, 5));
    // Twenty main-unit points and ten on the scanner board: 30 in all.
    QVERIFY(HasLine(Ask(port, "P19"), "GERAET: 5120-9 M30 A04 P10/20/10"));

    // "f9M10" is answered in two blocks, "f9" and then "M10", which is why Parts counts two for
    // it. The measuring board drops to 10, giving 10 plus 10 scanner points: M20.
    QCOMPARE(Ask(port, "f9M10"), QByteArray("f9\r\n\x03M10\r\n\x03"));
    const QByteArray info = Ask(port, "P19");
    QVERIFY2(HasLine(info, "GERAET: 5120-9 M20 A03 P10/10/10"), info.constData());
    const QByteArray list = Ask(port, "P15");
    // Points 00, 05 and 15 lie inside the 20 points that remain and keep their sensor type. Point
    // 25 is no longer listed.
    QVERIFY(HasLine(list, "00:NiCr*"));
    QVERIFY(HasLine(list, "05:P104*"));
    QVERIFY(HasLine(list, "15:NiCr*"));
    QVERIFY(!HasLine(list, "25:*"));
    // With 20 points, numbered 00 to 19, E20 is refused and E19 is accepted.
    QVERIFY(Ask(port, "E20").contains("ERROR"));
    QVERIFY(!Ask(port, "E19").contains("ERROR"));

    // A larger board brings its inputs, switched off until programmed.
    QVERIFY(!Ask(port, "f9M40").contains("ERROR"));
    // A board of 40 gives 40 plus 10 scanner points: M50.
    QVERIFY(HasLine(Ask(port, "P19"), "GERAET: 5120-9 M50 A03 P10/40/10"));
    // Point 45 now exists, so E45 is accepted, but it is missing from the P15 list because new
    // inputs stay switched off.
    QVERIFY(!Ask(port, "E45").contains("ERROR"));
    QVERIFY(!HasLine(Ask(port, "P15"), "45:*"));

    QVERIFY(!Ask(port, "f8M20").contains("ERROR"));
    // A scanner board of 20 raises the total to 60.
    QVERIFY(HasLine(Ask(port, "P19"), "GERAET: 5120-9 M60 A03 P10/40/20"));

    // The analogue output loses a point that is no longer there.
    QVERIFY(!Ask(port, "f9E55").contains("ERROR"));
    QVERIFY(!Ask(port, "f8M10").contains("ERROR"));
    QVERIFY(HasLine(Ask(port, "P19"), "KONFIG:     -2------ ----"));
}

// Sets 23:59:59 on 31.12.26, then polls the date printout.
void TestSimDevice::clockRunsOn()
{
    SimHost host;
    SimPort port;
    QVERIFY(Boot(host, port, 5));
    QVERIFY(!Ask(port, "U235959").contains("ERROR"));
    QVERIFY(!Ask(port, "d311226").contains("ERROR"));
    // Past midnight the date turns with the time.
    QTRY_VERIFY_WITH_TIMEOUT(HasLine(Ask(port, "P13"), "DATUM: 01.01.27  ZEIT: 00:00:0*"), 5000);
}

// The shipped bus for trying the programming window by hand.
void TestSimDevice::shippedScenario()
{
    SimHost host;
    SimPort port;
    QString err;
    // The scenario file is found through TestSourceDir. err is printed if loading fails.
    QVERIFY2(host.LoadScenarioFile(TestSourceDir() + "/sim/scenarios/devconf.ini", &err), qPrintable(err));
    QVERIFY(host.Start());
    QVERIFY(port.Open(host.LinkPath()));
    QCOMPARE(Ask(port, "G00"), QByteArray("G00\r\n\x03"));
    QVERIFY(!Ask(port, "f9M40").contains("ERROR"));
    // Device 00 of the shipped bus starts with P10/20/10, so "f9M40" gives M50.
    QVERIFY(HasLine(Ask(port, "P19"), "GERAET: 5120-9 M50 A04 P10/40/10"));
    // A second G command on the same port switches to device 04. Its English printouts, W003
    // default, refusal of "f5k8" and end date 31.12.2026 all come from devconf.ini.
    QCOMPARE(Ask(port, "G04"), QByteArray("G04\r\n\x03"));
    QVERIFY(HasLine(Ask(port, "P15"), "MEAS. CYCLE: 00:00:30 - W003 - --"));
    QVERIFY(Ask(port, "f5k8").contains("ERROR"));
    QVERIFY(HasLine(Ask(port, "f2P13"), "END DATE:     31.12.2026"));
}

// QTEST_GUILESS_MAIN runs the tests without creating a GUI application.
QTEST_GUILESS_MAIN(TestSimDevice)
#include "tst_simdevice.moc"
