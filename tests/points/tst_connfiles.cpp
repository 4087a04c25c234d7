// Connector and channel files through the programming window against the
// simulator: what a save writes, what a restore sends, and the instrument
// found back where it was.
#include "TestPaths.h"
#include "../devices/SimBus.h"
#include "PlanAnswer.h"
#include "COMMLink.h"
#include "ChanConf.h"
#include "ConnectorFiles.h"
#include "DeviceContext.h"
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
#include <QMap>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Drives the channel-configuration window against a simulated bus to test saving and restoring
// connector files, which hold every point of one connector, and channel files, which hold one
// point. kAddr is the bus address every test uses. Before each test, init builds a fresh bus with
// a five-socket instrument at kAddr, reads it into the global device table and opens point 7. It
// then clears the bus log, the recorded errors and messages and the list of dialogs shown. Dialogs
// are answered through the form's RunFileDialog hook, and instrument changes go through
// ChangeInstrument; they show in the records only after Reread or BuildPointList. Results are
// judged from the commands the simulator logged and from Snapshot lists of the point records taken
// before and after.
constexpr int kAddr = 5;

// Collects every error and message the link UI would show, so tests can compare them as whole
// lists; init empties both lists before each test.
class TRecordingUi : public TLinkUi {
public:
    QStringList errors;
    QStringList messages;
    void ShowError(const QString& text) override { errors << text; }
    void ShowMessage(const QString&, const QString& text) override { messages << text; }
};
// Installed once in initTestCase through SetLinkUi and shared by every test of the class.
TRecordingUi g_ui;

// A point-list sink that drops all output; BuildPointList is given it only for its effect on the
// device table.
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
    // Twenty device channels over five sockets put points 2, 7, 12 and 17 on connector 2; a
    // connector save writes the present ones as Channel0, Channel1 and Channel2.
    i.german = false;
    i.connCount = 5;
    i.deviceChannels = 20;
    otlsim::Point p2;
    p2.number = 2;
    p2.comment = QStringLiteral("Kessel");
    p2.zero = QStringLiteral("+0001.5");
    // Saved as the decimal text "5" under ElementFlags, as saveConnectorWritesThePoints checks.
    p2.elementFlags = 0x05;
    p2.outputFunction = QStringLiteral("Diff");
    p2.exponent = QStringLiteral("E-2");
    p2.printCycleFactor = QStringLiteral("05");
    p2.minSensorVoltage = QStringLiteral("12.5");
    // Keeps its trailing blanks as the instrument prints them; Snapshot compares the text as it
    // stands.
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
    // For this function range B2 is saved as RefChannelB2, while point 7's "M2 " on a sensor range
    // is saved as Multiplexer "M2".
    p12.refB2 = QStringLiteral("+07");
    p12.comment = QStringLiteral("Differenz");
    // Point 17 is never added, so it stays absent and a connector save writes no section for it.
    i.points << p2 << p7 << p12;
}

// Every value a file carries, to compare a point before and after.
QStringList Snapshot(const TChanData& c)
{
    // An absent point gives a single entry, so its list never equals the list of a present point.
    if (!c.Present)
        return {QStringLiteral("absent")};
    // The instrument prints "not set" in more than one form ("------",
    // " - - -"): they are the same value.
    auto v = [](const QString& t) { return IsSetValue(t) ? t : QStringLiteral("(not set)"); };
    // Only fields that can show "not set" in more than one spelling go through v; the others are
    // compared as raw text.
    return {c.Range, c.Dimension, c.Comment, v(c.RefChannelB1), v(c.RefChannelB2),
            QString::number(c.FunctionRange), QString::number(c.ElementFlags), v(c.OutputFunction), c.LockingMode,
            c.CalOffset, c.CalFactor, c.Zero, c.Slope, c.Base, c.Factor, c.Exponent, v(c.AverageMode), v(c.LimitMax),
            v(c.ActionMax), v(c.LimitMin), v(c.ActionMin), v(c.RelayMax), v(c.RelayMin), v(c.MinSensorVoltage),
            v(c.AnalogStart), v(c.AnalogEnd), c.PrintCycleFactor};
}

// Turns a restore step into one comparable string: a kind letter, then its lines joined by '|', or
// for a connector word its value and memory address. For example, a Strict step with lines "f2"
// and "$kessel\r" gives "S:f2|$kessel\r".
QString StepText(const TRestoreStep& s)
{
    switch (s.kind) {
    case TRestoreStep::Strict: return QStringLiteral("S:") + s.lines.join(QLatin1Char('|'));
    case TRestoreStep::Plain: return QStringLiteral("P:") + s.lines.join(QLatin1Char('|'));
    case TRestoreStep::ConnectorWord: return QStringLiteral("W:%1@%2").arg(s.word).arg(s.memoryAddress);
    case TRestoreStep::Kept: return QStringLiteral("K:") + s.lines.join(QLatin1Char('|'));
    }
    // Reached only for a kind outside the four cases handled above.
    return QString();
}

// A command that only reads or selects: what a restore that finds nothing
// to change may send.
bool ReadsOrSelects(const QString& cmd)
{
    // Matches a whole command only: Gnn, Enn, Nn, or Pnn with an optional fn prefix. So "f1P15"
    // and "E07" match, while "f1k1" and "E7" do not.
    static const QRegularExpression re(QStringLiteral("^(G[0-9]{2}|E[0-9]{2}|N[0-9]|(f[0-9])?P[0-9]{2})$"));
    return re.match(cmd).hasMatch();
}

