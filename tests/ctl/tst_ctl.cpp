// otlctl's read commands against the simulated bus: what they print, their
// exit status and the text on standard error for every kind of failure, the
// stop signal, and the built program on a pseudo-terminal.
#include "../app/TestHome.h"
#include "CtlHome.h"
#include "SimProcess.h"
#include "TestPaths.h"

#include "Bus.h"
#include "CtlRun.h"
#include "IniFile.h"
#include "Instrument.h"
#include "Language.h"
#include "LockHolder.h"
#include "DevSetting.h"
#include "PointSetting.h"
#include "Serial.h"
#include "Settings.h"
#include "SimHost.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Three instruments: 00 and 05 German, 01 English; 05 cannot be programmed.
// 00 reports a measuring cycle every 300 ms once "S2" started it.
const char* const kBus = R"([Bus]

[Device 00]
Wording = German
Name = KESSELHAUS WEST
Version = OTL 5120-9 V5.12
Type = 5120-9
Boards = 5/20/0
Config = 4
MeasCycle = 00:00:10
MeasRate = 010
PrintCycle = 00:01:00
CycleMs = 300
Point 00 = NiCr | +0500.0 | -0010.0 | +0000.0 | °C | +1.0000 | E 0 | ------ | Ofen
Point 01 = P104 |         |         | +0000.0 | °C | +1.0000 | E 0 | ------ | Raum
Point 07 = mV   |         |         | +0000.0 | mV | +1.0000 | E-2 | ------ | Sensor

[Device 01]
Wording = English
Name = TEST BENCH 3
Version = OTL 6180-2 V6.03
Type = 6180-2
Boards = 10/20/10
MeasRate = 050
MeasCycle = 00:00:10
PrintCycle = 00:05:00
Point 00 = Pt10 | +0200.0 | -0050.0 | +0000.0 | °C | +1.0000 | E 0 | ------ | Chamber
Point 25 = NiCr | +0400.0 |         | +0000.0 | °C | +1.0000 | E 0 | ------ | Heater

[Device 05]
Wording = German
Name = AUSSENSTATION NORD
Version = OTL 4470-1 V2.40
Type = 4470-1
Boards = 2/04/0
Programmable = no
Point 00 = P104 | +0060.0 | -0030.0 | +0000.0 | °C | +1.0000 | E 0 | ------ | Luft
)";

// A text of the shipped language file, formatted as the program does, with
// line ends as otlctl writes them.
QString Text(int lang, const QString& section, const QString& key, const QVariantList& args = {})
{
    // The file is read from the source tree, not the build, so the expected text is the shipped
    // one; a key absent from the file yields "?" plus the key, a visible placeholder rather than
    // an empty expectation that any output could contain.
    const TIniFile ini(TestSourceDir() + QStringLiteral("/lang/OTLv5_%1.lng").arg(lang));
    // Escapes are decoded before the arguments go in, so an argument that itself holds a backslash
    // sequence, such as the escaped "t\x9b" of a refused command, stays literal in the expected
    // message.
    QString text = DecodeEscapes(ini.ReadString(section, key, QStringLiteral("?") + key));
    // Without arguments the placeholders stay in the text as the language file has them, which is
    // what the help and heading checks compare against.
    if (!args.isEmpty())
        text = FormatText(text, args);
    // Only CR LF pairs are turned into LF; a lone CR stays, so "a\r\nb" becomes "a\nb" while
    // "a\rb" is unchanged.
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// Empty parts are dropped, so the empty part after the final line end and any blank separator line
// do not count: "a\n\nb\n" gives two entries. Every row count in these tests relies on this.
QStringList Lines(const QString& text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Only the kind, address and command are chosen here; the delay and byte fields start at zero or
// empty, and callers that need a count or a cut-off point set those fields on the returned copy.
otlsim::Fault MakeFault(otlsim::Fault::Kind kind, int address, const QString& command)
{
    // Designated initializers must follow the declaration order of otlsim::Fault's members and
    // need C++20.
    otlsim::Fault f{.kind = kind, .address = address, .command = command, .ms = 0, .bytes = {}};
    return f;
}

// The first character a terminal would obey rather than show, or -1.
qsizetype RawControlAt(const QString& text)
{
    // CR, LF and tab are allowed because terminals use them for layout; every other C0 code, DEL
    // and the C1 range 0x80 to 0x9f count, so "a\x1bb" gives 1 while U+00A0 passes.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if ((c < 0x20 && c != u'\r' && c != u'\n' && c != u'\t') || (c >= 0x7f && c <= 0x9f))
            return i;
    }
    // -1 is the "nothing found" answer, so callers test for a result below zero.
    return -1;
}

// What an answer may hold to take over a terminal: a new window title, a
// cleared screen.
const char kTitle[] = "\x1b]0;pwned\x07";
// Both sequences are used twice: raw, inside the simulator's reply and names, and in their escaped
// \xHH form as the expected output.
const char kClear[] = "\x1b[2J";

// A machine's device tree in a temporary folder: a USB adapter with its
// by-id name and identity, a second one without a maker or serial number,
// and a built-in line. The nodes are plain files: nothing opens them.
struct TDeviceTree {
    // The tree lives exactly as long as the struct: QTemporaryDir removes the folder on
    // destruction, so each test that builds one gets a fresh tree and leaves nothing behind.
    QTemporaryDir dir;
    // The root is what SetSystemRoot and OTL_SYSTEM_ROOT receive; every path built below is
    // relative to it, as "sys/..." and "dev/...".
    QString root() const { return dir.path(); }
    // The parent folders are made first, since QFile does not create them; the result is true only
    // when the file opened and every byte was written, and an empty text makes the empty device
    // nodes.
    bool file(const QString& rel, const QByteArray& text) const
    {
        QDir().mkpath(QFileInfo(dir.filePath(rel)).path());
        QFile f(dir.filePath(rel));
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
    }
    // QFile::link stores the target as given, so relative targets resolve from the link's own
    // folder: "../../ttyUSB0" placed in dev/serial/by-id points at dev/ttyUSB0.
    bool link(const QString& target, const QString& rel) const
    {
        QDir().mkpath(QFileInfo(dir.filePath(rel)).path());
        return QFile::link(target, dir.filePath(rel));
    }
    // The steps are joined with &&, so building stops at the first one that fails and the result
    // is false. The first adapter has identity files and a tty folder below its interface; the
    // second has no manufacturer or serial file and its device link ends at the interface folder;
    // ttyS0 sits under a platform device with a type file. From sys/class/tty/ttyUSB0, "../../../"
    // climbs to sys, so the device link reaches sys/devices/.../1-2:1.0/ttyUSB0.
    bool build() const
    {
        // The hub path is relative and reused for both adapters, so their folders are siblings,
        // 1-2 and 1-3, under one USB hub.
        const QString hub = "devices/pci0000:00/usb1";
        return file("sys/" + hub + "/1-2/idVendor", "0403\n") && file("sys/" + hub + "/1-2/idProduct", "6001\n")
            && file("sys/" + hub + "/1-2/manufacturer", "Nordwind Messgeraete\n")
            && file("sys/" + hub + "/1-2/product", "NW-485 Buswandler\n") && file("sys/" + hub + "/1-2/serial", "NW0815\n")
            && QDir().mkpath(dir.filePath("sys/" + hub + "/1-2/1-2:1.0/ttyUSB0"))
            && link("../../../" + hub + "/1-2/1-2:1.0/ttyUSB0", "sys/class/tty/ttyUSB0/device") && file("dev/ttyUSB0", "")
            && link("../../ttyUSB0", "dev/serial/by-id/usb-Nordwind_NW-485_Buswandler_NW0815-if00-port0")
            && file("sys/" + hub + "/1-3/idVendor", "1a86\n") && file("sys/" + hub + "/1-3/idProduct", "7523\n")
            && file("sys/" + hub + "/1-3/product", "Seriell-Adapter\n")
            && QDir().mkpath(dir.filePath("sys/" + hub + "/1-3/1-3:1.0"))
            && link("../../../" + hub + "/1-3/1-3:1.0", "sys/class/tty/ttyACM0/device") && file("dev/ttyACM0", "")
            && link("../../ttyACM0", "dev/serial/by-id/usb-1a86_Seriell-Adapter-if00")
            && QDir().mkpath(dir.filePath("sys/devices/platform/serial8250/tty/ttyS0"))
            && link("../../../devices/platform/serial8250/tty/ttyS0", "sys/class/tty/ttyS0/device")
            && file("sys/class/tty/ttyS0/type", "4\n") && file("dev/ttyS0", "");
    }
};

} // namespace

// One in-process simulator and one test home serve every test function: initTestCase starts the
// simulator once, init clears its faults and log before each test or data row, and a test that
// changes the model, the environment or CONTROL.INI puts them back before it ends.
class TstCtl : public QObject {
    Q_OBJECT
    TTestHome m_home;
    // The simulator serves the link while the test thread edits its model, so every change through
    // Model() is bracketed by Lock and Unlock.
    otlsim::SimHost m_sim;

    // COM1 is the simulator's link and the default language English; `more` is appended after the
    // [DeskData] lines, so extra keys land in that section unless they open a section of their
    // own.
    void WriteIni(const QByteArray& more = {})
    {
        m_home.writeIni("; the test bus\n[Ports]\nCOM1=" + m_sim.LinkPath().toLocal8Bit()
                        + "\n[Timeouts]\nnEtxTime=2000\n[DeskData]\nDefLangID=1033\n" + more);
    }

    // `values --watch` until the recording holds two cycles, then SIGTERM.
    TRun Watch(const QStringList& args, const QString& csv)
    {
        // The timer lives on this function's stack, so its ticks end when Watch returns; it checks
        // the recording every 50 ms.
        QTimer poll;
        // Set once the signal has been raised, so later ticks that still see three lines do not
        // raise SIGTERM a second time.
        bool raised = false;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QFile f(csv);
            // Three line ends mean the header and two recorded cycles; an unopenable or not yet
            // created file simply waits for the next tick.
            if (!raised && f.open(QIODevice::ReadOnly) && f.readAll().count('\n') >= 3) {
                raised = true;
                ::raise(SIGTERM);
            }
        });
        poll.start(50);
        // The signal goes to this process, where otlctl's handler ends the watch; the tests then
        // expect status 0, not the interrupted status.
        return Ctl(args);
    }

