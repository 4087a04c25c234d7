// Connector and channel files through the programming window against the
// simulator: what a save writes, what a restore sends, and the instrument
// found back where it was.
#include "TestPaths.h"
#include "../devices/SimBus.h"
#include "COMMLink.h"
#include "ChanConf.h"
#include "ConnectorFiles.h"
#include "DeviceData.h"
#include "DeviceScan.h"
#include "DiskFull.h"
#include "FileDialogTexts.h"
#include "IniFile.h"
#include "Language.h"
#include "LanguageComponent.h"
#include "LinkUi.h"
#include "PointList.h"
#include "PointProgramming.h"
#include "Printout.h"
#include "ServiceCode.h"
#include "Transaction.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int kAddr = 5;

class TRecordingUi : public TLinkUi {
public:
    QStringList errors;
    QStringList messages;
    void ShowError(const QString& text) override { errors << text; }
    void ShowMessage(const QString&, const QString& text) override { messages << text; }
};
TRecordingUi g_ui;

class TNoSink : public TPointListSink {
public:
    void SetCaption(const QString&) override {}
    void ClearCells() override {}
    void SetTitles(const QStringList&) override {}
    void AddRow(const QStringList&) override {}
};

// Connector 2 of an instrument with five sockets: points 2, 7, 12 (a
// function range) and 17 (never switched on).
void SetUpInstrument(otlsim::Instrument& i)
{
    i.german = false;
    i.connCount = 5;
    i.deviceChannels = 20;
    otlsim::Point p2;
    p2.number = 2;
    p2.comment = QStringLiteral("Kessel");
    p2.zero = QStringLiteral("+0001.5");
    p2.elementFlags = 0x05;
    p2.outputFunction = QStringLiteral("Diff");
    p2.exponent = QStringLiteral("E-2");
    p2.printCycleFactor = QStringLiteral("05");
    p2.minSensorVoltage = QStringLiteral("12.5");
    p2.averageMode = QStringLiteral("CYCL  ");
    p2.calOffset = QStringLiteral("-0002.5");
    otlsim::Point p7;
    p7.number = 7;
    p7.range = QStringLiteral("Volt");
    p7.refB2 = QStringLiteral("M2 ");
    p7.comment = QStringLiteral("Abluft");
    p7.limitMax = QStringLiteral("+0080.0");
    p7.actionMax = QLatin1Char('S');
    p7.relayMax = QLatin1Char('2');
    otlsim::Point p12;
    p12.number = 12;
    p12.range = QStringLiteral("Diff");
    p12.refB1 = QStringLiteral("+02");
    p12.refB2 = QStringLiteral("+07");
    p12.comment = QStringLiteral("Differenz");
    i.points << p2 << p7 << p12;
}

// Every value a file carries, to compare a point before and after.
QStringList Snapshot(const TChanData& c)
{
    if (!c.Present)
        return {QStringLiteral("absent")};
    return {c.Range, c.Dimension, c.Comment, c.RefChannelB1, c.RefChannelB2,
            QString::number(c.FunctionRange), QString::number(c.ElementFlags), c.OutputFunction, c.LockingMode,
            c.CalOffset, c.CalFactor, c.Zero, c.Slope, c.Base, c.Factor, c.Exponent, c.AverageMode, c.LimitMax,
            c.ActionMax, c.LimitMin, c.ActionMin, c.RelayMax, c.RelayMin, c.MinSensorVoltage, c.AnalogStart,
            c.AnalogEnd, c.PrintCycleFactor};
}

