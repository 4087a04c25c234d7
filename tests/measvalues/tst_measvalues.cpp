// The measured-value window driven by its controls against the in-process
// simulator: the commands it sends, what the grid shows, and the cyclic
// display with its stop.
#include "TestPaths.h"
#include "../devices/SimBus.h"
#include "ChanMeas.h"
#include "COMMLink.h"
#include "DeviceScan.h"
#include "Language.h"
#include "LanguageComponent.h"
#include "LinkUi.h"
#include "MqttDialog.h"
#include "Printout.h"
#include "Transaction.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

namespace {

// The instrument that the window is opened for. kOther is a second instrument on the same bus.
constexpr int kAddr = 5;
constexpr int kOther = 6;

// Collects error texts and counts beeps instead of showing anything. It is installed once in
// initTestCase, and init clears it for each test.
class TErrorUi : public TLinkUi {
public:
    QStringList errors;
    int beeps = 0;
    void ShowError(const QString& text) override { errors << text; }
    void Beep() override { ++beeps; }
};
TErrorUi g_ui;

QString Cell(const QTableWidget* grid, int row, int column)
{
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QStringLiteral("<none>");
}

// Finds the row whose first column reads the point number without leading zeros, for example "7".
// Returns -1 if there is none.
int RowOfPoint(const QTableWidget* grid, int point)
{
    for (int r = 0; r < grid->rowCount(); ++r)
        if (Cell(grid, r, 0) == QString::number(point))
            return r;
    return -1;
}

// The four commands, in order, that one read of instrument 05's list sends. The polls wait for P18
// to appear in the log.
const QStringList kRead{"G05", "N1", "P18", "N0"};

// Clicks what the shown window has at `place` (window coordinates), as a
// user's mouse would; the control hit, or null.
QWidget* ClickAt(QWidget* window, const QPoint& place)
{
    // childAt takes window coordinates, and mapFrom converts the place into the hit widget's own
    // coordinates for the click.
    QWidget* hit = window->childAt(place);
    if (hit)
        QTest::mouseClick(hit, Qt::LeftButton, Qt::NoModifier, hit->mapFrom(window, place));
    return hit;
}

// Starts the cyclic display of `form` with a click on its Start button; once
// a list was read and the window waits for the next cycle, `during` runs and
// the mouse clicks again where Start was, which must be Stop. False when
// Stop could not be clicked: the display is then stopped from here after
// 15 s, so that the test fails instead of hanging.
bool RunDisplay(TChanMeasForm* form, const otlsim::SimHost& host, const std::function<void()>& during)
{
    // Start and Stop are the same button, Button2. Its centre is taken once, so the second click
    // goes to the same place even after the label has changed.
    const QPoint place = form->Button2->mapTo(form, form->Button2->rect().center());
    bool clicked = false;
    bool forced = false;
    QWidget* stopHit = nullptr;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    poll.setInterval(5);
    // The 5 ms timer fires only while the Start click below is still being handled, so the display
    // has to process events while it runs.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (clock.elapsed() > 15000) {
            forced = true;
            MeasStopRequested = true;
            return;
        }
        // Waits for the first list read (P18) and for Button2 to be enabled again, which is when
        // the window waits for the next cycle.
        if (clicked || !host.Log().contains(QStringLiteral("P18")) || !form->Button2->isEnabled())
            return;
        clicked = true;
        if (during)
            during();
        stopHit = ClickAt(form, place);
    });
    poll.start();
    // Returns only once the display has ended. Success needs all three: no forced stop, no cyclic
    // run left, and the second click landed on Button2.
    if (ClickAt(form, place) != form->Button2)
        return false;
    return !forced && !form->CyclicRunning() && stopHit == form->Button2;
}

QString Flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

// Drives TChanMeasForm against instrument 05 on a fresh TSimBus for each test. init selects the
// instrument and opens the window. Each test then clears the bus log, so only its own commands are
// compared.
class TstMeasValues : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void parseValues_data();
    void parseValues();
    void buildShowsValues();
    void buildErrors_data();
    void buildErrors();
    void clearButtons_data();
    void clearButtons();
    void rowSelection();
    void manualMeasurement();
    void cyclicStopDuringRead();
    void cyclicStopWhileWaiting();
    void startStopThroughWidgets();
    void gridDuringDisplaySendsNothing();
    void buttonsWhileTheListIsRead_data();
    void buttonsWhileTheListIsRead();
    void mqttOkSaysWhyItIsGreyed();

