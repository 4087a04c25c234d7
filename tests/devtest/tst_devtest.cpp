// The device test: its run against the simulator's memory instrument, the
// report file in every case, and the window's start on each showing.
#include "TestPaths.h"
#include "DiskFull.h"
#include "../devices/SimBus.h"
#include "COMMLink.h"
#include "DevTestFrm.h"
#include "DeviceContext.h"
#include "DeviceScan.h"
#include "DeviceTest.h"
#include "Language.h"
#include "LanguageComponent.h"
#include "Transaction.h"

#include <QPlainTextEdit>
#include <QProgressBar>
#include <QToolButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QStringList ReadLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("<missing>")};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

class TstDevTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void formatLetter_data();
    void formatLetter();
    void reportLines_data();
    void reportLines();
    void controlsShownReadable_data();
    void controlsShownReadable();
    void completeRun();
    void formatIsSetBack_data();
    void formatIsSetBack();
    void failedRunStillWritesTheReport();
    void failedStepEndsTheRun_data();
    void failedStepEndsTheRun();
    void windowTestsItsOwnInstrument();
    void fullDiskGivesTheMessage();
    void windowStartsOncePerShowing();

private:
    std::unique_ptr<TSimBus> m_bus;
    QTemporaryDir m_dir;
    QString Report() const { return m_dir.filePath(QStringLiteral("LastTest.txt")); }
};

void TstDevTest::initTestCase()
{
    SetLanguageFileMask(TestBinDir() + QStringLiteral("/OTLv5_%d.lng"));
    QVERIFY(SwitchLanguage(1033));
    CreateCommLink(Serial1());
    CharTimeout = 2000;
}

void TstDevTest::init()
{
    m_bus = std::make_unique<TSimBus>(TestSourceDir() + QStringLiteral("/sim/scenarios/datamemory.ini"));
    QFile::remove(Report());
}

void TstDevTest::cleanup()
{
    m_bus.reset();
}

void TstDevTest::formatLetter_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("letter");
    const QByteArray seven = "P19\r\n\r\nL1\r\nL2\r\nL3\r\nL4\r\nL5\r\nL6\r\n";
    QTest::newRow("16 places after A1:") << seven + "ALARM: ----\r\nA1: MODUL: EK2  n\r\n" << "n";
    QTest::newRow("A1: in the first lines does not count")
        << QByteArray("P19\r\nA1: MODUL: EK2 a\r\nL2\r\nL3\r\nL4\r\nL5\r\nL6\r\n0123456789ABCDEFGHIJ") << "F";
    QTest::newRow("without A1: the 16th character") << seven + "0123456789ABCDEFGHIJ" << "F";
    QTest::newRow("too short") << seven + "A1: MODUL: EK2" << "E";
}

void TstDevTest::formatLetter()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, letter);
    TTextParser parser;
    parser.Append(answer);
    QCOMPARE(QString(FormatLetterOf(parser)), letter);
}

void TstDevTest::reportLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("CR LF") << "t0\r\nOTL 5120\r\n\x03" << QStringList{"t0", "OTL 5120", "\x03"};
    QTest::newRow("empty line kept") << "a\r\n\r\nb" << QStringList{"a", "", "b"};
    QTest::newRow("CR and LF alone") << "a\rb\nc" << QStringList{"a", "b", "c"};
    QTest::newRow("control characters stay") << "x\x12y\r\n" << QStringList{"x\x12y"};
}

void TstDevTest::reportLines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QCOMPARE(ReportLines(text), lines);
}

void TstDevTest::controlsShownReadable_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("named");
    QTest::newRow("ETX") << QStringLiteral("ok\x03") << QStringLiteral("ok\u2403") << QStringLiteral("ok<ETX>");
    QTest::newRow("NUL and ESC") << QString(QChar(0)) + QStringLiteral("\x1b") << QStringLiteral("\u2400\u241b")
                                 << QStringLiteral("<NUL><ESC>");
    QTest::newRow("DEL and US") << QStringLiteral("a\x7f\x1f") << QStringLiteral("a\u2421\u241f") << QStringLiteral("a<DEL><US>");
    QTest::newRow("tab and text stay") << QStringLiteral("K\t20,5 °C") << QStringLiteral("K\t20,5 °C")
                                       << QStringLiteral("K\t20,5 °C");
}