QString StepText(const TRestoreStep& s)
{
    switch (s.kind) {
    case TRestoreStep::Strict: return QStringLiteral("S:") + s.lines.join(QLatin1Char('|'));
    case TRestoreStep::Plain: return QStringLiteral("P:") + s.lines.join(QLatin1Char('|'));
    case TRestoreStep::ConnectorWord: return QStringLiteral("W:%1@%2").arg(s.word).arg(s.memoryAddress);
    }
    return QString();
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TstConnFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void textFunctions_data();
    void textFunctions();
    void sectionSteps_data();
    void sectionSteps();
    void saveConnectorWritesThePoints();
    void saveKeepsTheOldFileWhenTheDiskIsFull();
    void saveChannel();
    void connectorRoundTrip();
    void channelRoundTrip();
    void unchangedFileSendsNoParameter();
    void refusedFile_data();
    void refusedFile();
    void lockedPointIsRefusedBeforeTheDialog_data();
    void lockedPointIsRefusedBeforeTheDialog();
    void errorInTheMiddleRunsTheCleanUp();

private:
    // The commands the simulator received, each "f" prefix joined to the
    // command it selects; with reads false, without the read-backs.
    QStringList Sent(bool reads = true) const;
    TChanData& Point(int n) { return DeviceTable()[kAddr].Chans[size_t(n)]; }
    void Reread(int shownPoint);
    template <class F>
    void ChangeInstrument(F change)
    {
        m_bus->host.Lock();
        change(*m_bus->host.Model().Device(kAddr));
        m_bus->host.Unlock();
    }
    QString Path(const QString& name) const { return m_dir->filePath(name); }
    // The dialogs answer with `file`; each use is recorded.
    void AnswerDialogs(const QString& file);

    std::unique_ptr<TSimBus> m_bus;
    std::unique_ptr<TChanConfForm> m_form;
    std::unique_ptr<QTemporaryDir> m_dir;
    QList<TFileDialogTexts*> m_dialogsShown;
};

QStringList TstConnFiles::Sent(bool reads) const
{
    static const QRegularExpression read(QStringLiteral("^(G[0-9]{2}|N[0-9]|(f[0-9])?P[0-9]{2})$"));
    QStringList out;
    for (const QString& cmd : m_bus->Sent())
        if (reads || !read.match(cmd).hasMatch())
            out << cmd;
    return out;
}

void TstConnFiles::Reread(int shownPoint)
{
    TNoSink none;
    BuildPointList(none);
    QCOMPARE(m_form->OpenPoint(kAddr, shownPoint), 0);
}

void TstConnFiles::AnswerDialogs(const QString& file)
{
    m_form->RunFileDialog = [this, file](TFileDialogTexts* d, bool) {
        m_dialogsShown << d;
        return file;
    };
}

void TstConnFiles::initTestCase()
{
    SetLinkUi(&g_ui);
    SetLanguageFileMask(TestBinDir() + QStringLiteral("/OTLv5_%d.lng"));
    QVERIFY(SwitchLanguage(1033));
    EtxTime = 4000;
    TimeOutTimer()->setInterval(EtxTime);
    CreateCommLink(Serial1());
}

void TstConnFiles::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_bus = std::make_unique<TSimBus>();
    m_bus->Add(kAddr, SetUpInstrument);
    TDeviceData& d = DeviceTable()[kAddr];
    d = TDeviceData();
    QByteArray answer;
    QCOMPARE(RunCommand(AddressCommand(kAddr), answer, 100), 0);
    ReadDevice(kAddr, d);
    d.Present = true;
    SelectedDevice = kAddr;
    CurrentPoint = -1;
    ServiceCode = 0;
    CharTimeout = 2500;
    m_form = std::make_unique<TChanConfForm>();
    ApplyFormTexts(m_form.get());
    Reread(7);
    QVERIFY(Point(12).FunctionRange);
    QCOMPARE(Point(7).ConnIndex, 1);
    m_dialogsShown.clear();
    m_bus->host.ClearLog();
    g_ui.errors.clear();
    g_ui.messages.clear();
}

void TstConnFiles::cleanup()
{
    m_form.reset();
    m_bus.reset();
    m_dir.reset();
    CharTimeout = 2500;
}

