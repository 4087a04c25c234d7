// The device programming window driven through its controls against the
// simulator: what it sends, and what the controls show after the read-back.
#include "TestPaths.h"
#include "../devices/SimBus.h"
#include "COMMLink.h"
#include "DevConf.h"
#include "DevConfFile.h"
#include "DevProgramming.h"
#include "DeviceContext.h"
#include "DeviceData.h"
#include "DeviceForm.h"
#include "IniFile.h"
#include "DeviceScan.h"
#include "Language.h"
#include "LanguageComponent.h"
#include "LinkUi.h"
#include "PortNotice.h"
#include "MaskEdit.h"
#include "PlanDialog.h"
#include "Printout.h"
#include "Transaction.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QLabel>
#include <QToolButton>
#include <QtTest>

namespace {

// The instrument the programming window is opened for in every test; some tests add 4, 7 or 9
// beside it.
constexpr int kAddr = 5;

// Records link reports instead of showing them: errors, message texts without their caption, and
// beeps.
class TRecordingUi : public TLinkUi {
public:
    QStringList errors;
    QStringList messages;
    int beeps = 0;
    void ShowError(const QString& text) override { errors << text; }
    void ShowMessage(const QString&, const QString& text) override { messages << text; }
    void Beep() override { ++beeps; }
};
// Installed in initTestCase and emptied in init.
TRecordingUi g_ui;

// Puts text into a field as typing would. A mask edit gets it through SetText, which applies its
// mask; any other line edit gets it directly. Either way the field is marked modified; tests that
// need an unmodified field clear the flag afterwards.
void Type(QLineEdit* e, const QString& text)
{
    if (auto* m = qobject_cast<TMaskEdit*>(e))
        m->SetText(text);
    else
        e->setText(text);
    e->setModified(true);
}

// The text a control shows, for the three kinds the tests pass: combo boxes, mask edits and plain
// line edits.
QString Shown(QWidget* w)
{
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentText();
    if (auto* m = qobject_cast<TMaskEdit*>(w))
        return m->Text();
    return qobject_cast<QLineEdit*>(w)->text();
}

} // namespace

// Each test opens instrument 05 through Open and acts on one control of the form. It then compares
// the commands the simulator logged with what the controls and the device record show afterwards.
class TstDevConf : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void timeAndDateDigits_data();
    void timeAndDateDigits();
    void analogChannelValue_data();
    void analogChannelValue();
    void fillShowsTheRecord();
    void boards_data();
    void boards();
    void fourDigitYearShowsTwo();
    void unknownRateOnOpening();
    void clockFailureShowsNothing();
    void fieldSends_data();
    void fieldSends();
    void numberInSpreadsheetFormat();
    void refusedFieldBeepsAndShowsTheInstrument();
    void noPortKeepsTheEditAndSaysWhy();
    void rate_data();
    void rate();
    void refusedRateWithUnknownRate();
    void keyFilters_data();
    void keyFilters();
    void switches_data();
    void switches();
    void refusedSwitchKeepsItsMark();
    void relays();
    void analogOutput_data();
    void analogOutput();
    void formatAndFrequency();
    void measuringBoard();
    void addressBox();
    void silentAddressKeepsTheDevice();
    void takePCTime();
    void paddedRecordValueIsNoChange();
    void refusedBatchBeeps();
    void configCommandsNeedAnInstrument();
    void windowKeepsItsInstrument();
    void saveWritesWhatTheControlsShow();
    void loadRefreshesWindowAndDeviceList();
    void loadShowsTheChangesFirst();

private:
    // The commands the simulator received since the last ClearLog, each
    // "f" prefix joined to the command it selects.
    QStringList Sent() const;
    // The device table entry of 05, which the window fills its controls from and which the
    // read-backs update.
    TDeviceData& Record() { return DeviceTable()[kAddr]; }
    // Reads the device as the device list does and fills the window.
    [[nodiscard]] bool Open(int address = kAddr);
    void ShowActive();
    // Changes the simulated instrument while the host is locked. It is used before Open so the
    // read sees the change, or later to change the instrument behind the window.
    template <class F>
    void Instrument(F change, int address = kAddr)
    {
        m_bus->host.Lock();
        change(*m_bus->host.Model().Device(address));
        m_bus->host.Unlock();
    }
    // Reads an instrument as the device list does, without a window.
    void ReadAt(int address);
    // Picks a command of the File menu with the mouse and answers the file
    // dialog it opens with `file`.
    void PickFileCommand(QAction* command, const QString& file);
    std::unique_ptr<TSimBus> m_bus;
    std::unique_ptr<TDevConfForm> m_form;
    // How often the form asked for the device list to be rebuilt; init points OnFillDeviceGrid at
    // this counter.
    int m_gridRebuilds = 0;
    QList<QStringList> m_plans;   // each preview shown: its summary, then its rows
    bool m_cancelPlan = false;    // the preview is answered with Cancel
};

// Addresses the instrument, reads it into its table entry and marks it present. Without the
// present mark a record loads nothing, as clockFailureShowsNothing shows.
void TstDevConf::ReadAt(int address)
{
    QByteArray answer;
    QCOMPARE(RunCommand(AddressCommand(address), answer, 100), 0);
    TDeviceData& d = DeviceTable()[size_t(address)];
    ReadDevice(address, d);
    d.Present = true;
}

void TstDevConf::PickFileCommand(QAction* command, const QString& file)
{
    // The dialog opens inside the click; a timer answers it once it is up.
    bool answered = false;
    // Polled every 20 because the dialog only comes up after the click below. The timer is local
    // and stops when this returns.
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
        // The preview of a load comes after the file: its Apply is pressed.
        if (auto* plan = dynamic_cast<TPlanDialog*>(QApplication::activeModalWidget())) {
            // The preview's summary, then each change row's four columns joined by '|', are kept
            // in m_plans for the test to compare.
            QStringList rows{plan->Summary->text()};
            for (int i = 0; i < plan->Changes->topLevelItemCount(); ++i) {
                QStringList cells;
                for (int c = 0; c < 4; ++c)
                    cells << plan->Changes->topLevelItem(i)->text(c);
                rows << cells.join(QLatin1Char('|'));
            }
            m_plans << rows;
            // Cancel or Apply as m_cancelPlan says. A preview is handled on any tick, even after
            // the file dialog was answered.
            QTest::mouseClick(m_cancelPlan ? plan->CancelButton : plan->ApplyButton, Qt::LeftButton);
            return;
        }
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d || answered)
            return;
        // Typed as a user types it: the dialog's folder view may not have
        // listed the file yet.
        auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name)
            return;
        name->setText(file);
        // accept is virtual, so the file dialog's own accept runs on the typed name.
        static_cast<QDialog*>(d)->accept();
        // Answered only once the dialog is no longer the active modal widget; if it stays up, the
        // next tick types and accepts again.
        answered = QApplication::activeModalWidget() != d;
    });
    poll.start();
    QMenuBar* bar = m_form->menuBar();
    // The File menu is opened by a click on its title in the menu bar, as a user opens it.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(m_form->Datei1->menuAction()).center());
    QTRY_VERIFY(m_form->Datei1->isVisible());
    // The command must be enabled, or the click on it would do nothing and the wait below would
    // run out.
    QVERIFY(command->isEnabled());
    QTest::mouseClick(m_form->Datei1, Qt::LeftButton, {}, m_form->Datei1->actionGeometry(command).center());
    // Waits, processing events, until the file dialog has been answered.
    QTRY_VERIFY(answered);
}