private:
    // Created anew in init and destroyed in cleanup after the form and the comm link.
    std::unique_ptr<TSimBus> m_bus;
    std::unique_ptr<TChanMeasForm> m_form;
    // The value the form's CurrentPointOf hook returns; -1 means no current point.
    int m_current = -1;
};

void TstMeasValues::initTestCase()
{
    // EtxTime and the timeout timer's interval are both set to 4000, so that a read delayed by
    // 1500 still completes.
    SetLinkUi(&g_ui);
    SetLanguageFileMask(TestBinDir() + QStringLiteral("/OTLv5_%d.lng"));
    QVERIFY(SwitchLanguage(1033));
    EtxTime = 4000;
    TimeOutTimer()->setInterval(EtxTime);
}

void TstMeasValues::init()
{
    m_bus = std::make_unique<TSimBus>();
    CreateCommLink(Serial1());
    // Instrument 05 has 10 connectors, 40 channels and a cycle of 150, with points 3, 5, 7 and 23.
    m_bus->Add(kAddr, [](otlsim::Instrument& i) {
        i.name = QStringLiteral("Trockner 2");
        i.connCount = 10;
        i.deviceChannels = 40;
        i.cycleMs = 150;
        for (int n : {3, 5, 7, 23}) {
            otlsim::Point p;
            p.number = n;
            i.points << p;
        }
    });
    // Another instrument that other windows may select meanwhile.
    m_bus->Add(kOther, [](otlsim::Instrument& i) { i.name = QStringLiteral("Kessel 1"); });
    QByteArray answer;
    // Instrument 05 is selected before ReadDevice, which must find it programmable; otherwise the
    // list buttons refuse to run.
    QCOMPARE(RunCommand(AddressCommand(kAddr), answer, 100), 0);
    DeviceTable()[kAddr] = TDeviceData();
    ReadDevice(kAddr, DeviceTable()[kAddr]);
    QVERIFY(DeviceTable()[kAddr].Programmable);
    m_form = std::make_unique<TChanMeasForm>();
    ApplyFormTexts(m_form.get());
    m_current = -1;
    // The window asks this hook for the current point, and clearButtons sets it through m_current.
    m_form->CurrentPointOf = [this] { return m_current; };
    QVERIFY(m_form->OpenMeasuredList(kAddr));
    // The window keeps the instrument it was opened for; the device list's
    // selection no longer counts.
    SelectedDevice = -1;
    // The commands from init are dropped, so each test sees only its own commands.
    m_bus->host.ClearLog();
    g_ui.errors.clear();
    g_ui.beeps = 0;
}

void TstMeasValues::cleanup()
{
    // The form goes before the comm link, and the link before the bus it talks to.
    m_form.reset();
    DestroyCommLink();
    m_bus.reset();
    SelectedDevice = -1;
}

void TstMeasValues::parseValues_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("point7");   // value, max, min, average, fifth

    // Each value is taken as a fixed-width field: the value column is 8 characters wide, including
    // the trailing space or the alarm mark "H", and the fifth column is 8 characters wide with
    // leading blanks.
    QTest::newRow("german table")
        << QByteArray("\r\nMS MESSWERT  MAX     MIN     MITTEL  ANZAHL\r\n"
                      "07:+0021.5  +0030.0 +0010.0 +0020.0       12\r\n\x03")
        << 0 << QStringList{"+0021.5 ", "+0030.0", "+0010.0", "+0020.0", "      12"};
    QTest::newRow("english table, alarm mark")
        << QByteArray("\r\nCH MEAS.VAL  MAX\r\n07:+0099.9H +0099.9  - - -    - - -        0\r\n\x03")
        << 0 << QStringList{"+0099.9H", "+0099.9", " - - - ", "  - - -", "       0"};
    QTest::newRow("short line") << QByteArray("\r\nCH MEAS.VAL\r\n07:+0001.0\r\n\x03") << 0
                                << QStringList{"+0001.0", "", "", "", ""};
    // Without a table, -1 is returned and the point's values keep "old".
    QTest::newRow("no table keeps the values") << QByteArray("\r\nERROR\r\n\x03") << -1
                                               << QStringList{"old", "old", "old", "old", "old"};
    QTest::newRow("header without line break") << QByteArray("CH MEAS.VAL") << -1
                                               << QStringList{"old", "old", "old", "old", "old"};
    // A point number that cannot be read drops its line while the result stays 0, and the values
    // remain "old".
    QTest::newRow("unreadable number skipped")
        << QByteArray("\r\nCH MEAS.VAL\r\nx7:+0001.0\r\n\x03") << 0 << QStringList{"old", "old", "old", "old", "old"};
}