// An instrument of one kind with a mix of what points carry: limits with
// actions and relays, a multiplexer, a function range with reference
// channels, the ohm sign, values not set; every seventh point (3, 10, 17 …)
// switched off.
QString KindScenario(const QString& type, const QString& boards, int points)
{
    // Builds the bus description that the TSimBus path constructor reads: one English-worded
    // device at address 05 of the given type and board layout.
    QString text = QStringLiteral("[Bus]\n\n[Device 05]\nWording = English\nName = PRUEFFELD\n");
    text += QStringLiteral("Version = OTL %1 V5.00\nType = %1\nBoards = %2\n").arg(type, boards);
    // Each point number is written zero-padded to two digits, e.g. 5 as "05".
    for (int n = 0; n < points; ++n) {
        // Skips 3, 10, 17, 24, 31 and 38, so every scenario has points that are switched off.
        if (n % 7 == 3)
            continue;
        const QString nn = QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
        QString point, extra;
        // Adding n / 5 shifts the kind by one every five points, so the same socket gets a
        // different kind on each connector. For example, n = 1 gives 1 (Volt with M2), n = 6 gives
        // 7 % 5 = 2 (Diff), n = 11 gives 13 % 5 = 3 (Ohm) and n = 16 gives 19 % 5 = 4 (default).
        switch ((n + n / 5) % 5) {
        case 0:
            point = QStringLiteral("NiCr | +0950.0 | +0020.0 | +0000.0 | °C | +1.0000 | E 0 | ------ | Kessel %1").arg(n);
            extra = QStringLiteral("+0001.5 | +1.0000 | 0 | 1 | ---- | +0000.0 | +1.0000 | +0000.0 | +1000.0 | --- | --- | 05 | S | 1 | E | - | 01 | ----");
            break;
        case 1:
            point = QStringLiteral("Volt | | -0005.0 | +0000.0 | V | +1.0000 | E-1 | CYCL | Zuluft");
            extra = QStringLiteral("+0000.0 | +1.0000 | 0 | 1 | Diff | +0000.0 | +1.0000 | +0004.0 | +0020.0 | --- | M2 | 00 | - | - | - | 3 | 02 | 12.5");
            break;
        case 2:
            point = QStringLiteral("Diff | +0030.0 | -0030.0 | +0000.0 | °C | +1.0000 | E 0 | ------ | Spreizung");
            extra = QStringLiteral("+0000.0 | +1.0000 | 0 | 1 | ---- | +0000.0 | +1.0000 | +0000.0 | +1000.0 | +01 | +02 | 41 | E | 2 | - | - | 01 | ----");
            break;
        case 3:
            // The ohm kind has empty limits and comment, and its extra line uses the "- - -"
            // spelling of not set.
            point = QStringLiteral("Ohm | | | +0000.0 | Ω | +1.0000 | E 0 | STSTOP |");
            extra = QStringLiteral("+0000.0 | +1.0000 | 0 | 1 | ---- | +0000.0 | +1.0000 | - - - | - - - | --- | --- | 00 | - | - | - | - | 03 | 05.0");
            break;
        default:
            // The default kind writes no PointX line, because extra stays empty.
            point = QStringLiteral("mV | | | +0010.0 | mV | +2.0000 | E 2 | ------ |");
            break;
        }
        text += QStringLiteral("Point %1 = %2\n").arg(nn, point);
        if (!extra.isEmpty())
            text += QStringLiteral("PointX %1 = %2\n").arg(nn, extra);
    }
    return text;
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // Truncate makes a rewritten file replace the old content entirely, rather than leave a tail
    // of it.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    // A missing or unreadable file reads as an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Each private slot is a Qt Test case, and each _data slot supplies the rows for the slot of the
// same name. The private members hold the bus, form and directory that init creates and cleanup
// destroys.
class TstConnFiles : public QObject {
    Q_OBJECT
    TPlanAnswer m_planAnswer;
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
    void connectorPointsOfTheList_data();
    void connectorPointsOfTheList();
    void unchangedFileOfEveryConnector_data();
    void unchangedFileOfEveryConnector();
    void restoreGivesBackWhatWasSaved_data();
    void restoreGivesBackWhatWasSaved();
    void refusedLineEndsTheRestore_data();
    void refusedLineEndsTheRestore();
    void filesAreWrittenInWindows1252();
    void refusedFile_data();
    void refusedFile();
    void lockedPointIsRefusedBeforeTheDialog_data();
    void lockedPointIsRefusedBeforeTheDialog();
    void errorInTheMiddleRunsTheCleanUp();

private:
    // The commands the simulator received, each "f" prefix joined to the
    // command it selects; with reads false, without the read-backs.
    QStringList Sent(bool reads = true) const;
    // A reference into the global device table's record of point n at kAddr. Writing through it
    // changes what the program holds without touching the simulator.
    TChanData& Point(int n) { return DeviceTable()[kAddr].Chans[size_t(n)]; }
    void Reread(int shownPoint);
    template <class F>
    void ChangeInstrument(F change)
    {
        // The host lock is held while the simulated model changes; the program's records keep
        // their old values until Reread or BuildPointList.
        m_bus->host.Lock();
        change(*m_bus->host.Model().Device(kAddr));
        m_bus->host.Unlock();
    }
    // Every file lives in the per-test temporary directory, which is removed in cleanup.
    QString Path(const QString& name) const { return m_dir->filePath(name); }
    // The dialogs answer with `file`; each use is recorded.
    void AnswerDialogs(const QString& file);
    // A fresh bus with the scenario's instrument at kAddr, read as the
    // measuring-point list reads it.
    void UseScenario(const QString& text);
    // The present points of the instrument's connectors, by connector.
    QMap<int, QList<int>> PresentByConnector();

    // UseScenario and cleanup both reset the form before the bus, so the form never outlives the
    // bus it was built against.
    std::unique_ptr<TSimBus> m_bus;
    std::unique_ptr<TChanConfForm> m_form;
    std::unique_ptr<QTemporaryDir> m_dir;
    // The dialog texts handed to RunFileDialog, in order. Tests compare them with the form's
    // SaveDialog and OpenDialog members to see which dialog ran.
    QList<TFileDialogTexts*> m_dialogsShown;
};

QStringList TstConnFiles::Sent(bool reads) const
{
    // Like ReadsOrSelects but without the E selections, so Sent(false) keeps point selections and
    // drops only the reads.
    static const QRegularExpression read(QStringLiteral("^(G[0-9]{2}|N[0-9]|(f[0-9])?P[0-9]{2})$"));
    QStringList out;
    for (const QString& cmd : m_bus->Sent())
        if (reads || !read.match(cmd).hasMatch())
            out << cmd;
    return out;
}

// Rebuilds the point list from the instrument, then opens shownPoint in the form; the open must
// return 0.
void TstConnFiles::Reread(int shownPoint)
{
    TNoSink none;
    BuildPointList(none);
    QCOMPARE(m_form->OpenPoint(kAddr, shownPoint), 0);
}

void TstConnFiles::AnswerDialogs(const QString& file)
{
    // Each call replaces the hook, so the most recent file given is the answer. Tests answer with
    // an empty name to cancel.
    m_form->RunFileDialog = [this, file](TFileDialogTexts* d, bool) {
        m_dialogsShown << d;
        return file;
    };
}

void TstConnFiles::UseScenario(const QString& text)
{
    // The form goes first, then the old bus, before a new bus is built on the freshly written
    // description.
    m_form.reset();
    m_bus.reset();
    const QString path = Path(QStringLiteral("bus.ini"));
    WriteFile(path, text.toUtf8());
    m_bus = std::make_unique<TSimBus>(path);
    TDeviceData& d = DeviceTable()[kAddr];
    // Clears the record, so nothing from the previous instrument survives the read.
    d = TDeviceData();
    QByteArray answer;
    // Addressing the device must succeed before it is read; unlike in init, the read's result is
    // checked too.
    QCOMPARE(RunCommand(AddressCommand(kAddr), answer, 100), 0);
    QCOMPARE(ReadDevice(kAddr, d), 0);
    d.Present = true;
    m_form = std::make_unique<TChanConfForm>();
    ApplyFormTexts(m_form.get());
    TNoSink none;
    // Passing kAddr limits the list build to this device.
    BuildPointList(none, nullptr, kAddr);
}

QMap<int, QList<int>> TstConnFiles::PresentByConnector()
{
    QMap<int, QList<int>> out;
    // Points with a negative Connector belong to no connector and are left out; the keys come back
    // in ascending order, as QMap keeps them.
    for (int n = 0; n < MaxPoints; ++n)
        if (Point(n).Present && Point(n).Connector >= 0)
            out[Point(n).Connector] << n;
    return out;
}

void TstConnFiles::initTestCase()
{
    // Runs once for the whole class. It installs the recording UI, loads language 1033 from the
    // language files beside the test binaries, and creates the link.
    SetLinkUi(&g_ui);
    SetLanguageFileMask(TestBinDir() + QStringLiteral("/OTLv5_%d.lng"));
    QVERIFY(SwitchLanguage(1033));
    // The timeout timer's interval follows EtxTime.
    EtxTime = 4000;
    TimeOutTimer()->setInterval(EtxTime);
    CreateCommLink(Serial1());
}

void TstConnFiles::init()
{
    // A fresh directory and a fresh simulated instrument for each test, so no file or instrument
    // change carries over.
    m_dir = std::make_unique<QTemporaryDir>();
    m_bus = std::make_unique<TSimBus>();
    m_bus->Add(kAddr, SetUpInstrument);
    TDeviceData& d = DeviceTable()[kAddr];
    d = TDeviceData();
    QByteArray answer;
    QCOMPARE(RunCommand(AddressCommand(kAddr), answer, 100), 0);
    // Here the read's result is not checked, unlike in UseScenario.
    ReadDevice(kAddr, d);
    d.Present = true;
    SelectedDevice = kAddr;
    CurrentPoint = -1;
    // No service code by default, so calibration fields stay locked unless a test sets
    // CalibrationCode().
    ServiceCode = 0;
    // errorInTheMiddleRunsTheCleanUp lowers this value; cleanup sets 2500 back.
    CharTimeout = 2500;
    m_form = std::make_unique<TChanConfForm>();
    ApplyFormTexts(m_form.get());
    Reread(7);
    // Guards the fixture: point 12 must read back as a function range, and point 7 as index 1 of
    // its connector.
    QVERIFY(Point(12).FunctionRange);
    QCOMPARE(Point(7).ConnIndex, 1);
    // Discards the traffic, dialogs and texts of the set-up itself, so each test sees only what it
    // causes.
    m_dialogsShown.clear();
    m_bus->host.ClearLog();
    g_ui.errors.clear();
    g_ui.messages.clear();
}

void TstConnFiles::cleanup()
{
    // Destroyed in order: form, then bus, then directory with its files.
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
    // In "same" rows both a and b are used, and the result is checked both ways round. The other
    // functions read only a.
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
    // A number beyond 32 bits reads as 0 rather than being cut down.
    QTest::newRow("value: beyond 32 bits") << "value" << "99999999999" << "" << "0";
    QTest::newRow("magnitude: negative") << "magnitude" << "-0002.5" << "" << "25";
    // 70000 does not fit in 16 bits and wraps: 70000 − 65536 = 4464.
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
        // Checking both argument orders shows that SameNormalized gives the same answer either way
        // for each row.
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
    // The file is the record saved, with `file` changed in it ("-Key"
    // removes the key: the value was not set when it was saved); `now` is
    // what the instrument holds when the file is restored.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("now");
    QTest::addColumn<bool>("unlocked");
    QTest::addColumn<QString>("steps");
    // The steps column is the StepText of each step, joined with " ; "; an empty string means that
    // no step is produced at all.
    QTest::newRow("the file just saved sends nothing") << "" << "" << true << "";
    QTest::newRow("equal once normalised") << "Comment=  Kessel\nDimension=°C\nZero=+0000.0\nElementFlags=5" << ""
                                           << true << "";
    // Only letter case differs, yet the comment is sent; with unlocked false no calibration words
    // can follow.
    QTest::newRow("letter case counts") << "Comment=kessel" << "" << false << "S:f2|$kessel\r";
    QTest::newRow("dimension") << "Dimension=mV" << "" << false << "S:f1|$mV\r";
    QTest::newRow("the ohm sign is spelled Ohm") << "Dimension=Ohm" << "" << false
                                                 << QString(QStringLiteral("S:f1|$") + QChar(0x03A9) + "\r");
    QTest::newRow("an older file's ohm sign is the same value")
        << QString(QStringLiteral("Dimension=") + QChar(0x03A9))
        << QString(QStringLiteral("Dimension=") + QChar(0x03A9) + QLatin1Char(' ')) << false << "";
    // A comment that was not saved is cleared by sending ten blanks.
    QTest::newRow("a comment not saved is cleared") << "-Comment" << "" << false << "S:f2|$          \r";
    QTest::newRow("reference B1 of 00 is not restored") << "RefChannelB1=+00" << "" << false << "";
    QTest::newRow("reference B1 negative") << "RefChannelB1=-5" << "" << false << "S:f1|E-05";
    QTest::newRow("reference B1 set since is cleared") << "" << "RefChannelB1=+03" << false << "S:f1|E-00";
    QTest::newRow("reference B2 as it stands") << "RefChannelB2=+07" << "" << false << "S:f2|E+07";
    QTest::newRow("empty reference B2 clears it") << "RefChannelB2=" << "" << false << "S:f2|E-00";
    // Saved 6 against held 5: 5 is bits 0 and 2, and 6 is bits 1 and 2. So flag 1 (bit 0) goes off
    // as "k-1" and flag 2 (bit 1) on as "k2", while the shared bit 2 sends nothing.
    // connectorRoundTrip shows the same numbering for 5 against 0x0A.
    QTest::newRow("only the flags that differ switch") << "ElementFlags=6" << "" << false << "P:f2|k-1|f2|k2";
    QTest::newRow("output function in two lines") << "OutputFunction=Alrm" << "" << false << "P:f1|m5";
    QTest::newRow("output function not in the table") << "OutputFunction=Sum" << "" << false << "";
    // A Kept step carries the field name and the value now held, so the user can be told that it
    // stays.
    QTest::newRow("output function set since stays, and says so") << "" << "OutputFunction=Diff" << false
                                                                    << "K:OutputFunction|Diff";
    QTest::newRow("zero and slope carry f1") << "Zero=+0001.5\nSlope=0.9" << "" << false
                                             << "S:f1|O+0001.5 ; S:f1|F0.9";
    QTest::newRow("a zero not saved is cleared") << "-Zero" << "" << false << "S:f1|C06";
    QTest::newRow("base and factor without prefix") << "Base=-0020.0\nFactor=+2.0000" << "" << false
                                                    << "S:O-0020.0 ; S:F+2.0000";
    // The exponent E-2 goes out as V-2.
    QTest::newRow("exponent E-2 restores as V-2") << "Exponent=E-2" << "" << false << "S:V-2";
    QTest::newRow("averaging by name") << "AverageMode=STSTOP" << "" << false << "P:m5";
    QTest::newRow("averaging not in the table") << "AverageMode=WEEKLY" << "" << false << "";
    QTest::newRow("averaging set since is cleared") << "" << "AverageMode=CONT  " << false << "P:m0";
    QTest::newRow("relays") << "RelayMax=R2\nRelayMin=R3" << "" << false << "S:f1|h2 ; S:f1|l3";
    QTest::newRow("a limit goes as its digits") << "LimitMin=12.50" << "" << false << "S:L1250\r";
    // Min goes before max, each sent as its digits value: -5.0 as -50 and 80.0 as 800.
    QTest::newRow("limits min before max") << "LimitMax=80.0\nLimitMin=-5.0" << "" << false << "S:L-50\r ; S:H800\r";
    QTest::newRow("a limit set since is cleared") << "" << "LimitMax=+0080.0" << false << "S:C08";
    QTest::newRow("actions by name") << "ActionMax=STOP\nActionMin=START" << "" << false << "P:h2 ; P:l1";
    QTest::newRow("an action set since is cleared") << "" << "ActionMax=START" << false << "S:h0";
    QTest::newRow("a relay set since goes, the saved action comes back")
        << "ActionMin=STOP" << "ActionMin=STOP\nRelayMin=R2" << false << "S:l0 ; P:l2";
    QTest::newRow("a changed relay keeps its action") << "ActionMax=START\nRelayMax=R1"
                                                       << "ActionMax=START\nRelayMax=R2" << false << "S:f1|h1";
    // The key is spelled MinSsensorVoltage, as the saved files spell it; "+05.0" goes out as u050.
    QTest::newRow("sensor voltage") << "MinSsensorVoltage=+05.0" << "" << false << "S:u050";
    QTest::newRow("sensor voltage of a point only") << "MinSsensorVoltage=." << "" << false << "";
    QTest::newRow("sensor voltage set since is cleared") << "" << "MinSensorVoltage=12.5" << false << "S:u000";
    QTest::newRow("analogue start and end") << "AnalogStart=+0004.0\nAnalogEnd=+0800.0" << "" << false
                                            << "S:a+0004.0 ; S:e0800.0";
    QTest::newRow("analogue end of a plus only") << "AnalogEnd=+" << "" << false << "";
    QTest::newRow("analogue start not saved is cleared") << "-AnalogStart" << "" << false << "S:C16";
    QTest::newRow("print cycle factor") << "PrintCycleFactor=7" << "" << false << "S:z07";
    // LockingMode comes out as the last step, even though the row lists it first.
    QTest::newRow("locking mode goes last") << "LockingMode=1\nZero=+0002.0" << "" << false
                                            << "S:f1|O+0002.0 ; S:f1|k1";
    QTest::newRow("calibration locked skips the words") << "CalOffset=-0002.5\nCalFactor=+0.9500" << "" << false << "";
    // The offset keeps its sign as the calibration field writes it (bit 15).
    QTest::newRow("calibration words at the point's place")
        << "CalOffset=-0002.5\nCalFactor=+0.9500" << "" << true << "W:32793@122 ; W:9500@124";
    QTest::newRow("positive offset") << "CalOffset=+0030.0" << "" << true << "W:300@122";
}

void TstConnFiles::sectionSteps()
{
    QFETCH(QString, file);
    QFETCH(QString, now);
    QFETCH(bool, unlocked);
    QFETCH(QString, steps);
    // The record as held at save time. It is saved first, then changed by the `now` lines to what
    // the instrument holds at restore time.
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
    {
        TIniFile saved(Path("s.stc"));
        WritePointKeys(saved, "Point", c);
        for (const QString& line : file.split('\n', Qt::SkipEmptyParts)) {
            // A "-Key" line deletes the key, as if the value was not set when the file was saved.
            if (line.startsWith('-'))
                saved.DeleteKey("Point", line.mid(1));
            else
                saved.WriteString("Point", line.section('=', 0, 0), line.section('=', 1));
        }
    }
    // Member pointers for the fields a `now` line may change; any other key fails the QVERIFY
    // below.
    const QHash<QString, QString TChanData::*> fields{
        {"Dimension", &TChanData::Dimension},
        {"RefChannelB1", &TChanData::RefChannelB1}, {"OutputFunction", &TChanData::OutputFunction},
        {"AverageMode", &TChanData::AverageMode},   {"LimitMax", &TChanData::LimitMax},
        {"ActionMax", &TChanData::ActionMax},       {"ActionMin", &TChanData::ActionMin},
        {"RelayMax", &TChanData::RelayMax},         {"RelayMin", &TChanData::RelayMin},
        {"MinSensorVoltage", &TChanData::MinSensorVoltage},
    };
    for (const QString& line : now.split('\n', Qt::SkipEmptyParts)) {
        QVERIFY(fields.contains(line.section('=', 0, 0)));
        c.*fields.value(line.section('=', 0, 0)) = line.section('=', 1);
    }
    // The steps are computed from the file as read back, not from the writer.
    const TIniFile saved(Path("s.stc"));
    QStringList got;
    for (const TRestoreStep& s : SectionSteps(1, saved, "Point", c, unlocked))
        got << StepText(s);
    QCOMPARE(got.join(" ; "), steps);
}

void TstConnFiles::saveConnectorWritesThePoints()
{
    // A file the user keeps notes in; its stale point section goes.
    WriteFile(Path("c.stc"), "; connector of the boiler\n[Notes]\nauthor=Anna Berg\n[Channel3]\nRange=Batt\n");
    AnswerDialogs(Path("c.stc"));
    // The save must show only the connector save dialog and send nothing to the bus.
    m_form->SaveStckClick();
    QCOMPARE(m_dialogsShown, QList<TFileDialogTexts*>{m_form->SaveDialog1});
    QVERIFY(g_ui.errors.isEmpty());
    QVERIFY2(m_bus->host.Log().isEmpty(), "a save sends nothing");

    const TIniFile f(Path("c.stc"));
    // The leading comment and the notes survive, and Common comes before the channels. Channel3 is
    // gone because the fourth point of connector 2, point 17, is absent.
    QCOMPARE(f.ReadSections(), (QStringList{"Notes", "Common", "Channel0", "Channel1", "Channel2"}));
    QCOMPARE(f.ReadString("Notes", "author", ""), QStringLiteral("Anna Berg"));
    QVERIFY(ReadFile(Path("c.stc")).startsWith("; connector of the boiler\n"));
    QCOMPARE(f.ReadString("Common", "SIG", ""), QStringLiteral("OTLS000"));
    // STC holds the connector number, 2.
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
    // Point 12's Diff is a function range, so it gets no Multiplexer; point 7's Volt is a sensor
    // range, so it gets no RefChannelB2.
    QVERIFY(!f.ValueExists("Channel2", "Multiplexer"));
    QVERIFY(!f.ValueExists("Channel1", "RefChannelB2"));
}

void TstConnFiles::saveKeepsTheOldFileWhenTheDiskIsFull()
{
    const QByteArray old = "[Common]\nSIG=OTLS000\nSTC=4\n[Channel0]\nRange=Batt\n";
    WriteFile(Path("c.stc"), old);
    AnswerDialogs(Path("c.stc"));
    {
        // The disk-full condition lasts only for this scope; the save inside it must fail and
        // leave the existing file as it was.
        TDiskFull full;
        QVERIFY(full.Active());
        m_form->SaveStckClick();
    }
    QCOMPARE(ReadFile(Path("c.stc")), old);
    QCOMPARE(g_ui.errors.size(), 1);
    // The one error must name the file that could not be written.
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
    // Channel is point 7's index on its connector (1), while OriginChannel is its point number
    // (7).
    QCOMPARE(f.ReadInteger("Common", "Channel", -1), 1);
    QCOMPARE(f.ReadInteger("Common", "OriginChannel", -1), 7);
    QCOMPARE(f.ReadInteger("Common", "STC", -1), 2);
    QCOMPARE(f.ReadString("ActiveChannel", "Comment", ""), QStringLiteral("Abluft"));

    // A point the connector does not hold leaves only the signature.
    m_form->ChanChanNr->setEditText("19");
    m_form->SaveChannelAsClick();
    // Reload is needed because f was opened before the second save rewrote the file.
    f.Reload();
    QCOMPARE(f.ReadSections(), QStringList{"Common"});
    QCOMPARE(f.ReadSection("Common"), QStringList{"SIG"});
}

void TstConnFiles::connectorRoundTrip()
{
    // The calibration code unlocks the calibration fields, so the restore writes their words.
    ServiceCode = CalibrationCode();
    // Point 2 is locked at save time, so its restore ends with f1k1 after its calibration words.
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
        // Point 17, with range Batt, becomes present only after the save.
        otlsim::Point p17;
        p17.number = 17;
        p17.range = "Batt";
        i.points << p17;
    });
    // A new calibration offset of point 2 (the connector memory of fresh
    // writes holds zeros for the other words).
    QByteArray answer;
    // Selects point 2, then writes 300 at connector memory 62; the re-read shows it as +0030.0.
    QCOMPARE(RunCommand("E02", answer, 100), 0);
    WriteConnectorWord(300, 62, TDeviceContext(kAddr, 2));
    Reread(7);
    QCOMPARE(Point(2).CalOffset, QStringLiteral("+0030.0"));
    QVERIFY(!Point(12).Present);
    QVERIFY(Point(17).Present);

    m_bus->host.ClearLog();
    m_dialogsShown.clear();
    // The dialog answers with the same file, so the restore meets every change made since the
    // save.
    m_form->LoadStckClick();
    QCOMPARE(m_dialogsShown, QList<TFileDialogTexts*>{m_form->OpenDialog1});
    QVERIFY2(g_ui.errors.isEmpty(), qPrintable(g_ui.errors.join('\n')));
    QCOMPARE(g_ui.messages, QStringList{LangText("StckInOut")});
    // Each pair of calibration words is sent between the two enable commands and a closing f0k-9;
    // word() builds that sequence.
    const QStringList enable{"f0k8", "f0k9"};
    auto word = [&](const char* low, const char* high) {
        return enable + QStringList{low, high, "f0k-9"};
    };
    // Order: first the range and multiplexer fixes of each point that differs, then the shown
    // point is selected. Next come each point's parameters with its words, point 2's locking mode
    // after its words, and finally the shown point selected again.
    const QStringList expected = QStringList{
        // the ranges and multiplexers that differ; no section for 17, which
        // was off when the file was saved
        "E07", "f2B11", "E12", "B71", "E17", "C00",
        // the window shows the first point with a range
        "E02",
        "E02", "f1$°C", "f2$Kessel", "f2k1", "f2k-2", "f2k3", "f2k-4", "f1m1", "f1O+0001.5", "V-2", "m2", "u125",
        "z05"} + word("f0w063025", "f0w062128") + word("f0w065016", "f0w064039") + QStringList{"f1k1",
        "E07", "f1h2", "H00800", "h1"} + word("f0w125016", "f0w124039") + QStringList{
        "E12", "f1E02", "f2E+07"} + word("f0w185016", "f0w184039") + QStringList{
        "E02"};
    QCOMPARE(Sent(false), expected);
    // Each of the four points matches its snapshot from before the save, including 12 present
    // again and 17 absent again.
    for (int k = 0; k < 4; ++k)
        QCOMPARE(Snapshot(Point(points[k])), before[size_t(k)]);
    // The window ends on point 2, the first point with a range, showing its restored name, flags
    // and calibration offset.
    QCOMPARE(CurrentPoint, 2);
    QCOMPARE(m_form->ChanName->text().trimmed(), QStringLiteral("Kessel"));
    QCOMPARE(m_form->ChanFlags->text(), QStringLiteral("05"));
    QCOMPARE(m_form->ChanEichOffset->text(), QStringLiteral("-0002.5"));
}