QStringList TstDevConf::Sent() const
{
    return m_bus->Sent();
}

// Shared setup for every test. Reports go to g_ui, the language files are found by the mask in the
// test binary folder, and EtxTime and the timeout timer share 4000. The link is made over Serial1,
// which noPortKeepsTheEditAndSaysWhy closes and opens again.
void TstDevConf::initTestCase()
{
    SetLinkUi(&g_ui);
    SetLanguageFileMask(TestBinDir() + QStringLiteral("/OTLv5_%d.lng"));
    QVERIFY(SwitchLanguage(1033));
    EtxTime = 4000;
    TimeOutTimer()->setInterval(EtxTime);
    CreateCommLink(Serial1());
}

// Instrument 05 gets a name, 5 sockets and 20 channels, which leaves both board boxes disabled, as
// in the first boards row.
void TstDevConf::init()
{
    m_bus = std::make_unique<TSimBus>();
    m_bus->Add(kAddr, [](otlsim::Instrument& i) {
        i.german = false;
        i.name = QStringLiteral("KESSEL OST");
        i.connCount = 5;
        i.deviceChannels = 20;
    });
    m_form = std::make_unique<TDevConfForm>();
    ApplyFormTexts(m_form.get());
    m_gridRebuilds = 0;
    // Counts rebuild requests instead of filling a device list; loadRefreshesWindowAndDeviceList
    // puts a real list in its place.
    m_form->OnFillDeviceGrid = [this] { ++m_gridRebuilds; };
    g_ui.errors.clear();
    g_ui.messages.clear();
    g_ui.beeps = 0;
}

// The whole device table and the selection are reset, because tests read instruments 4, 7 and 9
// into the table and Open selects 05.
void TstDevConf::cleanup()
{
    m_form.reset();
    m_bus.reset();
    for (TDeviceData& d : DeviceTable())
        d = TDeviceData();
    SelectedDevice = -1;
}

// Reads the instrument as the device list would. It returns false when the address gets no answer
// or the instrument is not programmable. Otherwise the address box is filled before the controls,
// and the log and beep count are cleared so a test sees only what its own actions cause.
bool TstDevConf::Open(int address)
{
    TDeviceData& d = DeviceTable()[size_t(address)];
    QByteArray answer;
    if (RunCommand(AddressCommand(address), answer, 100) != 0)
        return false;
    ReadDevice(address, d);
    d.Present = true;
    if (!d.Programmable)
        return false;
    m_form->FillAddressBox(address);
    const int r = m_form->FillDeviceProgramming(address);
    m_bus->host.ClearLog();
    g_ui.beeps = 0;
    return r == 0;
}

// Shows the form and waits until it is active, since focus changes and key clicks act only in the
// active window.
void TstDevConf::ShowActive()
{
    m_form->show();
    QApplication::setActiveWindow(m_form.get());
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
}

// Time and date texts are reduced to six digits: separators are dropped and each blank becomes 0.
// So " 1: 3:  " gives "010300", and an empty form gives six zeros.
void TstDevConf::timeAndDateDigits_data()
{
    QTest::addColumn<bool>("date");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("digits");
    QTest::newRow("time") << false << "01:30:00" << "013000";
    QTest::newRow("empty time form gives six zeros") << false << "  :  :  " << "000000";
    QTest::newRow("blanks become zeros") << false << " 1: 3:  " << "010300";
    QTest::newRow("date") << true << "24.12.26" << "241226";
    QTest::newRow("empty date form") << true << "  .  .  " << "000000";
}

void TstDevConf::timeAndDateDigits()
{
    QFETCH(bool, date);
    QFETCH(QString, text);
    QFETCH(QString, digits);
    QCOMPARE(date ? DateDigits(text) : TimeDigits(text), digits);
}

// Analogue channel text to the value sent. A lone digit gets a leading 0 ("7 " gives "07", "+5"
// gives "+05"). Nothing or a sign alone gives "-00", and a non-digit counts as 0 ("x4" gives
// "04").
void TstDevConf::analogChannelValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("value");
    QTest::newRow("plus and 5") << "+5" << "+05";
    QTest::newRow("7 alone") << "7 " << "07";
    QTest::newRow("empty") << "  " << "-00";
    QTest::newRow("sign alone") << "-" << "-00";
    QTest::newRow("two digits") << "12" << "12";
    QTest::newRow("no digit becomes 0") << "x4" << "04";
}

void TstDevConf::analogChannelValue()
{
    QFETCH(QString, text);
    QFETCH(QString, value);
    QCOMPARE(AnalogChannelValue(text), value);
}

void TstDevConf::fillShowsTheRecord()
{
    // measRate "050" must land on rate entry 2. config[1] and config[0] drive the clear-at-start
    // box and frequency entry 1.
    Instrument([](otlsim::Instrument& i) {
        i.measRate = QStringLiteral("050");
        i.format = 1;
        i.config[1] = true;   // clear at start
        i.config[0] = true;   // 60 Hz
        i.relays = {false, true, false, true};
        i.printStoring = true;
        i.contStore = true;
        i.startTime = QStringLiteral("08:15:00");
        i.analogChannel = QStringLiteral("07");
    });
    QVERIFY(Open());
    const TDeviceData& d = Record();
    QCOMPARE(SelectedDevice, kAddr);
    QCOMPARE(m_form->DevName->text(), QStringLiteral("KESSEL OST"));
    QCOMPARE(m_form->DevVersion->text(), d.Version);
    QCOMPARE(m_form->DevMaxChan->text(), QString::number(d.MaxChan));
    QCOMPARE(m_form->DevSysTime->Text(), d.SysTime);
    // The clock is read from the instrument, so it must not be blank.
    QVERIFY(!d.SysTime.trimmed().isEmpty());
    QCOMPARE(m_form->DevSysDate->Text(), d.SysDate);
    QCOMPARE(m_form->DevPrintCycle->Text(), d.PrintCycle);
    QCOMPARE(m_form->DevMeasStartTime->Text(), QStringLiteral("08:15:00"));
    QCOMPARE(m_form->DevMeasStopTime->Text(), EmptyTimeText);
    QCOMPARE(m_form->DevMeasStopDate->Text(), EmptyDateText);
    QCOMPARE(m_form->DevRate->currentIndex(), 2);
    QCOMPARE(m_form->DevFormat->currentIndex(), 1);
    QCOMPARE(m_form->DevFrequenz->currentIndex(), 1);
    QVERIFY(m_form->DevClearOnStart->isChecked());
    QVERIFY(!m_form->DevRingspeicher->isChecked());
    QVERIFY(m_form->DevSpeicherPrint->isChecked());
    QVERIFY(m_form->DevContiStore->isChecked());
    QVERIFY(!m_form->DevContiScan->isChecked());
    QCOMPARE(m_form->DevAnaOutRefChan->Text(), QStringLiteral("07"));
    QCOMPARE(m_form->DevLuftdruck->Text(), d.AtmPressure);
    // Four relay slots of three characters each, a set relay showing as R and its index: relays 1
    // and 3 give "   R1    R3 ".
    QCOMPARE(m_form->DevRelais->text(), QStringLiteral("   R1    R3 "));
    const auto items = m_form->RelayItems();
    QCOMPARE((QList<bool>{items[0]->isChecked(), items[1]->isChecked(), items[2]->isChecked(), items[3]->isChecked()}),
             (QList<bool>{false, true, false, true}));
    // The two clock printouts are all the filling sends.
    m_bus->host.ClearLog();
    // A second fill reads only the clock time and date with P10 and P13; everything else comes
    // from the record.
    QCOMPARE(m_form->FillDeviceProgramming(kAddr), 0);
    QCOMPARE(Sent(), (QStringList{"P10", "P13"}));
}