void TstMeasValues::parseValues()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, result);
    QFETCH(QStringList, point7);
    TDeviceData d;
    TChanData& p = d.Chans[7];
    // Every field is preset to "old", so the check can tell a field that was written from one that
    // was not.
    p.MeasValue = p.MaxValue = p.MinValue = p.AvgValue = p.MeasValue5 = QStringLiteral("old");
    QCOMPARE(ParseMeasuredValues(answer, d), result);
    QCOMPARE((QStringList{p.MeasValue, p.MaxValue, p.MinValue, p.AvgValue, p.MeasValue5}), point7);
    // Present is set only when the point's values were written.
    QCOMPARE(p.Present, point7.first() != QStringLiteral("old"));
}

void TstMeasValues::buildShowsValues()
{
    // The preset connector 13 shows that the build computes connectors again and does not keep old
    // ones.
    DeviceTable()[kAddr].Chans[23].Connector = 13;
    m_form->ReadChanList->click();
    QVERIFY2(g_ui.errors.isEmpty(), qPrintable(g_ui.errors.join('\n')));
    QCOMPARE(m_bus->host.Log(), kRead);
    const QTableWidget* grid = m_form->ChanMeasList;
    QCOMPARE(grid->rowCount(), 4);
    QCOMPARE(grid->horizontalHeaderItem(3)->text(), LangText("MscColName_003"));
    // The title is the caption, the two-digit address, three blanks and the instrument's name.
    QCOMPARE(m_form->windowTitle(), LangText("DefChanMeasForm_Cap") + QStringLiteral("05   Trockner 2"));
    const int r7 = RowOfPoint(grid, 7);
    QVERIFY(r7 >= 0);
    const TChanData& p = DeviceTable()[kAddr].Chans[7];
    QVERIFY(p.MeasValue.startsWith(QStringLiteral("+0020.")));
    QCOMPARE(Cell(grid, r7, 1), QStringLiteral("NiCr"));
    QCOMPARE(Cell(grid, r7, 3), p.MeasValue);
    QCOMPARE(Cell(grid, r7, 4), QStringLiteral("\u00B0C"));
    QCOMPARE(Cell(grid, r7, 5), p.MaxValue);
    QCOMPARE(Cell(grid, r7, 9), p.MeasValue5);
    // The list numbers connectors by sockets only: ConnCount 10 puts 23 on 3.
    QCOMPARE(DeviceTable()[kAddr].Chans[23].Connector, 3);
    // The build leaves no progress window open.
    QCOMPARE(ProgressDepth(), 0);
}

void TstMeasValues::buildErrors_data()
{
    QTest::addColumn<bool>("opened");
    QTest::addColumn<bool>("programmable");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("key");
    QTest::newRow("window never opened") << false << true << false << QStringLiteral("NoDevSelect");
    QTest::newRow("not programmable") << true << false << false << QStringLiteral("NoProgramming");
    QTest::newRow("no answer") << true << true << true << QStringLiteral("NoReaction");
}

void TstMeasValues::buildErrors()
{
    QFETCH(bool, opened);
    QFETCH(bool, programmable);
    QFETCH(bool, silent);
    QFETCH(QString, key);
    // A window that was never opened for an instrument refuses to build, even though the device
    // list has instrument 05 selected.
    if (!opened) {
        // Whatever the device list has selected.
        SelectedDevice = kAddr;
        m_form = std::make_unique<TChanMeasForm>();
    }
    DeviceTable()[kAddr].Programmable = programmable;
    if (silent)
        m_bus->host.SetFault(MakeFault(otlsim::Fault::SilentAddress, kAddr));
    m_form->ReadChanList->click();
    QCOMPARE(g_ui.errors, QStringList{LangText(key)});
    // At most one command may go out before the error.
    QVERIFY(m_bus->host.Log().size() <= 1);
    // The list stays as it was.
    QCOMPARE(m_form->ChanMeasList->rowCount(), opened ? 4 : 0);
    QCOMPARE(ProgressDepth(), 0);
}

