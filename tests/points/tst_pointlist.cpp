// The measuring-point list window driven by its controls against the
// in-process simulator: what it sends, what the grid shows, and the
// connector numbering.
#include "TestPaths.h"
#include "../devices/SimBus.h"
#include "Channel.h"
#include "ChanSwitch.h"
#include "DeviceScan.h"
#include "Language.h"
#include "LanguageComponent.h"
#include "LinkUi.h"
#include "Printout.h"
#include "Transaction.h"

#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QtTest>

namespace {

// Bus address of the instrument most tests list. The window caption shows it as "05", and the
// expected logs begin with its selection, "G05".
constexpr int kAddr = 5;

// Records messages in order and counts beeps instead of showing them, so a test can compare
// exactly which texts appeared and how often it beeped.
class TErrorUi : public TLinkUi {
public:
    QStringList errors;
    int beeps = 0;
    void ShowError(const QString& text) override { errors << text; }
    void Beep() override { ++beeps; }
};
// One instance for the whole run: initTestCase installs it through SetLinkUi, and init empties it
// before each test so counts never carry over.
TErrorUi g_ui;

// Builds a simulated point with the comment "Zone n". For example, MakePoint(7) gives "Zone 7",
// which the grid shows padded to ten characters. Pass active=false to get a point the list must
// leave out.
otlsim::Point MakePoint(int n, bool active = true)
{
    otlsim::Point p;
    p.number = n;
    p.active = active;
    p.comment = QStringLiteral("Zone %1").arg(n);
    return p;
}

QString Cell(const QTableWidget* grid, int row, int column)
{
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QStringLiteral("<none>");
}

// Searches column 1, the point number. Column 0 holds the connector. Returns -1 when the point is
// not listed, which the tests use to check that an inactive point is absent.
int RowOfPoint(const QTableWidget* grid, int point)
{
    for (int r = 0; r < grid->rowCount(); ++r)
        if (Cell(grid, r, 1) == QString::number(point))
            return r;
    return -1;
}

} // namespace

class TstPointList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void assignConnectors_data();
    void assignConnectors();
    void buildListsThePoints();
    void exponentColumn_data();
    void exponentColumn();
    void deviceWithoutPoints();
    void buildErrors_data();
    void buildErrors();
    void firstBuildSetsCurrentPoint();
    void openProgramming_data();
    void openProgramming();
    void activationRebuildsAfterOk_data();
    void activationRebuildsAfterOk();
    void activationWithoutConnector();
    void listKeepsItsInstrument();
    void languageChangeKeepsDevice();
    void shownListFitsEveryColumn();

private:
    // Sets up the instrument, reads it as the bus scan does and empties the log.
    void AddInstrument(const std::function<void(otlsim::Instrument&)>& setup);

    // Both are created fresh in init and destroyed in cleanup, form first, so each test starts
    // with an empty simulator and a new window.
    std::unique_ptr<TSimBus> m_bus;
    std::unique_ptr<TChannelForm> m_form;
};

// Runs once: it selects the English language file (1033), sets the answer timeout to 4000 ms and
// sets ActivationSettleMs to 20, all shared by every test.
void TstPointList::initTestCase()
{
    SetLinkUi(&g_ui);
    SetLanguageFileMask(TestBinDir() + QStringLiteral("/OTLv5_%d.lng"));
    QVERIFY(SwitchLanguage(1033));
    EtxTime = 4000;
    TimeOutTimer()->setInterval(EtxTime);
    ActivationSettleMs = 20;
}

// CurrentPoint and CurrentConnector are globals. Resetting them to -1 lets
// firstBuildSetsCurrentPoint see a list built for the first time.
void TstPointList::init()
{
    m_bus = std::make_unique<TSimBus>();
    m_form = std::make_unique<TChannelForm>();
    ApplyFormTexts(m_form.get());
    CurrentPoint = -1;
    CurrentConnector = -1;
    g_ui.errors.clear();
    g_ui.beeps = 0;
}

// SelectedDevice is global. Putting it back to -1 keeps one test's selection from reaching the
// next.
void TstPointList::cleanup()
{
    m_form.reset();
    m_bus.reset();
    SelectedDevice = -1;
}