void TstDevConf::boards_data()
{
    // The sockets and channel counts of main unit and scanner, and what the measuring and scanner
    // board boxes then show.
    QTest::addColumn<int>("connCount");
    QTest::addColumn<int>("deviceChannels");
    QTest::addColumn<int>("scannerChannels");
    QTest::addColumn<QString>("measDevice");   // "- - -": disabled
    QTest::addColumn<QString>("mux");
    // With 5 sockets neither board can be chosen. Ten sockets enable the measuring board at its
    // channel count, and a scanner enables the scanner board at its own. With 25 channels, for
    // which the box has no entry, both stay disabled.
    QTest::newRow("small main unit, no scanner") << 5 << 20 << 0 << "- - -" << "- - -";
    QTest::newRow("ten sockets choose the board") << 10 << 30 << 0 << "30" << "- - -";
    QTest::newRow("scanner board") << 10 << 20 << 40 << "20" << "40";
    QTest::newRow("board size no entry") << 12 << 25 << 0 << "- - -" << "- - -";
}

void TstDevConf::boards()
{
    QFETCH(int, connCount);
    QFETCH(int, deviceChannels);
    QFETCH(int, scannerChannels);
    QFETCH(QString, measDevice);
    QFETCH(QString, mux);
    Instrument([&](otlsim::Instrument& i) {
        i.connCount = connCount;
        i.deviceChannels = deviceChannels;
        i.scannerChannels = scannerChannels;
    });
    QVERIFY(Open());
    QCOMPARE(m_form->DevMeasDevice->currentText(), measDevice);
    QCOMPARE(m_form->DevMeasDevice->isEnabled(), measDevice != "- - -");
    QCOMPARE(m_form->DevMux->currentText(), mux);
    QCOMPARE(m_form->DevMux->isEnabled(), mux != "- - -");
}

void TstDevConf::fourDigitYearShowsTwo()
{
    Instrument([](otlsim::Instrument& i) {
        // config[3] marks a four-digit-year instrument, which the read turns into Year4Digit.
        i.config[3] = true;
        i.startDate = QStringLiteral("03.04.2031");
    });
    QVERIFY(Open());
    QVERIFY(Record().Year4Digit);
    QCOMPARE(m_form->DevMeasStartDate->Text(), QStringLiteral("03.04.31"));
    // The instrument's clock, with no offset in the simulator, gives today's date, also shown with
    // a two-digit year.
    QCOMPARE(m_form->DevSysDate->Text(), QDate::currentDate().toString(QStringLiteral("dd.MM.yy")));

    Type(m_form->DevMeasStopDate, "05.06.32");
    m_form->ControlExit(m_form->DevMeasStopDate);
    // The stop date goes out as six digits with a two-digit year, even for this instrument.
    QCOMPARE(Sent().value(0), QStringLiteral("f2d050632"));
    QCOMPARE(m_form->DevMeasStopDate->Text(), QStringLiteral("05.06.32"));
}

void TstDevConf::unknownRateOnOpening()
{
    // Rate "025" has no entry in the rate box.
    Instrument([](otlsim::Instrument& i) { i.measRate = QStringLiteral("025"); });
    QByteArray answer;
    QCOMPARE(RunCommand(AddressCommand(kAddr), answer, 100), 0);
    ReadDevice(kAddr, Record());
    Record().Present = true;
    try {
        // ShowDeviceProgramming ends with EOtlError ErrCode1002 carrying the rate, before the
        // window is shown. By then the selection has already moved to 05.
        m_form->ShowDeviceProgramming(kAddr);
        QFAIL("an unknown rate must end the filling");
    } catch (const EOtlError& e) {
        QCOMPARE(e.Text(), FormatText(LangText("ErrCode1002"), {"025"}));
    }
    QVERIFY(!m_form->isVisible());
    QCOMPARE(SelectedDevice, kAddr);
}

void TstDevConf::clockFailureShowsNothing()
{
    QByteArray answer;
    QCOMPARE(RunCommand(AddressCommand(kAddr), answer, 100), 0);
    ReadDevice(kAddr, Record());
    Record().Present = true;
    m_bus->host.SetFault(MakeFault(otlsim::Fault::Refuse, kAddr, "P10"));
    // With the clock read refused, ShowDeviceProgramming returns -3, shows no window and reports
    // no error.
    QCOMPARE(m_form->ShowDeviceProgramming(kAddr), -3);
    QVERIFY(!m_form->isVisible());
    QVERIFY(g_ui.errors.isEmpty());
    // A device that is not present loads nothing.
    QCOMPARE(m_form->FillDeviceProgramming(kAddr + 1), -1);
    // Even so, the address that is not present becomes the selected device.
    QCOMPARE(SelectedDevice, kAddr + 1);
}

void TstDevConf::fieldSends_data()
{
    // Each row types into one field and leaves it. It gives the expected first command and its
    // read-back, the text the field then starts with, and how often the device list is rebuilt.
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("modified");
    QTest::addColumn<QString>("command");    // empty: nothing is sent
    QTest::addColumn<QString>("readBack");   // the command after it
    QTest::addColumn<QString>("shown");      // the control's text afterwards starts so
    QTest::addColumn<int>("gridRebuilds");
    // Changes are judged against the record, not only by the modified flag. A print cycle typed as
    // it stands sends nothing, while a changed one sends even unmodified, as do pressure and
    // hysteresis. The clock and the number send only when modified.
    QTest::newRow("print cycle unchanged") << "DevPrintCycle" << "00:10:00" << true << "" << "" << "00:10:00" << 0;
    QTest::newRow("print cycle, left unmodified") << "DevPrintCycle" << "01:30:00" << false << "Z013000" << "P11" << "01:30:00" << 1;
    QTest::newRow("measuring cycle, not storing") << "DevMeasCycle" << "00:00:05" << true << "I-000005" << "P12" << "00:00:05" << 1;
    QTest::newRow("clock not typed") << "DevSysTime" << "11:11:11" << false << "" << "" << "" << 0;
    // Only "12:34:5" is compared, since the instrument's clock can move on before the read-back.
    QTest::newRow("clock") << "DevSysTime" << "12:34:56" << true << "U123456" << "P10" << "12:34:5" << 0;
    QTest::newRow("clock date") << "DevSysDate" << "24.12.30" << true << "d241230" << "P13" << "24.12.30" << 0;
    // Clearing a start time or date sends a clear command with the same code as its read-back,
    // instead of a value.
    QTest::newRow("start time cleared") << "DevMeasStartTime" << "  :  :  " << true << "f1C10" << "f1P10" << "  :  :  " << 0;
    QTest::newRow("start time") << "DevMeasStartTime" << "09:00:00" << true << "f1U090000" << "f1P10" << "09:00:00" << 0;
    QTest::newRow("end time already empty") << "DevMeasStopTime" << "  :  :  " << true << "" << "" << "  :  :  " << 0;
    QTest::newRow("end time") << "DevMeasStopTime" << "17:30:00" << true << "f2U173000" << "f2P10" << "17:30:00" << 0;
    QTest::newRow("start date cleared") << "DevMeasStartDate" << "  .  .  " << true << "f1C13" << "f1P13" << "  .  .  " << 0;
    QTest::newRow("end date") << "DevMeasStopDate" << "31.12.30" << true << "f2d311230" << "f2P13" << "31.12.30" << 0;
    // The number is padded to six with blanks and ends with a carriage return. A name loses its
    // trailing blanks, and an unchanged name sends nothing.
    QTest::newRow("number 12 padded to six") << "DevNumber" << "12" << true << "f3$12    \r" << "P05" << "12    " << 0;
    QTest::newRow("number not typed") << "DevNumber" << "99" << false << "" << "" << "" << 0;
    QTest::newRow("pressure") << "DevLuftdruck" << "+00990. mb" << false << "g00990" << "P19" << "+00990. mb" << 0;
    QTest::newRow("hysteresis") << "DevHysterese" << "05" << false << "Y05" << "P19" << "05" << 0;
    QTest::newRow("name") << "DevName" << "Kesselhaus Nord" << true << "f4$Kesselhaus Nord\r" << "N1" << "Kesselhaus Nord" << 1;
    QTest::newRow("name without trailing blanks") << "DevName" << "Pumpe 3   " << true << "f4$Pumpe 3\r" << "N1" << "Pumpe 3" << 1;
    QTest::newRow("name unchanged") << "DevName" << "KESSEL OST" << true << "" << "" << "KESSEL OST" << 0;
}