void TstMeasValues::clearButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("point");      // selected row's point, -1 none
    QTest::addColumn<int>("current");    // CurrentPoint
    QTest::addColumn<QString>("refused");
    QTest::addColumn<bool>("otherSelected");   // another window selected instrument 06 meanwhile
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<int>("beeps");

    // ClearAll sends only C18 and needs no selected row. The other buttons select the row's point
    // with E<nn>, send their command, select the current point again (E00 when there is none), and
    // then read the list.
    QTest::newRow("ClearAll: C18 once, no selection command")
        << "ClearAll" << 5 << 3 << QString() << false << QStringList{"C18"} + kRead << 0;
    QTest::newRow("ClearAll without a row") << "ClearAll" << -1 << 3 << QString() << false
                                            << QStringList{"C18"} + kRead << 0;
    QTest::newRow("zero point 7, back to the current point")
        << "SetZero" << 7 << 3 << QString() << false << QStringList{"E07", "C01", "E03"} + kRead << 0;
    QTest::newRow("no current point selects 0") << "SetZero" << 7 << -1 << QString() << false
                                                << QStringList{"E07", "C01", "E00"} + kRead << 0;
    QTest::newRow("clear maximum") << "ClearMax" << 23 << 3 << QString() << false
                                   << QStringList{"E23", "C02", "E03"} + kRead << 0;
    QTest::newRow("clear minimum") << "ClearMin" << 5 << 3 << QString() << false
                                   << QStringList{"E05", "C03", "E03"} + kRead << 0;
    QTest::newRow("clear average") << "ClearMittel" << 5 << 3 << QString() << false
                                   << QStringList{"E05", "C14", "E03"} + kRead << 0;
    QTest::newRow("calibrate") << "Calibrate" << 5 << 3 << QString() << false
                               << QStringList{"E05", "f1", "C01", "E03"} + kRead << 0;
    QTest::newRow("no row: nothing sent, nothing read") << "SetZero" << -1 << 3 << QString() << false
                                                         << QStringList{} << 0;
    // After a refused C02, the window beeps, skips selecting the current point again, and still
    // reads the list.
    QTest::newRow("refused clear beeps, list read again")
        << "ClearMax" << 5 << 3 << QStringLiteral("C02") << false << QStringList{"E05", "C02"} + kRead << 1;
    // When another window has selected 06 in the meantime, G05 comes first, so the commands reach
    // instrument 05.
    QTest::newRow("zero after another window selected 06: on 05")
        << "SetZero" << 7 << 3 << QString() << true << QStringList{"G05", "E07", "C01", "E03"} + kRead << 0;
    QTest::newRow("ClearAll after another window selected 06: on 05")
        << "ClearAll" << 5 << 3 << QString() << true << QStringList{"G05", "C18"} + kRead << 0;
}

void TstMeasValues::clearButtons()
{
    QFETCH(QString, button);
    QFETCH(int, point);
    QFETCH(int, current);
    QFETCH(QString, refused);
    QFETCH(bool, otherSelected);
    QFETCH(QStringList, sent);
    QFETCH(int, beeps);
    // The list is built before any row is selected, so that RowOfPoint finds the rows.
    QVERIFY(m_form->BuildMeasuredList(true));
    m_form->ChanMeasList->clearSelection();
    if (point >= 0) {
        m_form->ChanMeasList->selectRow(RowOfPoint(m_form->ChanMeasList, point));
    }
    m_current = current;
    if (!refused.isEmpty())
        m_bus->host.SetFault(MakeFault(otlsim::Fault::Refuse, kAddr, refused));
    if (otherSelected) {
        SelectedDevice = kOther;
        QVERIFY(TDeviceContext(kOther).ForceSelect());
    }
    m_bus->host.ClearLog();
    auto* b = m_form->findChild<QPushButton*>(button);
    QVERIFY(b);
    b->click();
    QStringList log = m_bus->host.Log();
    // Selecting a row sends M<point>, for example M05 for point 5. That command is removed so only
    // the button's commands are compared.
    log.removeAll(QStringLiteral("M%1").arg(point, 2, 10, QLatin1Char('0')));
    QCOMPARE(log, sent);
    QCOMPARE(g_ui.beeps, beeps);
    // The button leaves no busy cursor behind.
    QCOMPARE(BusyDepth(), 0);
    QVERIFY(g_ui.errors.isEmpty());
}