void TstConnFiles::channelRoundTrip()
{
    // No service code is set here, so the calibration fields stay locked.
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
    // The 0x80 set since the save is flag 8 (bit 7), sent as f2k-8. Range and multiplexer go
    // first, then point 7's comment, flags and base, with point 7 selected again at the end.
    QCOMPARE(Sent(false),
             (QStringList{"f2B11", "E07", "f2$Abluft", "f2k-8", "O+0000.0", "E07"}));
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
    // Selections only: the window's point, then each point of the connector.
    QCOMPARE(Sent(false), (QStringList{"E02", "E02", "E07", "E12", "E02"}));
}

void TstConnFiles::connectorPointsOfTheList_data()
{
    QTest::addColumn<int>("compact");
    QTest::addColumn<int>("sockets");
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("block");
    QTest::addColumn<int>("count");   // the points the instrument has
    QTest::addColumn<int>("connector");
    QTest::addColumn<QList<int>>("points");
    // Each column fills the TDeviceData field that ConnectorPointNumbers reads.
    QTest::newRow("five sockets") << 0 << 5 << 20 << 0 << 20 << 2 << QList<int>{2, 7, 12, 17};
    // c + k x sockets would give 20 (a scanner point) and 30 (none).
    QTest::newRow("20 points and a scanner board: connector 0") << 0 << 10 << 20 << 10 << 30 << 0 << QList<int>{0, 10};
    QTest::newRow("20 points and a scanner board: connector 10") << 0 << 10 << 20 << 10 << 30 << 10 << QList<int>{20};
    QTest::newRow("30 points: no point 30") << 0 << 10 << 30 << 0 << 30 << 0 << QList<int>{0, 10, 20};
    // The compact model counts from point 1: connector 0 with 4 sockets gives 1, 5, 9 and 13.
    QTest::newRow("compact: counted from point 1") << 1 << 4 << 16 << 0 << 17 << 0 << QList<int>{1, 5, 9, 13};
    QTest::newRow("compact: last socket") << 1 << 4 << 16 << 0 << 17 << 3 << QList<int>{4, 8, 12, 16};
    // With blocks of 20 and five sockets, connector 10 holds points 20 and 30.
    QTest::newRow("scanner blocks of 20") << 0 << 5 << 20 << 20 << 40 << 10 << QList<int>{20, 30};
}