void TstDevConf::fieldSends()
{
    QFETCH(QString, control);
    QFETCH(QString, typed);
    QFETCH(bool, modified);
    QFETCH(QString, command);
    QFETCH(QString, readBack);
    QFETCH(QString, shown);
    QFETCH(int, gridRebuilds);
    // A start time and date on the instrument give the cleared rows something to clear.
    Instrument([](otlsim::Instrument& i) {
        i.startTime = QStringLiteral("08:15:00");
        i.startDate = QStringLiteral("01.01.2030");
    });
    QVERIFY(Open());
    auto* edit = m_form->findChild<QLineEdit*>(control);
    QVERIFY(edit);
    // Kept to check that a field that sends nothing keeps its text when the row gives no expected
    // text.
    const QString before = Shown(edit);
    Type(edit, typed);
    // The row's modified flag replaces the one Type set.
    edit->setModified(modified);
    m_form->ControlExit(edit);
    const QStringList sent = Sent();
    if (command.isEmpty()) {
        QVERIFY2(sent.isEmpty(), qPrintable(sent.join(',')));
        QCOMPARE(Shown(edit), shown.isEmpty() ? before : shown);
    } else {
        // Carriage returns are removed on both sides before comparing.
        QCOMPARE(sent.value(0).remove('\r'), command.remove('\r'));
        QCOMPARE(sent.value(1), readBack);
        QVERIFY2(Shown(edit).startsWith(shown), qPrintable(Shown(edit)));
    }
    // Every exit leaves the field unmodified, whether it sent or not.
    QVERIFY(!edit->isModified());
    QCOMPARE(g_ui.beeps, 0);
    QCOMPARE(m_gridRebuilds, gridRebuilds);
}

void TstDevConf::numberInSpreadsheetFormat()
{
    // Format 2 lets the number take letters. "AF7" goes out padded to six with blanks and is kept
    // so in both field and record.
    Instrument([](otlsim::Instrument& i) { i.format = 2; });
    QVERIFY(Open());
    Type(m_form->DevNumber, "AF7");
    m_form->ControlExit(m_form->DevNumber);
    QCOMPARE(Sent(), (QStringList{"f3$AF7   ", "P05"}));
    QCOMPARE(m_form->DevNumber->Text(), QStringLiteral("AF7   "));
    QCOMPARE(Record().Number, QStringLiteral("AF7   "));
}

void TstDevConf::refusedFieldBeepsAndShowsTheInstrument()
{
    QVERIFY(Open());
    ShowActive();
    // The focus is put on the field first, so moving it away is a real exit.
    m_form->DevPrintCycle->setFocus();
    QCOMPARE(QApplication::focusWidget(), m_form->DevPrintCycle);
    m_bus->host.SetFault(MakeFault(otlsim::Fault::Refuse, kAddr, "Z013000"));
    Type(m_form->DevPrintCycle, "01:30:00");
    m_form->DevMeasCycle->setFocus();   // leaves the field
    QCOMPARE(Sent(), QStringList{"Z013000"});
    QCOMPARE(g_ui.beeps, 1);
    // After the refusal the focus goes back to the field. The field shows the record's value
    // again, and the record is unchanged.
    QCOMPARE(QApplication::focusWidget(), m_form->DevPrintCycle);
    QCOMPARE(m_form->DevPrintCycle->Text(), QStringLiteral("00:10:00"));
    QCOMPARE(Record().PrintCycle, QStringLiteral("00:10:00"));
}

// The port gone while the window stands: leaving an edit sends nothing, the
// window says why, and what was typed waits for the port.
void TstDevConf::noPortKeepsTheEditAndSaysWhy()
{
    QVERIFY(Open());
    ShowActive();
    QVERIFY(!m_form->PortNotice->isVisible());
    // The port closes behind the open window.
    Serial1().Close();
    m_form->DevPrintCycle->setFocus();
    Type(m_form->DevPrintCycle, "01:30:00");
    QTest::keyClick(m_form->DevPrintCycle, Qt::Key_Tab);   // leaves the field
    QVERIFY(m_form->PortNotice->isVisible());
    // The notice tells why nothing was sent. The typed text stays in the field, and the record
    // keeps the old cycle.
    QCOMPARE(m_form->PortNotice->text(), LangText(QStringLiteral("NoPortToSend")));
    QCOMPARE(m_form->DevPrintCycle->Text(), QStringLiteral("01:30:00"));
    QCOMPARE(Record().PrintCycle, QStringLiteral("00:10:00"));
    // A switch keeps the instrument's mark.
    const bool marked = m_form->DevClearOnStart->isChecked();
    QTest::mouseClick(m_form->DevClearOnStart, Qt::LeftButton);
    QCOMPARE(m_form->DevClearOnStart->isChecked(), marked);
    QVERIFY(Sent().isEmpty());
    QCOMPARE(g_ui.errors, QStringList());

    // The port back, as the main window tells it: the notice goes, and
    // leaving the field sends what was typed.
    QVERIFY(Serial1().Open());
    // Only after NotifyPortChanged is the notice hidden.
    NotifyPortChanged();
    QVERIFY(!m_form->PortNotice->isVisible());
    m_form->DevPrintCycle->setFocus();
    // The kept text still differs from the record, so leaving the field now sends it.
    QTest::keyClick(m_form->DevPrintCycle, Qt::Key_Tab);
    QVERIFY2(Sent().contains(QStringLiteral("Z013000")), qPrintable(Sent().join(QLatin1Char(' '))));
    QCOMPARE(Record().PrintCycle, QStringLiteral("01:30:00"));
}

void TstDevConf::rate_data()
{
    // An entry of the rate box and the command choosing it sends. Open leaves entry 1, the
    // instrument's stored rate, chosen.
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("command");
    QTest::newRow("03 sends code 0") << 0 << "f5k0";
    QTest::newRow("50 sends code 7") << 2 << "f5k7";
    QTest::newRow("100 sends code 8") << 3 << "f5k8";
    QTest::newRow("the stored rate sends nothing") << 1 << "";
}