void TstConnFiles::textFunctions_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QString>("result");
    QTest::newRow("same: blanks at the ends and inside") << "same" << "  a   b " << "a b" << "1";
    QTest::newRow("same: inner line ends become one blank") << "same" << "a\r\nb" << "a b" << "1";
    QTest::newRow("same: line ends at the ends go") << "same" << "\r\n x \n" << "x" << "1";
    QTest::newRow("same: NUL dropped") << "same" << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b")) << "ab" << "1";
    QTest::newRow("same: letter case counts") << "same" << "Volt" << "VOLT" << "0";
    QTest::newRow("same: a tab is no blank") << "same" << "x\ty" << "x y" << "0";
    QTest::newRow("digits: exponent") << "digits" << "E-2" << "" << "-2";
    QTest::newRow("digits: decimal point goes") << "digits" << "+12.50" << "" << "1250";
    QTest::newRow("digits: none left") << "digits" << "abc" << "" << "0";
    QTest::newRow("digits: empty") << "digits" << "" << "" << "0";
    QTest::newRow("value: exponent") << "value" << "E-2" << "" << "-2";
    QTest::newRow("value: relay") << "value" << "R3" << "" << "3";
    QTest::newRow("value: limit") << "value" << "+0080.0" << "" << "800";
    QTest::newRow("value: lone minus") << "value" << "- " << "" << "0";
    QTest::newRow("value: minus between digits") << "value" << "1-2" << "" << "0";
    QTest::newRow("value: beyond 32 bits") << "value" << "99999999999" << "" << "0";
    QTest::newRow("magnitude: negative") << "magnitude" << "-0002.5" << "" << "25";
    QTest::newRow("magnitude: kept to 16 bits") << "magnitude" << "70000" << "" << "4464";
    QTest::newRow("magnitude: no number") << "magnitude" << "-" << "" << "0";
}

void TstConnFiles::textFunctions()
{
    QFETCH(QString, function);
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QString, result);
    if (function == "same") {
        QCOMPARE(QString::number(SameNormalized(a, b)), result);
        QCOMPARE(QString::number(SameNormalized(b, a)), result);
    } else if (function == "digits") {
        QCOMPARE(DigitsOnly(a), result);
    } else if (function == "value") {
        QCOMPARE(QString::number(DigitsValue(a)), result);
    } else {
        QCOMPARE(QString::number(DigitsMagnitude(a)), result);
    }
}

void TstConnFiles::sectionSteps_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("unlocked");
    QTest::addColumn<QString>("steps");
    QTest::newRow("missing keys never differ") << "" << true << "";
    QTest::newRow("equal once normalised") << "Comment=  Kessel\nDimension=°C\nZero=+0000.0\nElementFlags=5" << true << "";
    QTest::newRow("letter case counts") << "Comment=kessel" << false << "S:f2|$kessel\r";
    QTest::newRow("dimension") << "Dimension=mV" << false << "S:f1|$mV\r";
    QTest::newRow("empty comment is not sent") << "Comment=" << false << "";
    QTest::newRow("reference B1 of 00 is not restored") << "RefChannelB1=+00" << false << "";
    QTest::newRow("reference B1 negative") << "RefChannelB1=-5" << false << "S:f1|E-05";
    QTest::newRow("reference B2 as it stands") << "RefChannelB2=+07" << false << "S:f2|E+07";
    QTest::newRow("empty reference B2 clears it") << "RefChannelB2=" << false << "S:f2|E-00";
    QTest::newRow("only the flags that differ switch") << "ElementFlags=6" << false << "P:f2|k-1|f2|k2";
    QTest::newRow("output function in two lines") << "OutputFunction=Alrm" << false << "P:f1|m5";
    QTest::newRow("output function not in the table") << "OutputFunction=Sum" << false << "";
    QTest::newRow("zero and slope carry f1") << "Zero=+0001.5\nSlope=0.9" << false << "S:f1|O+0001.5 ; S:f1|F0.9";
    QTest::newRow("base and factor without prefix") << "Base=-0020.0\nFactor=+2.0000" << false
                                                    << "S:O-0020.0 ; S:F+2.0000";
    QTest::newRow("exponent E-2 restores as V-2") << "Exponent=E-2" << false << "S:V-2";
    QTest::newRow("averaging by name") << "AverageMode=STSTOP" << false << "P:m5";
    QTest::newRow("averaging not in the table") << "AverageMode=WEEKLY" << false << "";
    QTest::newRow("relays") << "RelayMax=R2\nRelayMin=R3" << false << "S:f1|h2 ; S:f1|l3";
    QTest::newRow("a limit goes as its digits") << "LimitMin=12.50" << false << "S:L1250\r";
    QTest::newRow("limits min before max") << "LimitMax=80.0\nLimitMin=-5.0" << false << "S:L-50\r ; S:H800\r";
    QTest::newRow("actions by name") << "ActionMax=STOP\nActionMin=START" << false << "P:h2 ; P:l1";
    QTest::newRow("sensor voltage") << "MinSsensorVoltage=+05.0" << false << "S:u050";
    QTest::newRow("sensor voltage of a point only") << "MinSsensorVoltage=." << false << "";
    QTest::newRow("analogue start and end") << "AnalogStart=+0004.0\nAnalogEnd=+0800.0" << false
                                            << "S:a+0004.0 ; S:e0800.0";
    QTest::newRow("analogue end of a plus only") << "AnalogEnd=+" << false << "";
    QTest::newRow("print cycle factor") << "PrintCycleFactor=7" << false << "S:z07";
    QTest::newRow("locking mode goes last") << "LockingMode=1\nZero=+0002.0" << false << "S:f1|O+0002.0 ; S:f1|k1";
    QTest::newRow("calibration locked skips the words") << "CalOffset=-0002.5\nCalFactor=+0.9500" << false << "";
    // The offset keeps its sign as the calibration field writes it (bit 15).
    QTest::newRow("calibration words at the point's place")
        << "CalOffset=-0002.5\nCalFactor=+0.9500" << true << "W:32793@122 ; W:9500@124";
    QTest::newRow("positive offset") << "CalOffset=+0030.0" << true << "W:300@122";
}