void TstConnFiles::connectorPointsOfTheList()
{
    QFETCH(int, compact);
    QFETCH(int, sockets);
    QFETCH(int, unit);
    QFETCH(int, block);
    QFETCH(int, count);
    QFETCH(int, connector);
    QFETCH(QList<int>, points);
    TDeviceData d;
    d.CompactModel = compact;
    d.ConnCount = sockets;
    d.DeviceChannels = unit;
    d.ScannerChannels = block;
    d.MaxChan = count;
    QCOMPARE(ConnectorPointNumbers(d, connector), points);
}

void TstConnFiles::unchangedFileOfEveryConnector_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("boards");
    QTest::addColumn<int>("points");
    QTest::newRow("plain, five sockets") << "5120-9" << "5/20/0" << 20;
    QTest::newRow("20 points and a scanner board") << "6180-2" << "10/20/10" << 30;
    QTest::newRow("30 points") << "6180-2" << "10/30/0" << 30;
    QTest::newRow("scanner blocks of 20") << "5120-9" << "5/20/20" << 40;
    QTest::newRow("compact model") << "7340-2" << "4/16/0" << 17;
}

void TstConnFiles::unchangedFileOfEveryConnector()
{
    QFETCH(QString, type);
    QFETCH(QString, boards);
    QFETCH(int, points);
    // Each row builds its own instrument with KindScenario, replacing the one from init.
    UseScenario(KindScenario(type, boards, points));
    ServiceCode = CalibrationCode();
    const QMap<int, QList<int>> connectors = PresentByConnector();
    // The scenario must spread its present points over at least four connectors.
    QVERIFY(connectors.size() >= 4);
    for (auto it = connectors.begin(); it != connectors.end(); ++it) {
        // Opens the connector's lowest present point, so the save and load both take that
        // connector.
        const int shown = it.value().first();
        QCOMPARE(m_form->OpenPoint(kAddr, shown), 0);
        const QString file = Path(QStringLiteral("c%1.stc").arg(it.key()));
        AnswerDialogs(file);
        m_form->SaveStckClick();
        QStringList before;
        for (int n = 0; n < MaxPoints; ++n)
            before += Snapshot(Point(n));
        m_bus->host.ClearLog();
        m_form->LoadStckClick();
        const QString where = QStringLiteral("connector %1: ").arg(it.key());
        QVERIFY2(g_ui.errors.isEmpty(), qPrintable(where + g_ui.errors.join('\n')));
        QVERIFY2(g_ui.messages.isEmpty(), qPrintable(where + g_ui.messages.join('\n')));
        // Only the connector's own points are selected, and nothing is programmed.
        const QList<int> own = ConnectorPointNumbers(DeviceTable()[kAddr], it.key());
        // Sent() keeps the reads, so every command, reads included, must be a read or a selection.
        for (const QString& cmd : Sent()) {
            QVERIFY2(ReadsOrSelects(cmd), qPrintable(where + cmd));
            // Every selection must name a point of the connector under test.
            if (cmd.startsWith('E'))
                QVERIFY2(own.contains(cmd.mid(1).toInt()), qPrintable(where + cmd));
        }
        QStringList after;
        for (int n = 0; n < MaxPoints; ++n)
            after += Snapshot(Point(n));
        QCOMPARE(after, before);
    }
}