void TstDevConf::rate()
{
    QFETCH(int, entry);
    QFETCH(QString, command);
    QVERIFY(Open());
    QCOMPARE(m_form->DevRate->currentIndex(), 1);
    m_form->DevRate->setCurrentIndex(entry);
    m_form->ControlExit(m_form->DevRate);
    if (command.isEmpty()) {
        QVERIFY(Sent().isEmpty());
        QCOMPARE(m_gridRebuilds, 0);
        return;
    }
    // A rate change is followed by N1 and P15, and the record's rate maps back to the chosen
    // entry.
    QCOMPARE(Sent().mid(0, 3), (QStringList{command, "N1", "P15"}));
    QCOMPARE(RateIndex(Record().MeasRate), entry);
    QCOMPARE(m_form->DevRate->currentIndex(), entry);
    QCOMPARE(m_gridRebuilds, 1);
    QVERIFY(g_ui.errors.isEmpty());
}

void TstDevConf::refusedRateWithUnknownRate()
{
    QVERIFY(Open());
    // A device read while it ran at a rate the window has no entry for.
    Record().MeasRate = QStringLiteral("025");
    m_bus->host.SetFault(MakeFault(otlsim::Fault::Refuse, kAddr, "f5k7"));
    m_form->DevRate->setCurrentIndex(2);
    m_form->ControlExit(m_form->DevRate);
    QCOMPARE(Sent(), QStringList{"f5k7"});
    QCOMPARE(g_ui.beeps, 1);
    // Refused, the window cannot go back to the record's rate and reports ErrCode1001 with "025".
    // The device list is still rebuilt once.
    QCOMPARE(g_ui.errors, QStringList{FormatText(LangText("ErrCode1001"), {"025"})});
    QVERIFY(g_ui.errors.first().startsWith("Err code 1001"));
    QCOMPARE(m_gridRebuilds, 1);
}

void TstDevConf::keyFilters_data()
{
    // Keys typed into a control, what it shows afterwards, and the beeps they cost.
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("beeps");
    QTest::newRow("rate") << "DevRate" << "5" << "10" << 0;
    QTest::newRow("format") << "DevFormat" << "cs" << "List" << 0;
    QTest::newRow("frequency") << "DevFrequenz" << "6" << "50 Hz" << 0;
    QTest::newRow("measuring board") << "DevMeasDevice" << "3x" << "20" << 0;
    QTest::newRow("scanner board") << "DevMux" << "4" << "10" << 0;
    // Only the number field beeps. "a1xfp" shows "A1FP  ": letters are upper-cased, the x is
    // refused with one beep, and the rest is padded.
    QTest::newRow("number upper-cased, others beep") << "DevNumber" << "a1xfp" << "A1FP  " << 1;
}

void TstDevConf::keyFilters()
{
    QFETCH(QString, control);
    QFETCH(QString, keys);
    QFETCH(QString, shown);
    QFETCH(int, beeps);
    // Ten sockets and a scanner enable both board boxes, so they take keys.
    Instrument([](otlsim::Instrument& i) {
        i.connCount = 10;
        i.scannerChannels = 10;
    });
    QVERIFY(Open());
    auto* w = m_form->findChild<QWidget*>(control);
    // A mask edit is emptied with the cursor at its start, so the keys fill it from the first
    // position.
    if (auto* e = qobject_cast<TMaskEdit*>(w)) {
        e->SetText(QString());
        e->setCursorPosition(0);
    }
    QTest::keyClicks(w, keys);
    QCOMPARE(Shown(w), shown);
    QCOMPARE(g_ui.beeps, beeps);
    // Keys alone send nothing; a control sends when it is left.
    QVERIFY(Sent().isEmpty());
}

void TstDevConf::switches_data()
{
    // The rows give a switch, its state on the instrument before, whether it is pressed with space
    // instead of the mouse, and the commands expected.
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("before");
    QTest::addColumn<bool>("space");   // the space key instead of the mouse
    QTest::addColumn<QStringList>("sent");
    // Configuration switches are followed by P19, and storing and continuous switches by N1, P15
    // and N0.
    const QStringList info{"P19"}, list{"N1", "P15", "N0"};
    QTest::newRow("clear at start on") << "DevClearOnStart" << false << false << QStringList{"f6k2"} + info;
    QTest::newRow("clear at start off") << "DevClearOnStart" << true << false << QStringList{"f6k-2"} + info;
    QTest::newRow("ring memory by space") << "DevRingspeicher" << false << true << QStringList{"f6k3"} + info;
    QTest::newRow("buzzer off") << "DevDeakSignal" << false << false << QStringList{"f6k6"} + info;
    QTest::newRow("configuration 8 off") << "DevKonfig8" << true << false << QStringList{"f6k-8"} + info;
    QTest::newRow("storing in the print cycle") << "DevSpeicherPrint" << false << false << QStringList{"A4"} + list;
    QTest::newRow("print cycle storing off") << "DevSpeicherPrint" << true << false << QStringList{"A1"} + list;
    QTest::newRow("storing in the measuring cycle") << "DevSpeicherMeas" << false << false << QStringList{"I+A1"} + list;
    QTest::newRow("measuring cycle storing off") << "DevSpeicherMeas" << true << true << QStringList{"I-A1"} + list;
    QTest::newRow("continuous scan") << "DevContiScan" << false << false << QStringList{"f5k2"} + list;
    QTest::newRow("continuous storing off") << "DevContiStore" << true << false << QStringList{"f5k-4"} + list;
    QTest::newRow("continuous output") << "DevContiPrint" << false << false << QStringList{"f5k5"} + list;
}

void TstDevConf::switches()
{
    QFETCH(QString, box);
    QFETCH(bool, before);
    QFETCH(bool, space);
    QFETCH(QStringList, sent);
    Instrument([&](otlsim::Instrument& i) {
        // Maps each box's object name to the simulator field behind it, so the row's before state
        // is set on the instrument before Open reads it.
        const QHash<QString, bool*> flags{
            {"DevClearOnStart", &i.config[1]}, {"DevRingspeicher", &i.config[2]}, {"DevDeakSignal", &i.config[5]},
            {"DevKonfig8", &i.config[7]},      {"DevSpeicherPrint", &i.printStoring},
            {"DevSpeicherMeas", &i.measStoring}, {"DevContiScan", &i.contScan},
            {"DevContiStore", &i.contStore},   {"DevContiPrint", &i.contPrint}};
        *flags.value(box) = before;
    });
    QVERIFY(Open());
    auto* b = m_form->findChild<QCheckBox*>(box);
    QCOMPARE(b->isChecked(), before);
    if (space)
        QTest::keyClick(b, Qt::Key_Space);
    else
        QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(Sent(), sent);
    // Either way the box ends up toggled, matching the instrument after the read-back.
    QCOMPARE(b->isChecked(), !before);
    QCOMPARE(g_ui.beeps, 0);
}

void TstDevConf::refusedSwitchKeepsItsMark()
{
    QVERIFY(Open());
    m_bus->host.SetFault(MakeFault(otlsim::Fault::Refuse, kAddr, "f6k2"));
    QVERIFY(!m_form->DevClearOnStart->isChecked());
    QTest::mouseClick(m_form->DevClearOnStart, Qt::LeftButton);
    // The read-back runs in every case and shows the instrument's switch.
    QCOMPARE(Sent(), (QStringList{"f6k2", "P19"}));
    QCOMPARE(g_ui.beeps, 1);
    // The instrument kept the switch off, and both the box and the record follow it.
    QVERIFY(!m_form->DevClearOnStart->isChecked());
    QVERIFY(!Record().ClearAtStart);
}