private Q_SLOTS:
    // The scenario must be loaded before Start, and the INI is written after it, since COM1 is
    // taken from the simulator's link path.
    void initTestCase()
    {
        QVERIFY(m_sim.LoadScenarioText(QString::fromUtf8(kBus)));
        QVERIFY(m_sim.Start());
        WriteIni();
    }
    // QtTest calls init before every test function and every data row, so a fault set for one row
    // of failures never reaches the next, and the log checks see only the current test's commands.
    void init()
    {
        m_sim.ClearFaults();
        m_sim.ClearLog();
    }

    // Every command's help text is in all three languages, under the key its
    // row names (the language-file test sees literal keys only).
    void helpTextsExist()
    {
        // Each of the three shipped languages must hold every command's help key in its Otlctl
        // section; the failure message names the language and the key.
        for (int lang : {1031, 1033, 1036}) {
            const TIniFile ini(TestSourceDir() + QStringLiteral("/lang/OTLv5_%1.lng").arg(lang));
            for (const TCtlCommand& c : CtlCommands())
                QVERIFY2(ini.ValueExists(QStringLiteral("Otlctl"), QLatin1String(c.helpKey)),
                         qPrintable(QStringLiteral("%1: %2").arg(lang).arg(QLatin1String(c.helpKey))));
        }
        // The full help must show at least the first line of each command's English help text:
        // section(..., 0, 0) keeps what comes before the first line end.
        const TRun all = Ctl({QStringLiteral("--help")});
        QCOMPARE(all.code, int(CtlOk));
        for (const TCtlCommand& c : CtlCommands())
            QVERIFY2(all.out.contains(Text(1033, QStringLiteral("Otlctl"), QLatin1String(c.helpKey)).section(QLatin1Char('\n'), 0, 0)),
                     c.name);
        // The exact English wording of exit status 8 is checked here; exitStatusesDocumented
        // checks every status against the manual page and the README.
        QVERIFY(all.out.contains(QStringLiteral("8  stopped by Ctrl+C, SIGTERM or SIGHUP")));
        // --lang given before the command word still applies, and "values --help" prints exactly
        // that command's French help, apart from surrounding white space.
        const TRun one = Ctl({QStringLiteral("--lang"), QStringLiteral("1036"), QStringLiteral("values"), QStringLiteral("--help")});
        QCOMPARE(one.code, int(CtlOk));
        QCOMPARE(one.out.trimmed(), Text(1036, QStringLiteral("Otlctl"), QStringLiteral("HelpValues")));
        QVERIFY(m_sim.Log().isEmpty());   // help opens no port
    }

    void scanListsTheBus()
    {
        // Read before the scan so that the comparison at the end proves the scan wrote nothing to
        // CONTROL.INI.
        const QByteArray iniBefore = m_home.readIni();
        const TRun r = Ctl({QStringLiteral("scan")});
        QCOMPARE(r.code, int(CtlOk));
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        const QStringList lines = Lines(r.out);
        // Four lines: the column titles and one row for each of the three instruments, in address
        // order 0, 1 and 5.
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines[0].startsWith(Text(1033, QStringLiteral("Strings"), QStringLiteral("DfrColName_000"))));
        // The pattern requires the address without a leading zero, then at least one space, then
        // the name and a space; the row itself is shown when the check fails.
        QVERIFY2(lines[1].contains(QRegularExpression(QStringLiteral("^0 +KESSELHAUS WEST "))), qPrintable(lines[1]));
        QVERIFY(lines[2].contains(QRegularExpression(QStringLiteral("^1 +TEST BENCH 3 "))));
        QVERIFY(lines[3].contains(QRegularExpression(QStringLiteral("^5 +AUSSENSTATION NORD "))));
        // Aligned: the version column starts at the same place in every row.
        const qsizetype at = lines[1].indexOf(QStringLiteral("OTL 5120-9"));
        QCOMPARE(lines[2].indexOf(QStringLiteral("OTL 6180-2")), at);
        QCOMPARE(lines[3].indexOf(QStringLiteral("OTL 4470-1")), at);
        // The scan stopped at the fourth silent address, after 05.
        QVERIFY(m_sim.Log().contains(QStringLiteral("G06")));
        QVERIFY(!m_sim.Log().contains(QStringLiteral("G07")));
        QCOMPARE(m_home.readIni(), iniBefore);
    }

    // One object per instrument and line.
    void scanAsJson()
    {
        // The scan's JSON form: JsonLines checks the line end, that each line is one object and
        // every key rule before the objects are counted.
        const TRun r = Ctl({QStringLiteral("scan"), QStringLiteral("--json")});
        QCOMPARE(r.code, int(CtlOk));
        QList<QJsonObject> list;
        const QString fault = JsonLines(r.out, &list);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(list.size(), 3);
        QCOMPARE(list[0][QStringLiteral("address")].toInt(), 0);
        QCOMPARE(list[1][QStringLiteral("name")].toString(), QStringLiteral("TEST BENCH 3"));
        // The number and its text sit side by side: the instrument printed "050", which reads as
        // 50.
        QCOMPARE(list[1][QStringLiteral("measRate")].toDouble(), 50.0);
        QCOMPARE(list[1][QStringLiteral("measRateText")].toString(), QStringLiteral("050"));
        QCOMPARE(list[2][QStringLiteral("address")].toInt(), 5);
        // The instrument printed no rate.
        QVERIFY(list[2][QStringLiteral("measRate")].isNull());
    }

    void info()
    {
        // The text form prints one "Key value" pair per line; each pattern is anchored to a single
        // line by MultilineOption.
        const TRun r = Ctl({QStringLiteral("info"), QStringLiteral("1")});
        QCOMPARE(r.code, int(CtlOk));
        // The name is shown quoted and may carry trailing white space before the closing quote, as
        // the \s* allows.
        QVERIFY(r.out.contains(QRegularExpression(QStringLiteral("^DeviceName +\"TEST BENCH 3\\s*\"$"),
                                                  QRegularExpression::MultilineOption)));
        QVERIFY(r.out.contains(QRegularExpression(QStringLiteral("^ConnCount +10$"), QRegularExpression::MultilineOption)));
        QVERIFY(r.out.contains(QRegularExpression(QStringLiteral("^Programmable +yes$"), QRegularExpression::MultilineOption)));

        // --json may come before the command, and the address "00" with a leading zero is accepted
        // as 0.
        const TRun j = Ctl({QStringLiteral("--json"), QStringLiteral("info"), QStringLiteral("00")});
        QCOMPARE(j.code, int(CtlOk));
        const QJsonObject o = QJsonDocument::fromJson(j.out.toUtf8()).object();
        QCOMPARE(o[QStringLiteral("deviceName")].toString(), QStringLiteral("KESSELHAUS WEST"));
        QCOMPARE(o[QStringLiteral("year4Digit")].toBool(), true);
        QCOMPARE(o[QStringLiteral("deviceChannels")].toInt(), 20);
        QCOMPARE(o[QStringLiteral("measCycle")].toString(), QStringLiteral("00:00:10"));
        QCOMPARE(o[QStringLiteral("alarmRelays")].toArray().size(), 4);
        // A pressure with its unit: the number, and the text as printed.
        QCOMPARE(o[QStringLiteral("atmPressure")].toDouble(), 1013.0);
        // The number drops the unit and sign padding, while the text keeps exactly what the
        // instrument printed, "+01013. mb".
        QCOMPARE(o[QStringLiteral("atmPressureText")].toString(), QStringLiteral("+01013. mb"));
        QCOMPARE(o[QStringLiteral("uSensor")].toDouble(), 5.0);
    }

    // Connectors as the measuring-point list numbers them: by socket on the
    // main unit, by block and position behind it.
    void pointsNumberConnectors()
    {
        // Instrument 01 defines points 00 and 25; point 25 is on connector 15 and point 00 on
        // connector 0.
        const TRun r = Ctl({QStringLiteral("--json"), QStringLiteral("points"), QStringLiteral("1")});
        QCOMPARE(r.code, int(CtlOk));
        const QJsonArray points = QJsonDocument::fromJson(r.out.toUtf8()).object()[QStringLiteral("points")].toArray();
        QCOMPARE(points.size(), 2);
        QCOMPARE(points[0][QStringLiteral("connector")].toInt(), 0);
        QCOMPARE(points[1][QStringLiteral("point")].toInt(), 25);
        QCOMPARE(points[1][QStringLiteral("connector")].toInt(), 15);
        QCOMPARE(points[1][QStringLiteral("comment")].toString(), QStringLiteral("Heater"));

        const TRun t = Ctl({QStringLiteral("points"), QStringLiteral("0")});
        QCOMPARE(t.code, int(CtlOk));
        const QStringList lines = Lines(t.out);
        QCOMPARE(lines.size(), 5);   // caption, titles, three points
        // The caption ends with the two-digit address, three spaces and the instrument's name.
        QVERIFY(lines[0].endsWith(QStringLiteral("00   KESSELHAUS WEST")));
        QVERIFY(lines[1].startsWith(Text(1033, QStringLiteral("Strings"), QStringLiteral("CtColTitle_000"))));
        // The row of point 07: the pattern accepts any columns between the comment "Sensor" and
        // the exponent -2, which must end the row or be followed by a space.
        QVERIFY2(lines[4].contains(QRegularExpression(QStringLiteral("^2 +7 +mV +mV +Sensor .* -2( |$)"))), qPrintable(lines[4]));
    }

    void values()
    {
        // A single read of the current values, without --watch.
        const TRun r = Ctl({QStringLiteral("values"), QStringLiteral("0")});
        QCOMPARE(r.code, int(CtlOk));
        const QStringList lines = Lines(r.out);
        // Five lines: the caption, the column titles and one row per point.
        QCOMPARE(lines.size(), 5);
        QVERIFY(lines[1].startsWith(Text(1033, QStringLiteral("Strings"), QStringLiteral("MscColName_000"))));
        QVERIFY(lines[2].contains(QStringLiteral("Ofen")));
        // P18 is the read of the values; S2, which starts the instrument's measuring cycle,
        // belongs to --watch only, so a single read must not send it.
        QVERIFY(m_sim.Log().contains(QStringLiteral("P18")));
        QVERIFY(!m_sim.Log().contains(QStringLiteral("S2")));
    }

    void send()
    {
        // A free command: the instrument's answer is printed, followed by the result line.
        const TRun r = Ctl({QStringLiteral("send"), QStringLiteral("1"), QStringLiteral("t0")});
        QCOMPARE(r.code, int(CtlOk));
        QVERIFY(r.out.contains(QStringLiteral("OTL 6180-2 V6.03")));
        QVERIFY(r.out.trimmed().endsWith(QStringLiteral("Result: 0")));
        const QStringList log = m_sim.Log();
        // The last two commands in the log are the selection of address 01 and then the command
        // itself, in that order.
        QCOMPARE(log.mid(log.size() - 2), (QStringList{QStringLiteral("G01"), QStringLiteral("t0")}));

        // --trace appends the exchanges, answer and result included.
        const QString trace = m_home.path(QStringLiteral("trace.log"));
        // The trace file is appended to, so the checks only look for content, not for a file
        // holding this run alone.
        const TRun t = Ctl({QStringLiteral("--trace"), trace, QStringLiteral("send"), QStringLiteral("1"), QStringLiteral("t0")});
        QCOMPARE(t.code, int(CtlOk));
        QFile f(trace);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        // "->" and a tab mark the outgoing command in the trace; the answer text must follow in it
        // too.
        QVERIFY2(text.contains("->\tt0") && text.contains("OTL 6180-2 V6.03"), text.constData());
    }

    // Every command with --json: one object a line, checked key by key
    // (lowerCamelCase, no control character, a number or null beside each
    // text, times with their offset); the numbers a script reads are there.
    void jsonLinesOfEveryCommand_data()
    {
        // Each row gives the words, the expected number of JSON lines and the keys that must be
        // numbers with a text beside them.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("lines");           // -1: at least three (a watch)
        QTest::addColumn<QStringList>("numbers"); // of every object, or of each of its points
        QTest::newRow("scan") << QStringList{"--json", "scan"} << 3 << QStringList{"measRate"};
        QTest::newRow("info") << QStringList{"--json", "info", "0"} << 1
                              << QStringList{"measRate", "atmPressure", "hysteresis", "uSensor", "refTemp", "anaOutVal"};
        QTest::newRow("points") << QStringList{"--json", "points", "0"} << 1
                                << QStringList{"limitMax", "limitMin", "base", "factor", "exponent", "zero", "slope"};
        QTest::newRow("values") << QStringList{"--json", "values", "0"} << 1
                                << QStringList{"value", "max", "min", "average", "value5"};
        // "@csv" is replaced by the test function with a path in the test home; -1 lines makes it
        // run through Watch, which stops after two recorded cycles.
        QTest::newRow("values --watch") << QStringList{"--json", "values", "0", "--watch", "--csv", "@csv"} << -1
                                        << QStringList{"value", "max", "min", "average", "value5"};
        QTest::newRow("send") << QStringList{"--json", "send", "1", "t0"} << 1 << QStringList{};
        // MeasRate is set to "010", the value instrument 00 already has, so the command runs its
        // full path without changing the shared model.
        QTest::newRow("set, unchanged") << QStringList{"--json", "set", "0", "MeasRate", "010"} << 1 << QStringList{"value"};
    }
    void jsonLinesOfEveryCommand()
    {
        QFETCH(QStringList, args);
        QFETCH(int, lines);
        QFETCH(QStringList, numbers);
        // The earlier recording is removed so that Watch's poll only counts lines this run wrote.
        const QString csv = m_home.path(QStringLiteral("json.csv"));
        QFile::remove(csv);
        args.replaceInStrings(QStringLiteral("@csv"), csv);
        // A watch never ends by itself, so it goes through Watch and its signal; every other row
        // runs once.
        const TRun r = lines < 0 ? Watch(args, csv) : Ctl(args);
        QCOMPARE(r.code, int(CtlOk));
        QList<QJsonObject> objects;
        const QString fault = JsonLines(r.out, &objects);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        if (lines < 0)
            QVERIFY2(objects.size() >= 3, qPrintable(r.out));
        else
            QCOMPARE(objects.size(), lines);
        // An object with a non-empty "points" array has its numbers checked on each point,
        // otherwise on the object itself: for the values row every point must have "value" and a
        // string "valueText".
        for (const QJsonObject& o : std::as_const(objects)) {
            const QJsonArray points = o.value(QStringLiteral("points")).toArray();
            const QList<QJsonObject> holders = points.isEmpty() ? QList<QJsonObject>{o} : [&] {
                QList<QJsonObject> l;
                for (const QJsonValue& p : points)
                    l << p.toObject();
                return l;
            }();
            for (const QJsonObject& h : holders)
                for (const QString& n : numbers)
                    QVERIFY2(h.contains(n) && h.value(n + QStringLiteral("Text")).isString(), qPrintable(n));
        }
    }

    // What the instrument printed as a number is one; what it printed
    // instead of one (no limit, an over-range) is null; its text is beside.
    void jsonNumbersAndTheirTexts()
    {
        // The simulator reads the model while serving, so the edits happen under its lock.
        m_sim.Lock();
        QList<otlsim::Point>& points = m_sim.Model().Device(0)->points;
        const QList<otlsim::Point> saved = points;
        // 600 lies above point 00's upper limit of +0500.0, so the instrument marks it high.
        points[0].valueStart = 600;   // above its upper limit of 500
        points[0].valueStep = 0;
        points[1].valueStart = 1e9;   // beyond what the instrument can print
        points[1].valueStep = 0;
        m_sim.Unlock();
        // The guard restores the saved points when the function returns, also when a failed
        // QCOMPARE returns early, so later tests see the scenario's values.
        auto restore = qScopeGuard([&] {
            m_sim.Lock();
            m_sim.Model().Device(0)->points = saved;
            m_sim.Unlock();
        });
        QList<QJsonObject> objects;
        const TRun v = Ctl({QStringLiteral("--json"), QStringLiteral("values"), QStringLiteral("0")});
        QVERIFY2(JsonLines(v.out, &objects).isEmpty(), qPrintable(v.out));
        // QList::value(0) returns an empty object when no line parsed, so a failure shows as a
        // mismatch below rather than a crash.
        const QJsonArray values = objects.value(0)[QStringLiteral("points")].toArray();
        QCOMPARE(values.size(), 3);
        QCOMPARE(values[0][QStringLiteral("value")].toDouble(), 600.0);
        // The text keeps the instrument's mark for a value above its limit, while the number is
        // still given.
        QCOMPARE(values[0][QStringLiteral("valueText")].toString(), QStringLiteral("+0600.0H"));
        QVERIFY(values[1][QStringLiteral("value")].isNull());
        // A value the instrument cannot print has no number: "value" is null and only the text
        // tells what was shown.
        QCOMPARE(values[1][QStringLiteral("valueText")].toString(), QStringLiteral("+OVERFL"));
        QCOMPARE(objects.value(0)[QStringLiteral("address")].toInt(), 0);

        const TRun p = Ctl({QStringLiteral("--json"), QStringLiteral("points"), QStringLiteral("0")});
        QVERIFY2(JsonLines(p.out, &objects).isEmpty(), qPrintable(p.out));
        const QJsonArray list = objects.value(0)[QStringLiteral("points")].toArray();
        QCOMPARE(list[0][QStringLiteral("limitMax")].toDouble(), 500.0);
        QCOMPARE(list[0][QStringLiteral("limitMin")].toDouble(), -10.0);
        QCOMPARE(list[0][QStringLiteral("limitMinText")].toString(), QStringLiteral("-0010.0"));
        QVERIFY(list[1][QStringLiteral("limitMax")].isNull());
        // Point 01 has no upper limit in the scenario, so its number is null and the text shows
        // the dashes the instrument printed.
        QCOMPARE(list[1][QStringLiteral("limitMaxText")].toString(), QStringLiteral("- - -"));
        // The exponent comes from the scenario's "E-2" for point 07.
        QCOMPARE(list[2][QStringLiteral("exponent")].toDouble(), -2.0);
        // "-0000.0" is no value below zero.
        QVERIFY(!std::signbit(list[0][QStringLiteral("zero")].toDouble()));
    }

    // The recording's header holds keys and titles, no translated word, so
    // that a script finds its columns whatever the language; its times
    // carry their offset and read back.
    void csvHeaderSameInEveryLanguage()
    {
        QStringList headers;
        // The same two-cycle recording is made in German, English and French; each language gets
        // its own file, removed first so Watch counts only fresh lines.
        for (const char* lang : {"1031", "1033", "1036"}) {
            const QString csv = m_home.path(QStringLiteral("lang%1.csv").arg(QLatin1String(lang)));
            QFile::remove(csv);
            const TRun r = Watch({"--lang", lang, "values", "0", "--watch", "--csv", csv}, csv);
            QCOMPARE(r.code, int(CtlOk));
            QFile f(csv);
            QVERIFY(f.open(QIODevice::ReadOnly));
            // CRs are removed before splitting, so rows compare the same whatever line end the
            // recording uses.
            const QStringList rows = Lines(QString::fromUtf8(f.readAll()).remove(QLatin1Char('\r')));
            QVERIFY(rows.size() >= 3);
            headers << rows[0];
            for (const QString& row : rows.mid(1)) {
                // The time is the first comma-separated field of each data row; the pattern
                // demands milliseconds and a numeric offset such as "+01:00", not "Z".
                const QString time = row.section(QLatin1Char(','), 0, 0);
                QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d$"))
                             .match(time).hasMatch(),
                         qPrintable(time));
                const QDateTime t = QDateTime::fromString(time, Qt::ISODateWithMs);
                QVERIFY(t.isValid());
                // The parsed time must lie within 600 seconds of now, so it reads back as the
                // moment of the recording, offset included.
                QVERIFY(qAbs(t.secsTo(QDateTime::currentDateTime())) < 600);
            }
        }
        // The header is "time", then for each point "NN comment [unit]" and the same with " text";
        // for three points that is seven columns.
        QCOMPARE(headers[0], QStringLiteral("time,00 Ofen [°C],00 Ofen [°C] text,01 Raum [°C],01 Raum [°C] text,"
                                            "07 Sensor [mV],07 Sensor [mV] text"));
        QCOMPARE(headers[1], headers[0]);
        QCOMPARE(headers[2], headers[0]);
    }

    // Without DefLangID the language follows LC_ALL, LC_MESSAGES and LANG,
    // in that order, for otlctl and for the desktop program's first start;
    // DefLangID, where it is, decides.
    void languageFromEnvironment_data()
    {
        // "-" leaves the variable unset, while an empty string sets it to empty; the row "empty
        // LC_ALL counts not" relies on the difference.
        QTest::addColumn<QString>("lcAll");      // "-": not set
        QTest::addColumn<QString>("lcMessages");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<int>("iniLang");        // 0: none in CONTROL.INI
        QTest::addColumn<int>("expected");
        QTest::newRow("C.UTF-8 is English") << "-" << "-" << "C.UTF-8" << 0 << 1033;
        QTest::newRow("nothing set") << "-" << "-" << "-" << 0 << 1033;
        QTest::newRow("POSIX") << "-" << "-" << "POSIX" << 0 << 1033;
        QTest::newRow("English of Britain") << "-" << "-" << "en_GB.UTF-8" << 0 << 1033;
        QTest::newRow("German") << "-" << "-" << "de_DE.UTF-8" << 0 << 1031;
        QTest::newRow("German without region") << "-" << "-" << "de" << 0 << 1031;
        QTest::newRow("French of Switzerland") << "-" << "-" << "fr_CH.UTF-8@euro" << 0 << 1036;
        QTest::newRow("Dutch is English") << "-" << "-" << "nl_NL.UTF-8" << 0 << 1033;
        QTest::newRow("LC_MESSAGES before LANG") << "-" << "fr_FR.UTF-8" << "de_DE.UTF-8" << 0 << 1036;
        QTest::newRow("LC_ALL before both") << "de_AT.UTF-8" << "fr_FR.UTF-8" << "en_US.UTF-8" << 0 << 1031;
        QTest::newRow("empty LC_ALL counts not") << "" << "-" << "fr_BE.UTF-8" << 0 << 1036;
        QTest::newRow("C in LC_ALL over German") << "C" << "-" << "de_DE.UTF-8" << 0 << 1033;
        // With DefLangID in the file the environment is ignored: French in every variable still
        // gives German.
        QTest::newRow("DefLangID decides") << "fr_FR.UTF-8" << "-" << "fr_FR.UTF-8" << 1031 << 1031;
    }
    void languageFromEnvironment()
    {
        QFETCH(QString, lcAll);
        QFETCH(QString, lcMessages);
        QFETCH(QString, lang);
        QFETCH(int, iniLang);
        QFETCH(int, expected);
        // The three variables are saved, as value and as whether they were set at all, before the
        // row's values are applied, so the guard can restore an unset variable as unset.
        const char* const names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
        const QString values[] = {lcAll, lcMessages, lang};
        QByteArray saved[3];
        bool wasSet[3];
        for (int i = 0; i < 3; ++i) {
            wasSet[i] = qEnvironmentVariableIsSet(names[i]);
            saved[i] = qgetenv(names[i]);
            if (values[i] == QLatin1String("-"))
                qunsetenv(names[i]);
            else
                qputenv(names[i], values[i].toLocal8Bit());
        }
        // This INI holds COM1 and, only when the row asks for it, a DefLangID; no other setting is
        // kept.
        m_home.writeIni("[Ports]\nCOM1=" + m_sim.LinkPath().toLocal8Bit() + "\n"
                        + (iniLang ? QByteArray("[DeskData]\nDefLangID=") + QByteArray::number(iniLang) + "\n" : QByteArray()));
        // The guard restores the variables and then the usual INI, so later tests run with the
        // standard settings whatever this row did.
        auto restore = qScopeGuard([&] {
            for (int i = 0; i < 3; ++i) {
                if (wasSet[i])
                    qputenv(names[i], saved[i]);
                else
                    qunsetenv(names[i]);
            }
            WriteIni();
        });
        // LanguageFromEnvironment reads the environment only, so it is compared only in the rows
        // without DefLangID.
        if (!iniLang)
            QCOMPARE(LanguageFromEnvironment(), expected);
        // The desktop program's first start reads the same.
        QCOMPARE(ReadSettingsValues(TIniFile(m_home.path(QStringLiteral("CONTROL.INI")))), expected);
        // An unknown command fails before any port is opened, and its message shows the language
        // that was chosen.
        const TRun r = Ctl({QStringLiteral("frobnicate")});
        QCOMPARE(r.code, int(CtlBadArgs));
        QCOMPARE(r.err.trimmed(), Told(Text(expected, QStringLiteral("Otlctl"), QStringLiteral("UnknownCommand"), {"frobnicate"})));
    }

    // --version names the settings file it reads (or that it is missing,
    // the defaults then apply) and the language in use.
    void versionNamesTheSettings()
    {
        const QString ini = m_home.path(QStringLiteral("CONTROL.INI"));
        // Three lines: the program's name and version, the settings file read and the language
        // with its language file in the home.
        const TRun r = Ctl({QStringLiteral("--version")});
        QCOMPARE(r.code, int(CtlOk));
        QStringList lines = Lines(r.out);
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].startsWith(QStringLiteral("otlctl ")));
        QCOMPARE(lines[1], Text(1033, QStringLiteral("Otlctl"), QStringLiteral("VersionSettings"), {ini}));
        QCOMPARE(lines[2], Text(1033, QStringLiteral("Otlctl"), QStringLiteral("VersionLanguage"),
                                {1033, m_home.path(QStringLiteral("OTLv5_1033.lng"))}));
        // Without CONTROL.INI the defaults apply and the language comes from LC_ALL, here French.
        QVERIFY(QFile::remove(ini));
        auto restore = qScopeGuard([&] { WriteIni(); });
        const QByteArray lcAll = qgetenv("LC_ALL");
        qputenv("LC_ALL", "fr_FR.UTF-8");
        const TRun missing = Ctl({QStringLiteral("--version")});
        // LC_ALL is put back right after the run, before any check can return early.
        qputenv("LC_ALL", lcAll);
        lines = Lines(missing.out);
        // value(1) and value(2) give empty strings when the output is short, so too few lines fail
        // the comparison rather than crash.
        QCOMPARE(lines.value(1), Text(1036, QStringLiteral("Otlctl"), QStringLiteral("VersionNoSettings"), {ini}));
        QVERIFY(lines.value(2).contains(QStringLiteral("1036")));
    }

    void visibleText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // Each row pairs a text with what CtlVisible must make of it: controls become \x and two
        // lowercase hex digits; CR, LF, tab and all other characters stay.
        QTest::newRow("plain, umlauts") << QStringLiteral("Kammer °C ÄÖÜ") << QStringLiteral("Kammer °C ÄÖÜ");
        QTest::newRow("line ends and tab stay") << QStringLiteral("a\r\nb\tc") << QStringLiteral("a\r\nb\tc");
        QTest::newRow("window title") << QString::fromLatin1(kTitle) << QStringLiteral("\\x1b]0;pwned\\x07");
        QTest::newRow("clear screen") << QString::fromLatin1(kClear) << QStringLiteral("\\x1b[2J");
        QTest::newRow("NUL, ETX, DEL") << QStringLiteral("a%1b%2c%3").arg(QChar(0), QChar(3), QChar(0x7f))
                                       << QStringLiteral("a\\x00b\\x03c\\x7f");
        QTest::newRow("C1 controls") << QStringLiteral("%1[2J%2").arg(QChar(0x9b), QChar(0x80))
                                     << QStringLiteral("\\x9b[2J\\x80");
        // U+00A0 is the first code point after the C1 range, so it and U+00A2 must pass unchanged.
        QTest::newRow("first printable after C1") << QStringLiteral("\u00a0\u00a2") << QStringLiteral("\u00a0\u00a2");
    }
    void visibleText()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(CtlVisible(text), shown);
    }

    // A free command's answer that holds control sequences reaches the
    // terminal escaped, in text and in JSON; only send --raw prints it as it
    // came. The printout readers end a field at a control character, so that
    // what is left to reach a list is DEL: the name and a comment hold one
    // (and the version an escape sequence, which must not leak either).
    void instrumentTextShownEscaped_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("printed");   // on standard output
        QTest::addColumn<bool>("raw");          // standard output may hold controls
        const QString title = QStringLiteral("\\x1b]0;pwned\\x07");
        const QString clear = QStringLiteral("\\x1b[2J");
        // The reply's controls appear as their \x forms in the plain output, and the reply's byte
        // 0x9b shows as U+00A2, as the expected text says.
        QTest::newRow("send") << QStringList{"send", "1", "t9"} << QStringLiteral("A%1B%2C\u00a2D").arg(title, clear)
                              << false;
        // With --raw the answer reaches standard output as it came, controls included, so the raw
        // column lets RawControlAt find them.
        QTest::newRow("send --raw") << QStringList{"send", "1", "t9", "--raw"}
                                    << QStringLiteral("A%1B%2C\u00a2D").arg(QLatin1String(kTitle), QLatin1String(kClear))
                                    << true;
        // The answer's lines, the controls shown as on the terminal, the ETX gone.
        QTest::newRow("send, JSON") << QStringList{"--json", "send", "1", "t9"}
                                    << QStringLiteral("\"answer\":[\"A\\\\x1b]0;pwned\\\\x07B\\\\x1b[2JC\u00a2D\"]")
                                    << false;
        // DEL in the name is shown as \x7f inside the quoted name of the info text.
        QTest::newRow("info") << QStringList{"info", "1"} << QStringLiteral("\"TEST\\x7f 3") << false;
        // In JSON the backslash of \x7f is itself escaped, hence the doubled backslash.
        QTest::newRow("info, JSON") << QStringList{"--json", "info", "1"} << QStringLiteral("\"TEST\\\\x7f 3") << false;
        QTest::newRow("points") << QStringList{"points", "1"} << QStringLiteral(" Heat\\x7f ") << false;
        // The points caption ends with the name, so the escaped DEL must come right before the
        // line end.
        QTest::newRow("points caption") << QStringList{"points", "1"} << QStringLiteral("TEST\\x7f 3\n") << false;
        QTest::newRow("points, JSON") << QStringList{"--json", "points", "1"} << QStringLiteral("\"Heat\\\\x7f\"") << false;
        QTest::newRow("values") << QStringList{"values", "1"} << QStringLiteral(" Heat\\x7f ") << false;
        QTest::newRow("values, JSON") << QStringList{"--json", "values", "1"} << QStringLiteral("\"Heat\\\\x7f\"") << false;
    }
    void instrumentTextShownEscaped()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, printed);
        QFETCH(bool, raw);
        // Instrument 01's name, version and point 25's comment are given control characters; the
        // version gets the clear-screen sequence, which must not reach any output either.
        m_sim.Lock();
        otlsim::Instrument* bench = m_sim.Model().Device(1);
        const QString savedName = bench->name;
        const QString savedVersion = bench->version;
        const QList<otlsim::Point> savedPoints = bench->points;
        bench->name = QStringLiteral("TEST\x7f 3");
        bench->version = QStringLiteral("OTL 6180-2%1").arg(QLatin1String(kClear));
        for (otlsim::Point& p : bench->points)
            if (p.number == 25)
                p.comment = QStringLiteral("Heat\x7f");
        m_sim.Unlock();
        // The literal is split after "\x9b" because a hex escape in C++ would otherwise also
        // swallow the following "D" as a hex digit.
        m_sim.SetReply(1, QStringLiteral("t9"), QByteArray("A") + kTitle + "B" + kClear + "C\x9b" "D");
        const TRun r = Ctl(args);
        // The model is restored before the checks, so a failing QCOMPARE that returns early still
        // leaves the instrument as the scenario defines it.
        m_sim.Lock();
        m_sim.Model().Device(1)->name = savedName;
        m_sim.Model().Device(1)->version = savedVersion;
        m_sim.Model().Device(1)->points = savedPoints;
        m_sim.Unlock();
        QCOMPARE(r.code, int(CtlOk));
        QVERIFY2(r.out.contains(printed), qPrintable(r.out));
        // Only send --raw may print controls; every other row must be free of them.
        if (!raw)
            QVERIFY2(RawControlAt(r.out) < 0, qPrintable(r.out));
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        // The JSON form must still parse as one document, so the escaping kept the JSON valid.
        if (args.contains(QLatin1String("--json")))
            QVERIFY(!QJsonDocument::fromJson(r.out.toUtf8()).isNull());
    }

    // Messages quote what the user gave and what the instrument refused;
    // they reach standard error escaped too.
    void messagesShownEscaped_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("quoted");   // as the message shows it
        // A command holding a C1 control is refused, and the message must quote it as "t\x9b".
        QTest::newRow("refused command with a C1 control")
            << QStringList{"send", "1", QStringLiteral("t%1").arg(QChar(0x9b))} << int(CtlRefused)
            << QStringLiteral("CommandRefused") << QStringLiteral("t\\x9b");
        // The recording cannot be created in a folder that does not exist, so the run fails with
        // status 1, and the message quotes the escaped path; with no key only the quoted part is
        // checked.
        QTest::newRow("recording file named with escapes")
            << QStringList{"values", "0", "--watch", "--csv", QStringLiteral("/nonexistent/%1.csv").arg(QLatin1String(kTitle))}
            << int(CtlFailed) << QString() << QStringLiteral("/nonexistent/\\x1b]0;pwned\\x07.csv");
    }
    void messagesShownEscaped()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, key);
        QFETCH(QString, quoted);
        const TRun r = Ctl(args);
        QCOMPARE(r.code, code);
        QVERIFY2(RawControlAt(r.err) < 0, qPrintable(r.err));
        // With a key, the whole standard error must be exactly that message, formatted with the
        // escaped quote.
        if (!key.isEmpty())
            QCOMPARE(r.err.trimmed(), Told(Text(1033, QStringLiteral("Otlctl"), key, {quoted})));
        else
            QVERIFY2(r.err.contains(quoted), qPrintable(r.err));
        // The JSON form holds the user's command as given, escaped.
        if (key == QLatin1String("CommandRefused")) {
            // The JSON run holds the escaped command, with its backslash escaped once more by
            // JSON.
            const TRun j = Ctl(QStringList{QStringLiteral("--json")} + args);
            QVERIFY2(j.out.contains(QStringLiteral("\"command\":\"t\\\\x9b\"")), qPrintable(j.out));
        }
    }

    // The exit statuses are the same in --help (every language), the
    // manual page and the README.
    void exitStatusesDocumented()
    {
        // The help text, the manual page and the README are compared for every status from CtlOk
        // to CtlDiffers, which assumes those statuses are consecutive numbers.
        const TRun help = Ctl({QStringLiteral("--help")});
        QFile man(TestSourceDir() + QStringLiteral("/packaging/otlctl.1"));
        QFile readme(TestSourceDir() + QStringLiteral("/README.md"));
        QVERIFY(man.open(QIODevice::ReadOnly) && readme.open(QIODevice::ReadOnly));
        const QString manText = QString::fromUtf8(man.readAll());
        const QString readmeText = QString::fromUtf8(readme.readAll());
        // The manual's part is taken from the ".SH EXIT STATUS" heading up to the next ".SH "
        // heading, so statuses named in other sections do not count.
        const QString manStatus = manText.section(QStringLiteral(".SH EXIT STATUS"), 1).section(QStringLiteral(".SH "), 0, 0);
        for (int code = CtlOk; code <= CtlDiffers; ++code) {
            // Each language's ExitStatus text must show the status as a line starting with two
            // spaces, the number and two more spaces.
            for (int lang : {1031, 1033, 1036})
                QVERIFY2(Text(lang, QStringLiteral("Otlctl"), QStringLiteral("ExitStatus")).contains(QStringLiteral("\n  %1  ").arg(code)),
                         qPrintable(QStringLiteral("%1: %2").arg(lang).arg(code)));
            QVERIFY(help.out.contains(QStringLiteral("\n  %1  ").arg(code)));
            QVERIFY2(manStatus.contains(QStringLiteral(".B %1\n").arg(code)), qPrintable(QString::number(code)));
            QVERIFY2(readmeText.contains(QStringLiteral("\n| %1 | ").arg(code)), qPrintable(QString::number(code)));
        }
        // 10 must not appear as a documented status in the manual's exit status part.
        QVERIFY(!manStatus.contains(QStringLiteral(".B 10\n")));
        // A file that cannot be written is 1 everywhere, never 6.
        QVERIFY(Text(1033, QStringLiteral("Otlctl"), QStringLiteral("ExitStatus")).contains(QStringLiteral("1  any other failure (a file that cannot be written")));
        QVERIFY(manStatus.contains(QStringLiteral(".B 1\nAny other failure, for example a file that cannot be written")));
        QVERIFY(readmeText.contains(QStringLiteral("| 1 | any other failure, e.g. a file that cannot be written")));
    }

    // Each failure kind: its exit status and the text on standard error.
    void failures_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("fault");   // -1: none
        QTest::addColumn<int>("faultAddress");
        QTest::addColumn<QString>("faultCommand");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariantList>("keyArgs");
        QTest::addColumn<int>("lang");
        const QString ctl = QStringLiteral("Otlctl");
        const QString strings = QStringLiteral("Strings");
        using F = otlsim::Fault;

        // The columns: words, fault kind or -1 for none, its address and command, the expected
        // status, and the language file section, key, arguments and language of the expected
        // message.
        QTest::newRow("no command") << QStringList{} << -1 << 0 << QString() << int(CtlBadArgs) << ctl << "NoCommand"
                                    << QVariantList{} << 1033;
        QTest::newRow("unknown command") << QStringList{"frobnicate"} << -1 << 0 << QString() << int(CtlBadArgs) << ctl
                                         << "UnknownCommand" << QVariantList{"frobnicate"} << 1033;
        QTest::newRow("unknown option") << QStringList{"scan", "--fast"} << -1 << 0 << QString() << int(CtlBadArgs)
                                        << ctl << "UnknownOption" << QVariantList{"--fast"} << 1033;
        QTest::newRow("address missing") << QStringList{"info"} << -1 << 0 << QString() << int(CtlBadArgs) << ctl
                                         << "WrongWordCount" << QVariantList{"info"} << 1033;
        QTest::newRow("address 100") << QStringList{"info", "100"} << -1 << 0 << QString() << int(CtlBadArgs) << ctl
                                     << "BadAddress" << QVariantList{"100"} << 1033;
        QTest::newRow("address -1") << QStringList{"points", "-1"} << -1 << 0 << QString() << int(CtlBadArgs) << ctl
                                    << "BadAddress" << QVariantList{"-1"} << 1033;
        QTest::newRow("baud") << QStringList{"--baud", "1234", "scan"} << -1 << 0 << QString() << int(CtlBadArgs) << ctl
                              << "BadBaud" << QVariantList{"1234", "150, 300, 600, 1200, 2400, 4800, 9600, 57600, 115200"}
                              << 1033;
        QTest::newRow("--port value missing") << QStringList{"scan", "--port"} << -1 << 0 << QString() << int(CtlBadArgs)
                                              << ctl << "MissingValue" << QVariantList{"--port"} << 1033;
        QTest::newRow("--csv without --watch") << QStringList{"values", "0", "--csv", "x.csv"} << -1 << 0 << QString()
                                               << int(CtlBadArgs) << ctl << "CsvNeedsWatch" << QVariantList{} << 1033;
        // "@home" stands for the test home's path, filled in by the test function, since the
        // language file would be looked for there.
        QTest::newRow("bad --lang") << QStringList{"--lang", "4711", "scan"} << -1 << 0 << QString() << int(CtlBadArgs)
                                    << ctl << "BadLanguage" << QVariantList{"4711", "@home/OTLv5_4711.lng"} << 1033;
        // The address is shown with two digits, "07", even though the user typed "7".
        QTest::newRow("no device at address") << QStringList{"info", "7"} << -1 << 0 << QString() << int(CtlNoDevice)
                                              << ctl << "NoDeviceAt" << QVariantList{"07"} << 1033;
        QTest::newRow("no device, in German") << QStringList{"--lang", "1031", "send", "7", "t0"} << -1 << 0 << QString()
                                              << int(CtlNoDevice) << ctl << "NoDeviceAt" << QVariantList{"07"} << 1031;
        QTest::newRow("nothing on the bus") << QStringList{"scan"} << int(F::SilentAddress) << -1 << QString()
                                            << int(CtlNoDevice) << ctl << "NoInstruments" << QVariantList{} << 1033;
        // The read of info sends t0 to address 0; the fault withholds the end of the answer, which
        // gives the no-reaction status.
        QTest::newRow("no reaction while read") << QStringList{"info", "0"} << int(F::NoEtx) << 0 << "t0"
                                                << int(CtlNoReaction) << strings << "NoReaction" << QVariantList{} << 1033;
        QTest::newRow("no reaction to a command") << QStringList{"send", "0", "P18"} << int(F::NoEtx) << 0 << "P18"
                                                  << int(CtlNoReaction) << strings << "NoReaction" << QVariantList{}
                                                  << 1033;
        QTest::newRow("no reaction to values") << QStringList{"values", "1"} << int(F::NoEtx) << 1 << "P18"
                                               << int(CtlNoReaction) << strings << "NoReaction" << QVariantList{} << 1033;
        // The message takes the given text and 86400 as its arguments; --port-wait is refused both
        // when it is no number and when --watch is missing.
        QTest::newRow("--port-wait not a number") << QStringList{"values", "0", "--watch", "--port-wait", "soon"} << -1
                                                  << 0 << QString() << int(CtlBadArgs) << ctl << "BadPortWait"
                                                  << QVariantList{"soon", 86400} << 1033;
        QTest::newRow("--port-wait without --watch") << QStringList{"values", "0", "--port-wait", "5"} << -1 << 0
                                                     << QString() << int(CtlBadArgs) << ctl << "BadPortWait"
                                                     << QVariantList{"5", 86400} << 1033;
        QTest::newRow("command refused") << QStringList{"send", "1", "P18"} << int(F::Refuse) << 1 << "P18"
                                         << int(CtlRefused) << ctl << "CommandRefused" << QVariantList{"P18"} << 1033;
        // Instrument 05 is marked not programmable in the scenario, so reading its points is
        // refused without a fault.
        QTest::newRow("not programmable") << QStringList{"points", "5"} << -1 << 0 << QString() << int(CtlRefused)
                                          << strings << "NoProgramming" << QVariantList{} << 1033;
    }
    void failures()
    {
        QFETCH(QStringList, args);
        QFETCH(int, fault);
        QFETCH(int, faultAddress);
        QFETCH(QString, faultCommand);
        QFETCH(int, code);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QVariantList, keyArgs);
        QFETCH(int, lang);
        // The fault holds for this row only, since init clears faults before the next one.
        if (fault >= 0)
            m_sim.SetFault(MakeFault(otlsim::Fault::Kind(fault), faultAddress, faultCommand));
        // Only string arguments can hold "@home"; numbers such as 86400 are left as they are.
        for (QVariant& a : keyArgs)
            if (a.typeId() == QMetaType::QString)
                a = a.toString().replace(QStringLiteral("@home"), m_home.dir.path());
        const TRun r = Ctl(args);
        QCOMPARE(r.code, code);
        // Standard error must hold exactly one message, "otlctl: " and the expected text, after
        // trimming.
        QCOMPARE(r.err.trimmed(), Told(Text(lang, section, key, keyArgs)));
    }

    void noPort()
    {
        // The path lies in the test home and is never created, so opening it must fail.
        const QString gone = m_home.path(QStringLiteral("ttyGONE"));
        const TRun r = Ctl({QStringLiteral("--port"), gone, QStringLiteral("scan")});
        QCOMPARE(r.code, int(CtlNoPort));
        QVERIFY2(r.err.contains(gone), qPrintable(r.err));
        // The advice names otlctl's option, not the window's menu.
        QVERIFY2(r.err.contains(Text(1033, QStringLiteral("Otlctl"), QStringLiteral("NoComAccess"))), qPrintable(r.err));
        QVERIFY2(r.err.startsWith(QStringLiteral("otlctl: ")), qPrintable(r.err));
        // A failure to open the port prints nothing on standard output, only the message on
        // standard error.
        QVERIFY(r.out.isEmpty());
    }

    // CONTROL.INI that is there but cannot be read is a bad file, not the
    // defaults: a script must not reach for the default port unawares.
    void unreadableSettings()
    {
        // CONTROL.INI is replaced by a folder of the same name: it exists but cannot be read as a
        // file.
        const QString ini = m_home.path(QStringLiteral("CONTROL.INI"));
        const QByteArray kept = m_home.readIni();
        QVERIFY(QFile::remove(ini));
        QVERIFY(QDir().mkdir(ini));
        // The guard removes the folder, writes the usual INI and checks it equals the bytes kept
        // before, so the following tests run with the same settings.
        auto restore = qScopeGuard([&] {
            QDir().rmdir(ini);
            WriteIni();
            QCOMPARE(m_home.readIni(), kept);
        });
        // Without its settings the program speaks the environment's
        // language; a folder is no file to read.
        const QByteArray lcAll = qgetenv("LC_ALL");
        // LC_ALL is set to German only for the run, then restored before any check can return
        // early.
        qputenv("LC_ALL", "de_DE.UTF-8");
        const TRun r = Ctl({QStringLiteral("scan")});
        qputenv("LC_ALL", lcAll);
        QCOMPARE(r.code, int(CtlBadFile));
        // The path is shown with native separators, as the message is given it.
        const QString told = Text(1031, QStringLiteral("Strings"), QStringLiteral("FileNotRegular"),
                                  {QDir::toNativeSeparators(ini)});
        QCOMPARE(Lines(r.err), Lines(Told(told)));
        // An empty log proves no port was opened when the settings could not be read.
        QVERIFY(m_sim.Log().isEmpty());
    }

    // The stop signal during a scan ends it at the next step, not after the
    // whole bus: the scan that a signal hit is no success.
    void signalStopsTheScan()
    {
        // G05 comes after three silent addresses of 200 ms each.
        QTimer::singleShot(150, [] { ::raise(SIGINT); });
        // The timer fires at 150 ms, before the scan reaches address 05.
        const TRun r = Ctl({QStringLiteral("scan")});
        QCOMPARE(r.code, int(CtlInterrupted));
        // The last line of standard error is the interrupted message; anything before it is not
        // checked.
        QCOMPARE(Lines(r.err).last(), Told(Text(1033, QStringLiteral("Otlctl"), QStringLiteral("Interrupted"))));
        QVERIFY2(!m_sim.Log().contains(QStringLiteral("G05")), qPrintable(m_sim.Log().join(QLatin1Char(' '))));
    }

    // --watch: a table per measuring cycle until the signal; then "X" goes
    // out and the status is 0. --csv records every cycle, the instrument's
    // texts escaped as on the terminal.
    void watchRecordsUntilSignal()
    {
        const QString csv = m_home.path(QStringLiteral("values.csv"));
        m_sim.Lock();
        // The last point of instrument 00 is point 07, whose comment gets a DEL for the escaping
        // checks below.
        otlsim::Point& sensor = m_sim.Model().Device(0)->points.last();
        const QString comment = sensor.comment;
        sensor.comment = QStringLiteral("Sensor\x7f");
        m_sim.Unlock();
        // The guard puts the comment back however the function returns.
        auto restore = qScopeGuard([&] {
            m_sim.Lock();
            m_sim.Model().Device(0)->points.last().comment = comment;
            m_sim.Unlock();
        });
        QTimer poll;
        int cycles = 0;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QFile f(csv);
            // cycles++ == 0 is true only on the first tick that sees the header and two rows, so
            // SIGTERM is raised once.
            if (f.open(QIODevice::ReadOnly) && f.readAll().count('\n') >= 3 && cycles++ == 0)
                ::raise(SIGTERM);
        });
        poll.start(50);
        const TRun r = Ctl({QStringLiteral("values"), QStringLiteral("0"), QStringLiteral("--watch"), QStringLiteral("--csv"), csv});
        // The poll is stopped at once, so no tick runs while the checks below read the recording.
        poll.stop();
        QCOMPARE(r.code, int(CtlOk));
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        // The simulator frames "X" after a short quiet gap.
        QTRY_VERIFY2_WITH_TIMEOUT(m_sim.Log().last() == QStringLiteral("X"), qPrintable(m_sim.Log().join(QLatin1Char(' '))), 5000);
        const QStringList log = m_sim.Log();
        // Only P18s after the start of the cycle count: at least two, one per recorded cycle.
        const qsizetype s2 = log.indexOf(QStringLiteral("S2"));
        QVERIFY(s2 >= 0);
        QVERIFY(log.mid(s2).count(QStringLiteral("P18")) >= 2);
        // The heading is formatted with an empty argument, so the count looks for its fixed text
        // around that argument.
        const QString heading = Text(1033, QStringLiteral("Otlctl"), QStringLiteral("CycleHeading"), {QString()});
        QVERIFY(r.out.count(heading) >= 2);

        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString recorded = QString::fromUtf8(f.readAll());
        const QStringList rows = Lines(recorded);
        QVERIFY(rows.size() >= 3);
        // The header holds the comments in escaped form, and no raw control is anywhere in the
        // file.
        QVERIFY2(rows[0].contains(QStringLiteral("Ofen")) && rows[0].contains(QStringLiteral("Sensor\\x7f")), qPrintable(rows[0]));
        QVERIFY(RawControlAt(recorded) < 0);
        QVERIFY(r.out.contains(QStringLiteral(" Sensor\\x7f ")));
    }

    // The adapter pulled during a scan or a recording, and plugged in again
    // or not. The scan ends with status 7 and prints no list whatever comes
    // after. The recording marks the gap with a row of its own and goes on
    // once the port is back; a port that stays away past --port-wait ends it
    // with status 7.
    void portLost_data()
    {
        // watch chooses between scan and recording, comesBack whether a new port appears,
        // stopWhileAway whether SIGTERM comes while the port is missing.
        QTest::addColumn<bool>("watch");
        QTest::addColumn<bool>("comesBack");
        QTest::addColumn<bool>("stopWhileAway");
        QTest::newRow("scan, port stays away") << false << false << false;
        QTest::newRow("scan, port comes back") << false << true << false;
        QTest::newRow("watch, port stays away") << true << false << false;
        QTest::newRow("watch, port comes back") << true << true << false;
        QTest::newRow("watch, stopped while the port is away") << true << false << true;
    }
    void portLost()
    {
        QFETCH(bool, watch);
        QFETCH(bool, comesBack);
        QFETCH(bool, stopWhileAway);
        // Reached through a link, as through an adapter's by-id name: a new
        // adapter comes back under the same name.
        const QString link = m_home.path(QStringLiteral("ttyADAPTER"));
        // A link left over from an earlier row is removed first, since QFile::link does not
        // replace an existing file.
        QFile::remove(link);
        QVERIFY(QFile::link(m_sim.LinkPath(), link));
        m_home.writeIni("[Ports]\nCOM1=" + link.toLocal8Bit() + "\n[Timeouts]\nnEtxTime=2000\n[DeskData]\nDefLangID=1033\n");
        // The guard removes the link, starts the simulator again, since the rows pull its port,
        // and writes the usual INI back.
        auto restore = qScopeGuard([&] {
            QFile::remove(link);
            QVERIFY(m_sim.Start());
            WriteIni();
        });
        const QString csv = m_home.path(QStringLiteral("gap.csv"));
        QFile::remove(csv);
        auto csvRows = [&] {
            QFile f(csv);
            return f.open(QIODevice::ReadOnly) ? Lines(QString::fromUtf8(f.readAll()).remove(QLatin1Char('\r')))
                                               : QStringList();
        };
        const QString gapText = Text(1033, QStringLiteral("Strings"), QStringLiteral("TrendPortGap"));
        // Time, then number and text of points 00, 01 and 07.
        const QString gapCells = QStringLiteral(",%1,,%1,,%1").arg(gapText);
        // section(',', 1) returns everything after the first comma, so the whole row beyond its
        // time must equal gapCells.
        auto isGap = [&](const QString& row) { return row.section(QLatin1Char(','), 1) == gapCells; };

        // A scan loses its port right on selecting address 01, the first instrument after 00; only
        // once, through count 1.
        if (!watch) {
            otlsim::Fault pull = MakeFault(otlsim::Fault::Vanish, 1, QStringLiteral("G01"));
            pull.count = 1;
            m_sim.SetFault(pull);
        }
        // A scan starts in the Pulled phase at once; a watch first records two cycles.
        enum { Recording, Pulled, Back } phase = watch ? Recording : Pulled;
        QElapsedTimer pulledAt;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            const QStringList rows = csvRows();
            switch (phase) {
            case Recording:
                // Two cycles recorded: the next values printout loses the port halfway.
                if (rows.size() >= 3) {
                    // The pull comes 30 bytes into the answer to P18 from address 0, so the port
                    // is lost while a printout is being read.
                    otlsim::Fault pull = MakeFault(otlsim::Fault::Vanish, 0, QStringLiteral("P18"));
                    pull.afterBytes = 30;
                    pull.count = 1;
                    m_sim.SetFault(pull);
                    phase = Pulled;
                }
                break;
            case Pulled:
                // The adapter's name goes with it, and a new one comes a little later.
                if (QFileInfo(link).isSymLink() && !QFileInfo::exists(link)) {
                    QFile::remove(link);
                    pulledAt.start();
                }
                // 300 ms after the loss SIGTERM is raised, while otlctl waits for the port; the
                // poll stops so it fires once.
                if (stopWhileAway && pulledAt.isValid() && pulledAt.elapsed() > 300) {
                    ::raise(SIGTERM);
                    poll.stop();
                }
                // 300 ms after the loss the simulator starts again and the same link name points
                // at it, as a new adapter under its old name.
                if (comesBack && pulledAt.isValid() && pulledAt.elapsed() > 300) {
                    QVERIFY(m_sim.Start());
                    QVERIFY(QFile::link(m_sim.LinkPath(), link));
                    phase = Back;
                }
                break;
            case Back:
                // Two cycles after the gap: the recording went on.
                for (qsizetype i = 0; i < rows.size(); ++i)
                    if (isGap(rows[i]) && rows.size() - i > 2) {
                        ::raise(SIGTERM);
                        poll.stop();
                    }
                break;
            }
        });
        poll.start(20);
        // The wait is 30 seconds where the port comes back or the signal ends the wait, and 1
        // second where the port stays away, so that row gives up quickly.
        const QStringList args = watch ? QStringList{"values", "0", "--watch", "--csv", csv, "--port-wait", comesBack || stopWhileAway ? "30" : "1"}
                                       : QStringList{"scan"};
        const TRun r = Ctl(args);
        poll.stop();

        const QString vanished = Text(1033, QStringLiteral("Strings"), QStringLiteral("PortVanished"));
        if (!watch) {
            // Told once; the instruments found before the loss are no list of the bus.
            QCOMPARE(r.code, int(CtlNoPort));
            QCOMPARE(r.err.trimmed(), Told(vanished));
            QVERIFY2(r.out.isEmpty(), qPrintable(r.out));
            QVERIFY(m_sim.Log().contains(QStringLiteral("G01")));
            return;
        }

        const QStringList err = Lines(r.err);
        // The message is formatted with "TIME" in place of the time, regex-escaped, and "TIME" is
        // then replaced by the ISO pattern; anchoredPattern makes it match the whole line.
        const QRegularExpression waiting(QRegularExpression::anchoredPattern(
            QRegularExpression::escape(Told(Text(1033, QStringLiteral("Strings"), QStringLiteral("MeasPortWaiting"), {QStringLiteral("TIME"), comesBack || stopWhileAway ? 30 : 1})))
                .replace(QStringLiteral("TIME"), QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d"))));
        // The first two lines of standard error: the port vanished, then the wait with its time
        // and the allowed seconds.
        QVERIFY2(err.size() >= 2 && err[0] == Told(vanished) && waiting.match(err[1]).hasMatch(), qPrintable(r.err));
        const QStringList rows = csvRows();
        qsizetype gap = -1;
        // The QVERIFY2 assigns gap on the first gap row and fails on any later one: a first gap at
        // row 3 sets gap to 3, a second at row 5 finds gap already set.
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (isGap(rows[i]))
                QVERIFY2(gap < 0 && (gap = i) >= 0, qPrintable(rows.join(QLatin1Char('\n'))));
        // Header, the two cycles before the loss, the mark, and only then what came after.
        QVERIFY2(gap >= 3, qPrintable(rows.join(QLatin1Char('\n'))));
        // Every row other than the gap has a number for point 00, and each time, compared as its
        // first 23 characters "yyyy-MM-ddTHH:mm:ss.zzz", is not before the one above it.
        for (qsizetype i = 1; i < rows.size(); ++i) {
            QVERIFY2(i == gap || !rows[i].section(QLatin1Char(','), 1, 1).isEmpty(), qPrintable(rows[i]));
            if (i > 1)
                QVERIFY2(rows[i].left(23) >= rows[i - 1].left(23), qPrintable(rows.join(QLatin1Char('\n'))));
        }
        // The signal ends the wait at once with the interrupted status, and the gap row is the
        // last row of the recording.
        if (stopWhileAway) {
            // At once, not after the wait; the recording ends at its mark.
            QCOMPARE(r.code, int(CtlInterrupted));
            QCOMPARE(err.last(), Told(Text(1033, QStringLiteral("Otlctl"), QStringLiteral("Interrupted"))));
            QCOMPARE(gap, rows.size() - 1);
            return;
        }
        // The port stays away past the one-second wait: status 7, the message naming the link and
        // the wait, and the gap as the last row.
        if (!comesBack) {
            QCOMPARE(r.code, int(CtlNoPort));
            QCOMPARE(err.last(), Told(Text(1033, QStringLiteral("Strings"), QStringLiteral("PortNotBack"), {link, 1})));
            QCOMPARE(gap, rows.size() - 1);
            return;
        }
        // Resumed: the instrument selected and started again, two cycles
        // recorded, and the signal ends the watch as ever.
        QCOMPARE(r.code, int(CtlOk));
        // At least two rows follow the gap, so recording went on after the port came back.
        QVERIFY2(rows.size() - gap > 2, qPrintable(rows.join(QLatin1Char('\n'))));
        const QRegularExpression back(QRegularExpression::anchoredPattern(
            QRegularExpression::escape(Told(Text(1033, QStringLiteral("Strings"), QStringLiteral("MeasPortBack"), {QStringLiteral("TIME")})))
                .replace(QStringLiteral("TIME"), QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d"))));
        // Three lines on standard error: vanished, waiting and back, the last with its time.
        QVERIFY2(err.size() == 3 && back.match(err[2]).hasMatch(), qPrintable(r.err));
        const QStringList log = m_sim.Log();
        const qsizetype restart = log.lastIndexOf(QStringLiteral("S2"));
        // S2 was sent twice, and the second time right after selecting address 00, so the
        // instrument was selected again before its cycle restarted.
        QVERIFY2(log.count(QStringLiteral("S2")) == 2 && log.at(restart - 1) == QStringLiteral("G00"), qPrintable(log.join(QLatin1Char(' '))));
        QTRY_VERIFY2_WITH_TIMEOUT(m_sim.Log().last() == QStringLiteral("X"), qPrintable(m_sim.Log().join(QLatin1Char(' '))), 5000);
    }

    // The built program on otl-sim's pseudo-terminal, as a script runs it.
    // otlctl ports: every serial device with its stable name, identity and
    // holders, as a table and as one JSON object a line. No device is opened.
    void portsListsTheDevices()
    {
        TDeviceTree tree;
        QVERIFY(tree.build());
        QTemporaryDir locks;
        // The child only waits for a signal, giving a live process whose pid the lock file can
        // name; _exit leaves it without running the parent's exit handlers.
        pid_t locker = ::fork();
        if (locker == 0) {
            ::pause();
            ::_exit(0);
        }
        QVERIFY(locker > 0);
        // The holder's pid must show up among ttyACM0's holders below.
        TLockHolder holder;
        // Lock files are looked for in the temporary folder and the system paths below the fake
        // tree, so the real machine's ports and locks play no part.
        qputenv("OTL_LOCK_DIR", QFile::encodeName(locks.path()));
        SetSystemRoot(tree.root());
        // The guard kills and reaps the child, stops the holder, drops the lock folder and the
        // fake root, and probes the ports again so later tests see the real system.
        auto restore = qScopeGuard([&] {
            ::kill(locker, SIGKILL);
            ::waitpid(locker, nullptr, 0);
            holder.stop();
            qunsetenv("OTL_LOCK_DIR");
            SetSystemRoot(QString());
            ProbePorts();
        });
        QFile lock(locks.filePath("LCK..ttyUSB0"));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        // The lock file holds the pid as ten characters, right-justified, and a line end.
        lock.write(QByteArray::number(locker).rightJustified(10, ' ') + '\n');
        lock.close();
        QVERIFY(holder.start(tree.dir.filePath("dev/ttyACM0")));

        const TRun json = Ctl({QStringLiteral("ports"), QStringLiteral("--json")});
        QCOMPARE(json.code, int(CtlOk));
        QVERIFY2(json.err.isEmpty(), qPrintable(json.err));
        QHash<QString, QJsonObject> byDevice;
        for (const QString& line : Lines(json.out)) {
            QJsonParseError e;
            const QJsonObject o = QJsonDocument::fromJson(line.toUtf8(), &e).object();
            QVERIFY2(e.error == QJsonParseError::NoError, qPrintable(line));
            // Objects are keyed by the device's file name, so the checks do not depend on the
            // order of the lines.
            byDevice.insert(QFileInfo(o["device"].toString()).fileName(), o);
        }
        QCOMPARE(byDevice.size(), 3);
        const QJsonObject usb = byDevice.value("ttyUSB0");
        QCOMPARE(usb["stableName"].toString(),
                 tree.dir.filePath("dev/serial/by-id/usb-Nordwind_NW-485_Buswandler_NW0815-if00-port0"));
        QCOMPARE(usb["maker"].toString(), QStringLiteral("Nordwind Messgeraete"));
        QCOMPARE(usb["product"].toString(), QStringLiteral("NW-485 Buswandler"));
        QCOMPARE(usb["serialNumber"].toString(), QStringLiteral("NW0815"));
        QCOMPARE(usb["vendorId"].toString(), QStringLiteral("0403"));
        QCOMPARE(usb["lockPid"].toInteger(), qint64(locker));
        QCOMPARE(usb["lockFile"].toString(), lock.fileName());
        QCOMPARE(usb["builtIn"].toBool(), false);
        // COM1 is the simulator of CONTROL.INI; the automatic numbers follow
        // in the order of the by-id names.
        QCOMPARE(usb["port"].toString(), QStringLiteral("COM3"));

        const QJsonObject acm = byDevice.value("ttyACM0");
        // The second adapter has no manufacturer or serial file, so those fields are null, and no
        // lock file names it.
        QVERIFY(acm["maker"].isNull());
        QVERIFY(acm["serialNumber"].isNull());
        QVERIFY(acm["lockPid"].isNull());
        QList<qint64> pids;
        for (const QJsonValue& h : acm["holders"].toArray())
            pids << h.toObject()["pid"].toInteger();
        QCOMPARE(pids, QList<qint64>{qint64(holder.pid)});

        const QJsonObject builtIn = byDevice.value("ttyS0");
        QCOMPARE(builtIn["builtIn"].toBool(), true);
        // The built-in line has no by-id name and nothing holds it open.
        QVERIFY(builtIn["stableName"].isNull());
        QVERIFY(builtIn["holders"].toArray().isEmpty());

        const TRun table = Ctl({QStringLiteral("ports")});
        QCOMPARE(table.code, int(CtlOk));
        const QStringList rows = Lines(table.out);
        // The column titles and one row per device.
        QCOMPARE(rows.size(), 4);
        QVERIFY(rows.first().startsWith(Text(1033, "Otlctl", "PortsColPort")));
        const QString usbRow = rows.filter("ttyUSB0").value(0);
        for (const QString& part : {QStringLiteral("COM3"), QStringLiteral("usb-Nordwind_NW-485_Buswandler_NW0815-if00-port0"),
                                    QStringLiteral("Nordwind Messgeraete (0403)"), QStringLiteral("NW0815"),
                                    Text(1033, "Otlctl", "PortsLockHeld", {QString::number(locker)})})
            QVERIFY2(usbRow.contains(part), qPrintable(usbRow + " lacks " + part));
        QVERIFY(m_sim.Log().isEmpty());   // no port opened
    }

    // The bash completion, sourced in bash and called as bash calls it.
    void bashCompletion_data()
    {
        // "@root" in any column stands for the fake tree, replaced before the run.
        QTest::addColumn<QStringList>("line");   // the words typed; the last is the one completed
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QStringList>("notOffered");
        QTest::newRow("command") << QStringList{"re"}
                                 << QStringList{"restore-connector", "restore-channel", "read-memory"}
                                 << QStringList{"scan"};
        QTest::newRow("global option") << QStringList{"--j"} << QStringList{"--json"} << QStringList{};
        QTest::newRow("command option") << QStringList{"values", "5", "--w"} << QStringList{"--watch"}
                                        << QStringList{"--yes"};
        // An empty last word after "set 5" offers every device setting name.
        QTest::newRow("device field") << QStringList{"set", "5", ""} << DevSettingNames() << QStringList{};
        QTest::newRow("point field") << QStringList{"--port", "COM2", "set", "5", "07", ""} << PointSettingNames()
                                     << QStringList{};
        // After a setting name the next word is its value, so no setting name may be offered, and
        // nothing else either since the offered list is empty.
        QTest::newRow("no field as a value") << QStringList{"set", "5", "PrintCycle", ""} << QStringList{}
                                             << DevSettingNames();
        QTest::newRow("ports") << QStringList{"--port", ""}
                               << QStringList{"COM1", "COM4", "@root/dev/serial/by-id/usb-1a86_Seriell-Adapter-if00",
                                              "@root/dev/ttyS0"}
                               << QStringList{};
        QTest::newRow("file of read-memory") << QStringList{"read-memory", "5", "@root/dev/tty"}
                                             << QStringList{"@root/dev/ttyUSB0", "@root/dev/ttyS0"} << QStringList{};
    }
    void bashCompletion()
    {
        QFETCH(QStringList, line);
        QFETCH(QStringList, offered);
        QFETCH(QStringList, notOffered);
        const QString bash = QStandardPaths::findExecutable(QStringLiteral("bash"));
        if (bash.isEmpty())
            QSKIP("no bash");
        TDeviceTree tree;
        QVERIFY(tree.build());
        // The placeholder is replaced in all three lists, so expected paths match what the
        // completion finds below the tree.
        for (QStringList* list : {&line, &offered, &notOffered})
            list->replaceInStrings("@root", tree.root());
        // COMP_WORDS starts with the program and each typed word goes in single quotes, so an
        // empty word stays one word.
        QStringList quoted{TestBinDir() + QStringLiteral("/otlctl")};
        for (const QString& w : std::as_const(line))
            quoted << QLatin1Char('\'') + w + QLatin1Char('\'');
        // COMP_CWORD is line.size(), the index of the last word, since word 0 is the program: for
        // {"values", "5", "--w"} it is 3, the word "--w".
        const QString script = QStringLiteral("source '%1' && COMP_WORDS=(%2) && COMP_CWORD=%3 && _otlctl && "
                                              "printf '%s\\n' \"${COMPREPLY[@]}\"")
                                   .arg(TestSourceDir() + QStringLiteral("/packaging/completions/otlctl.bash"),
                                        quoted.join(QLatin1Char(' ')))
                                   .arg(line.size());
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The completion looks for devices below OTL_SYSTEM_ROOT, here the fake tree.
        env.insert(QStringLiteral("OTL_SYSTEM_ROOT"), tree.root());
        p.setProcessEnvironment(env);
        // --norc keeps the user's bash settings out of the run.
        p.start(bash, {QStringLiteral("--norc"), QStringLiteral("-c"), script});
        QVERIFY(p.waitForFinished(30000));
        const QByteArray err = p.readAllStandardError();
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(err.isEmpty(), err.constData());
        const QStringList got = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        for (const QString& w : std::as_const(offered))
            QVERIFY2(got.contains(w), qPrintable(w + " not in " + got.join(' ')));
        for (const QString& w : std::as_const(notOffered))
            QVERIFY2(!got.contains(w), qPrintable(w + " in " + got.join(' ')));
        // A row that expects nothing requires the completion to offer nothing at all.
        if (offered.isEmpty())
            QVERIFY2(got.isEmpty(), qPrintable(got.join(' ')));
    }

    void builtProgram()
    {
        // The send to address 5 with t7 below expects a refusal, which this fault line provides.
        TSimProcess sim(QString::fromUtf8(kBus) + QStringLiteral("Fault = Refuse t7\n"));
        QVERIFY(sim.Started());
        // A home of its own, without touching this process's OTL_HOME.
        QTemporaryDir home;
        // CONTROL.INI names the simulator's link as COM2 and sets German, so messages here are
        // German unless --lang says otherwise.
        QVERIFY(PrepareCtlHome(home, sim, 1031));
        // The program runs with its own home through OTL_HOME; a run that does not finish within
        // 60 seconds or ends by a crash gives -1, which no comparison expects.
        auto run = [&](const QStringList& args, QByteArray* out, QByteArray* err) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("OTL_HOME"), home.path());
            p.setProcessEnvironment(env);
            p.start(TestBinDir() + QStringLiteral("/otlctl"), args);
            if (!p.waitForFinished(60000))
                return -1;
            *out = p.readAllStandardOutput();
            *err = p.readAllStandardError();
            return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        };
        QByteArray out, err;
        // The scan's four lines and the German column titles show the program used the home's
        // settings and language files.
        QCOMPARE(run({QStringLiteral("--port"), QStringLiteral("COM2"), QStringLiteral("scan")}, &out, &err), 0);
        QVERIFY2(err.isEmpty(), err.constData());
        QCOMPARE(Lines(QString::fromUtf8(out)).size(), 4);
        QVERIFY(out.startsWith(Text(1031, QStringLiteral("Strings"), QStringLiteral("DfrColName_000")).toUtf8()));

        // "--port=COM2" is the joined form of the option, given after the command.
        QCOMPARE(run({QStringLiteral("info"), QStringLiteral("5"), QStringLiteral("--port=COM2"), QStringLiteral("--json")},
                     &out, &err),
                 0);
        const QJsonObject o = QJsonDocument::fromJson(out).object();
        QCOMPARE(o[QStringLiteral("deviceName")].toString(), QStringLiteral("AUSSENSTATION NORD"));
        QCOMPARE(o[QStringLiteral("programmable")].toBool(), false);

        QCOMPARE(run({QStringLiteral("--port"), QStringLiteral("/nonexistent/tty"), QStringLiteral("info"), QStringLiteral("0")},
                     &out, &err),
                 int(CtlNoPort));
        QVERIFY(QString::fromUtf8(err).contains(Text(1031, QStringLiteral("Otlctl"), QStringLiteral("NoComAccess"))));

        // Told once, in the language of CONTROL.INI or of --lang.
        const QStringList send{QStringLiteral("--port=COM2"), QStringLiteral("send"), QStringLiteral("5"), QStringLiteral("t7")};
        // The message must be told exactly once, with one line end, in German from CONTROL.INI.
        QCOMPARE(run(send, &out, &err), int(CtlRefused));
        QCOMPARE(QString::fromUtf8(err),
                 Told(Text(1031, QStringLiteral("Otlctl"), QStringLiteral("CommandRefused"), {QStringLiteral("t7")})) + QLatin1Char('\n'));
        // --lang given first overrides the file's language for the same message.
        QCOMPARE(run(QStringList{QStringLiteral("--lang=1036")} + send, &out, &err), int(CtlRefused));
        QCOMPARE(QString::fromUtf8(err),
                 Told(Text(1036, QStringLiteral("Otlctl"), QStringLiteral("CommandRefused"), {QStringLiteral("t7")})) + QLatin1Char('\n'));

        // A trace file that cannot be opened: the link logs it, otlctl tells
        // it; the log line only with --verbose, the message once either way.
        const QString trace = home.filePath(QStringLiteral("CONTROL.INI/trace.log"));
        // The trace path lies inside CONTROL.INI, a file, so it cannot be opened; the expected
        // text is formatted with "@" for the reason and cut at it, keeping the fixed part.
        const QString told = Text(1031, QStringLiteral("Strings"), QStringLiteral("TraceFileOpenError"), {trace, QStringLiteral("@")})
                                 .section(QLatin1Char('@'), 0, 0);
        const QStringList traced{QStringLiteral("--port=COM2"), QStringLiteral("--trace"), trace, QStringLiteral("send"),
                                 QStringLiteral("5"), QStringLiteral("t0")};
        QCOMPARE(run(traced, &out, &err), int(CtlFailed));
        // Without --verbose standard error holds one line, the message.
        QCOMPARE(Lines(QString::fromUtf8(err)).size(), 1);
        QVERIFY2(QString::fromUtf8(err).startsWith(Told(told)), err.constData());
        QCOMPARE(run(traced + QStringList{QStringLiteral("--verbose")}, &out, &err), int(CtlFailed));
        const QStringList lines = Lines(QString::fromUtf8(err));
        // With --verbose the link's log line appears once beside the message, which is still told
        // only once.
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^otl\\.link: "))).size(), 1);
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(Told(told)))).size(), 1);
    }
};

// QTEST_GUILESS_MAIN builds a QCoreApplication, which is enough for these tests; the moc include
// is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TstCtl)
#include "tst_ctl.moc"