void TstConnFiles::restoreGivesBackWhatWasSaved_data()
{
    QTest::addColumn<int>("connector");
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("kept");   // the output function stays, and the user is told
    QTest::newRow("action and relay max set since the save") << 1 << "action" << false;
    QTest::newRow("limit max set since the save") << 1 << "limit" << false;
    QTest::newRow("relay min changed, its action stays") << 1 << "relay" << false;
    QTest::newRow("averaging set since the save") << 1 << "averaging" << false;
    QTest::newRow("reference B1 set since the save") << 1 << "reference" << false;
    QTest::newRow("comment set since the save") << 1 << "comment" << false;
    QTest::newRow("multiplexer added") << 1 << "mux on" << false;
    QTest::newRow("multiplexer taken away") << 1 << "mux off" << false;
    QTest::newRow("range changed") << 1 << "range" << false;
    QTest::newRow("point switched off since the save") << 1 << "off" << false;
    QTest::newRow("point switched on since the save") << 2 << "on" << false;
    QTest::newRow("output function set since the save") << 1 << "function" << true;
}

void TstConnFiles::restoreGivesBackWhatWasSaved()
{
    QFETCH(int, connector);
    QFETCH(QString, change);
    QFETCH(bool, kept);
    // Connector 1: 1 (Volt, M2, relay min), 6 (function range), 11 (ohm),
    // 16 (nothing set); connector 2: 2, 7, 12 and 17 (off).
    UseScenario(KindScenario("5120-9", "5/20/0", 20));
    ServiceCode = CalibrationCode();
    // The connector's point numbers, e.g. 1, 6, 11 and 16 for connector 1, or 2, 7, 12 and 17 for
    // connector 2.
    const QList<int> points = ConnectorPointNumbers(DeviceTable()[kAddr], connector);
    QCOMPARE(m_form->OpenPoint(kAddr, points.first()), 0);
    AnswerDialogs(Path("c.stc"));
    m_form->SaveStckClick();
    QStringList before;
    for (int n : points)
        before += Snapshot(Point(n));

    ChangeInstrument([&](otlsim::Instrument& i) {
        // Points are found by number; a point the scenario leaves out stays null, and each change
        // uses only points the scenario has.
        otlsim::Point* p1 = nullptr;
        otlsim::Point* p16 = nullptr;
        otlsim::Point* p11 = nullptr;
        otlsim::Point* p6 = nullptr;
        for (otlsim::Point& p : i.points) {
            p1 = p.number == 1 ? &p : p1;
            p6 = p.number == 6 ? &p : p6;
            p11 = p.number == 11 ? &p : p11;
            p16 = p.number == 16 ? &p : p16;
        }
        if (change == "action") {
            p16->actionMax = QLatin1Char('S');
            p16->relayMax = QLatin1Char('1');
        } else if (change == "limit") {
            p16->limitMax = "+0100.0";
        } else if (change == "relay") {
            p1->relayMin = QLatin1Char('1');
        } else if (change == "averaging") {
            p16->averageMode = "CONT  ";
        } else if (change == "reference") {
            p16->refB1 = "+05";
        } else if (change == "comment") {
            p11->comment = "Neu";
        } else if (change == "mux on") {
            p16->refB2 = "M3 ";
        } else if (change == "mux off") {
            p1->refB2 = "---";
        } else if (change == "range") {
            p11->range = "NiCr";
        } else if (change == "off") {
            p6->active = false;
        } else if (change == "on") {
            otlsim::Point p17;
            p17.number = 17;
            p17.range = "Batt";
            i.points << p17;
        } else if (change == "function") {
            p16->outputFunction = "Mess";
        }
    });
    TNoSink none;
    // Rebuilds the list so the records show the changed instrument before the restore.
    BuildPointList(none, nullptr, kAddr);
    QCOMPARE(m_form->OpenPoint(kAddr, points.first()), 0);
    QStringList changed;
    for (int n : points)
        changed += Snapshot(Point(n));
    // Guards the row: the change must be visible in the records before the restore.
    QVERIFY(changed != before);

    m_bus->host.ClearLog();
    m_form->LoadStckClick();
    QVERIFY2(g_ui.errors.isEmpty(), qPrintable(g_ui.errors.join('\n')));
    QStringList after;
    for (int n : points)
        after += Snapshot(Point(n));
    // A kept output function is not restored and the message names it. The record is reset to
    // "----" so the remaining fields can be compared with the save.
    if (kept) {
        QCOMPARE(g_ui.messages.size(), 1);
        QVERIFY2(g_ui.messages.first().contains("Mess"), qPrintable(g_ui.messages.first()));
        QCOMPARE(Point(16).OutputFunction, QStringLiteral("Mess"));
        Point(16).OutputFunction = QStringLiteral("----");
        after.clear();
        for (int n : points)
            after += Snapshot(Point(n));
    } else {
        QVERIFY(g_ui.messages.isEmpty());
    }
    QCOMPARE(after, before);
    // Nothing reached a point of another connector.
    for (const QString& cmd : Sent())
        if (cmd.startsWith('E'))
            QVERIFY2(points.contains(cmd.mid(1).toInt()), qPrintable(cmd));
}