void TstDevConf::relays()
{
    QVERIFY(Open());
    QAction* r2 = m_form->RelayItems()[2];
    // Triggering relay item 2 sends R02 and P19. The text then shows R2 in the third slot: "
    // R2    ".
    r2->trigger();
    QCOMPARE(Sent(), (QStringList{"R02", "P19"}));
    QVERIFY(Record().AlarmRelays[2]);
    QCOMPARE(m_form->DevRelais->text(), QStringLiteral("      R2    "));
    QVERIFY(r2->isChecked());

    // Refused: a beep; the instrument keeps the relay, and so does the window.
    m_bus->host.ClearLog();
    m_bus->host.SetFault(MakeFault(otlsim::Fault::Refuse, kAddr, "R-02"));
    r2->trigger();
    QCOMPARE(Sent(), (QStringList{"R-02", "P19"}));
    QCOMPARE(g_ui.beeps, 1);
    QVERIFY(r2->isChecked());
    QCOMPARE(m_form->DevRelais->text(), QStringLiteral("      R2    "));

    // Not answered completely: a beep, and the read-back still decides.
    m_bus->host.ClearFaults();
    // ClearFaults comes first, so the earlier refusal does not answer this trigger.
    m_bus->host.SetFault(MakeFault(otlsim::Fault::NoEtx, kAddr, "R-02"));
    r2->trigger();
    QCOMPARE(g_ui.beeps, 2);
    // The checked state and the text follow whatever the read-back put into the record.
    QCOMPARE(r2->isChecked(), Record().AlarmRelays[2]);
    QCOMPARE(m_form->DevRelais->text(), RelayText(Record()));
}

void TstDevConf::analogOutput_data()
{
    // Which analogue output field is typed, the text, the modified flag, and the commands
    // expected.
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("modified");
    QTest::addColumn<QStringList>("sent");
    QTest::newRow("channel with plus and 5") << "DevAnaOutRefChan" << "+5" << true << QStringList{"f9E+05", "P19"};
    QTest::newRow("channel 7 alone") << "DevAnaOutRefChan" << "7 " << true << QStringList{"f9E07", "P19"};
    QTest::newRow("channel emptied") << "DevAnaOutRefChan" << "  " << true << QStringList{"f9E-00", "P19"};
    // An unmodified channel sends nothing, even with a different text.
    QTest::newRow("channel not typed") << "DevAnaOutRefChan" << "12" << false << QStringList{};
    // Value "1.5" goes out as "1.50000", and an emptied value as "00000".
    QTest::newRow("value 1.5") << "DevAnaOutVal" << "1.5" << true << QStringList{"f9a1.50000", "P19"};
    QTest::newRow("value emptied") << "DevAnaOutVal" << "" << true << QStringList{"f9a00000", "P19"};
}

void TstDevConf::analogOutput()
{
    QFETCH(QString, control);
    QFETCH(QString, typed);
    QFETCH(bool, modified);
    QFETCH(QStringList, sent);
    QVERIFY(Open());
    auto* edit = m_form->findChild<TMaskEdit*>(control);
    Type(edit, typed);
    edit->setModified(modified);
    m_form->ControlExit(edit);
    QCOMPARE(Sent(), sent);
    QCOMPARE(g_ui.beeps, 0);
    if (sent.isEmpty())
        return;
    // Both show the instrument's analogue output after the read-back.
    QCOMPARE(m_form->DevAnaOutRefChan->Text().trimmed(), Record().AnalogChannel.trimmed());
    QCOMPARE(m_form->DevAnaOutVal->Text(), Record().AnaOutVal);
}

void TstDevConf::formatAndFrequency()
{
    QVERIFY(Open());
    // Format entry 2 sends N2 and frequency entry 1 sends f6k1. Each is followed by P19 and is
    // kept in the record.
    m_form->DevFormat->setCurrentIndex(2);
    m_form->ControlExit(m_form->DevFormat);
    QCOMPARE(Sent(), (QStringList{"N2", "P19"}));
    QCOMPARE(Record().Format, 2);
    QCOMPARE(m_form->DevFormat->currentIndex(), 2);

    m_bus->host.ClearLog();
    m_form->DevFrequenz->setCurrentIndex(1);
    m_form->ControlExit(m_form->DevFrequenz);
    QCOMPARE(Sent(), (QStringList{"f6k1", "P19"}));
    QVERIFY(Record().Frequency);
    QCOMPARE(m_form->DevFrequenz->currentIndex(), 1);

    // Unchanged choices send nothing.
    m_bus->host.ClearLog();
    // Left again with the record's choices, both send nothing.
    m_form->ControlExit(m_form->DevFrequenz);
    m_form->ControlExit(m_form->DevFormat);
    QVERIFY(Sent().isEmpty());
    QCOMPARE(g_ui.beeps, 0);
}

void TstDevConf::measuringBoard()
{
    // Ten sockets enable the measuring board box, which then shows 20 channels.
    Instrument([](otlsim::Instrument& i) { i.connCount = 10; });
    QVERIFY(Open());
    QCOMPARE(m_form->DevMeasDevice->currentText(), QStringLiteral("20"));
    m_form->ControlExit(m_form->DevMeasDevice);
    QVERIFY(Sent().isEmpty());

    // Entry 3, 40 channels, sends f9M40, reads P19, and also reads the clock with P10 and P13. The
    // maximum channel count and the device list follow.
    m_form->DevMeasDevice->setCurrentIndex(3);
    m_form->ControlExit(m_form->DevMeasDevice);
    QCOMPARE(Sent(), (QStringList{"f9M40", "P19", "P10", "P13"}));
    QCOMPARE(Record().DeviceChannels, 40);
    QCOMPARE(m_form->DevMeasDevice->currentText(), QStringLiteral("40"));
    QCOMPARE(m_form->DevMaxChan->text(), QString::number(Record().MaxChan));
    QCOMPARE(m_gridRebuilds, 1);
}

void TstDevConf::addressBox()
{
    // 07 is a second programmable instrument; 09 answers but is not programmable.
    m_bus->Add(7, [](otlsim::Instrument& i) { i.name = QStringLiteral("PUMPE WEST"); });
    m_bus->Add(9, [](otlsim::Instrument& i) { i.programmable = false; });
    QByteArray answer;
    for (int a : {7, 9}) {
        QCOMPARE(RunCommand(AddressCommand(a), answer, 100), 0);
        ReadDevice(a, DeviceTable()[size_t(a)]);
        DeviceTable()[size_t(a)].Present = true;
    }
    QVERIFY(Open());
    QStringList entries;
    for (int i = 0; i < m_form->DevAdrBox->count(); ++i)
        entries << m_form->DevAdrBox->itemText(i);
    // Only programmable, present instruments are listed, so 09 is missing.
    QCOMPARE(entries, (QStringList{"05", "07"}));
    QCOMPARE(m_form->DevAdrBox->currentText(), QStringLiteral("05"));

    m_form->DevAdrBox->setCurrentIndex(1);
    // Choosing 07 addresses it with G07 and fills the window from its record, reading only the
    // clock.
    m_form->DevAdrBoxChange();
    QCOMPARE(Sent(), (QStringList{"G07", "P10", "P13"}));
    QCOMPARE(SelectedDevice, 7);
    QCOMPARE(m_form->DevName->text(), QStringLiteral("PUMPE WEST"));

    m_bus->host.ClearLog();
    m_form->DevAdrBoxChange();   // the device shown already
    QVERIFY(Sent().isEmpty());

    // An address that is not in the box selects nothing.
    m_form->FillAddressBox(9);
    QCOMPARE(m_form->DevAdrBox->currentIndex(), -1);
}