void TstMeasValues::rowSelection()
{
    QVERIFY(m_form->BuildMeasuredList(true));
    m_bus->host.ClearLog();
    QTableWidget* grid = m_form->ChanMeasList;
    // Choosing the same row again, even in a different column, sends nothing. Only a change of row
    // sends M<nn>.
    grid->setCurrentCell(RowOfPoint(grid, 5), 0);
    grid->setCurrentCell(RowOfPoint(grid, 5), 3);   // the same row again
    grid->setCurrentCell(RowOfPoint(grid, 23), 0);
    QCOMPARE(m_bus->host.Log(), (QStringList{"M05", "M23"}));
    // A rebuild keeps the row and tells the instrument nothing.
    m_bus->host.ClearLog();
    // A rebuild keeps row 23 current and sends only the list read.
    QVERIFY(m_form->BuildMeasuredList(true));
    QCOMPARE(m_bus->host.Log(), kRead);
    QCOMPARE(Cell(grid, grid->currentRow(), 0), QStringLiteral("23"));
    // A row without a point number sends nothing.
    QCOMPARE(DisplayPointCommand(QString()), QString());
    // Leading blanks are dropped and the number is padded to two digits, so " 5" gives "M05".
    QCOMPARE(DisplayPointCommand(QStringLiteral(" 5")), QStringLiteral("M05"));
}

void TstMeasValues::manualMeasurement()
{
    // A single manual measurement sends "s" and then reads the list again.
    m_form->Btn_Manual->click();
    QCOMPARE(m_bus->host.Log(), QStringList{"s"} + kRead);
    QCOMPARE(m_form->ChanMeasList->rowCount(), 4);
}

void TstMeasValues::cyclicStopDuringRead()
{
    QWidget other;
    other.show();
    m_form->show();
    // The first list read of the cycle waits for the instrument; Stop comes
    // while it waits.
    m_bus->host.SetFault(MakeFault(otlsim::Fault::Delay, kAddr, QStringLiteral("P18"), 1500));
    QStringList seen;
    QTimer poll;
    poll.setInterval(5);
    connect(&poll, &QTimer::timeout, this, [&] {
        if (!seen.isEmpty() || !m_bus->host.Log().contains(QStringLiteral("P18")))
            return;
        // While the read waits, the button shows Stop, Quit is hidden, the other window is
        // disabled, Button2 is disabled, and close() is refused. Button2Click is called directly
        // because the disabled button cannot be clicked.
        seen << m_form->Button2->text() << QString::number(m_form->Quit->isVisible())
             << QString::number(other.isEnabled()) << QString::number(m_form->Button2->isEnabled())
             << QString::number(m_form->close());
        m_form->Button2Click();
        seen << m_form->Button2->text();
    });
    poll.start();
    m_form->Button2->click();
    poll.stop();

    QCOMPARE(seen, (QStringList{LangText("MeasCycleStop"), "0", "0", "0", "0", LangText("MeasCycleWait")}));
    // The read ran to its end, then the display stopped.
    QCOMPARE(m_bus->host.Log(), QStringList{"S2"} + kRead + QStringList{"X"});
    QCOMPARE(m_form->ChanMeasList->rowCount(), 4);
    QCOMPARE(m_form->Button2->text(), LangText("MeasCycleStart"));
    QVERIFY(m_form->Button2->isEnabled());
    QVERIFY(m_form->Quit->isVisible());
    QVERIFY(m_form->Bearbeiten1->isEnabled());
    QVERIFY(other.isEnabled());
    QVERIFY(m_form->Panel1->text().isEmpty());
    QVERIFY(!m_form->CyclicRunning());
}