void TstConnFiles::refusedLineEndsTheRestore_data()
{
    QTest::addColumn<QString>("refused");
    // The selection of a point whose range has to change, and a limit.
    QTest::newRow("refused point selection") << "E07";
    QTest::newRow("refused limit") << "H00800";
}

void TstConnFiles::refusedLineEndsTheRestore()
{
    QFETCH(QString, refused);
    AnswerDialogs(Path("c.stc"));
    m_form->SaveStckClick();
    // Point 7 differs in range, multiplexer, limit and action, and point 12 in comment, so the
    // restore works on 7 before it reaches 12.
    ChangeInstrument([](otlsim::Instrument& i) {
        otlsim::Point& p7 = i.points[1];
        p7.range = "mV  ";
        p7.refB2 = "---";
        p7.limitMax = "+0050.0";
        p7.actionMax = p7.relayMax = QLatin1Char('-');
        i.points[2].comment = "Anders";
    });
    Reread(7);
    // The simulator refuses exactly this command sent to kAddr.
    m_bus->host.SetFault(MakeFault(otlsim::Fault::Refuse, kAddr, refused));
    m_bus->host.ClearLog();
    m_form->LoadStckClick();
    // Exactly one error, naming the refused command.
    QCOMPARE(g_ui.errors, QStringList{FormatText(LangText("StckRestoreRefused"), {refused})});
    const QStringList sent = Sent();
    const qsizetype at = sent.indexOf(refused);
    QVERIFY(at >= 0);
    // After the refused line: only the clean-up's reads and selections.
    for (const QString& cmd : sent.mid(at + 1))
        QVERIFY2(ReadsOrSelects(cmd), qPrintable(cmd));
    // The restore stopped before point 12, whose comment stays changed, and point 7's action max
    // was never sent.
    QCOMPARE(Point(12).Comment.trimmed(), QStringLiteral("Anders"));
    QCOMPARE(Point(7).ActionMax, QStringLiteral(" - - "));
}

