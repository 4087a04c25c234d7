// Records, tables and the printout parse rules, on printouts written out here
// line by line. Column rulers above the fixtures mark where each field sits.
#include "TestPaths.h"
#include "DeviceData.h"
#include "DeviceScan.h"
#include "Instrument.h"
#include "Bus.h"
#include "COMMLink.h"
#include "Language.h"
#include "LinkUi.h"
#include "OtlError.h"
#include "Printout.h"
#include "Serial.h"
#include "SimBus.h"
#include "Transaction.h"

#include <QTimer>
#include <QtTest>

namespace {

// Joins the lines with CR LF and ends with an ETX byte, e.g. {"A", "B"} gives "A\r\nB\r\n\x03",
// the shape of an instrument's answer.
QByteArray Lines(std::initializer_list<const char*> lines)
{
    QByteArray out;
    for (const char* l : lines) {
        out += l;
        out += "\r\n";
    }
    out += '\x03';
    return out;
}

// A device record with every header field set to a marker, so tests see
// which fields a step touched.
TDeviceData Marked()
{
    TDeviceData d;
    d.Present = true;
    d.HasUserMenus = true;
    d.Programmable = true;
    d.DeviceName = d.ModuleName = d.Version = QStringLiteral("x");
    d.CompactModel = 1;
    // 7 and 5 differ from the 0 and -1 that ClearDevice sets, so a reset is visible.
    d.MaxChan = d.ActChan = 7;
    d.MeasRate = d.MeasCycle = d.PrintCycle = d.StartTime = d.StartDate = d.EndTime = d.EndDate =
        d.SysTime = d.SysDate = d.Number = d.AtmPressure = d.Hysteresis = d.USensor = d.RefTemp =
            d.AnaOutVal = d.AnalogChannel = QStringLiteral("x");
    d.Frequency = d.ClearAtStart = d.RingMemory = d.Year4Digit = d.AlarmprintOff = d.BuzzerOff =
        d.Config7 = d.Config8 = true;
    d.AlarmRelays = {true, true, true, true};
    d.Format = 2;
    d.PrintStoring = d.MeasStoring = d.ContScan = d.ContStore = d.ContPrint = true;
    d.ConnCount = d.DeviceChannels = d.ScannerChannels = 5;
    d.OutputModuleA1 = d.OutputModuleA2 = QStringLiteral("x");
    for (TChanData& c : d.Chans) {
        c.Present = true;
        c.ElementFlags = 0xFF;
        c.Comment = c.Range = c.Zero = c.RelayMin = c.MeasValue = QStringLiteral("x");
        // Connector, ConnIndex and DecimalPlaces get 3, so a field the parsers leave alone keeps a
        // value no parser writes.
        c.Connector = c.ConnIndex = c.DecimalPlaces = 3;
        c.FunctionRange = true;
    }
    return d;
}

// M:0 stands for 100 channels, A12 for 12 active, and P04/20/10 for connectors, device channels
// and scanner channels. In KONFIG each X is a switch that is on. The letter at column 16 of the A1
// line is the format letter.
const char* kGermanInfo[] = {
    "GERAET: OTL 5120 M:0 A12 P04/20/10",
    "LUFTDRUCK: +01013. mb",
    "VK-TEMP:   +0023.5\xF8" "C",
    "U-SENSOR:  +12.00 V",
    "HYSTERESE: 05",
    //       c=0       9    14   19
    "KONFIG: -X-X---- 0000 B07 a+1.234",
    "ALARM: R-R-",
    //      11   16
    "A1:  DRUCK P12  t",
    "A2: RELAIS R04",
};

} // namespace

class TstDevices : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void deviceTableIsFixed();
    void clearDevice();
    void lookupRange_data();
    void lookupRange();
    void rangeTableRows();
    void compactModel_data();
    void compactModel();
    void copyPrintable_data();
    void copyPrintable();
    void findKeyword_data();
    void findKeyword();
    void deviceInfoGerman();
    void deviceInfoCounts_data();
    void deviceInfoCounts();
    void deviceInfoConfigAndSockets_data();
    void deviceInfoConfigAndSockets();
    void deviceInfoMissingDeviceLine();
    void pointList();
    void pointListName_data();
    void pointListName();
    void pointListTimes_data();
    void pointListTimes();
    void pointListStructure_data();
    void pointListStructure();
    void pointListBadNumber();
    void pointDetails();
    void pointDetailsRules_data();
    void pointDetailsRules();
    void pointDetailsWithoutDc2();
    void version();

    // Against the simulator.
    void initTestCase();
    void cleanupTestCase();
    void roundTrip_data();
    void roundTrip();
    void roundTripModuleAndExtremes();
    void readerFailures();
    void scanFindsThreeAndStopsAtFourthSilence();
    void scanDemoBusRoundTrip();
    void scanEmptyBus();
    void scanPortClosed();
    void scanCancelKeepsRows_data();
    void scanCancelKeepsRows();
    void scanConvertErrorKeepsRows();
    void devProgramChecks();
};

// DeviceTable() returns the same fixed storage on every call: 100 devices of 100 points each, at
// the same address.
void TstDevices::deviceTableIsFixed()
{
    TDeviceData* first = &DeviceTable()[0];
    QCOMPARE(DeviceTable().size(), std::size_t(100));
    QCOMPARE(DeviceTable()[0].Chans.size(), std::size_t(100));
    QCOMPARE(&DeviceTable()[0], first);
}

// ClearDevice keeps Present and HasUserMenus but clears Programmable. Strings become empty, counts
// 0, the connector and channel counts -1, and the output modules three blanks.
void TstDevices::clearDevice()
{
    TDeviceData d = Marked();
    ClearDevice(d);
    QVERIFY(d.Present);
    QVERIFY(d.HasUserMenus);
    QVERIFY(!d.Programmable);
    QVERIFY(d.DeviceName.isEmpty() && d.ModuleName.isEmpty() && d.Version.isEmpty());
    QCOMPARE(d.CompactModel, 0);
    QCOMPARE(d.MaxChan, 0);
    QCOMPARE(d.ActChan, 0);
    for (const QString* s : {&d.MeasRate, &d.MeasCycle, &d.PrintCycle, &d.StartTime, &d.StartDate,
                             &d.EndTime, &d.EndDate, &d.SysTime, &d.SysDate, &d.Number, &d.AtmPressure,
                             &d.Hysteresis, &d.USensor, &d.RefTemp, &d.AnaOutVal, &d.AnalogChannel})
        QVERIFY(s->isEmpty());
    for (bool b : {d.Frequency, d.ClearAtStart, d.RingMemory, d.Year4Digit, d.AlarmprintOff, d.BuzzerOff,
                   d.Config7, d.Config8, d.PrintStoring, d.MeasStoring, d.ContScan, d.ContStore, d.ContPrint})
        QVERIFY(!b);
    QCOMPARE(d.AlarmRelays, (std::array<bool, 4>{false, false, false, false}));
    QCOMPARE(d.Format, 0);
    QCOMPARE(d.ConnCount, -1);
    QCOMPARE(d.DeviceChannels, -1);
    QCOMPARE(d.ScannerChannels, -1);
    QCOMPARE(d.OutputModuleA1, QStringLiteral("   "));
    QCOMPARE(d.OutputModuleA2, QStringLiteral("   "));
    // The points are reset too, but what the parsers always overwrite stays.
    for (const TChanData& c : d.Chans) {
        QVERIFY(!c.Present);
        QCOMPARE(c.ElementFlags, std::uint8_t(0));
        QVERIFY(c.Comment.isEmpty() && c.Range.isEmpty() && c.Zero.isEmpty());
        // RelayMin, MeasValue, DecimalPlaces and FunctionRange keep the marker values.
        QCOMPARE(c.RelayMin, QStringLiteral("x"));
        QCOMPARE(c.MeasValue, QStringLiteral("x"));
        QCOMPARE(c.DecimalPlaces, 3);
        QVERIFY(c.FunctionRange);
    }
}