void TstConnFiles::sectionSteps()
{
    QFETCH(QString, keys);
    QFETCH(bool, unlocked);
    QFETCH(QString, steps);
    WriteFile(Path("s.stc"), ("[Point]\n" + keys + "\n").toUtf8());
    const TIniFile file(Path("s.stc"));
    TChanData c;
    c.Present = true;
    c.Range = "NiCr";
    c.Dimension = QStringLiteral("°C");
    c.Comment = "Kessel";
    c.RefChannelB1 = c.RefChannelB2 = "---";
    c.ElementFlags = 0x05;
    c.OutputFunction = "----";
    c.LockingMode = "0";
    c.CalOffset = c.Zero = c.Base = c.AnalogStart = "+0000.0";
    c.CalFactor = c.Slope = c.Factor = "+1.0000";
    c.AnalogEnd = "+1000.0";
    c.Exponent = "E 0";
    c.AverageMode = "------";
    c.LimitMax = c.LimitMin = " - - - ";
    c.ActionMax = c.ActionMin = " - - ";
    c.RelayMax = c.RelayMin = "- ";
    c.MinSensorVoltage = "----";
    c.PrintCycleFactor = "01";
    QStringList got;
    for (const TRestoreStep& s : SectionSteps(1, file, "Point", c, unlocked))
        got << StepText(s);
    QCOMPARE(got.join(" ; "), steps);
}