void TstConnFiles::filesAreWrittenInWindows1252()
{
    ChangeInstrument([](otlsim::Instrument& i) {
        // Non-ASCII text, to see in which encoding the files are written.
        i.points[0].comment = QStringLiteral("Kühler");
        i.points[1].dimension = QStringLiteral("Ω");
    });
    Reread(7);
    AnswerDialogs(Path("c.stc"));
    m_form->SaveStckClick();
    AnswerDialogs(Path("p.stc"));
    m_form->SaveChannelAsClick();
    const QByteArray connector = ReadFile(Path("c.stc"));
    // In Windows-1252 ü is the single byte 0xFC and ° is 0xB0; the UTF-8 pair C3 BC must not
    // appear.
    QVERIFY2(connector.contains("Comment=K\xFChler"), connector.constData());
    QVERIFY(connector.contains("Dimension=\xB0" "C"));
    // The ohm sign is written as the word Ohm, in the connector file and in the channel file
    // alike.
    QVERIFY(connector.contains("Dimension=Ohm"));
    QVERIFY(!connector.contains("\xC3\xBC"));
    QVERIFY(ReadFile(Path("p.stc")).contains("Dimension=Ohm"));
    // Read back as it was written: restoring it sends nothing that programs.
    AnswerDialogs(Path("c.stc"));
    m_bus->host.ClearLog();
    m_form->LoadStckClick();
    QVERIFY2(g_ui.errors.isEmpty(), qPrintable(g_ui.errors.join('\n')));
    for (const QString& cmd : Sent())
        QVERIFY2(ReadsOrSelects(cmd), qPrintable(cmd));
    // A file written elsewhere in UTF-8 still loads.
    WriteFile(Path("u.stc"), "[Common]\nSIG=OTLS000\nSTC=2\n[Channel0]\nRange=NiCr\nComment=K\xC3\xBChler\n");
    // Reading also takes a file whose text is UTF-8.
    const TIniFile utf8(Path("u.stc"));
    QCOMPARE(utf8.ReadString("Channel0", "Comment", ""), QStringLiteral("Kühler"));
}