void TstMeasValues::cyclicStopWhileWaiting()
{
    m_form->show();
    int reads = 0;
    QString panel;
    QTimer poll;
    poll.setInterval(5);
    connect(&poll, &QTimer::timeout, this, [&] {
        reads = int(m_bus->host.Log().count(QStringLiteral("P18")));
        // Clicks Stop once two list reads have been logged, the button is enabled again, and no
        // stop has been requested yet. The panel text is captured at that moment.
        if (reads >= 2 && m_form->Button2->isEnabled() && !MeasStopRequested) {
            panel = m_form->Panel1->text();
            m_form->Button2->click();
        }
    });
    poll.start();
    m_form->Button2->click();
    poll.stop();
    // Each block of cyclic output brought one read; the time of the last one
    // stood in the panel.
    QVERIFY(reads >= 2);
    QVERIFY(!panel.isEmpty() && panel != QStringLiteral("***"));
    const QStringList log = m_bus->host.Log();
    QCOMPARE(log.first(), QStringLiteral("S2"));
    QCOMPARE(log.last(), QStringLiteral("X"));
    QCOMPARE(log.count(QStringLiteral("X")), 1);
    // The last five commands are one whole list read followed by the single X.
    QCOMPARE(log.mid(log.size() - 5), kRead + QStringList{"X"});
}

// As in the program: the main window owns every other window, this one too.
// Start disables the others, the main window's controls included, and
// leaves Stop usable; Stop ends the display with "X".
void TstMeasValues::startStopThroughWidgets()
{
    QMainWindow main;
    main.menuBar()->addMenu(QStringLiteral("&Datei"));
    main.setCentralWidget(new QPushButton(QStringLiteral("Liste")));
    QDialog other(&main);
    // Owned by main, so it is deleted with it, unlike m_form.
    auto* form = new TChanMeasForm(&main);
    ApplyFormTexts(form);
    QVERIFY(form->OpenMeasuredList(kAddr));
    main.show();
    other.show();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    m_bus->host.ClearLog();

    // The recording is asked for by its own button only.
    int recordAsked = 0;
    // Counts calls to the recording dialog. Start must not call it, while the Record button must
    // call it exactly once.
    form->RunRecordDialog = [&] {
        ++recordAsked;
        return QString();
    };
    QVERIFY(!form->Button2->isChecked());
    QStringList during;
    QString panel;
    const bool stopped = RunDisplay(form, m_bus->host, [&] {
        during << Flag(main.menuBar()->isEnabled()) << Flag(main.centralWidget()->isEnabled())
               << Flag(other.isEnabled()) << Flag(form->isEnabled()) << Flag(form->Button2->isVisible())
               << form->Button2->text() << Flag(form->Button2->isChecked()) << Flag(form->Quit->isVisible());
        panel = form->Panel1->text();
    });
    QVERIFY2(stopped, "Stop could not be clicked");
    // While the display runs, the menu bar, the central widget and the other dialog are disabled.
    // The form stays enabled, with Button2 visible, labelled Stop and checked, and with Quit
    // hidden.
    QCOMPARE(during, (QStringList{"0", "0", "0", "1", "1", LangText("MeasCycleStop"), "1", "0"}));
    // The panel says the display runs.
    QVERIFY2(panel == LangText("MeasCycleRunning") || panel.startsWith(FormatText(LangText("MeasCycleLast"), {""})),
             qPrintable(panel));
    QCOMPARE(recordAsked, 0);
    QVERIFY(!form->Button2->isChecked());
    const QStringList sent = m_bus->Sent();
    QCOMPARE(sent.first(), QStringLiteral("S2"));
    QCOMPARE(sent.last(), QStringLiteral("X"));
    QCOMPARE(sent.count(QStringLiteral("X")), 1);
    QVERIFY(main.menuBar()->isEnabled());
    QVERIFY(main.centralWidget()->isEnabled());
    QVERIFY(other.isEnabled());
    QCOMPARE(form->Button2->text(), LangText("MeasCycleStart"));
    QVERIFY(form->Quit->isVisible());
    QVERIFY(g_ui.errors.isEmpty());
    QTest::mouseClick(form->Record, Qt::LeftButton);
    QCOMPARE(recordAsked, 1);
}