// The defaults (a name, 10 connectors, 40 device channels and no scanner) are applied first, so
// setup can override any of them. The address command must answer 0 before the device is read.
void TstPointList::AddInstrument(const std::function<void(otlsim::Instrument&)>& setup)
{
    m_bus->Add(kAddr, [&](otlsim::Instrument& i) {
        i.name = QStringLiteral("Halle Ost");
        i.connCount = 10;
        i.deviceChannels = 40;
        i.scannerChannels = 0;
        setup(i);
    });
    QByteArray answer;
    QCOMPARE(RunCommand(AddressCommand(kAddr), answer, 100), 0);
    // DeviceTable is global. Replacing the record drops anything an earlier test left for this
    // address before ReadDevice fills it from the simulator.
    DeviceTable()[kAddr] = TDeviceData();
    ReadDevice(kAddr, DeviceTable()[kAddr]);
    SelectedDevice = kAddr;
    // The scan's own traffic is cleared, so logs compared later hold only what the window sent.
    m_bus->host.ClearLog();
}

// The columns feed CompactModel, ConnCount, DeviceChannels and ScannerChannels. With 10 sockets,
// point 23 lands on 23 % 10 = 3. In the compact rows the count starts one lower, so point 0 gives
// -1 and point 11 gives 0.
void TstPointList::assignConnectors_data()
{
    QTest::addColumn<int>("compact");
    QTest::addColumn<int>("sockets");
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("block");
    QTest::addColumn<int>("point");
    QTest::addColumn<int>("connector");

    QTest::newRow("ConnCount 10: point 23 on connector 3") << 0 << 10 << 40 << 40 << 23 << 3;
    QTest::newRow("main unit, first socket") << 0 << 10 << 40 << 40 << 30 << 0;
    QTest::newRow("compact: point 0 gets -1 (remainder takes the sign)") << 1 << 10 << 40 << 40 << 0 << -1;
    QTest::newRow("compact: point 11 on connector 0") << 1 << 10 << 40 << 40 << 11 << 0;
    // Beyond the 40 points of the unit, the rows expect ten more connectors per further block: 45
    // gives 15 and 85 gives 25. With ScannerChannels 0 the same point gets -1.
    QTest::newRow("first further block") << 0 << 10 << 40 << 40 << 45 << 15;
    QTest::newRow("second further block") << 0 << 10 << 40 << 40 << 85 << 25;
    QTest::newRow("no scanner: beyond the unit has none") << 0 << 10 << 40 << 0 << 45 << -1;
    QTest::newRow("no board group") << 0 << -1 << -1 << -1 << 5 << -1;
    QTest::newRow("no board group, compact") << 1 << -1 << -1 << -1 << 0 << -1;
    QTest::newRow("ConnCount 0 numbers no socket") << 0 << 0 << 40 << 0 << 5 << -1;
}

// Connector is preset to 77 and ConnIndex to 2 so that the checks prove AssignConnectors
// overwrites both, rather than passing on values that happened to match.
void TstPointList::assignConnectors()
{
    QFETCH(int, compact);
    QFETCH(int, sockets);
    QFETCH(int, unit);
    QFETCH(int, block);
    QFETCH(int, point);
    QFETCH(int, connector);
    TDeviceData d;
    d.CompactModel = compact;
    d.ConnCount = sockets;
    d.DeviceChannels = unit;
    d.ScannerChannels = block;
    d.Chans[point].Connector = 77;
    d.Chans[point].ConnIndex = 2;
    AssignConnectors(d, point);
    QCOMPARE(d.Chans[point].Connector, connector);
    QCOMPARE(d.Chans[point].PointNo, point);
    QCOMPARE(d.Chans[point].ConnIndex, -1);
}