void TstConnFiles::refusedFile_data()
{
    QTest::addColumn<bool>("channel");
    QTest::addColumn<QByteArray>("content");   // empty: the path is a folder
    QTest::addColumn<QString>("connector");
    QTest::addColumn<QString>("error");
    // The signature head shared by the channel rows.
    const QByteArray channelHead = "[Common]\nSIG=OTLCHN00\n";
    QTest::newRow("connector: wrong signature") << false << QByteArray("[Common]\nSIG=OTLCHN00\n[Channel0]\nRange=Batt\n")
                                                << "2" << "BadStckFile";
    QTest::newRow("connector: no signature") << false << QByteArray("[Channel0]\nRange=Batt\n") << "2" << "BadStckFile";
    QTest::newRow("connector: a folder") << false << QByteArray() << "2" << "FileNotRegular";
    // A device without board group puts its points on connector -1.
    QTest::newRow("connector: point on no connector") << false
        << QByteArray("[Common]\nSIG=OTLS000\n[Channel0]\nRange=Batt\n") << "-1" << "BadConnector";
    // Checked whole: a bad later section stops the points before it too.
    QTest::newRow("connector: unknown range") << false
        << QByteArray("[Common]\nSIG=OTLS000\n[Channel0]\nRange=NiCr\n[Channel2]\nRange=Xy12\n") << "2"
        << "BadStckFile";
    QTest::newRow("connector: unknown multiplexer") << false
        << QByteArray("[Common]\nSIG=OTLS000\n[Channel1]\nRange=Volt\nMultiplexer=M9\n") << "2" << "BadStckFile";
    QTest::newRow("connector: no point section") << false << QByteArray("[Common]\nSIG=OTLS000\nSTC=2\n") << "2"
                                                 << "BadStckFile";
    QTest::newRow("channel: connector signature") << true << QByteArray("[Common]\nSIG=OTLS000\n[ActiveChannel]\nRange=Batt\n")
                                                  << "2" << "BadStckFile";
    QTest::newRow("channel: a folder") << true << QByteArray() << "2" << "FileNotRegular";
    QTest::newRow("channel: no point section") << true << channelHead << "2" << "BadStckFile";
    QTest::newRow("channel: unknown range") << true << channelHead + "[ActiveChannel]\nRange=Xy12\n" << "2"
                                            << "BadStckFile";
    QTest::newRow("channel: point on no connector") << true << channelHead + "[ActiveChannel]\nRange=Batt\n" << "-1"
                                                    << "BadConnector";
}

void TstConnFiles::refusedFile()
{
    QFETCH(bool, channel);
    QFETCH(QByteArray, content);
    QFETCH(QString, connector);
    QFETCH(QString, error);
    const QString path = Path("bad.stc");
    // A row with empty content turns the path into a folder.
    if (content.isEmpty())
        QVERIFY(QDir().mkdir(path));
    else
        WriteFile(path, content);
    // For "-1", every record is moved to no connector and point 7 is reopened; the traffic of that
    // open is cleared.
    if (connector != QLatin1String("2")) {
        for (int n = 0; n < MaxPoints; ++n)
            Point(n).Connector = connector.toInt();
        QCOMPARE(m_form->OpenPoint(kAddr, 7), 0);
        m_bus->host.ClearLog();
    }
    AnswerDialogs(path);
    // The records of connector 2's present points, which a refused file must leave as they were.
    const QList<TChanData*> records{&Point(2), &Point(7), &Point(12)};
    QStringList recordsBefore;
    for (TChanData* c : records)
        recordsBefore += Snapshot(*c);
    if (channel)
        m_form->LoadChannelfromClick();
    else
        m_form->LoadStckClick();
    // A file that cannot be read is named; one of the wrong kind is not.
    const QString told = error == QLatin1String("FileNotRegular") ? FormatText(LangText(error), {path}) : LangText(error);
    QCOMPARE(g_ui.errors, QStringList{told});
    // Not a single command may reach the bus.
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
    // Point 12 is locked in the instrument, and Reread brings the lock into the records.
    ChangeInstrument([](otlsim::Instrument& i) { i.points[2].locking = QLatin1Char('1'); });
    Reread(shown);
    m_bus->host.ClearLog();
    // Cancelled: only whether the dialog was reached counts.
    AnswerDialogs(QString());
    if (channel)
        m_form->LoadChannelfromClick();
    else
        m_form->LoadStckClick();
    // A refused restore never reaches the dialog.
    QCOMPARE(m_dialogsShown.isEmpty(), refused);
    QCOMPARE(g_ui.errors, refused ? QStringList{LangText("MptIsLocked")} : QStringList());
    // Whether refused or cancelled, nothing goes out.
    QVERIFY(m_bus->host.Log().isEmpty());
}

void TstConnFiles::errorInTheMiddleRunsTheCleanUp()
{
    ServiceCode = CalibrationCode();
    // Point 2 is locked at save time, so the restore sends f1k1 after point 2's calibration word.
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
    // A shorter character timeout makes the silent answer fail sooner; cleanup restores 2500.
    CharTimeout = 2000;
    m_bus->host.ClearLog();
    m_form->LoadStckClick();

    // The missing answer is reported as NoReaction.
    QCOMPARE(g_ui.errors, QStringList{LangText("NoReaction")});
    QCOMPARE(g_ui.messages, QStringList{LangText("StckInOut")});
    const QStringList sent = Sent();
    const qsizetype failed = sent.indexOf("f1k1");
    // The failing command must come after at least one other command.
    QVERIFY(failed > 0);
    // Nothing of point 7 went out; the list was re-read and point 2 shown.
    QVERIFY(!sent.mid(failed).contains("E07"));
    // The clean-up re-reads the list, and f1P15 is among its reads.
    QVERIFY(sent.mid(failed).contains("f1P15"));
    QCOMPARE(sent.last(), QStringLiteral("E02"));
    // Point 2's comment and calibration offset were restored before the failure, while point 7's
    // limit stays as changed.
    QCOMPARE(Point(2).Comment.trimmed(), QStringLiteral("Kessel"));
    QCOMPARE(Point(2).CalOffset, QStringLiteral("-0002.5"));
    QCOMPARE(Point(7).LimitMax, QStringLiteral("+0050.0"));
    QCOMPARE(m_form->ChanName->text().trimmed(), QStringLiteral("Kessel"));
    QCOMPARE(m_form->ChanChanNr->currentText(), QStringLiteral("2"));
}

// QTEST_MAIN supplies main, which runs every test slot; the moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TstConnFiles)
#include "tst_connfiles.moc"