// Names match exactly, including trailing blanks and case. A miss gives Row -1 and CodeNumber -1.
// CodeNumber is the two digits of the row's code, e.g. 39 for both B39 rows 75 and 77.
void TstDevices::lookupRange_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("number");
    QTest::newRow("first") << "P104" << true << 0 << 1;
    QTest::newRow("NiCr") << "NiCr" << true << 3 << 4;
    QTest::newRow("trailing blank") << "Ntc " << true << 13 << 9;
    QTest::newRow("without its blank") << "Ntc" << false << -1 << -1;
    QTest::newRow("case matters") << "nicr" << false << -1 << -1;
    QTest::newRow("B39 first") << "KTY  (Opt. K)" << true << 75 << 39;
    QTest::newRow("B39 again") << "Ntc3 (Opt. N3)" << true << 77 << 39;
    QTest::newRow("B55 shared") << "L920 (Opt. S)" << true << 76 << 55;
    QTest::newRow("DIGI") << "DIGI" << true << 28 << 55;
    QTest::newRow("last") << "WR26 (Opt. W5)" << true << 87 << 39;
    QTest::newRow("code is no name") << "B04" << false << -1 << -1;
    QTest::newRow("empty") << "" << false << -1 << -1;
}

void TstDevices::lookupRange()
{
    QFETCH(QString, name);
    QFETCH(bool, found);
    QFETCH(int, row);
    QFETCH(int, number);
    const TRangeLookup r = LookupRange(name);
    QCOMPARE(r.Found, found);
    QCOMPARE(r.Row, row);
    QCOMPARE(r.CodeNumber, number);
}

void TstDevices::rangeTableRows()
{
    // Every name is unique (lookups go by name), every code is B + two digits,
    // and the shared codes are the ones the instruments know.
    QSet<QString> names;
    QMap<QString, int> codeUse;
    for (const TRangeRow& r : RangeTable) {
        names.insert(QString::fromLatin1(r.Name));
        QVERIFY(QByteArray(r.Code).size() == 3 && r.Code[0] == 'B');
        codeUse[QString::fromLatin1(r.Code)]++;
    }
    // The set keeps one copy per name, so its size equals RangeCount only if no name repeats.
    QCOMPARE(names.size(), RangeCount);
    // These codes are each shared by more than one row. B39 is used four times.
    QCOMPARE(codeUse.value("B39"), 4);
    QCOMPARE(codeUse.value("B55"), 2);
    QCOMPARE(codeUse.value("B25"), 2);
    QCOMPARE(codeUse.value("B19"), 2);
    QCOMPARE(codeUse.value("B18"), 2);
    QCOMPARE(QString::fromLatin1(RangeTable[80].Name), QStringLiteral("R22  (Opt. R)"));
    QCOMPARE(QString::fromLatin1(RangeTable[23].Name), QStringLiteral("%   "));
    QCOMPARE(QString::fromLatin1(RangeTable[68].Code), QStringLiteral("B02"));
}

// A listed model number anywhere in the text gives 1, e.g. "7340-2" inside a full version line.
// "7340-4" is not listed and gives 0, as does an empty text.
void TstDevices::compactModel_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("compact");
    QTest::newRow("inside") << "OTL 7340-2 V2.10" << 1;
    QTest::newRow("last entry") << "9340-7" << 1;
    QTest::newRow("other model") << "OTL 5120-9 V5.01" << 0;
    QTest::newRow("near miss") << "7340-4" << 0;
    QTest::newRow("empty") << "" << 0;
}

void TstDevices::compactModel()
{
    QFETCH(QString, version);
    QFETCH(int, compact);
    QCOMPARE(CompactModelOf(version), compact);
}

// Copies at most count bytes from pos, stopping at CR or ETX. Bytes are decoded as code page 437,
// so 0xF8 becomes ° and 0xEA becomes Ω. A zero or negative count, or a start past the end, gives
// an empty string.
void TstDevices::copyPrintable_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("pos");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("expected");
    QTest::newRow("count") << QByteArray("ABCDEF") << 1 << 3 << "BCD";
    QTest::newRow("stops at CR") << QByteArray("AB\r\nCD") << 0 << 10 << "AB";
    QTest::newRow("stops at ETX") << QByteArray("AB\x03" "CD") << 0 << 10 << "AB";
    QTest::newRow("zero count") << QByteArray("ABC") << 0 << 0 << "";
    QTest::newRow("negative count") << QByteArray("ABC") << 0 << -2 << "";
    QTest::newRow("past end") << QByteArray("ABC") << 5 << 2 << "";
    QTest::newRow("code page 437") << QByteArray("+21.0\xF8" "C \xEA") << 0 << 20 << QString::fromUtf8("+21.0°C Ω");
}

void TstDevices::copyPrintable()
{
    QFETCH(QByteArray, text);
    QFETCH(int, pos);
    QFETCH(int, count);
    QFETCH(QString, expected);
    QCOMPARE(CopyPrintable(text, pos, count), expected);
}

// The result is the index just past the keyword. For "XX GERAET:   a" the keyword starts at 3,
// ends at 10, and the skip passes the blanks to 13. The German keyword is searched first and wins
// even when it comes later: 10 + 7 = 17. Tabs are not skipped, and -1 means neither keyword was
// found.
void TstDevices::findKeyword_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("skip");
    QTest::addColumn<int>("expected");
    QTest::newRow("german") << QByteArray("XX GERAET:   a DEVICE: b") << true << 13;
    // Here the English keyword comes first but is ignored, because the German one is present.
    QTest::newRow("german wins even later") << QByteArray("DEVICE: b GERAET: a") << false << 17;
    QTest::newRow("english") << QByteArray("DEVICE:  b") << true << 9;
    QTest::newRow("no skip") << QByteArray("DEVICE:  b") << false << 7;
    QTest::newRow("only blanks skipped") << QByteArray("DEVICE:\tb") << true << 7;
    QTest::newRow("none") << QByteArray("GERAT: b") << true << -1;
}

void TstDevices::findKeyword()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, skip);
    QFETCH(int, expected);
    QCOMPARE(FindKeyword(text, "GERAET:", "DEVICE:", skip), expected);
}

void TstDevices::deviceInfoGerman()
{
    TDeviceData d = Marked();
    // Cleared first, so any value below came from the printout.
    ClearDevice(d);
    QByteArray answer;
    for (const char* l : kGermanInfo)
        answer += QByteArray(l) + "\r\n";
    answer += '\x03';
    QCOMPARE(ParseDeviceInfo(answer, d), 0);
    // "M:0" counts as 100, and "A12" gives 12 active channels.
    QCOMPARE(d.MaxChan, 100);
    QCOMPARE(d.ActChan, 12);
    QCOMPARE(d.ConnCount, 4);
    QCOMPARE(d.DeviceChannels, 20);
    QCOMPARE(d.ScannerChannels, 10);
    QCOMPARE(d.AtmPressure, QStringLiteral("+01013. mb"));
    QCOMPARE(d.RefTemp, QString::fromUtf8("+0023.5°C"));
    QCOMPARE(d.USensor, QStringLiteral("+12.00 V"));
    QCOMPARE(d.Hysteresis, QStringLiteral("05"));
    const std::array<bool, 8> switches{d.Frequency, d.ClearAtStart, d.RingMemory, d.Year4Digit,
                                       d.AlarmprintOff, d.BuzzerOff, d.Config7, d.Config8};
    // "-X-X----" switches on the second and fourth entries only: ClearAtStart and Year4Digit.
    QCOMPARE(switches, (std::array<bool, 8>{false, true, false, true, false, false, false, false}));
    // "B07" gives the channel "07", and the text after 'a' gives the analog output value.
    QCOMPARE(d.AnalogChannel, QStringLiteral("07"));
    QCOMPARE(d.AnaOutVal, QStringLiteral("+1.234"));
    // "R-R-" maps each R to an active relay, position by position.
    QCOMPARE(d.AlarmRelays, (std::array<bool, 4>{true, false, true, false}));
    // The format letter 't' on the A1 line reads as 2.
    QCOMPARE(d.Format, 2);
    QCOMPARE(d.OutputModuleA1, QStringLiteral("P12"));
    QCOMPARE(d.OutputModuleA2, QStringLiteral("R04"));
}

void TstDevices::deviceInfoCounts_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("maxChan");
    QTest::addColumn<int>("actChan");
    QTest::addColumn<int>("conn");
    QTest::addColumn<int>("devChans");
    QTest::addColumn<int>("scanChans");
    QTest::newRow("digits") << QByteArray("DEVICE: OTL M20 A15 P02/10/00") << 20 << 15 << 2 << 10 << 0;
    // Both "M:0" and "A:0" mean 100.
    QTest::newRow("M:0 is a hundred") << QByteArray("DEVICE: OTL M:0 A:0 P10/40/20") << 100 << 100 << 10 << 40 << 20;
    // " M:0" later than the first " M" is no special form.
    QTest::newRow("first M counts") << QByteArray("DEVICE: X M40 M:0 A40") << 40 << 40 << -1 << -1 << -1;
    QTest::newRow("no board group") << QByteArray("GERAET: OTL M10 A10") << 10 << 10 << -1 << -1 << -1;
    // The MODULE keyword works like DEVICE, and "A 4" with a blank still reads 4.
    QTest::newRow("module line") << QByteArray("MODULE: OUT M04 A 4 P01/04/00") << 4 << 4 << 1 << 4 << 0;
}