void TstDevTest::controlsShownReadable()
{
    QFETCH(QString, line);
    QFETCH(QString, shown);
    QFETCH(QString, named);
    QCOMPARE(ReadableControls(line), shown);
    QCOMPARE(ReadableControls(line, false), named);
}

void TstDevTest::completeRun()
{
    TDeviceTest test(*CommLink());
    test.ReportPath = Report();
    QList<int> positions;
    QStringList errors;
    int rescans = 0;
    test.OnProgress = [&](int p) { positions << p; };
    test.OnError = [&](const QString& t) { errors << t; };
    test.OnRescan = [&] { ++rescans; };
    QVERIFY(test.Run(TDeviceContext(0)));
    QList<int> expected{0};
    for (int i = 1; i <= DevTestSteps; ++i)
        expected << i;
    expected << 65 << 70;
    QCOMPARE(positions, expected);
    QVERIFY(errors.isEmpty());
    QCOMPARE(rescans, 0);

    const QStringList log = m_bus->host.Log();
    const QStringList head{"G00", "X", "G00", "t0", "P19", "A1", "N1", "P15", "f1", "P15", "f1", "P11", "f1", "P12",
                           "P13", "p", "f1", "G00", "S1", "P18", "f3", "k9", "f4", "k1", "f7", "P15", "f4", "k0", "f9",
                           "P19", "P05", "f1", "P04", "f2", "P04", "P04"};
    QCOMPARE(log.mid(0, head.size()), head);
    // The twelfth line of the memory printout stops it; then the format goes back.
    QVERIFY(log.mid(head.size()).contains("X"));
    QCOMPARE(log.filter(QRegularExpression("^N\\d$")).last(), QStringLiteral("N0"));

    const QStringList report = test.Report();
    QCOMPARE(report.mid(0, 1), QStringList{"- RADADI 001 -"});
    QVERIFY(report.at(1).startsWith("Test ") && report.at(1).endsWith(" OK "));
    QCOMPARE(report.mid(2, 3), (QStringList{"Do not edit this text.", "Diesen Text bitte nicht bearbeiten.", ""}));
    QCOMPARE(report.mid(5, 2), (QStringList{"G00", "\x03"}));
    QVERIFY(report.contains("0  FKT 00"));   // "f9" then "P19": the function sets
    const int dots = int(report.lastIndexOf("..."));
    QCOMPARE(dots, report.size() - 1);
    QCOMPARE(report.at(dots - 12), QStringLiteral("P04"));
    QVERIFY(report.at(dots - 1).contains("01.03.26") || report.at(dots - 1).contains("\xB0"));
    QCOMPARE(ReadLines(Report()), report);
}

void TstDevTest::formatIsSetBack_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("last");
    QTest::newRow("letter l") << 0 << "N0";
    QTest::newRow("letter n") << 1 << "N1";
    QTest::newRow("letter t") << 2 << "N2";
    QTest::newRow("letter a") << 3 << "N3";
}

void TstDevTest::formatIsSetBack()
{
    QFETCH(int, format);
    QFETCH(QString, last);
    m_bus->host.Lock();
    m_bus->host.Model().Device(0)->format = format;
    m_bus->host.Unlock();
    TDeviceTest test(*CommLink());
    QVERIFY(test.Run(TDeviceContext(0)));
    QCOMPARE(m_bus->host.Log().filter(QRegularExpression("^N\\d$")).last(), last);
}

void TstDevTest::failedRunStillWritesTheReport()
{
    TDeviceTest test(*CommLink());
    test.ReportPath = Report();
    QList<int> positions;
    QStringList errors;
    int rescans = 0;
    test.OnProgress = [&](int p) { positions << p; };
    test.OnError = [&](const QString& t) { errors << t; };
    test.OnRescan = [&] { ++rescans; };
    QVERIFY(!test.Run(TDeviceContext(5)));   // nothing answers at 05
    QCOMPARE(errors, QStringList{LangText("DevTestError")});
    QCOMPARE(rescans, 1);
    QCOMPARE(positions, (QList<int>{0, 65, 70}));
    const QStringList lines = ReadLines(Report());
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines.first(), QStringLiteral("- RADADI 001 -"));
    QCOMPARE(lines, test.Report());
}