void TstConnFiles::saveConnectorWritesThePoints()
{
    // A file the user keeps notes in; its stale point section goes.
    WriteFile(Path("c.stc"), "; connector of the boiler\n[Notes]\nauthor=Anna Berg\n[Channel3]\nRange=Batt\n");
    AnswerDialogs(Path("c.stc"));
    m_form->SaveStckClick();
    QCOMPARE(m_dialogsShown, QList<TFileDialogTexts*>{m_form->SaveDialog1});
    QVERIFY(g_ui.errors.isEmpty());
    QVERIFY2(m_bus->host.Log().isEmpty(), "a save sends nothing");

    const TIniFile f(Path("c.stc"));
    QCOMPARE(f.ReadSections(), (QStringList{"Notes", "Common", "Channel0", "Channel1", "Channel2"}));
    QCOMPARE(f.ReadString("Notes", "author", ""), QStringLiteral("Anna Berg"));
    QVERIFY(ReadFile(Path("c.stc")).startsWith("; connector of the boiler\n"));
    QCOMPARE(f.ReadString("Common", "SIG", ""), QStringLiteral("OTLS000"));
    QCOMPARE(f.ReadInteger("Common", "STC", -1), 2);
    // Keys in their order; values the instrument shows as not set are left out.
    QCOMPARE(f.ReadSection("Channel1"),
             (QStringList{"Range", "Dimension", "Comment", "Multiplexer", "ElementFlags", "LockingMode", "CalOffset",
                          "CalFactor", "Zero", "Slope", "Base", "Factor", "Exponent", "LimitMax", "ActionMax",
                          "RelayMax", "AnalogStart", "AnalogEnd", "PrintCycleFactor"}));
    QCOMPARE(f.ReadString("Channel1", "Range", ""), QStringLiteral("Volt"));
    QCOMPARE(f.ReadString("Channel1", "Multiplexer", ""), QStringLiteral("M2"));
    QCOMPARE(f.ReadString("Channel1", "Dimension", ""), QStringLiteral("°C"));
    QCOMPARE(f.ReadString("Channel0", "ElementFlags", ""), QStringLiteral("5"));
    QCOMPARE(f.ReadString("Channel0", "OutputFunction", ""), QStringLiteral("Diff"));
    QCOMPARE(f.ReadString("Channel0", "MinSsensorVoltage", ""), QStringLiteral("12.5"));
    // A function range keeps B2; a sensor range the multiplexer.
    QCOMPARE(f.ReadString("Channel2", "RefChannelB2", ""), QStringLiteral("+07"));
    QVERIFY(!f.ValueExists("Channel2", "Multiplexer"));
    QVERIFY(!f.ValueExists("Channel1", "RefChannelB2"));
}

void TstConnFiles::saveKeepsTheOldFileWhenTheDiskIsFull()
{
    const QByteArray old = "[Common]\nSIG=OTLS000\nSTC=4\n[Channel0]\nRange=Batt\n";
    WriteFile(Path("c.stc"), old);
    AnswerDialogs(Path("c.stc"));
    {
        TDiskFull full;
        QVERIFY(full.Active());
        m_form->SaveStckClick();
    }
    QCOMPARE(ReadFile(Path("c.stc")), old);
    QCOMPARE(g_ui.errors.size(), 1);
    QVERIFY2(g_ui.errors.first().contains(Path("c.stc")), qPrintable(g_ui.errors.first()));
}

void TstConnFiles::saveChannel()
{
    AnswerDialogs(Path("p.stc"));
    m_form->SaveChannelAsClick();
    QCOMPARE(m_dialogsShown, QList<TFileDialogTexts*>{m_form->SaveDialog2});
    TIniFile f(Path("p.stc"));
    QCOMPARE(f.ReadSections(), (QStringList{"Common", "ActiveChannel"}));
    QCOMPARE(f.ReadString("Common", "SIG", ""), QStringLiteral("OTLCHN00"));
    QCOMPARE(f.ReadInteger("Common", "Channel", -1), 1);
    QCOMPARE(f.ReadInteger("Common", "OriginChannel", -1), 7);
    QCOMPARE(f.ReadInteger("Common", "STC", -1), 2);
    QCOMPARE(f.ReadString("ActiveChannel", "Comment", ""), QStringLiteral("Abluft"));

    // A point the connector does not hold leaves only the signature.
    m_form->ChanChanNr->setEditText("19");
    m_form->SaveChannelAsClick();
    f.Reload();
    QCOMPARE(f.ReadSections(), QStringList{"Common"});
    QCOMPARE(f.ReadSection("Common"), QStringList{"SIG"});
}