void TstDevices::deviceInfoCounts()
{
    QFETCH(QByteArray, line);
    QFETCH(int, maxChan);
    QFETCH(int, actChan);
    QFETCH(int, conn);
    QFETCH(int, devChans);
    QFETCH(int, scanChans);
    TDeviceData d = Marked();
    QCOMPARE(ParseDeviceInfo(line + "\r\n\x03", d), 0);
    QCOMPARE(d.MaxChan, maxChan);
    QCOMPARE(d.ActChan, actChan);
    QCOMPARE(d.ConnCount, conn);
    QCOMPARE(d.DeviceChannels, devChans);
    QCOMPARE(d.ScannerChannels, scanChans);
}

void TstDevices::deviceInfoConfigAndSockets_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("switches");   // eight characters, 1 = on
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("outVal");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("a1");
    QTest::addColumn<QString>("a2");
    // Dashes read as switches off. After B comes the analog channel, after 'a' the analog value.
    QTest::newRow("all off, analogue set")
        << Lines({"DEVICE: M10 A10", "CONFIG: -------- 0000 B12 a-0.500"})
        << "00000000" << "12" << "-0.500" << 2 << "x" << "x";
    // 'X' and '1' both read as on. A channel field without B leaves the channel empty.
    QTest::newRow("no analogue channel")
        << Lines({"DEVICE: M10 A10", "CONFIG: 11111111 0000 -12 a-0.500"})
        << "11111111" << "" << "-0.500" << 2 << "x" << "x";
    // Only the first and last switches are set, and a dash instead of 'a' leaves the analog value
    // empty.
    QTest::newRow("no analogue value")
        << Lines({"DEVICE: M10 A10", "CONFIG: 1------1 0000 B03 - "})
        << "10000001" << "03" << "" << 2 << "x" << "x";
    // Without a CONFIG line the switches keep the marker values. An empty A2 line clears that
    // module, and the format letter 'n' gives 1.
    QTest::newRow("format list, sockets")
        << Lines({"DEVICE: M10 A10", "A2:", "A1:        V10  n"})
        << "11111111" << "x" << "x" << 1 << "V10" << "";
    // The format letter 'a' gives 3. A2 is absent, so it keeps its marker.
    QTest::newRow("format alarm list") << Lines({"DEVICE: M10 A10", "A1:        ---  a"})
                                       << "11111111" << "x" << "x" << 3 << "---" << "x";
    // An unknown format letter gives 0.
    QTest::newRow("format other") << Lines({"DEVICE: M10 A10", "A1:        ---  ?"})
                                  << "11111111" << "x" << "x" << 0 << "---" << "x";
}

void TstDevices::deviceInfoConfigAndSockets()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, switches);
    QFETCH(QString, channel);
    QFETCH(QString, outVal);
    QFETCH(int, format);
    QFETCH(QString, a1);
    QFETCH(QString, a2);
    TDeviceData d = Marked();
    QCOMPARE(ParseDeviceInfo(answer, d), 0);
    QString got;
    for (bool b : {d.Frequency, d.ClearAtStart, d.RingMemory, d.Year4Digit, d.AlarmprintOff, d.BuzzerOff,
                   d.Config7, d.Config8})
        got += b ? '1' : '0';
    QCOMPARE(got, switches);
    QCOMPARE(d.AnalogChannel, channel);
    QCOMPARE(d.AnaOutVal, outVal);
    QCOMPARE(d.Format, format);
    QCOMPARE(d.OutputModuleA1, a1);
    QCOMPARE(d.OutputModuleA2, a2);
    // Keywords the printout lacks leave their fields alone.
    QCOMPARE(d.AtmPressure, QStringLiteral("x"));
    QCOMPARE(d.AlarmRelays, (std::array<bool, 4>{true, true, true, true}));
}

void TstDevices::deviceInfoMissingDeviceLine()
{
    TDeviceData d = Marked();
    // Without a DEVICE or GERAET line the result is -1 and nothing is written, not even the fields
    // that were present.
    QCOMPARE(ParseDeviceInfo(Lines({"LUFTDRUCK: +01013. mb"}), d), -1);
    QCOMPARE(d.AtmPressure, QStringLiteral("x"));
    QCOMPARE(d.MaxChan, 7);
    // A count that is not a number ends the operation.
    QVERIFY_THROWS_EXCEPTION(EConvertError, ParseDeviceInfo(Lines({"GERAET: OTL MXY A10"}), d));
    // The same holds for a bad digit inside the P group.
    QVERIFY_THROWS_EXCEPTION(EConvertError, ParseDeviceInfo(Lines({"GERAET: OTL M10 A10 P0x/10/10"}), d));
}

namespace {
// The measuring-point list as an instrument prints it in German.
QByteArray GermanPointList(const char* nameLine)
{
    // An empty first line, then the name line, the column heading and the point rows. Each row
    // starts with a two-digit number and a colon, the range sits at columns 3 to 6, and the
    // comment starts at column 52. The dashed line is no point, and the cycle and time lines
    // follow after the list.
    return Lines({
        "",
        nameLine,
        //         8       16      24     31 33      41  45     52
        "MS BER    GW MAX  GW MIN  BASIS  DIM FAKTOR  EXP MITTEL KOMMENTAR",
        "00:NiCr +0100.0 -0050.0 +0000.0\xF8" "C+1.0000 E+0 MITTEL Kessel 1  ",
        "01:Mess +9999.9 -9999.9 +0000.0mV+1.0000 E+0 ------ ",
        "--------------------------------",
        "99:Ntc  +0040.0 +0010.0 +0000.0\xF8" "C+1.0000 E-1 GLEIT  Raum",
        "MESSZYKLUS: 00:00:10 S W010 C SU",
        "DRUCKZYKLUS: 00:01:00 S",
        "ANFANGSZEIT: 08:00:00",
        "ANFANGSDATUM: 24.12.26",
        "ENDEZEIT: - - -",
        "ENDEDATUM: - - -",
    });
}
} // namespace

void TstDevices::pointList()
{
    TDeviceData d = Marked();
    ClearDevice(d);
    // The address passed is 3, which the name line does not end with, so the name stays whole.
    QCOMPARE(ParsePointList(GermanPointList("OTL 5120-9 Halle 3"), 3, d), 0);
    QCOMPARE(d.DeviceName, QStringLiteral("OTL 5120-9 Halle 3"));
    QVERIFY(d.ModuleName.isEmpty());

    const TChanData& p0 = d.Chans[0];
    QVERIFY(p0.Present);
    QCOMPARE(p0.Range, QStringLiteral("NiCr"));
    QCOMPARE(p0.LimitMax, QStringLiteral("+0100.0"));
    QCOMPARE(p0.LimitMin, QStringLiteral("-0050.0"));
    QCOMPARE(p0.Base, QStringLiteral("+0000.0"));
    QCOMPARE(p0.Dimension, QString::fromUtf8("°C"));
    QCOMPARE(p0.Factor, QStringLiteral("+1.0000"));
    QCOMPARE(p0.Exponent, QStringLiteral("E+0"));
    QCOMPARE(p0.AverageMode, QStringLiteral("MITTEL"));
    QCOMPARE(p0.Comment, QStringLiteral("Kessel 1  "));
    // NiCr is not a function range, unlike "Mess".
    QVERIFY(!p0.FunctionRange);

    QVERIFY(d.Chans[1].FunctionRange);       // "Mess" has code 81
    QVERIFY(d.Chans[1].Comment.isEmpty());    // line ends before the comment
    QCOMPARE(d.Chans[99].Range, QStringLiteral("Ntc "));
    QCOMPARE(d.Chans[99].Comment, QStringLiteral("Raum"));
    QCOMPARE(d.Chans[99].Exponent, QStringLiteral("E-1"));
    // Points missing from the printout stay absent.
    QVERIFY(!d.Chans[2].Present);

    QCOMPARE(d.MeasCycle, QStringLiteral("00:00:10"));
    QVERIFY(d.MeasStoring);
    // "W010" gives the rate "010". A rate on the measuring-cycle line is what makes the device
    // programmable.
    QCOMPARE(d.MeasRate, QStringLiteral("010"));
    QVERIFY(d.Programmable);
    // The letters after the rate set all three continuous flags.
    QVERIFY(d.ContScan && d.ContStore && d.ContPrint);
    QCOMPARE(d.PrintCycle, QStringLiteral("00:01:00"));
    QVERIFY(d.PrintStoring);
    QCOMPARE(d.StartTime, QStringLiteral("08:00:00"));
    QCOMPARE(d.StartDate, QStringLiteral("24.12.26"));
    // "- - -" gives blank templates that keep the separators of a time and a date.
    QCOMPARE(d.EndTime, QStringLiteral("  :  :  "));
    QCOMPARE(d.EndDate, QStringLiteral("  .  .  "));
}