// A refused step is told with its command, an unanswered one with the short
// text; nothing after it is sent, and the report keeps the steps before it.
void TstDevTest::failedStepEndsTheRun_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("error");
    QTest::newRow("refused") << int(otlsim::Fault::Refuse) << FormatText(LangText("DevTestRefused"), {QStringLiteral("P13")});
    QTest::newRow("unanswered") << int(otlsim::Fault::NoEtx) << LangText("DevTestError");
}

void TstDevTest::failedStepEndsTheRun()
{
    QFETCH(int, kind);
    QFETCH(QString, error);
    m_bus->host.SetFault(MakeFault(otlsim::Fault::Kind(kind), 0, QStringLiteral("P13")));
    TDeviceTest test(*CommLink());
    test.ReportPath = Report();
    QList<int> positions;
    QStringList errors;
    test.OnProgress = [&](int p) { positions << p; };
    test.OnError = [&](const QString& t) { errors << t; };
    QVERIFY(!test.Run(TDeviceContext(0)));
    QCOMPARE(errors, QStringList{error});
    QCOMPARE(m_bus->Sent().last(), QStringLiteral("P13"));
    QCOMPARE(positions.mid(positions.size() - 3), (QList<int>{12, 65, 70}));
    QVERIFY(!test.Report().contains(QStringLiteral("ERROR")));
    QCOMPARE(ReadLines(Report()), test.Report());
}

// The device list moves on and another window selects another instrument:
// a run started again tests the instrument the window was shown for.
void TstDevTest::windowTestsItsOwnInstrument()
{
    m_bus->Add(4, [](otlsim::Instrument&) {});
    TFrmDevTest form;
    ApplyFormTexts(&form);
    form.ProgramDirectory = m_dir.path();
    int row = 0;
    form.RowAddress = [&] { return row; };
    QStringList boxes;
    form.RunMessageBox = [&](const QString& t) { boxes << t; };
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTRY_COMPARE_WITH_TIMEOUT(form.PB->value(), 70, 30000);
    QVERIFY(boxes.isEmpty());

    row = 4;
    SelectedDevice = 4;
    QByteArray answer;
    QCOMPARE(TDeviceContext(4).Run(QStringLiteral("t0"), answer, 4000), 0);
    m_bus->host.ClearLog();
    QTest::mouseClick(form.ToolButton1, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(form.PB->value(), 70, 30000);
    QVERIFY(boxes.isEmpty());
    const QStringList sent = m_bus->Sent();
    QCOMPARE(sent.mid(0, 3), (QStringList{"G00", "X", "G00"}));
    QVERIFY(!sent.contains(QStringLiteral("G04")));
    SelectedDevice = -1;
}

void TstDevTest::fullDiskGivesTheMessage()
{
    TDeviceTest test(*CommLink());
    test.ReportPath = Report();
    QStringList messages;
    test.OnSaveError = [&](const QString& t) { messages << t; };
    {
        TDiskFull full;
        QVERIFY(full.Active());
        test.Run(TDeviceContext(5));
    }
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages.first().contains(Report()));
    QVERIFY(!messages.first().contains("Format error"));
    QVERIFY(!QFileInfo::exists(Report()));
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), QStringList{});
}

void TstDevTest::windowStartsOncePerShowing()
{
    TFrmDevTest form;
    ApplyFormTexts(&form);
    form.ProgramDirectory = m_dir.path();
    form.RowAddress = [] { return 5; };   // silent: each run ends at once with "Error"
    QStringList boxes;
    form.RunMessageBox = [&](const QString& t) { boxes << t; };
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTRY_COMPARE(boxes.size(), 1);
    QCOMPARE(form.PB->value(), 70);
    QCOMPARE(form.ReportLinesShown().first(), QStringLiteral("- RADADI 001 -"));

    // Activated again while shown: no new run.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::qWait(50);
    QCOMPARE(boxes.size(), 1);

    // Hidden, the device list is used again, then the window is shown anew.
    form.hide();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTRY_COMPARE(boxes.size(), 2);

    // Saving under another name writes what the window shows.
    const QString copy = m_dir.filePath(QStringLiteral("copy.txt"));
    form.RunSaveDialog = [&] { return copy; };
    form.ToolButton4->click();
    QCOMPARE(ReadLines(copy), form.ReportLinesShown());
    QCOMPARE(ReadLines(Report()), form.ReportLinesShown());
}

QTEST_MAIN(TstDevTest)
#include "tst_devtest.moc"