void TstDevConf::silentAddressKeepsTheDevice()
{
    m_bus->Add(7, [](otlsim::Instrument& i) { i.name = QStringLiteral("PUMPE WEST"); });
    QByteArray answer;
    QCOMPARE(RunCommand(AddressCommand(7), answer, 100), 0);
    ReadDevice(7, DeviceTable()[7]);
    DeviceTable()[7].Present = true;
    QVERIFY(Open());
    // 07 stops answering its address.
    m_bus->host.SetFault(MakeFault(otlsim::Fault::SilentAddress, 7));
    m_form->DevAdrBox->setCurrentIndex(1);
    try {
        // The change ends with NoReaction and leaves the selection, the address box and the
        // controls on 05.
        m_form->DevAdrBoxChange();
        QFAIL("a silent address must raise NoReaction");
    } catch (const EOtlError& e) {
        QCOMPARE(e.Text(), LangText("NoReaction"));
    }
    QCOMPARE(SelectedDevice, kAddr);
    QCOMPARE(m_form->DevAdrBox->currentText(), QStringLiteral("05"));
    QCOMPARE(m_form->DevName->text(), QStringLiteral("KESSEL OST"));
}

void TstDevConf::takePCTime()
{
    // An instrument clock that runs a day and an hour behind.
    Instrument([](otlsim::Instrument& i) { i.clockOffsetMs = -25 * 3600 * 1000LL; });
    QVERIFY(Open());
    const QDate today = QDate::currentDate();
    // Take PC time sends the PC's time and date, each followed by its read-back.
    m_form->DevTakePCTime->click();
    const QStringList sent = Sent();
    QCOMPARE(sent.size(), 4);
    // The time sent is the PC's current one, so only its form is checked: U followed by six
    // digits.
    QVERIFY(QRegularExpression(QStringLiteral("^U[0-2][0-9][0-5][0-9][0-5][0-9]$")).match(sent[0]).hasMatch());
    QCOMPARE(sent[1], QStringLiteral("P10"));
    QCOMPARE(sent[2], QStringLiteral("d") + today.toString(QStringLiteral("ddMMyy")));
    QCOMPARE(sent[3], QStringLiteral("P13"));
    QCOMPARE(m_form->DevSysDate->Text(), today.toString(QStringLiteral("dd.MM.yy")));
    // The clock shown afterwards carries the hour that was sent.
    QCOMPARE(m_form->DevSysTime->Text().left(2), sent[0].mid(1, 2));
}

// A value the record holds in another form than the field shows (none
// at all, shown padded by the mask) is no edit: leaving sends nothing.
void TstDevConf::paddedRecordValueIsNoChange()
{
    QVERIFY(Open());
    // The record loses both values and the fields are filled again. The fields now show the mask's
    // padding while the record holds nothing.
    Record().AtmPressure.clear();
    Record().Hysteresis.clear();
    QCOMPARE(m_form->FillDeviceProgramming(kAddr), 0);
    m_bus->host.ClearLog();
    for (QWidget* field : {static_cast<QWidget*>(m_form->DevLuftdruck), static_cast<QWidget*>(m_form->DevHysterese)})
        m_form->ControlExit(field);
    QVERIFY2(Sent().isEmpty(), qPrintable(Sent().join(' ')));
    QCOMPARE(g_ui.beeps, 0);
}

void TstDevConf::refusedBatchBeeps()
{
    QVERIFY(Open());
    ShowActive();
    // The instrument refuses channel 12.
    m_bus->host.SetFault(MakeFault(otlsim::Fault::Refuse, kAddr, "f9E12"));
    m_form->DevAnaOutRefChan->setFocus();
    // The channel is typed from the field's start, then left with Tab.
    QTest::keyClick(m_form->DevAnaOutRefChan, Qt::Key_Home);
    QTest::keyClicks(m_form->DevAnaOutRefChan, "12");
    QTest::keyClick(m_form->DevAnaOutRefChan, Qt::Key_Tab);
    // Refused: no read-back, a beep, the focus back, the instrument's channel shown.
    QCOMPARE(Sent(), QStringList{"f9E12"});
    QCOMPARE(g_ui.beeps, 1);
    QCOMPARE(QApplication::focusWidget(), m_form->DevAnaOutRefChan);
    QCOMPARE(m_form->DevAnaOutRefChan->Text().trimmed(), Record().AnalogChannel.trimmed());
    m_bus->host.Lock();
    // The simulator kept its previous channel.
    QVERIFY(m_bus->host.Model().Device(kAddr)->analogChannel != QLatin1String("12"));
    m_bus->host.Unlock();
}

void TstDevConf::configCommandsNeedAnInstrument()
{
    // Save and Load stay disabled until an instrument has been opened.
    QVERIFY(!m_form->SaveConfig->isEnabled());
    QVERIFY(!m_form->OpenConfig->isEnabled());
    QVERIFY(Open());
    QVERIFY(m_form->SaveConfig->isEnabled());
    QVERIFY(m_form->OpenConfig->isEnabled());
    // The window's own device context holds 05.
    QCOMPARE(m_form->Device().Address(), kAddr);
}

// The window opened for 05 keeps acting on 05 after another window selected
// 04 and the device list moved on: its edits, its Save and its Load.
void TstDevConf::windowKeepsItsInstrument()
{
    m_bus->Add(4, [](otlsim::Instrument& i) {
        i.name = QStringLiteral("PUMPE NORD");
        i.hysteresis = QStringLiteral("07");
    });
    // Instrument 04 is read into the table first.
    ReadAt(4);
    QVERIFY(Open());
    ShowActive();
    // A point list opened for 04 meanwhile.
    QByteArray answer;
    // P15 run for 04 leaves the bus at 04, as a point list opened for 04 would.
    QCOMPARE(TDeviceContext(4).Run(QStringLiteral("P15"), answer, ListAnswerCapacity), 0);
    SelectedDevice = 4;
    m_bus->host.ClearLog();

    m_form->DevHysterese->setFocus();
    QTest::keyClick(m_form->DevHysterese, Qt::Key_Home);
    QTest::keyClicks(m_form->DevHysterese, "09");
    QTest::keyClick(m_form->DevHysterese, Qt::Key_Tab);
    // Leaving the field first re-addresses 05 with G05, then sends Y09 and reads P19.
    QCOMPARE(Sent(), (QStringList{"G05", "Y09", "P19"}));
    QCOMPARE(m_form->DevHysterese->Text(), QStringLiteral("09"));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("kessel.agc"));
    QCOMPARE(TDeviceContext(4).Run(QStringLiteral("P15"), answer, ListAnswerCapacity), 0);
    m_bus->host.ClearLog();
    // Save writes section C for 05 and sends nothing, even with the bus at 04.
    PickFileCommand(m_form->SaveConfig, file);
    QVERIFY(g_ui.errors.isEmpty());
    TIniFile saved(file);
    QCOMPARE(saved.ReadString("C", "DeviceName", QString()), QStringLiteral("KESSEL OST"));
    QCOMPARE(saved.ReadString("C", "Hysteresis", QString()), QStringLiteral("09"));
    QVERIFY(Sent().isEmpty());

    // Loaded back after 05 changed: every line goes to 05.
    Instrument([](otlsim::Instrument& i) { i.hysteresis = QStringLiteral("02"); });
    // The bus is at 04 again before the load.
    QCOMPARE(TDeviceContext(4).Run(QStringLiteral("P15"), answer, ListAnswerCapacity), 0);
    m_bus->host.ClearLog();
    PickFileCommand(m_form->OpenConfig, file);
    QCOMPARE(g_ui.messages, QStringList{LangText("MsgLoadDevConfOk")});
    const QStringList sent = Sent();
    // The load addresses 05 once at its start and never switches to 04.
    QCOMPARE(sent.value(0), QStringLiteral("G05"));
    QVERIFY(!sent.mid(1).contains(QStringLiteral("G04")));
    QVERIFY(sent.contains(QStringLiteral("Y09")));
    m_bus->host.Lock();
    QCOMPARE(m_bus->host.Model().Device(kAddr)->hysteresis, QStringLiteral("09"));
    // Instrument 04 keeps its hysteresis and its name.
    QCOMPARE(m_bus->host.Model().Device(4)->hysteresis, QStringLiteral("07"));
    QCOMPARE(m_bus->host.Model().Device(4)->name, QStringLiteral("PUMPE NORD"));
    m_bus->host.Unlock();
    QCOMPARE(m_form->DevName->text(), QStringLiteral("KESSEL OST"));

    // Its point list button opens the list of 05, not of the list's pick.
    QList<int> listsFor;
    // Records which device is selected when the point list is opened.
    m_form->OnOpenPointList = [&] { listsFor << SelectedDevice; };
    SelectedDevice = 4;
    QTest::mouseClick(m_form->ChanList2, Qt::LeftButton);
    // The button selects 05 again before it opens the list.
    QCOMPARE(listsFor, QList<int>{kAddr});
}