void TstDevices::pointListName_data()
{
    QTest::addColumn<QByteArray>("nameLine");
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("module");
    // A name ending in the instrument's own address suffix loses it, e.g. "MODUL:07" at address 7,
    // leaving the eleven characters before it.
    QTest::newRow("own suffix") << QByteArray("Kessel     MODUL:07  ") << 7 << "Kessel     " << "";
    QTest::newRow("suffix without zero") << QByteArray("Kessel     MODUL:12") << 12 << "Kessel     " << "";
    // At another address the suffix stays, and only the trailing blanks go.
    QTest::newRow("other address") << QByteArray("Kessel     MODUL:07  ") << 8 << "Kessel     MODUL:07" << "";
    // At address 0 the line is kept exactly, trailing blanks included.
    QTest::newRow("address 0 unchanged") << QByteArray("Kessel     MODUL:00  ") << 0 << "Kessel     MODUL:00  " << "";
    // A line that holds nothing but the suffix keeps it as the name.
    QTest::newRow("too short") << QByteArray("MODUL:07") << 7 << "MODUL:07" << "";
    // A module header splits into a bracketed module field, "[" plus 14 characters plus "]   " (19
    // in all), and the name that follows the id.
    QTest::newRow("module header")
        << QByteArray("OTL QUORVA 8840-3 MODUL: 12345678Ausgang A") << 3 << "Ausgang A" << "[MODUL: 1234567]   ";
    // The name line is decoded as code page 437, as in CopyPrintable.
    QTest::newRow("code page 437") << QByteArray("K\x81hlraum") << 2 << QString::fromUtf8("Kühlraum") << "";
}

void TstDevices::pointListName()
{
    QFETCH(QByteArray, nameLine);
    QFETCH(int, address);
    QFETCH(QString, name);
    QFETCH(QString, module);
    TDeviceData d = Marked();
    QCOMPARE(ParsePointList(GermanPointList(nameLine.constData()), address, d), 0);
    QCOMPARE(d.DeviceName, name);
    QCOMPARE(d.ModuleName, module);
}

void TstDevices::pointListTimes_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("year4");
    QTest::addColumn<QStringList>("expected");   // StartTime StartDate EndTime EndDate
    const char* header = "CH RANGE";
    // With Year4Digit set, four-digit years are cut to two, e.g. "01.02.2027" to "01.02.27". "- -
    // -" gives the blank time template.
    QTest::newRow("english, 4-digit years")
        << Lines({"", "Device", header, "MEAS. CYCLE: 00:00:02", "PRINT CYCLE: 00:00:30",
                  "START TIME: 07:30:00", "START DATE: 01.02.2027", "END TIME:   - - - ",
                  "END DATE:   31.12.2099"})
        << true << QStringList{"07:30:00", "01.02.27", "  :  :  ", "31.12.99"};
    // Keys the printout lacks keep the marker "x".
    QTest::newRow("dashes with 4-digit years")
        << Lines({"", "Device", header, "MEAS. CYCLE: 00:00:02", "PRINT CYCLE: 00:00:30",
                  "START DATE: - - -", "END DATE: - - -"})
        << true << QStringList{"x", "  .  .  ", "x", "  .  .  "};
    // With Year4Digit clear, two-digit dates are taken as printed.
    QTest::newRow("2-digit years")
        << Lines({"", "Device", header, "MEAS. CYCLE: 00:00:02", "PRINT CYCLE: 00:00:30",
                  "START DATE: 01.02.27", "END DATE: 03.04.28"})
        << false << QStringList{"x", "01.02.27", "x", "03.04.28"};
}

void TstDevices::pointListTimes()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, year4);
    QFETCH(QStringList, expected);
    TDeviceData d = Marked();
    d.Year4Digit = year4;
    QCOMPARE(ParsePointList(answer, 1, d), 0);
    QCOMPARE((QStringList{d.StartTime, d.StartDate, d.EndTime, d.EndDate}), expected);
    // No rate on the measuring-cycle line: not programmable, flags kept.
    QVERIFY(!d.Programmable);
    QVERIFY(d.ContScan && d.ContStore && d.ContPrint);
    // The storing flags are cleared, since the cycle lines carry no S.
    QVERIFY(!d.MeasStoring && !d.PrintStoring);
}

void TstDevices::pointListStructure_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("result");
    // Without a line break, no list header, no measuring cycle or no print cycle, the result is
    // -1.
    QTest::newRow("no line break") << QByteArray("Device MS BER\x03") << -1;
    QTest::newRow("no list header") << Lines({"", "Device", "MESSZYKLUS: 00:00:01", "DRUCKZYKLUS: 00:00:01"}) << -1;
    QTest::newRow("no measuring cycle") << Lines({"", "Device", "MS BER", "00:NiCr", "DRUCKZYKLUS: 00:00:01"}) << -1;
    QTest::newRow("no print cycle") << Lines({"", "Device", "MS BER", "00:NiCr", "MESSZYKLUS: 00:00:01 W003"}) << -1;
    QTest::newRow("complete") << Lines({"", "Device", "MS BER", "00:NiCr", "MESSZYKLUS: 00:00:01 W003",
                                        "DRUCKZYKLUS: 00:00:01"}) << 0;
}

void TstDevices::pointListStructure()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, result);
    TDeviceData d = Marked();
    ClearPoints(d);
    // Only a complete list gives 0 with its rate and first point set.
    QCOMPARE(ParsePointList(answer, 1, d), result);
    if (result == 0) {
        QCOMPARE(d.MeasRate, QStringLiteral("003"));
        QVERIFY(d.Chans[0].Present);
    }
}

void TstDevices::pointListBadNumber()
{
    TDeviceData d = Marked();
    ClearPoints(d);
    const QByteArray answer = Lines({"", "Device", "MS BER", "00:NiCr", "A5:NiCr", "MESSZYKLUS: 00:00:01 W003",
                                     "DRUCKZYKLUS: 00:00:01"});
    // "A5" is not a point number, so EConvertError is thrown.
    QVERIFY_THROWS_EXCEPTION(EConvertError, ParsePointList(answer, 1, d));
    QVERIFY(d.Chans[0].Present);   // rows before the fault stay
    // A rate field without digits reads "0"; a number out of range is skipped.
    const QByteArray noRate = Lines({"", "Device", "MS BER", "-1:NiCr", "MESSZYKLUS: 00:00:01 W    C",
                                     "DRUCKZYKLUS: 00:00:01"});
    ClearPoints(d);
    // "-1" is out of range, so that row is skipped without an error, and the blank rate field
    // reads "0".
    QCOMPARE(ParsePointList(noRate, 1, d), 0);
    QCOMPARE(d.MeasRate, QStringLiteral("0"));
    QVERIFY(d.ContScan);
    for (const TChanData& c : d.Chans)
        QVERIFY(!c.Present);
}

namespace {
// A name line, the German heading, one line per point, then a line holding DC2 (0x12) and ETX.
// Without the DC2, no point is stored.
QByteArray GermanDetails(std::initializer_list<const char*> points)
{
    QByteArray out = "\r\nOTL 5120-9\r\n"
                     "MS NULLPKT STEIG.  V  K AUSG KAL.OFFKAL.FAKANA.ANF ANA.END B1 B2  EF M  m  DF UMIN\r\n";
    for (const char* p : points)
        out += QByteArray(p) + "\r\n";
    out += "\x12\r\n\x03";
    return out;
}
} // namespace