// Point 9 is inactive. Point 7 carries the optional fields, so one row shows every formatted
// column.
void TstPointList::buildListsThePoints()
{
    AddInstrument([](otlsim::Instrument& i) {
        i.points = {MakePoint(0), MakePoint(7), MakePoint(9, false), MakePoint(23)};
        i.points[1].range = QStringLiteral("Pt10");
        i.points[1].limitMax = QStringLiteral("+0120.0");
        i.points[1].zero = QStringLiteral("+0001.5");
        i.points[1].locking = QLatin1Char('3');
        i.points[1].lockingBracketed = true;
    });
    // Clicking the button takes the user's path: selection, then reading the lists, then filling
    // the grid.
    m_form->ReadChanList->click();
    QVERIFY2(g_ui.errors.isEmpty(), qPrintable(g_ui.errors.join('\n')));

    const QStringList log = m_bus->host.Log();
    // The whole sequence is compared, so an extra, missing or reordered command fails the test.
    QCOMPARE(log, (QStringList{"G05", "N1", "P15", "N0", "N1", "f1", "P15", "N0"}));

    const QTableWidget* grid = m_form->ChannelList;
    // Three rows for four points: the inactive point 9 is left out.
    QCOMPARE(grid->rowCount(), 3);
    QCOMPARE(grid->horizontalHeaderItem(0)->text(), LangText("CtColTitle_000"));
    QCOMPARE(grid->horizontalHeaderItem(12)->text(), LangText("CtColTitle_012"));
    // The caption is the language text followed by the two-digit address, three spaces and the
    // instrument name.
    QCOMPARE(m_form->windowTitle(), LangText("DefChannelForm_Cap") + QStringLiteral("05   Halle Ost"));
    const int r7 = RowOfPoint(grid, 7);
    QVERIFY(r7 >= 0);
    QCOMPARE(Cell(grid, r7, 0), QStringLiteral("7"));
    QCOMPARE(Cell(grid, r7, 2), QStringLiteral("Pt10"));
    QCOMPARE(Cell(grid, r7, 4), QStringLiteral("Zone 7    "));   // as printed, ten wide
    QCOMPARE(Cell(grid, r7, 5), QStringLiteral("+0120.0"));
    QCOMPARE(Cell(grid, r7, 10), QStringLiteral("+0001.5"));
    // A bracketed locking value keeps its brackets in the grid.
    QCOMPARE(Cell(grid, r7, 12), QStringLiteral("(3)"));
    // Point 23 shows connector 3, the same numbering that assignConnectors checks.
    QCOMPARE(Cell(grid, RowOfPoint(grid, 23), 0), QStringLiteral("3"));
    QCOMPARE(RowOfPoint(grid, 9), -1);
    // Every record got its connector, listed or not.
    QCOMPARE(DeviceTable()[kAddr].Chans[9].Connector, 9);
    // Records are numbered up to point 99 even though the instrument reports only four points.
    QCOMPARE(DeviceTable()[kAddr].Chans[99].PointNo, 99);
}

// The grid drops the leading letter of the printed exponent. Three blanks therefore show as two.
void TstPointList::exponentColumn_data()
{
    QTest::addColumn<QString>("printed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("E 0") << QStringLiteral("E 0") << QStringLiteral(" 0");
    QTest::newRow("E-2") << QStringLiteral("E-2") << QStringLiteral("-2");
    QTest::newRow("E 9") << QStringLiteral("E 9") << QStringLiteral(" 9");
    QTest::newRow("no exponent") << QStringLiteral("   ") << QStringLiteral("  ");
}

void TstPointList::exponentColumn()
{
    QFETCH(QString, printed);
    QFETCH(QString, shown);
    AddInstrument([&](otlsim::Instrument& i) {
        i.points = {MakePoint(4)};
        i.points[0].exponent = printed;
    });
    // BuildPointList is called directly, without the click, and must report success.
    QVERIFY(m_form->BuildPointList());
    QCOMPARE(Cell(m_form->ChannelList, 0, 9), shown);
}

// An instrument without points still yields one row, with "0" in column 0 and an empty point cell.
// No current point is chosen, so programming from that row must be refused.
void TstPointList::deviceWithoutPoints()
{
    AddInstrument([](otlsim::Instrument& i) { i.points.clear(); });
    QVERIFY(m_form->BuildPointList());
    const QTableWidget* grid = m_form->ChannelList;
    QCOMPARE(grid->rowCount(), 1);
    QCOMPARE(Cell(grid, 0, 0), QStringLiteral("0"));
    QCOMPARE(Cell(grid, 0, 1), QString());
    QCOMPARE(grid->horizontalHeaderItem(1)->text(), LangText("CtColTitle_001"));
    QCOMPARE(CurrentPoint, -1);
    // No point to program in the one cell.
    m_form->ChannelList->selectRow(0);
    m_form->ChanProgram->click();
    QCOMPARE(g_ui.errors, QStringList{LangText("NoMeasPointSelect")});
}

// Each row must produce exactly one message, looked up by the key in its language file.
void TstPointList::buildErrors_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("programmable");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("sent");
    QTest::newRow("no device") << -1 << true << false << QStringLiteral("NoDevSelect") << QStringList{};
    QTest::newRow("not programmable") << kAddr << false << false << QStringLiteral("NoProgramming") << QStringList{};
    QTest::newRow("no answer") << kAddr << true << true << QStringLiteral("NoReaction") << QStringList{};
}