void TstConnFiles::connectorRoundTrip()
{
    ServiceCode = CalibrationCode();
    ChangeInstrument([](otlsim::Instrument& i) { i.points[0].locking = QLatin1Char('1'); });
    Reread(7);
    std::array<QStringList, 4> before;
    const int points[4] = {2, 7, 12, 17};
    for (int k = 0; k < 4; ++k)
        before[size_t(k)] = Snapshot(Point(points[k]));
    AnswerDialogs(Path("c.stc"));
    m_form->SaveStckClick();

    // The instrument changes; point 17 is switched on, point 12 off.
    ChangeInstrument([](otlsim::Instrument& i) {
        otlsim::Point& p2 = i.points[0];
        p2.comment = "Ofen";
        p2.dimension = "mV";
        p2.zero = "+0000.0";
        p2.elementFlags = 0x0A;
        p2.outputFunction = "Mess";
        p2.exponent = "E 0";
        p2.printCycleFactor = "01";
        p2.minSensorVoltage = "----";
        p2.averageMode = "CONT  ";
        p2.locking = QLatin1Char('0');
        otlsim::Point& p7 = i.points[1];
        p7.range = "mV  ";
        p7.refB2 = "---";
        p7.limitMax = "+0050.0";
        p7.actionMax = p7.relayMax = QLatin1Char('-');
        otlsim::Point& p12 = i.points[2];
        p12.range = "NiCr";
        p12.active = false;
        p12.refB1 = p12.refB2 = "---";
        otlsim::Point p17;
        p17.number = 17;
        p17.range = "Batt";
        i.points << p17;
    });
    // A new calibration offset of point 2 (the connector memory of fresh
    // writes holds zeros for the other words).
    QByteArray answer;
    QCOMPARE(RunCommand("E02", answer, 100), 0);
    WriteConnectorWord(300, 62);
    Reread(7);
    QCOMPARE(Point(2).CalOffset, QStringLiteral("+0030.0"));
    QVERIFY(!Point(12).Present);
    QVERIFY(Point(17).Present);

    m_bus->host.ClearLog();
    m_dialogsShown.clear();
    m_form->LoadStckClick();
    QCOMPARE(m_dialogsShown, QList<TFileDialogTexts*>{m_form->OpenDialog1});
    QVERIFY2(g_ui.errors.isEmpty(), qPrintable(g_ui.errors.join('\n')));
    QCOMPARE(g_ui.messages, QStringList{LangText("StckInOut")});
    const QStringList enable{"f0k8", "f0k9"};
    auto word = [&](const char* low, const char* high) {
        return enable + QStringList{low, high, "f0k-9"};
    };
    const QStringList expected = QStringList{
        // ranges and the multiplexer of all four points; no section for 17
        "E02", "f1k0", "B04", "E07", "f1k0", "f2B11", "E12", "f1k0", "B71", "E17", "f1k0", "C00",
        // the window shows the first point with a range
        "E02",
        "E02", "f1$°C", "f2$Kessel", "f2k1", "f2k-2", "f2k3", "f2k-4", "f1m1", "f1O+0001.5", "V-2", "m2", "u125",
        "z05"} + word("f0w063025", "f0w062128") + word("f0w065016", "f0w064039") + QStringList{"f1k1",
        "E07", "f1h2", "H00800", "h1"} + word("f0w125016", "f0w124039") + QStringList{
        "E12", "f1E02", "f2E+07"} + word("f0w185016", "f0w184039") + QStringList{
        "E02"};
    QCOMPARE(Sent(false), expected);
    for (int k = 0; k < 4; ++k)
        QCOMPARE(Snapshot(Point(points[k])), before[size_t(k)]);
    QCOMPARE(CurrentPoint, 2);
    QCOMPARE(m_form->ChanName->text().trimmed(), QStringLiteral("Kessel"));
    QCOMPARE(m_form->ChanFlags->text(), QStringLiteral("05"));
    QCOMPARE(m_form->ChanEichOffset->text(), QStringLiteral("-0002.5"));
}