void TstDevices::pointDetails()
{
    TDeviceData d = Marked();
    ClearPoints(d);
    //            3       11      19 22 24  28     35     42      50     57 60  64 67 70 73 76
    const char* line = "07:+1.5000 +1.0000 L. 2 ANA1+0.0000+1.0000+0000.0 +0100.0 12 34 0F S1 E- 01 2.50";
    // In the ruler, each number is the start column of a field. "L." is the locking mode with a
    // dot, read as "(L)". "0F" is the element flags in hex, and "S1" and "E-" are the action and
    // relay pairs for max and min.
    QCOMPARE(ParsePointDetails(GermanDetails({line}), d), 0);
    const TChanData& p = d.Chans[7];
    QVERIFY(p.Present);
    QCOMPARE(p.Zero, QStringLiteral("+1.5000"));
    QCOMPARE(p.Slope, QStringLiteral("+1.0000"));
    QCOMPARE(p.LockingMode, QStringLiteral("(L)"));
    QCOMPARE(p.DecimalPlaces, 2);
    QCOMPARE(p.OutputFunction, QStringLiteral("ANA1"));
    QCOMPARE(p.CalOffset, QStringLiteral("+0.0000"));
    QCOMPARE(p.CalFactor, QStringLiteral("+1.0000"));
    QCOMPARE(p.AnalogStart, QStringLiteral("+0000.0"));
    QCOMPARE(p.AnalogEnd, QStringLiteral("+0100.0"));
    QCOMPARE(p.RefChannelB1, QStringLiteral(" 12"));
    QCOMPARE(p.RefChannelB2, QStringLiteral(" 34"));
    // "0F" is read as hex, giving 15.
    QCOMPARE(p.ElementFlags, std::uint8_t(0x0F));
    QCOMPARE(p.ActionMax, QStringLiteral("START"));
    QCOMPARE(p.RelayMax, QStringLiteral("R1"));
    // 'E' reads as "STOP ", padded to the five characters of "START".
    QCOMPARE(p.ActionMin, QStringLiteral("STOP "));
    // A dash for a relay gives "- ".
    QCOMPARE(p.RelayMin, QStringLiteral("- "));
    QCOMPARE(p.PrintCycleFactor, QStringLiteral("01"));
    QCOMPARE(p.MinSensorVoltage, QStringLiteral("2.50"));
    QVERIFY(!d.Chans[6].Present);
}

void TstDevices::pointDetailsRules_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("lock");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("actionMax");
    QTest::addColumn<QString>("relayMin");
    //                     3       11      19 22 24  28     35     42      50     57 60  64 67 70 73 76
    QTest::newRow("lower-case hex counts 0")
        << QByteArray("00:+0.0000 +1.0000 -  0 ----+0.0000+1.0000+0000.0 +0000.0 -- -- aF -- S3 00 0.00")
        << "-" << 0 << 15 << " - - " << "R3";
    // Upper-case hex "A5" gives 0xA5. A locking letter without a dot stays bare, "A", and "E-" at
    // the max columns gives "STOP ".
    QTest::newRow("upper hex, letter decimals")
        << QByteArray("00:+0.0000 +1.0000 A  A ----+0.0000+1.0000+0000.0 +0000.0 -- -- A5 E- -- 00 0.00")
        << "A" << 65 << 0xA5 << "STOP " << "- ";
    // A blank decimal digit gives ' ' − '0' = −16. An unknown action letter 'x' gives " - - ".
    QTest::newRow("blank decimals")
        << QByteArray("00:+0.0000 +1.0000 A.   ----+0.0000+1.0000+0000.0 +0000.0 -- -- 80 x- -- 00 0.00")
        << "(A)" << (' ' - '0') << 0x80 << " - - " << "- ";
}

void TstDevices::pointDetailsRules()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, lock);
    QFETCH(int, decimals);
    QFETCH(int, flags);
    QFETCH(QString, actionMax);
    QFETCH(QString, relayMin);
    TDeviceData d = Marked();
    QCOMPARE(ParsePointDetails(GermanDetails({line.constData()}), d), 0);
    const TChanData& p = d.Chans[0];
    QCOMPARE(p.LockingMode, lock);
    QCOMPARE(p.DecimalPlaces, decimals);
    QCOMPARE(int(p.ElementFlags), flags);
    QCOMPARE(p.ActionMax, actionMax);
    QCOMPARE(p.RelayMin, relayMin);
}

void TstDevices::pointDetailsWithoutDc2()
{
    TDeviceData d = Marked();
    ClearPoints(d);
    QByteArray answer = GermanDetails({"05:+1.5000 +1.0000 L. 2 ANA1"});
    // With the DC2 replaced by a blank, the list has no end marker, so point 5 is not stored at
    // all.
    answer.replace('\x12', ' ');
    QCOMPARE(ParsePointDetails(answer, d), 0);
    QVERIFY(!d.Chans[5].Present);
    QVERIFY(d.Chans[5].Zero.isEmpty());

    // No heading gives -1. A heading followed by no list gives -1, and a bad point number throws.
    QCOMPARE(ParsePointDetails(Lines({"", "OTL"}), d), -1);            // no header
    QCOMPARE(ParsePointDetails(QByteArray("CH ZERO"), d), -1);         // header, no list
    QVERIFY_THROWS_EXCEPTION(EConvertError, ParsePointDetails(GermanDetails({"X5:+1.5000"}), d));
}

void TstDevices::version()
{
    TDeviceData d;
    // The version keeps the first 20 characters, "OTL 7340-2 V3.01 ab ", and "7340-2" makes it a
    // compact model.
    ParseVersion(QByteArray("OTL 7340-2 V3.01 ab 12.05.2020\r\n\x03"), d);
    QCOMPARE(d.Version, QStringLiteral("OTL 7340-2 V3.01 ab "));
    QCOMPARE(d.CompactModel, 1);
    // An answer holding only ETX empties the version and resets CompactModel to 0.
    ParseVersion(QByteArray("\x03"), d);
    QVERIFY(d.Version.isEmpty());
    QCOMPARE(d.CompactModel, 0);
}

// ---------------------------------------------------------------------------
// Against the simulator: its printouts come from its own model, so a misread
// column shows up as a difference to the values put into the model.