// Except in the no-device row, a list is built first, so the test can show that a failed read
// leaves it untouched.
void TstPointList::buildErrors()
{
    QFETCH(int, selected);
    QFETCH(bool, programmable);
    QFETCH(bool, silent);
    QFETCH(QString, key);
    QFETCH(QStringList, sent);
    AddInstrument([](otlsim::Instrument& i) { i.points = {MakePoint(1)}; });
    // A list once built keeps its instrument: no device is a list never built.
    if (selected >= 0)
        QVERIFY(m_form->BuildPointList());
    // The log is cleared after the first build, so the size check counts only the failed attempt.
    m_bus->host.ClearLog();
    DeviceTable()[kAddr].Programmable = programmable;
    SelectedDevice = selected;
    if (silent)
        m_bus->host.SetFault(MakeFault(otlsim::Fault::SilentAddress, kAddr));
    m_form->ReadChanList->click();
    QCOMPARE(g_ui.errors, QStringList{LangText(key)});
    // Nothing after the selection, and the list stays as it was.
    QVERIFY(m_bus->host.Log().size() <= 1);
    // A failed read keeps the earlier grid. With no device there was never a list, so there are no
    // rows.
    QCOMPARE(m_form->ChannelList->rowCount(), selected >= 0 ? 1 : 0);
    if (selected >= 0)
        QCOMPARE(Cell(m_form->ChannelList, 0, 1), QStringLiteral("1"));
    // Both depths must be back at zero, so every failure path lowered the progress and busy
    // indicators it raised.
    QCOMPARE(ProgressDepth(), 0);
    QCOMPARE(BusyDepth(), 0);
}

// The first build, with CurrentPoint at -1, takes the first listed point (12) and its connector
// (12 % 10 = 2). A later build leaves a point that was already set as it is.
void TstPointList::firstBuildSetsCurrentPoint()
{
    AddInstrument([](otlsim::Instrument& i) { i.points = {MakePoint(12), MakePoint(23)}; });
    QVERIFY(m_form->BuildPointList());
    QCOMPARE(CurrentPoint, 12);
    QCOMPARE(CurrentConnector, 2);
    CurrentPoint = 23;
    CurrentConnector = 3;
    QVERIFY(m_form->BuildPointList());
    QCOMPARE(CurrentPoint, 23);
}

// Three cases: the list was never built, it was built with no row selected, or the row of point 7
// is selected.
void TstPointList::openProgramming_data()
{
    QTest::addColumn<bool>("built");
    QTest::addColumn<int>("point");   // row of this point selected; -1 none
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<bool>("listOpened");
    QTest::newRow("never built: builds the list instead") << false << -1 << QString() << QString() << true;
    QTest::newRow("built, nothing selected") << true << -1 << QStringLiteral("NoMeasPointSelect") << QString()
                                             << false;
    QTest::newRow("point 7 selected") << true << 7 << QString() << QStringLiteral("5/7") << false;
}

// The two hooks replace opening real windows. They record "address/point", or that the list was
// asked for, so the test sees which way the click went.
void TstPointList::openProgramming()
{
    QFETCH(bool, built);
    QFETCH(int, point);
    QFETCH(QString, error);
    QFETCH(QString, opened);
    QFETCH(bool, listOpened);
    AddInstrument([](otlsim::Instrument& i) { i.points = {MakePoint(3), MakePoint(7)}; });
    QString programmed;
    bool listAsked = false;
    m_form->OnOpenProgramming = [&](int address, int p) { programmed = QStringLiteral("%1/%2").arg(address).arg(p); };
    m_form->OnOpenPointList = [&] { listAsked = true; };
    if (built)
        QVERIFY(m_form->BuildPointList());
    m_form->ChannelList->clearSelection();
    if (point >= 0)
        m_form->ChannelList->selectRow(RowOfPoint(m_form->ChannelList, point));
    m_bus->host.ClearLog();

    m_form->ChanProgram->click();

    QCOMPARE(g_ui.errors.join('|'), error.isEmpty() ? QString() : LangText(error));
    QCOMPARE(programmed, opened);
    QCOMPARE(listAsked, listOpened);
    // The instrument is selected only when a programming window actually opens.
    QCOMPARE(m_bus->host.Log(), opened.isEmpty() ? QStringList{} : QStringList{QStringLiteral("G05")});
}