void TstConnFiles::channelRoundTrip()
{
    const QStringList before = Snapshot(Point(7));
    AnswerDialogs(Path("p.stc"));
    m_form->SaveChannelAsClick();
    ChangeInstrument([](otlsim::Instrument& i) {
        otlsim::Point& p7 = i.points[1];
        p7.range = "mV  ";
        p7.refB2 = "---";
        p7.comment = "Zuluft";
        p7.base = "+0010.0";
        p7.elementFlags = 0x80;
    });
    Reread(7);
    m_bus->host.ClearLog();
    m_dialogsShown.clear();
    m_form->LoadChannelfromClick();
    QCOMPARE(m_dialogsShown, QList<TFileDialogTexts*>{m_form->OpenDialog2});
    QVERIFY2(g_ui.errors.isEmpty(), qPrintable(g_ui.errors.join('\n')));
    // Locked calibration fields: the user is told, and no word is written.
    QCOMPARE(g_ui.messages, QStringList{LangText("CalLock")});
    QCOMPARE(Sent(false),
             (QStringList{"f1k0", "f2B11", "E07", "f2$Abluft", "f2k-8", "O+0000.0", "E07"}));
    QCOMPARE(Snapshot(Point(7)), before);
    QCOMPARE(m_form->ChanMux->currentText(), QStringLiteral("M2: C - A"));
    QCOMPARE(m_form->ChanName->text().trimmed(), QStringLiteral("Abluft"));
}

void TstConnFiles::unchangedFileSendsNoParameter()
{
    ServiceCode = CalibrationCode();
    AnswerDialogs(Path("c.stc"));
    m_form->SaveStckClick();
    m_form->LoadStckClick();
    QVERIFY(g_ui.errors.isEmpty());
    QVERIFY(g_ui.messages.isEmpty());
    QCOMPARE(Sent(false), (QStringList{"E02", "f1k0", "B04", "E07", "f1k0", "f2B11", "E12", "f1k0", "B71", "E17",
                                       "f1k0", "C00", "E02", "E02", "E07", "E12", "E02"}));
}

void TstConnFiles::refusedFile_data()
{
    QTest::addColumn<bool>("channel");
    QTest::addColumn<QByteArray>("content");   // empty: the path is a folder
    QTest::addColumn<QString>("connector");
    QTest::addColumn<QString>("error");
    const QByteArray channelHead = "[Common]\nSIG=OTLCHN00\n";
    QTest::newRow("connector: wrong signature") << false << QByteArray("[Common]\nSIG=OTLCHN00\n[Channel0]\nRange=Batt\n")
                                                << "2" << "BadStckFile";
    QTest::newRow("connector: no signature") << false << QByteArray("[Channel0]\nRange=Batt\n") << "2" << "BadStckFile";
    QTest::newRow("connector: unreadable") << false << QByteArray() << "2" << "BadStckFile";
    QTest::newRow("connector: field no number") << false << QByteArray("[Common]\nSIG=OTLS000\n") << "zwei"
                                                << "BadConnector";
    QTest::newRow("connector: beyond 99") << false << QByteArray("[Common]\nSIG=OTLS000\n") << "100" << "BadConnector";
    QTest::newRow("channel: connector signature") << true << QByteArray("[Common]\nSIG=OTLS000\n[ActiveChannel]\nRange=Batt\n")
                                                  << "2" << "BadStckFile";
    QTest::newRow("channel: unreadable") << true << QByteArray() << "2" << "BadStckFile";
    QTest::newRow("channel: no point section") << true << channelHead << "2" << "BadStckFile";
    QTest::newRow("channel: unknown range") << true << channelHead + "[ActiveChannel]\nRange=Xy12\n" << "2"
                                            << "BadStckFile";
    QTest::newRow("channel: negative connector") << true << channelHead + "[ActiveChannel]\nRange=Batt\n" << "-1"
                                                 << "BadConnector";
}

void TstConnFiles::refusedFile()
{
    QFETCH(bool, channel);
    QFETCH(QByteArray, content);
    QFETCH(QString, connector);
    QFETCH(QString, error);
    const QString path = Path("bad.stc");
    if (content.isEmpty())
        QVERIFY(QDir().mkdir(path));
    else
        WriteFile(path, content);
    m_form->ChanSteckerNr->setEditText(connector);
    AnswerDialogs(path);
    const QList<TChanData*> records{&Point(2), &Point(7), &Point(12)};
    QStringList recordsBefore;
    for (TChanData* c : records)
        recordsBefore += Snapshot(*c);
    if (channel)
        m_form->LoadChannelfromClick();
    else
        m_form->LoadStckClick();
    QCOMPARE(g_ui.errors, QStringList{LangText(error)});
    QVERIFY2(m_bus->host.Log().isEmpty(), qPrintable(m_bus->host.Log().join(',')));
    QStringList recordsAfter;
    for (TChanData* c : records)
        recordsAfter += Snapshot(*c);
    QCOMPARE(recordsAfter, recordsBefore);
}