namespace {

// A recording UI without windows. The progress window is just a flag, and reaching
// cancelAtPosition sets CancelRequested after cancelAfterMs, while the scan is waiting on that
// address.
class TTestUi : public TLinkUi {
public:
    QStringList errors;
    bool window = false;
    int cancelAtPosition = -1;   // raise a cancel shortly after this address starts
    // Delay in timer milliseconds between reaching the position and raising the cancel.
    int cancelAfterMs = 0;
    void OpenProgressWindow(const QString&, bool, bool) override { window = true; }
    void CloseProgressWindow() override { window = false; }
    bool ProgressWindowExists() const override { return window; }
    void SetProgressWindowPosition(int n) override
    {
        if (n == cancelAtPosition)
            QTimer::singleShot(cancelAfterMs, [] { CancelRequested = true; });
    }
    void ShowError(const QString& text) override { errors << text; }
};

// A row sink that records what ScanBus writes. SetCell grows the list with empty rows of
// DeviceListColumns cells, so cells can arrive in any order.
struct TRowRecorder : TDeviceRowSink {
    QList<QStringList> rows;
    bool headings = false;
    // scanPortClosed checks that a closed port clears the rows exactly once.
    int clears = 0;
    void ClearRows() override
    {
        rows.clear();
        headings = false;
        ++clears;
    }
    void SetHeadings() override { headings = true; }
    void SetCell(int row, int column, const QString& text) override
    {
        while (rows.size() <= row)
            rows.append(QStringList(DeviceListColumns, QString()));
        rows[row][column] = text;
    }
};

TTestUi g_ui;

// Fills the model with values that differ field by field, so a column read from the wrong place
// shows up. Points 0, 7 and 39 differ in range, locking, flags and actions, and 7 uses the
// function range "Mess".
void FillInstrument(otlsim::Instrument& i, bool german, bool year4)
{
    i.german = german;
    i.name = QString::fromUtf8("Kühlhaus Süd");
    i.version = QStringLiteral("OTL 7340-3 V2.05");
    i.maxChan = 40;
    i.connCount = 4;
    i.deviceChannels = 20;
    i.scannerChannels = 10;
    i.atmPressure = QStringLiteral("+00998. mb");
    i.refTemp = QString::fromUtf8("+0021.7 °C");
    i.uSensor = QStringLiteral("+12.00 V");
    i.hysteresis = QStringLiteral("07");
    i.config = {true, false, true, year4, false, true, false, true};
    i.relays = {false, true, false, true};
    i.analogChannel = QStringLiteral("12");
    i.anaOutVal = QStringLiteral("+0.750");
    i.moduleA1 = QStringLiteral("V10");
    i.moduleA2 = QStringLiteral("R04");
    i.format = 2;
    i.measCycle = QStringLiteral("00:00:30");
    i.measStoring = true;
    i.measRate = QStringLiteral("050");
    i.contScan = true;
    i.contStore = false;
    i.contPrint = true;
    i.printCycle = QStringLiteral("01:00:00");
    i.printStoring = false;
    i.startTime = QStringLiteral("07:15:00");
    i.startDate = QStringLiteral("24.12.2026");
    i.endTime.clear();
    i.endDate = QStringLiteral("31.01.2027");
    i.points.clear();
    for (int n : {0, 7, 39}) {
        otlsim::Point p;
        p.number = n;
        p.range = n == 7 ? QStringLiteral("Mess") : n == 39 ? QStringLiteral("Ohm ") : QStringLiteral("NiCr");
        p.limitMax = QStringLiteral("+0100.0");
        p.limitMin = QStringLiteral("-0020.5");
        p.base = QStringLiteral("+0001.0");
        p.dimension = n == 39 ? QString::fromUtf8("Ω ") : QString::fromUtf8("°C");
        p.factor = QStringLiteral("+1.2500");
        p.exponent = QStringLiteral("E-1");
        p.averageMode = QStringLiteral("GLEIT ");
        // Padded and cut to ten characters, e.g. "Punkt 07  ".
        p.comment = QStringLiteral("Punkt %1   ").arg(n, 2, 10, QLatin1Char('0')).left(10);
        p.zero = QStringLiteral("+0.5000");
        p.slope = QStringLiteral("+1.0100");
        p.locking = QLatin1Char(n == 7 ? 'K' : '0');
        p.lockingBracketed = n == 7;
        p.decimals = n == 39 ? 3 : 1;
        p.outputFunction = QStringLiteral("ANA%1").arg(n % 10);
        p.calOffset = QStringLiteral("-0.0100");
        p.calFactor = QStringLiteral("+0.9900");
        p.analogStart = QStringLiteral("+0000.0");
        p.analogEnd = QStringLiteral("+0200.0");
        p.refB1 = QStringLiteral(" 01");
        p.refB2 = QStringLiteral(" 02");
        p.elementFlags = n == 7 ? 0xA5 : 0x3C;
        p.actionMax = QLatin1Char(n == 7 ? 'S' : '-');
        p.relayMax = QLatin1Char(n == 7 ? '2' : '-');
        p.actionMin = QLatin1Char(n == 0 ? 'E' : '-');
        p.relayMin = QLatin1Char(n == 0 ? '0' : '-');
        p.printCycleFactor = QStringLiteral("03");
        p.minSensorVoltage = QStringLiteral("4.50");
        i.points.append(p);
    }
}

// "24.12.2026" becomes "24.12." + "26" = "24.12.26", the form the parser keeps.
QString TwoDigitYear(const QString& date)
{
    return date.left(6) + date.right(2);
}

// 'S' gives "START", 'E' gives "STOP ", and anything else gives " - - ", all five characters wide,
// as in the parsed point.
QString ActionOf(QChar c)
{
    return c == QLatin1Char('S') ? QStringLiteral("START") : c == QLatin1Char('E') ? QStringLiteral("STOP ") : QStringLiteral(" - - ");
}

// '-' gives "- ", and any other character c gives "R" followed by c, e.g. "R2".
QString RelayOf(QChar c)
{
    return c == QLatin1Char('-') ? QStringLiteral("- ") : QStringLiteral("R") + c;
}

} // namespace

void TstDevices::initTestCase()
{
    SetLinkUi(&g_ui);
    SetLanguageFileMask(TestBinDir() + QStringLiteral("/OTLv5_%d.lng"));
    QVERIFY(SwitchLanguage(1033));
    CreateCommLink(Serial1());
    // Several simulator tests raise the time-out timer or EtxTime and set it back afterwards.
    EtxTime = 2000;
}

// The port is closed before the link is destroyed.
void TstDevices::cleanupTestCase()
{
    Serial1().Close();
    DestroyCommLink();
    SetLinkUi(nullptr);
}

void TstDevices::roundTrip_data()
{
    QTest::addColumn<bool>("german");
    QTest::addColumn<bool>("year4");
    QTest::newRow("german, 4-digit years") << true << true;
    QTest::newRow("english, 2-digit years") << false << false;
}

void TstDevices::roundTrip()
{
    QFETCH(bool, german);
    QFETCH(bool, year4);
    TSimBus bus;
    QVERIFY(Serial1().IsOpen());
    otlsim::Instrument model(3);
    bus.Add(3, [&](otlsim::Instrument& i) {
        FillInstrument(i, german, year4);
        // The lambda copies the instrument out, so the test compares against exactly what the
        // simulator prints from.
        model = i;
    });
    TimeOutTimer()->setInterval(3000);
    QByteArray answer;
    // Selects address 3 first, because ReadDevice reads from the selected instrument.
    QCOMPARE(RunCommand(QStringLiteral("G03"), answer, 100), 0);
    bus.host.ClearLog();

    TDeviceData d = Marked();
    ReadDevice(3, d);
    // Device information, then N1, the point list, then N2, which puts back the model's format 2.
    QCOMPARE(bus.host.Log(), (QStringList{"P19", "N1", "P15", "N2", "t0"}));
    QCOMPARE(d.DeviceName, model.name);
    QVERIFY(d.ModuleName.isEmpty());
    QCOMPARE(d.Version, model.version);
    QCOMPARE(d.CompactModel, 1);
    QCOMPARE(d.MaxChan, 40);
    // The three model points are the active channels.
    QCOMPARE(d.ActChan, 3);
    QCOMPARE(d.ConnCount, 4);
    QCOMPARE(d.DeviceChannels, 20);
    QCOMPARE(d.ScannerChannels, 10);
    QCOMPARE(d.AtmPressure, model.atmPressure);
    QCOMPARE(d.RefTemp, model.refTemp);
    QCOMPARE(d.USensor, model.uSensor);
    QCOMPARE(d.Hysteresis, model.hysteresis);
    const std::array<bool, 8> switches{d.Frequency, d.ClearAtStart, d.RingMemory, d.Year4Digit,
                                       d.AlarmprintOff, d.BuzzerOff, d.Config7, d.Config8};
    QCOMPARE(switches, model.config);
    QCOMPARE(d.AlarmRelays, model.relays);
    QCOMPARE(d.AnalogChannel, model.analogChannel);
    QCOMPARE(d.AnaOutVal, model.anaOutVal);
    QCOMPARE(d.OutputModuleA1, model.moduleA1);
    QCOMPARE(d.OutputModuleA2, model.moduleA2);
    QCOMPARE(d.Format, model.format);
    QCOMPARE(d.MeasCycle, model.measCycle);
    QCOMPARE(d.MeasStoring, model.measStoring);
    QCOMPARE(d.MeasRate, model.measRate);
    QVERIFY(d.Programmable);
    QCOMPARE(d.ContScan, model.contScan);
    QCOMPARE(d.ContStore, model.contStore);
    QCOMPARE(d.ContPrint, model.contPrint);
    QCOMPARE(d.PrintCycle, model.printCycle);
    QCOMPARE(d.PrintStoring, model.printStoring);
    QCOMPARE(d.StartTime, model.startTime);
    // The printout is parsed to two-digit years, so the model date is shortened the same way
    // before comparing.
    QCOMPARE(d.StartDate, TwoDigitYear(model.startDate));
    QCOMPARE(d.EndTime, QStringLiteral("  :  :  "));
    QCOMPARE(d.EndDate, TwoDigitYear(model.endDate));

    for (const otlsim::Point& p : model.points) {
        const TChanData& c = d.Chans[p.number];
        QVERIFY(c.Present);
        QCOMPARE(c.Range, p.range);
        QCOMPARE(c.LimitMax, p.limitMax);
        QCOMPARE(c.LimitMin, p.limitMin);
        QCOMPARE(c.Base, p.base);
        QCOMPARE(c.Dimension, p.dimension);
        QCOMPARE(c.Factor, p.factor);
        QCOMPARE(c.Exponent, p.exponent);
        QCOMPARE(c.AverageMode, p.averageMode);
        QCOMPARE(c.Comment, p.comment);
        QCOMPARE(c.FunctionRange, p.range == QLatin1String("Mess"));
    }
    QVERIFY(!d.Chans[1].Present);

    // The extended list fills the rest of each point.
    bus.host.ClearLog();
    QCOMPARE(ReadPointDetails(d), 0);
    // The extended list runs between N1 and the restore of format 2.
    QCOMPARE(bus.host.Log(), (QStringList{"N1", "f1", "P15", "N2"}));
    for (const otlsim::Point& p : model.points) {
        const TChanData& c = d.Chans[p.number];
        QCOMPARE(c.Zero, p.zero);
        QCOMPARE(c.Slope, p.slope);
        // A bracketed locking mode is compared with parentheses around the letter, e.g. "(K)" for
        // point 7.
        QCOMPARE(c.LockingMode, p.lockingBracketed ? QStringLiteral("(%1)").arg(p.locking) : QString(p.locking));
        QCOMPARE(c.DecimalPlaces, p.decimals);
        QCOMPARE(c.OutputFunction, p.outputFunction);
        QCOMPARE(c.CalOffset, p.calOffset);
        QCOMPARE(c.CalFactor, p.calFactor);
        QCOMPARE(c.AnalogStart, p.analogStart);
        QCOMPARE(c.AnalogEnd, p.analogEnd);
        QCOMPARE(c.RefChannelB1, p.refB1);
        QCOMPARE(c.RefChannelB2, p.refB2);
        QCOMPARE(int(c.ElementFlags), int(p.elementFlags));
        QCOMPARE(c.ActionMax, ActionOf(p.actionMax));
        QCOMPARE(c.RelayMax, RelayOf(p.relayMax));
        QCOMPARE(c.ActionMin, ActionOf(p.actionMin));
        QCOMPARE(c.RelayMin, RelayOf(p.relayMin));
        QCOMPARE(c.PrintCycleFactor, p.printCycleFactor);
        QCOMPARE(c.MinSensorVoltage, p.minSensorVoltage);
    }
}