// Each row lists the commands expected right after the selection. With nothing chosen, none may
// follow.
void TstPointList::activationRebuildsAfterOk_data()
{
    QTest::addColumn<int>("point");
    QTest::addColumn<bool>("choose");
    QTest::addColumn<QStringList>("switching");
    QTest::newRow("activate point 7") << 7 << true << QStringList{"E07", "B14"};
    QTest::newRow("deactivate point 23") << 23 << true << QStringList{"E23", "C00"};
    QTest::newRow("Ok with nothing chosen") << 23 << false << QStringList{};
}

void TstPointList::activationRebuildsAfterOk()
{
    QFETCH(int, point);
    QFETCH(bool, choose);
    QFETCH(QStringList, switching);
    // Connector 3 holds 3, 13, 23, 33; connector 7 holds 7, 17, 27, 37.
    AddInstrument([](otlsim::Instrument& i) {
        i.points = {MakePoint(3), MakePoint(13, false), MakePoint(23), MakePoint(7, false), MakePoint(17)};
    });
    QVERIFY(m_form->BuildPointList());
    // The row of a listed point of the connector.
    m_form->ChannelList->selectRow(RowOfPoint(m_form->ChannelList, point == 7 ? 17 : 23));
    m_bus->host.ClearLog();

    QString shown;
    // Replaces running the dialog modally. It ticks the choice whose point matches, when the row
    // asks for one, clicks Ok and reports whether the dialog was accepted.
    m_form->RunSwitchForm = [&](TChanSwitchForm* f) {
        shown = f->windowTitle();
        for (int i = 0; i < ActivationChoices; ++i)
            if (choose && f->ChoicePoint(i) == point)
                f->SwitchChan[size_t(i)]->setChecked(true);
        f->Ok->click();
        return f->result() == QDialog::Accepted;
    };
    m_form->ChanSwitchActiveState->click();
    QVERIFY2(g_ui.errors.isEmpty(), qPrintable(g_ui.errors.join('\n')));
    // The caption takes the address and the connector, both two digits: connector 7 gives "07" and
    // connector 3 gives "03".
    QCOMPARE(shown, FormatText(LangText("DefChanSwitchForm_Cap"), {"05", point == 7 ? "07" : "03"}));

    const QStringList log = m_bus->host.Log();
    QCOMPARE(log.mid(0, 1 + switching.size()), QStringList{"G05"} + switching);
    // OK rebuilds the list: selection and both lists again.
    const bool rebuilt = log.mid(1 + switching.size()).contains(QStringLiteral("P15"));
    QCOMPARE(rebuilt, choose);
    if (!choose)
        QCOMPARE(log, QStringList{"G05"});
    // The rebuilt list shows what the instrument now holds.
    const bool listed = RowOfPoint(m_form->ChannelList, point) >= 0;
    // After activation point 7 is listed, and after deactivation point 23 is gone. With nothing
    // chosen, 23 stays.
    QCOMPARE(listed, choose ? point == 7 : point == 23);
    if (choose && point == 7)
        QCOMPARE(Cell(m_form->ChannelList, RowOfPoint(m_form->ChannelList, 7), 2), QStringLiteral("Batt"));
    QCOMPARE(g_ui.beeps, 0);
}

// With no row selected there is no connector. The dialog must not run, and nothing may be sent.
void TstPointList::activationWithoutConnector()
{
    AddInstrument([](otlsim::Instrument& i) { i.points = {MakePoint(3)}; });
    QVERIFY(m_form->BuildPointList());
    m_form->ChannelList->clearSelection();
    m_bus->host.ClearLog();
    bool asked = false;
    m_form->RunSwitchForm = [&](TChanSwitchForm*) { return asked = true; };
    m_form->ChanSwitchActiveState->click();
    QCOMPARE(g_ui.errors, QStringList{LangText("NoMeasPlugSelect")});
    QVERIFY(!asked);
    QCOMPARE(m_bus->host.Log(), QStringList{});
}