void TstConnFiles::lockedPointIsRefusedBeforeTheDialog_data()
{
    QTest::addColumn<bool>("channel");
    QTest::addColumn<int>("shown");
    QTest::addColumn<bool>("refused");
    // The connector restore looks at every point of the connector, the
    // channel restore at the shown point only.
    QTest::newRow("connector, locked point elsewhere") << false << 7 << true;
    QTest::newRow("connector, locked point shown") << false << 12 << true;
    QTest::newRow("channel, locked point shown") << true << 12 << true;
    QTest::newRow("channel, locked point elsewhere") << true << 7 << false;
}

void TstConnFiles::lockedPointIsRefusedBeforeTheDialog()
{
    QFETCH(bool, channel);
    QFETCH(int, shown);
    QFETCH(bool, refused);
    ChangeInstrument([](otlsim::Instrument& i) { i.points[2].locking = QLatin1Char('1'); });
    Reread(shown);
    m_bus->host.ClearLog();
    // Cancelled: only whether the dialog was reached counts.
    AnswerDialogs(QString());
    if (channel)
        m_form->LoadChannelfromClick();
    else
        m_form->LoadStckClick();
    QCOMPARE(m_dialogsShown.isEmpty(), refused);
    QCOMPARE(g_ui.errors, refused ? QStringList{LangText("MptIsLocked")} : QStringList());
    QVERIFY(m_bus->host.Log().isEmpty());
}

void TstConnFiles::errorInTheMiddleRunsTheCleanUp()
{
    ServiceCode = CalibrationCode();
    ChangeInstrument([](otlsim::Instrument& i) { i.points[0].locking = QLatin1Char('1'); });
    Reread(7);
    AnswerDialogs(Path("c.stc"));
    m_form->SaveStckClick();
    ChangeInstrument([](otlsim::Instrument& i) {
        i.points[0].comment = "Ofen";
        i.points[0].calOffset = "+0000.0";
        i.points[0].locking = QLatin1Char('0');
        i.points[1].limitMax = "+0050.0";
    });
    Reread(7);
    // The locking mode of point 2 comes after its calibration word.
    otlsim::Fault silent = MakeFault(otlsim::Fault::SilentAddress, kAddr, "f1k1");
    silent.count = 1;
    m_bus->host.SetFault(silent);
    CharTimeout = 2000;
    m_bus->host.ClearLog();
    m_form->LoadStckClick();

    QCOMPARE(g_ui.errors, QStringList{LangText("NoReaction")});
    QCOMPARE(g_ui.messages, QStringList{LangText("StckInOut")});
    const QStringList sent = Sent();
    const qsizetype failed = sent.indexOf("f1k1");
    QVERIFY(failed > 0);
    // Nothing of point 7 went out; the list was re-read and point 2 shown.
    QVERIFY(!sent.mid(failed).contains("E07"));
    QVERIFY(sent.mid(failed).contains("f1P15"));
    QCOMPARE(sent.last(), QStringLiteral("E02"));
    QCOMPARE(Point(2).Comment.trimmed(), QStringLiteral("Kessel"));
    QCOMPARE(Point(2).CalOffset, QStringLiteral("-0002.5"));
    QCOMPARE(Point(7).LimitMax, QStringLiteral("+0050.0"));
    QCOMPARE(m_form->ChanName->text().trimmed(), QStringLiteral("Kessel"));
    QCOMPARE(m_form->ChanChanNr->currentText(), QStringLiteral("2"));
}

QTEST_MAIN(TstConnFiles)
#include "tst_connfiles.moc"