void TstDevices::roundTripModuleAndExtremes()
{
    TSimBus bus;
    otlsim::Instrument model(8);
    bus.Add(8, [&](otlsim::Instrument& i) {
        i.german = false;
        i.name = QStringLiteral("Outputs");
        i.moduleId = QStringLiteral("AB12CD34");
        // The simulator adds the instrument's own address suffix to the name. The parser has to
        // strip it, as checked below.
        i.addressSuffix = true;
        i.programmable = false;
        i.maxChan = 100;
        // Without connectors, no P group is printed, so the scanner count also reads -1.
        i.connCount = -1;
        i.startTime.clear();
        i.startDate.clear();
        model = i;
    });
    TimeOutTimer()->setInterval(3000);
    QByteArray answer;
    QCOMPARE(RunCommand(QStringLiteral("G08"), answer, 100), 0);
    TDeviceData d = Marked();
    ReadDevice(8, d);
    QVERIFY(d.ModuleName.startsWith(QStringLiteral("[MODUL")));
    QVERIFY(d.ModuleName.endsWith(QStringLiteral("]   ")));
    QCOMPARE(d.ModuleName.size(), 1 + 14 + 4);
    QCOMPARE(d.DeviceName.trimmed(), model.name);   // own address suffix removed
    QCOMPARE(d.MaxChan, 100);
    QCOMPARE(d.ConnCount, -1);
    QCOMPARE(d.ScannerChannels, -1);
    QVERIFY(!d.Programmable);
    // Empty start fields come back as blank templates.
    QCOMPARE(d.StartTime, QStringLiteral("  :  :  "));
    QCOMPARE(d.StartDate, QStringLiteral("  .  .  "));
}

void TstDevices::readerFailures()
{
    TSimBus bus;
    bus.Add(2, [](otlsim::Instrument&) {});
    TimeOutTimer()->setInterval(2000);
    QByteArray answer;
    QCOMPARE(RunCommand(QStringLiteral("G02"), answer, 100), 0);

    // A refused device information still reads the list.
    bus.host.SetFault(MakeFault(otlsim::Fault::Refuse, 2, QStringLiteral("P19")));
    bus.host.ClearLog();
    TDeviceData d = Marked();
    ReadDevice(2, d);
    // The list is still read after the refusal. ConnCount holds the cleared -1 and the restore
    // sends N0.
    QCOMPARE(bus.host.Log(), (QStringList{"P19", "N1", "P15", "N0", "t0"}));
    QCOMPARE(d.ConnCount, -1);
    QVERIFY(!d.Version.isEmpty());
    bus.host.ClearFaults();

    // A list without its print-cycle keyword: -1 and no restore.
    bus.host.SetReply(2, QStringLiteral("P15"), "Name\r\nMS BER\r\n00:NiCr\r\nMESSZYKLUS: 00:00:01 W010\r\n");
    bus.host.ClearLog();
    QCOMPARE(ReadPointList(2, d), -1);
    QCOMPARE(bus.host.Log(), (QStringList{"N1", "P15"}));

    // A silent list ends the reader with the time-out code, before version.
    bus.host.SetFault(MakeFault(otlsim::Fault::NoEtx, 2, QStringLiteral("P15")));
    bus.host.ClearLog();
    ReadDevice(2, d);
    QCOMPARE(bus.host.Log(), (QStringList{"P19", "N1", "P15"}));
    // The version was never asked for, so it stays empty.
    QVERIFY(d.Version.isEmpty());
    bus.host.ClearFaults();

    // The extended list without DC2 changes no point but restores the format.
    bus.host.SetReply(2, QStringLiteral("P15"), "CH ZERO\r\n00:+9.9999\r\n");
    d.Chans[0].Zero = QStringLiteral("keep");
    bus.host.ClearLog();
    QCOMPARE(ReadPointDetails(d), 0);
    QCOMPARE(d.Chans[0].Zero, QStringLiteral("keep"));
    // The restore command carries the record's own format.
    QCOMPARE(bus.host.Log().last(), QStringLiteral("N%1").arg(d.Format));
}

void TstDevices::scanFindsThreeAndStopsAtFourthSilence()
{
    TSimBus bus;
    for (int a : {0, 1, 5})
        bus.Add(a, [a](otlsim::Instrument& i) {
            i.name = QStringLiteral("Logger %1").arg(a);
            i.userMenus = a == 1;
            i.programmable = a != 5;
        });
    TRowRecorder rows;
    QCOMPARE(ScanBus(rows), 3);
    QVERIFY(rows.headings);
    QCOMPARE(rows.rows.size(), 3);
    QCOMPARE(rows.rows[0][0], QStringLiteral("0"));
    QCOMPARE(rows.rows[1][1], QStringLiteral("Logger 1"));
    QCOMPARE(rows.rows[2][0], QStringLiteral("5"));
    QCOMPARE(SelectedDevice, 0);
    QCOMPARE(TimeOutTimer()->interval(), EtxTime);
    QVERIFY(!g_ui.window);

    QStringList selects;
    for (const QString& c : bus.host.Log())
        if (c.startsWith(QLatin1Char('G')))
            selects << c;
    // Addresses 2, 3, 4 and 6 make four silent addresses, so selects stop after G06.
    QCOMPARE(selects, (QStringList{"G00", "G01", "G02", "G03", "G04", "G05", "G06"}));
    // One answering instrument, as the simulator heard it.
    const QStringList log = bus.host.Log();
    const int at = log.indexOf(QStringLiteral("G01"));
    // After its select, each answering instrument is asked in a fixed order: X, f1, P20 for user
    // menus, P19, N1, P15, N0, then t0. After that the next select follows.
    QCOMPARE(log.mid(at, 10), (QStringList{"G01", "X", "f1", "P20", "P19", "N1", "P15", "N0", "t0", "G02"}));

    const TDeviceTable& t = DeviceTable();
    QVERIFY(t[0].Present && t[1].Present && t[5].Present && !t[2].Present);
    QVERIFY(t[1].HasUserMenus && !t[0].HasUserMenus);
    QVERIFY(!t[5].Programmable && t[1].Programmable);

    // The button rules on these rows.
    const TDeviceButtonStates s5 = DeviceButtonStates(true, QStringLiteral("5"));
    QVERIFY(!s5.DevProgram && !s5.B_Test && s5.ReadDevList);
    const TDeviceButtonStates s1 = DeviceButtonStates(true, QStringLiteral("1"));
    QVERIFY(s1.DevProgram && s1.B_Test && s1.UsrMProgramm);
    // A closed port turns every button off, even for a programmable row.
    const TDeviceButtonStates closed = DeviceButtonStates(false, QStringLiteral("1"));
    QVERIFY(!closed.DevProgram && !closed.B_Test && !closed.UsrMProgramm && !closed.ReadDevList);
    // Only an exact in-range address text counts. A leading blank, a trailing letter, 100 and -1
    // all give no test button.
    for (const char* bad : {"", " 1", "1a", "100", "-1"})
        QVERIFY(!DeviceButtonStates(true, QLatin1String(bad)).B_Test);
}