// Save writes the controls as they show, an edit not yet sent included,
// and sends nothing.
void TstDevConf::saveWritesWhatTheControlsShow()
{
    QVERIFY(Open());
    ShowActive();
    // The record changed behind the window (a re-read elsewhere).
    Record().PrintCycle = QStringLiteral("02:00:00");
    m_form->DevName->setFocus();
    m_form->DevName->selectAll();
    // The name is typed but not left, so nothing is sent for it.
    QTest::keyClicks(m_form->DevName, "KESSEL WEST");
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("west.agc"));
    PickFileCommand(m_form->SaveConfig, file);
    const TIniFile saved(file);
    QCOMPARE(saved.ReadString("C", "DeviceName", QString()), QStringLiteral("KESSEL WEST"));
    // The print cycle comes from the control, not from the changed record.
    QCOMPARE(saved.ReadString("C", "PrintCycle", QString()), m_form->DevPrintCycle->Text());
    QVERIFY(m_form->DevPrintCycle->Text() != QLatin1String("02:00:00"));
    // MeasRate is stored as the index of the rate entry, which is 1 after Open.
    QCOMPARE(saved.ReadString("C", "MeasRate", QString()), QStringLiteral("1"));
    // Section C holds 27 keys.
    QCOMPARE(saved.ReadSection("C").size(), 27);
    QVERIFY2(Sent().isEmpty(), qPrintable(Sent().join(' ')));
    QCOMPARE(m_form->DevName->text(), QStringLiteral("KESSEL WEST"));
}

void TstDevConf::loadRefreshesWindowAndDeviceList()
{
    QVERIFY(Open());
    ShowActive();
    // A real device list, filled now and again each time the window asks for a rebuild.
    TDeviceForm list;
    list.FillDeviceGrid();
    m_form->OnFillDeviceGrid = [&] { list.FillDeviceGrid(); };
    // Returns the cells of the row whose first column reads "5" (unpadded), or an empty list when
    // there is no such row.
    auto row = [&] {
        for (int r = 0; r < list.DeviceList->rowCount(); ++r)
            if (list.DeviceList->item(r, 0) && list.DeviceList->item(r, 0)->text() == QString::number(kAddr)) {
                QStringList cells;
                for (int c = 0; c < list.DeviceList->columnCount(); ++c)
                    cells << (list.DeviceList->item(r, c) ? list.DeviceList->item(r, c)->text() : QString());
                return cells;
            }
        return QStringList();
    };
    // Before the load, column 7 does not show the new print cycle.
    QVERIFY(row().value(7) != QLatin1String("00:45:00"));

    // A file written from the shown values, with new print and measuring cycles and rate index 0.
    TDevConfValues values = m_form->ShownValues();
    values.PrintCycle = QStringLiteral("00:45:00");
    values.MeasCycle = QStringLiteral("00:00:20");
    values.MeasRate = 0;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("neu.agc"));
    QVERIFY(SaveConfig(file, values));
    PickFileCommand(m_form->OpenConfig, file);
    QCOMPARE(g_ui.messages, QStringList{LangText("MsgLoadDevConfOk")});
    QCOMPARE(m_form->DevPrintCycle->Text(), QStringLiteral("00:45:00"));
    // Rate index 0 shows as "03" in the window. The list shows it as "003" in column 5, with the
    // cycles in columns 6 and 7.
    QCOMPARE(m_form->DevRate->currentText(), QStringLiteral("03"));
    const QStringList cells = row();
    QCOMPARE(cells.value(5), QStringLiteral("003"));
    QCOMPARE(cells.value(6), QStringLiteral("00:00:20"));
    QCOMPARE(cells.value(7), QStringLiteral("00:45:00"));
}

// The load lists what would change before it sends anything: Cancel sends
// nothing, and a file equal to the instrument says so.
void TstDevConf::loadShowsTheChangesFirst()
{
    QVERIFY(Open());
    ShowActive();
    QTemporaryDir dir;
    const QString same = dir.filePath(QStringLiteral("gleich.agc"));
    // Two files: one equal to what the window shows, and one with only the hysteresis changed, to
    // 13, or to 14 if it was 13.
    QVERIFY(SaveConfig(same, m_form->ShownValues()));
    TDevConfValues values = m_form->ShownValues();
    const QString was = values.Hysteresis;
    values.Hysteresis = was == QLatin1String("13") ? QStringLiteral("14") : QStringLiteral("13");
    const QString changed = dir.filePath(QStringLiteral("anders.agc"));
    QVERIFY(SaveConfig(changed, values));

    m_plans.clear();
    // The preview of the changed file is answered with Cancel.
    m_cancelPlan = true;
    m_bus->host.ClearLog();
    PickFileCommand(m_form->OpenConfig, changed);
    // Reset at once so later loads apply.
    m_cancelPlan = false;
    QCOMPARE(m_plans.size(), 1);
    const QString address = QString::number(kAddr).rightJustified(2, QLatin1Char('0'));
    // The preview's single row: zero-padded address, field, old value and new value.
    QCOMPARE(m_plans[0].mid(1), QStringList{address + "|Hysteresis|" + was + "|" + values.Hysteresis});
    QVERIFY2(Sent().isEmpty(), qPrintable(Sent().join(' ')));

    m_plans.clear();
    PickFileCommand(m_form->OpenConfig, same);
    QCOMPARE(m_plans.size(), 1);
    // For the equal file the preview holds only the PlanMatches summary and no rows.
    QCOMPARE(m_plans[0], QStringList{LangText("PlanMatches")});
}

QTEST_MAIN(TstDevConf)
#include "tst_devconf.moc"