// A second instrument at address 6 also holds points 7 and 17. After the list opens for address 5,
// the selection moves to 6. Programming, activation and re-reading must all still address 5.
void TstPointList::listKeepsItsInstrument()
{
    AddInstrument([](otlsim::Instrument& i) { i.points = {MakePoint(3), MakePoint(7, false), MakePoint(17)}; });
    m_bus->Add(6, [](otlsim::Instrument& i) {
        i.connCount = 10;
        i.deviceChannels = 40;
        i.points = {MakePoint(7), MakePoint(17)};
    });
    DeviceTable()[6] = TDeviceData();
    ReadDevice(6, DeviceTable()[6]);
    // Marked present so the second instrument counts as a real device in the table, not an empty
    // slot.
    DeviceTable()[6].Present = true;
    QVERIFY(m_form->OpenList());
    // The device list moves on to another instrument.
    SelectedDevice = 6;
    m_bus->host.ClearLog();

    QString programmed;
    m_form->OnOpenProgramming = [&](int address, int p) { programmed = QStringLiteral("%1/%2").arg(address).arg(p); };
    m_form->ChannelList->selectRow(RowOfPoint(m_form->ChannelList, 17));
    m_form->ChanProgram->click();
    // The address is 5, not the now-selected 6.
    QCOMPARE(programmed, QStringLiteral("5/17"));

    m_bus->host.ClearLog();
    m_form->RunSwitchForm = [&](TChanSwitchForm* f) {
        for (int i = 0; i < ActivationChoices; ++i)
            if (f->ChoicePoint(i) == 7)
                f->SwitchChan[size_t(i)]->setChecked(true);
        f->Ok->click();
        return f->result() == QDialog::Accepted;
    };
    m_form->ChanSwitchActiveState->click();
    QVERIFY2(g_ui.errors.isEmpty(), qPrintable(g_ui.errors.join('\n')));
    // Activation selects address 5 (G05), not the now-selected 6.
    QCOMPARE(m_bus->host.Log().mid(0, 3), (QStringList{"G05", "E07", "B14"}));
    QVERIFY(RowOfPoint(m_form->ChannelList, 7) >= 0);
    QCOMPARE(m_form->windowTitle(), LangText("DefChannelForm_Cap") + QStringLiteral("05   Halle Ost"));

    m_bus->host.ClearLog();
    m_form->ReadChanList->click();
    // Re-reading also starts by selecting 5.
    QCOMPARE(m_bus->host.Log().value(0), QStringLiteral("G05"));
}

// A language switch retranslates the open window. Its caption must still name the listed address
// 5, not the newly selected 9.
void TstPointList::languageChangeKeepsDevice()
{
    AddInstrument([](otlsim::Instrument& i) { i.points = {MakePoint(3)}; });
    QVERIFY(m_form->BuildPointList());
    // Another device becomes current; the caption keeps the one listed.
    SelectedDevice = 9;
    QVERIFY(SwitchLanguage(1031));
    QCOMPARE(m_form->windowTitle(), LangText("DefChannelForm_Cap") + QStringLiteral("05   Halle Ost"));
    QCOMPARE(m_form->ChannelList->horizontalHeaderItem(4)->text(), LangText("CtColTitle_004"));
    // Guards against the header check passing only because both languages share the same text.
    QVERIFY(LangText("CtColTitle_004") != QStringLiteral("Comment"));
    // Restores English so later tests compare against English texts.
    QVERIFY(SwitchLanguage(1033));
}

// The window is shown at 500 pixels wide and must be exposed so the layout really runs. After
// reading, the last column must end within the viewport, and the first column must not be scrolled
// away.
void TstPointList::shownListFitsEveryColumn()
{
    // Long comments push the last column past the window's first width.
    AddInstrument([](otlsim::Instrument& i) {
        i.points = {MakePoint(0), MakePoint(1)};
        i.points[0].comment = QStringLiteral("Rücklauf 1");
    });
    m_form->resize(500, 300);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    m_form->ReadChanList->click();
    QVERIFY2(g_ui.errors.isEmpty(), qPrintable(g_ui.errors.join('\n')));
    QCoreApplication::processEvents();
    const QTableWidget* grid = m_form->ChannelList;
    const QHeaderView* header = grid->horizontalHeader();
    const int last = grid->columnCount() - 1;
    // QTRY_VERIFY retries until the column widths settle after the events are processed.
    QTRY_VERIFY(header->sectionViewportPosition(last) + header->sectionSizeHint(last)
                <= grid->viewport()->width());
    QVERIFY(header->sectionViewportPosition(0) == 0);
}

QTEST_MAIN(TstPointList)
#include "tst_pointlist.moc"