void TstDevices::scanDemoBusRoundTrip()
{
    TSimBus bus(TestSourceDir() + QStringLiteral("/sim/scenarios/demo.ini"));
    TRowRecorder rows;
    QCOMPARE(ScanBus(rows), 3);
    for (int a : {0, 1, 5}) {
        // The model is read while the simulator host is locked, and copied before unlocking.
        bus.host.Lock();
        const otlsim::Instrument model = *bus.host.Model().Device(a);
        bus.host.Unlock();
        TDeviceData& d = DeviceTable()[a];
        QByteArray answer;
        // Re-selects each address, since details are read from the selected instrument.
        QCOMPARE(RunCommand(AddressCommand(a), answer, 100), 0);
        QCOMPARE(ReadPointDetails(d), 0);
        QCOMPARE(d.DeviceName, model.name);
        QCOMPARE(d.Version, model.version);
        QCOMPARE(d.Programmable, model.programmable);
        QCOMPARE(d.HasUserMenus, model.userMenus);
        QCOMPARE(d.MeasCycle, model.measCycle);
        QCOMPARE(d.PrintCycle, model.printCycle);
        QCOMPARE(d.Format, model.format);
        QCOMPARE(d.DeviceChannels, model.deviceChannels);
        QCOMPARE(d.OutputModuleA2, model.moduleA2);
        int listed = 0;
        for (const otlsim::Point& p : model.points) {
            const TChanData& c = d.Chans[p.number];
            QVERIFY(c.Present);
            ++listed;
            QCOMPARE(c.Range, p.range);
            QCOMPARE(c.Base, p.base);
            QCOMPARE(c.Factor, p.factor);
            QCOMPARE(c.Comment.trimmed(), p.comment);
            QCOMPARE(c.Dimension.trimmed(), p.dimension.trimmed());
            // Fields the demo model leaves empty are not compared.
            if (!p.limitMax.isEmpty())
                QCOMPARE(c.LimitMax, p.limitMax);
            if (!p.zero.isEmpty()) {
                QCOMPARE(c.Zero, p.zero);
                QCOMPARE(int(c.ElementFlags), int(p.elementFlags));
                QCOMPARE(c.DecimalPlaces, p.decimals);
                QCOMPARE(c.MinSensorVoltage, p.minSensorVoltage);
            }
        }
        int present = 0;
        for (const TChanData& c : d.Chans)
            present += c.Present;
        // Exactly the model's points are present, so no stray rows came from the printout.
        QCOMPARE(present, listed);
    }
}

void TstDevices::scanEmptyBus()
{
    TSimBus bus;
    // A leftover flag from an earlier scan has to be cleared by the new one.
    DeviceTable()[2].Present = true;   // left over from an earlier scan
    TRowRecorder rows;
    QCOMPARE(ScanBus(rows), 0);
    QVERIFY(rows.headings);
    QVERIFY(rows.rows.isEmpty());
    QCOMPARE(SelectedDevice, -1);
    // Four silent addresses, 0 to 3, end the scan.
    QCOMPARE(bus.host.Log(), (QStringList{"G00", "G01", "G02", "G03"}));
    QVERIFY(!DeviceTable()[2].Present);
}

void TstDevices::scanPortClosed()
{
    // A closed port. The sink already holds a cell, to show that the scan still clears it.
    Serial1().Close();
    TRowRecorder rows;
    rows.SetCell(0, 0, QStringLiteral("3"));
    QCOMPARE(ScanBus(rows), 0);
    // One clear, no headings and no progress window. The scan returns 0.
    QCOMPARE(rows.clears, 1);
    QVERIFY(!rows.headings);
    QVERIFY(rows.rows.isEmpty());
    QVERIFY(!g_ui.window);
}

void TstDevices::scanCancelKeepsRows_data()
{
    QTest::addColumn<QString>("heldBack");
    QTest::addColumn<int>("delayMs");
    // Held back for 2500 and 1500 respectively, both below the EtxTime of 4000 set in the test, so
    // the answer does not time out before the cancel lands.
    QTest::newRow("during the device information") << QStringLiteral("P19") << 2500;
    // The user-menu query runs through the command link; the commands after
    // it must not swallow the cancel.
    QTest::newRow("during the user-menu query") << QStringLiteral("P20") << 1500;
}

void TstDevices::scanCancelKeepsRows()
{
    QFETCH(QString, heldBack);
    QFETCH(int, delayMs);
    TSimBus bus;
    for (int a : {0, 1, 2, 3})
        bus.Add(a, [](otlsim::Instrument&) {});
    // The cancel lands while address 1 holds back an answer.
    bus.host.SetFault(MakeFault(otlsim::Fault::Delay, 1, heldBack, delayMs));
    // The held-back answer must fit within the time-out so only the cancel ends the wait.
    EtxTime = 4000;
    // The cancel fires 500 after address 1 starts, while its answer is still held back.
    g_ui.cancelAtPosition = 1;
    g_ui.cancelAfterMs = 500;
    TRowRecorder rows;
    const int found = ScanBus(rows);
    // These are globals, so they are put back before any check that could end the test early.
    g_ui.cancelAtPosition = -1;
    EtxTime = 2000;
    // Addresses 0 and 1 are kept, and address 2 is never selected.
    QCOMPARE(found, 2);
    QCOMPARE(rows.rows.size(), 2);
    QCOMPARE(rows.rows[1][0], QStringLiteral("1"));
    QVERIFY(!bus.host.Log().contains(QStringLiteral("G02")));
    QVERIFY(!g_ui.window);
}

void TstDevices::scanConvertErrorKeepsRows()
{
    TSimBus bus;
    for (int a : {0, 1, 2})
        bus.Add(a, [](otlsim::Instrument&) {});
    // "M2X" is no number, so conversion fails at address 1.
    bus.host.SetReply(1, QStringLiteral("P19"), "DEVICE: OTL M2X A10\r\n");
    TRowRecorder rows;
    try {
        ScanBus(rows);
        QFAIL("the scan went on past a bad number");
    } catch (const EConvertError& e) {
        // The message inserts the offending "2X" into the ConvertError text.
        QCOMPARE(e.Text(), FormatText(LangText(QStringLiteral("ConvertError")), {QStringLiteral("2X")}));
        // The key was found in the language file, so the text is not the "Text not Found"
        // fallback.
        QVERIFY(!e.Text().startsWith(QStringLiteral("Text not Found")));
    }
    // Address 0, plus the row for address 1 as far as it got before the throw.
    QCOMPARE(rows.rows.size(), 2);      // row 0, and row 1 as far as it got
    QCOMPARE(rows.rows[1][0], QStringLiteral("1"));
    QVERIFY(!bus.host.Log().contains(QStringLiteral("G02")));
    QVERIFY(!g_ui.window);
    // The progress nesting is unwound even though the scan ended by exception.
    QCOMPARE(ProgressDepth(), 0);
}

void TstDevices::devProgramChecks()
{
    TSimBus bus;
    bus.Add(4, [](otlsim::Instrument&) {});
    // Flags are set by hand on the shared table, and only address 4 has an instrument on the bus.
    TDeviceTable& t = DeviceTable();
    t[4].Programmable = true;
    t[6].Programmable = false;
    t[9].Programmable = true;

    SelectedDevice = -1;
    try {
        // -1 means the current device. With none, NoDevSelect is thrown.
        PrepareDevProgram(-1);
        QFAIL("no device");
    } catch (const EOtlError& e) {
        QCOMPARE(e.Text(), LangText(QStringLiteral("NoDevSelect")));
    }
    try {
        PrepareDevProgram(6);
        QFAIL("not programmable");
    } catch (const EOtlError& e) {
        QCOMPARE(e.Text(), LangText(QStringLiteral("NoProgramming")));
    }
    // The not-programmable address still became current before the error.
    QCOMPARE(SelectedDevice, 6);
    try {
        // Address 9 has no instrument on the bus, so the select gets no answer and NoReaction is
        // thrown.
        PrepareDevProgram(9);   // programmable, but silent
        QFAIL("silent device");
    } catch (const EOtlError& e) {
        QCOMPARE(e.Text(), LangText(QStringLiteral("NoReaction")));
    }
    bus.host.ClearLog();
    SelectedDevice = 4;
    // -1 falls back to SelectedDevice 4. The call sends only G04 and returns 4.
    QCOMPARE(PrepareDevProgram(-1), 4);
    QCOMPARE(bus.host.Log(), QStringList{"G04"});
}

// Runs with a core application only. Nothing in these tests creates a widget.
QTEST_GUILESS_MAIN(TstDevices)
#include "tst_devices.moc"