// Clicking a row, moving in the grid or giving it the focus while the
// display streams sends nothing, into the stream or after it.
void TstMeasValues::gridDuringDisplaySendsNothing()
{
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QTableWidget* grid = m_form->ChanMeasList;
    m_bus->host.ClearLog();
    // A click on row 23 and an Up key while the display streams must move only the grid's current
    // row, from 23 back to 7.
    const bool stopped = RunDisplay(m_form.get(), m_bus->host, [&] {
        const QRect row23 = grid->visualRect(grid->model()->index(RowOfPoint(grid, 23), 0));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, row23.center());
        QTest::keyClick(grid, Qt::Key_Up);
    });
    QVERIFY2(stopped, "Stop could not be clicked");
    QCOMPARE(Cell(grid, grid->currentRow(), 0), QStringLiteral("7"));
    const QStringList sent = m_bus->Sent();
    QCOMPARE(sent.first(), QStringLiteral("S2"));
    QCOMPARE(sent.last(), QStringLiteral("X"));
    // No M command may appear anywhere in what was sent during the display.
    for (const QString& c : sent)
        QVERIFY2(!c.startsWith(QLatin1Char('M')), qPrintable(sent.join(' ')));
    // Once the display is over, a row chosen tells the instrument again.
    m_bus->host.ClearLog();
    // Down from 7 reaches 23, and now the change of row is sent as M23.
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(m_bus->Sent(), QStringList{"M23"});
}

void TstMeasValues::buttonsWhileTheListIsRead_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("clear all") << QStringLiteral("ClearAll");
    QTest::newRow("single measurement") << QStringLiteral("Btn_Manual");
    QTest::newRow("read the list again") << QStringLiteral("ReadChanList");
    QTest::newRow("start") << QStringLiteral("Button2");
}

// A button pressed while the list read waits for the instrument does
// nothing: its command would go out inside the running one.
void TstMeasValues::buttonsWhileTheListIsRead()
{
    QFETCH(QString, button);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    m_form->ChanMeasList->clearSelection();
    // P18 is answered 500 later, so the poll's click falls inside the running read.
    m_bus->host.SetFault(MakeFault(otlsim::Fault::Delay, kAddr, QStringLiteral("P18"), 500));
    m_bus->host.ClearLog();
    auto* pressed = m_form->findChild<QPushButton*>(button);
    QVERIFY(pressed);
    bool clicked = false;
    QTimer poll;
    poll.setInterval(5);
    connect(&poll, &QTimer::timeout, this, [&] {
        if (clicked || !m_bus->host.Log().contains(QStringLiteral("P18")))
            return;
        clicked = true;
        QTest::mouseClick(pressed, Qt::LeftButton);
    });
    poll.start();
    QTest::mouseClick(m_form->ReadChanList, Qt::LeftButton);
    poll.stop();
    QVERIFY(clicked);
    // Gives any click that was queued during the read time to run, so that a command sent late
    // would still show up.
    QTest::qWait(100);
    QCOMPARE(m_bus->Sent(), kRead);
    QVERIFY2(g_ui.errors.isEmpty(), qPrintable(g_ui.errors.join('\n')));
    QCOMPARE(g_ui.beeps, 0);
    QVERIFY(!m_form->CyclicRunning());
}

QTEST_MAIN(TstMeasValues)
// The broker dialog's OK, greyed out, says why in the line above it and as
// its tip, from the empty address on; the line goes once OK can be pressed.
void TstMeasValues::mqttOkSaysWhyItIsGreyed()
{
    TMqttDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Starts from an empty address, so that the first reason shown is the missing address.
    dialog.Url->clear();
    QVERIFY(!dialog.Ok->isEnabled());
    QVERIFY(dialog.Problem->isVisible());
    QCOMPARE(dialog.Problem->text(), LangText(QStringLiteral("MqttDialogNeedsUrl")));
    QCOMPARE(dialog.Ok->toolTip(), dialog.Problem->text());
    // keyClicks appends to the field. An http address is still refused, and the reason names the
    // scheme.
    QTest::keyClicks(dialog.Url, QStringLiteral("http://broker"));
    QVERIFY(!dialog.Ok->isEnabled());
    QVERIFY(dialog.Problem->text().contains(LangText(QStringLiteral("MqttUrlScheme"))));
    // The text is selected first, so that the mqtt address replaces it.
    dialog.Url->selectAll();
    QTest::keyClicks(dialog.Url, QStringLiteral("mqtt://broker.example/plant"));
    QVERIFY(dialog.Ok->isEnabled());
    QVERIFY(!dialog.Problem->isVisible());
    QVERIFY(dialog.Ok->toolTip().isEmpty());
}

#include "tst_measvalues.moc"
