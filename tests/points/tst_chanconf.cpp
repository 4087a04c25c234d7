// The measuring-point programming window driven by its fields against the
// simulator: what it sends, and what the fields show after the read-back.
#include "TestPaths.h"
#include "../devices/SimBus.h"
#include "PlanAnswer.h"
#include "COMMLink.h"
#include "ChanConf.h"
#include "DeviceData.h"
#include "DeviceScan.h"
#include "FileDialogTexts.h"
#include "Language.h"
#include "LanguageComponent.h"
#include "LinkUi.h"
#include "MaskEdit.h"
#include "PointProgramming.h"
#include "Printout.h"
#include "ServiceCode.h"
#include "Transaction.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QFile>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Address of the instrument opened before every test; window titles and padded selections expect
// "05".
constexpr int kAddr = 5;

// Records every error, message text and beep that the link reports instead of showing them;
// message captions are dropped. init clears all three, so tests can compare whole lists.
class TRecordingUi : public TLinkUi {
public:
    QStringList errors;
    QStringList messages;
    int beeps = 0;
    void ShowError(const QString& text) override { errors << text; }
    void ShowMessage(const QString&, const QString& text) override { messages << text; }
    void Beep() override { ++beeps; }
};
TRecordingUi g_ui;

// Puts text into a field as if typed and marks it modified, because leaving an untyped field sends
// nothing (see leavingAFieldWithoutTypingSendsNothing). TMaskEdit is tried before QLineEdit
// because masked fields are also found as QLineEdit in these tests; a widget of none of the three
// kinds is left unchanged.
void Type(QWidget* w, const QString& text)
{
    if (auto* c = qobject_cast<QComboBox*>(w)) {
        c->setEditText(text);
        // setEditText leaves the combo's line edit unmodified, so the flag is set on the line edit
        // itself.
        c->lineEdit()->setModified(true);
    } else if (auto* m = qobject_cast<TMaskEdit*>(w)) {
        m->SetText(text);
        m->setModified(true);
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        e->setText(text);
        e->setModified(true);
    }
}

} // namespace

// Drives TChanConfForm against a simulated instrument at kAddr. The TPlanAnswer member lives as
// long as the test object, so its timer answers every restore preview that opens during any test,
// pressing Apply unless cancel is set.
class TstChanConf : public QObject {
    Q_OBJECT
    TPlanAnswer m_planAnswer;
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void normalizeNumber_data();
    void normalizeNumber();
    void openShowsTheConnector();
    void otherPointsOfTheConnector_data();
    void otherPointsOfTheConnector();
    void fieldSends_data();
    void fieldSends();
    void readBackShowsTheInstrument_data();
    void readBackShowsTheInstrument();
    void refusedCommandKeepsTheInstrumentValue();
    void elementFlag3_data();
    void elementFlag3();
    void navigation();
    void calibrationWrite_data();
    void calibrationWrite();
    void calibrationNeedsTheCode();
    void refusedCalibrationWriteClosesTheMemory();
    void leavingAFieldWithoutTypingSendsNothing_data();
    void leavingAFieldWithoutTypingSendsNothing();
    void typingIntoAMaskedFieldSends_data();
    void typingIntoAMaskedFieldSends();
    void blankStoredMultiplexerDoesNotBlock();
    void calibrationWithAnInactiveEntryIsRefused();
    void windowKeepsItsInstrumentAndPoint();
    void servicePrompt_data();
    void servicePrompt();

private:
    // The commands the simulator received since the last ClearLog, each
    // "f" prefix joined to the command it selects.
    QStringList Sent() const;
    // Host-side record of point n of kAddr; changes made in the simulator reach it only through
    // Reread.
    TChanData& Point(int n) { return DeviceTable()[kAddr].Chans[size_t(n)]; }
    // Shows the window, active, as a user has it.
    void ShowForm();
    // Clicks into a field as a user does (scrolled into view first).
    void ClickInto(QWidget* field);
    // Edits the simulator's model of the instrument at address between the host's Lock and Unlock;
    // the host-side record stays as it was until Reread.
    template <class F>
    void ChangeInstrument(int address, F change)
    {
        m_bus->host.Lock();
        change(*m_bus->host.Model().Device(address));
        m_bus->host.Unlock();
    }
    // Re-reads the instrument's points into its record.
    void Reread(int address);
    std::unique_ptr<TSimBus> m_bus;
    std::unique_ptr<TChanConfForm> m_form;
    // Counters for the form's two refresh callbacks, hooked up in init; readBackShowsTheInstrument
    // checks the point-list counter.
    int m_listRefreshes = 0;
    int m_measuredRefreshes = 0;
};

QStringList TstChanConf::Sent() const
{
    return m_bus->Sent();
}

void TstChanConf::ShowForm()
{
    m_form->show();
    QApplication::setActiveWindow(m_form.get());
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
}

void TstChanConf::ClickInto(QWidget* field)
{
    m_form->ScrollBox->ensureWidgetVisible(field);
    QWidget* target = field;
    if (auto* c = qobject_cast<QComboBox*>(field))
        target = c->lineEdit();
    QVERIFY2(target->isVisible() && target->isEnabled(), qPrintable(field->objectName()));
    // Clicks 4 pixels in from the left edge at half height, which lands inside the text area even
    // of narrow fields.
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(4, target->height() / 2));
    // A pick list keeps the focus for its edit.
    QCOMPARE(QApplication::focusWidget(), field);
}

void TstChanConf::Reread(int address)
{
    // Addresses the instrument first, then reads its point list and the details of its points; any
    // nonzero return fails the test.
    TDeviceData& d = DeviceTable()[size_t(address)];
    QByteArray answer;
    QCOMPARE(RunCommand(AddressCommand(address), answer, 100), 0);
    QCOMPARE(ReadPointList(address, d), 0);
    QCOMPARE(ReadPointDetails(d), 0);
}

void TstChanConf::initTestCase()
{
    SetLinkUi(&g_ui);
    SetLanguageFileMask(TestBinDir() + QStringLiteral("/OTLv5_%d.lng"));
    QVERIFY(SwitchLanguage(1033));
    EtxTime = 4000;
    TimeOutTimer()->setInterval(EtxTime);
    CreateCommLink(Serial1());
}

// Builds the instrument: English, 5 connectors, 20 channels, and points 0, 2, 5, 7 and 12
// commented "Punkt n". Point n is then put on connector n % 5, so connector 2 holds 2, 7, 12 and
// the absent 17, and connector 0 holds 0, 5 and the absent 10 and 15.
void TstChanConf::init()
{
    m_bus = std::make_unique<TSimBus>();
    m_bus->Add(kAddr, [](otlsim::Instrument& i) {
        i.german = false;
        i.connCount = 5;
        i.deviceChannels = 20;
        for (int n : {0, 2, 5, 7, 12}) {
            otlsim::Point p;
            p.number = n;
            p.comment = QStringLiteral("Punkt %1").arg(n);
            i.points.append(p);
        }
    });
    TDeviceData& d = DeviceTable()[kAddr];
    d = TDeviceData();
    QByteArray answer;
    QCOMPARE(RunCommand(AddressCommand(kAddr), answer, 100), 0);
    ReadDevice(kAddr, d);
    QCOMPARE(ReadPointDetails(d), 0);
    d.Present = true;
    QVERIFY(d.Chans[7].Present);
    // Connectors as the measuring-point list numbers them for five sockets.
    for (int n = 0; n < MaxPoints; ++n)
        d.Chans[size_t(n)].Connector = n % 5;
    SelectedDevice = kAddr;
    // The calibration fields stay locked in each test until that test sets ServiceCode to
    // CalibrationCode().
    ServiceCode = 0;
    m_form = std::make_unique<TChanConfForm>();
    ApplyFormTexts(m_form.get());
    m_listRefreshes = m_measuredRefreshes = 0;
    m_form->OnRefreshPointList = [this] { ++m_listRefreshes; };
    m_form->OnRefreshMeasuredList = [this] { ++m_measuredRefreshes; };
    // Every test starts with point 7 open and an empty log, so its expectations list only its own
    // commands.
    QCOMPARE(m_form->OpenPoint(kAddr, 7), 0);
    m_bus->host.ClearLog();
    g_ui.errors.clear();
    g_ui.messages.clear();
    g_ui.beeps = 0;
}

void TstChanConf::cleanup()
{
    m_form.reset();
    m_bus.reset();
}

// Numbers become seven characters: "1.5" is padded to "1.50000", "12" becomes "12.0000", and
// "123.45678" is cut to "123.456". Blank input is flagged empty and yields ".000000".
void TstChanConf::normalizeNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("empty");
    QTest::addColumn<QString>("value");
    QTest::newRow("decimal") << "1.5" << false << "1.50000";
    QTest::newRow("whole") << "12" << false << "12.0000";
    QTest::newRow("negative") << "-3" << false << "-3.0000";
    QTest::newRow("blanks around") << "  7.25 " << false << "7.25000";
    QTest::newRow("long is cut") << "123.45678" << false << "123.456";
    QTest::newRow("seven already") << "-0.0001" << false << "-0.0001";
    QTest::newRow("empty") << "   " << true << ".000000";
}

void TstChanConf::normalizeNumber()
{
    QFETCH(QString, text);
    QFETCH(bool, empty);
    QFETCH(QString, value);
    const TNormalizedNumber n = NormalizeNumber(text);
    QCOMPARE(n.empty, empty);
    QCOMPARE(n.value, value);
}

void TstChanConf::openShowsTheConnector()
{
    QCOMPARE(m_form->OpenPoint(kAddr, 7), 0);
    // Opening point 7 sends only its selection, E07, and shows connector 2 because 7 % 5 is 2.
    QCOMPARE(Sent(), QStringList{"E07"});
    QCOMPARE(m_form->windowTitle(), LangText("DefChanConfForm_Cap") + "05   " + DeviceTable()[kAddr].DeviceName);
    QCOMPARE(CurrentPoint, 7);
    QCOMPARE(CurrentConnector, 2);
    QCOMPARE(m_form->ChanSteckerNr->currentText(), QStringLiteral("2"));
    QCOMPARE(m_form->ChanChanNr->currentText(), QStringLiteral("7"));
    QStringList items;
    for (int i = 0; i < m_form->ChanChanNr->count(); ++i)
        items << m_form->ChanChanNr->itemText(i);
    // Connector 2's list holds its present points in order, then the absent 17 in the inactive
    // form.
    QCOMPARE(items, (QStringList{"2", "7", "12", FormatText(LangText("InactivePoint"), {"17"})}));
    // The other-point buttons take 2 and 12, leaving the fourth without a caption; row 7 of the
    // grid shows their comments in the same column order.
    QCOMPARE(m_form->ChanChanNr2->text(), QStringLiteral("2"));
    QCOMPARE(m_form->ChanChanNr3->text(), QStringLiteral("12"));
    QCOMPARE(m_form->ChanChanNr4->text(), QString());
    QCOMPARE(m_form->ChanData2_4->item(7, 0)->text(), Point(2).Comment);
    QCOMPARE(m_form->ChanData2_4->item(7, 1)->text(), Point(12).Comment);
    QCOMPARE(m_form->ChanName->text(), Point(7).Comment);
    // ConnIndex counts places on the connector from 0: point 2 is at place 0, point 7 at place 1
    // and point 12 at place 2, so connectorPoints[1] is point 7's record.
    QCOMPARE(Point(12).ConnIndex, 2);
    QCOMPARE(m_form->Page().connectorPoints[1], &Point(7));
    // Not a function range: the multiplexer is in use, B2 is not.
    QVERIFY(!m_form->ChanRefChan2->isEnabled());
    QVERIFY(m_form->ChanMux->isEnabled());
    QVERIFY(!m_form->ChanEichOffset->isEnabled());
}

void TstChanConf::otherPointsOfTheConnector_data()
{
    // alone moves point 5 to connector 1, which leaves point 0 as the only present point on
    // connector 0, since 10 and 15 are absent.
    QTest::addColumn<int>("point");
    QTest::addColumn<int>("alone");   // a point moved off the connector, or -1
    QTest::addColumn<QStringList>("others");
    QTest::newRow("three on the connector") << 7 << -1 << QStringList{"2", "12"};
    QTest::newRow("two on the connector") << 0 << -1 << QStringList{"5"};
    QTest::newRow("alone on the connector") << 0 << 5 << QStringList();
}

// Only the other points of the connector get a button and a titled column;
// a point alone on its connector shows neither empty buttons nor an
// untitled grid, but says so.
void TstChanConf::otherPointsOfTheConnector()
{
    QFETCH(int, point);
    QFETCH(int, alone);
    QFETCH(QStringList, others);
    if (alone >= 0)
        Point(alone).Connector = 1;
    QCOMPARE(m_form->OpenPoint(kAddr, point), 0);
    ShowForm();

    QStringList captions;
    // Every visible button must have a caption and enough width for it; the ChanChanNr buttons are
    // gathered in child order as the other points shown.
    for (QPushButton* b : m_form->findChildren<QPushButton*>()) {
        if (!b->isVisible())
            continue;
        QVERIFY2(!b->text().trimmed().isEmpty(), qPrintable(b->objectName()));
        QVERIFY(b->width() >= b->minimumSizeHint().width());
        if (b->objectName().startsWith(QLatin1String("ChanChanNr")))
            captions << b->text();
    }
    QCOMPARE(captions, others);

    QTableWidget* grid = m_form->ChanData2_4;
    // Exactly one of the grid and the no-other-point note is shown.
    QCOMPARE(grid->isVisible(), !others.isEmpty());
    QCOMPARE(m_form->NoOtherPoint->isVisible(), others.isEmpty());
    if (others.isEmpty()) {
        // The note names the connector, here 0.
        QCOMPARE(m_form->NoOtherPoint->text(), FormatText(LangText("SideNoOtherPoint"), {"0"}));
    } else {
        QVERIFY(grid->horizontalHeader()->isVisible());
        QVERIFY(grid->verticalHeader()->isVisible());
        QStringList titles;
        // Only the shown columns count: one titled column for each other point, in order.
        for (int c = 0; c < grid->columnCount(); ++c)
            if (!grid->isColumnHidden(c))
                titles << grid->horizontalHeaderItem(c)->text();
        QStringList expected;
        for (const QString& n : others)
            expected << FormatText(LangText("SidePointTitle"), {n});
        QCOMPARE(titles, expected);
        // Each row is titled by the field it stands beside.
        QCOMPARE(grid->verticalHeaderItem(0)->text(), QStringLiteral("Range"));
        QCOMPARE(grid->verticalHeaderItem(26)->text(), QStringLiteral("Print cycle factor"));
        QCOMPARE(grid->item(7, 0)->text(), Point(others.first().toInt()).Comment);
    }

    // The first other point opens from its button.
    if (!others.isEmpty()) {
        m_bus->host.ClearLog();
        QTest::mouseClick(m_form->ChanChanNr2, Qt::LeftButton);
        QCOMPARE(CurrentPoint, others.first().toInt());
        // The other point's selection is padded with a zero, so "5" goes out as "E05".
        QCOMPARE(Sent(), QStringList{"E" + others.first().rightJustified(2, QLatin1Char('0'))});
    }
}

// Each row pairs what is typed with the first command sent; Sent() joins an "f" prefix to the
// command it selects. Numbers go out normalized as in normalizeNumber_data ("-3" as "H-3.0000"),
// and an emptied numeric field sends its own C command instead of a value.
void TstChanConf::fieldSends_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("command");   // empty: nothing is sent
    QTest::newRow("zero correction") << "ChanNullpunkt" << "1.5" << "f1O1.50000";
    QTest::newRow("empty zero correction") << "ChanNullpunkt" << "" << "f1C06";
    QTest::newRow("empty slope correction") << "ChanSteigung" << "" << "f1C07";
    QTest::newRow("empty base has no prefix") << "ChanBasiswert" << " " << "C06";
    QTest::newRow("factor") << "ChanFaktor" << "2" << "F2.00000";
    QTest::newRow("limit max") << "ChanMaxVal" << "-3" << "H-3.0000";
    QTest::newRow("empty limit min") << "ChanMinVal" << "" << "C09";
    QTest::newRow("empty analogue start") << "ChanAnaOutBegin" << "" << "C16";
    QTest::newRow("analogue end") << "ChanAnaOutEnd" << "20" << "e20.0000";
    QTest::newRow("B12 typed into the range") << "ChanRange" << "b12 " << "B12";
    QTest::newRow("range by name") << "ChanRange" << "Volt" << "B11";
    QTest::newRow("multiplexer none") << "ChanMux" << " --      " << "";
    QTest::newRow("multiplexer M2") << "ChanMux" << "M2: C - A" << "f2B04";
    // The exponent is not sent as typed: "E 9" becomes V4, "E-7" becomes V-4, and a missing number
    // becomes V0.
    QTest::newRow("exponent E 9") << "ChanExponent" << "E 9" << "V4";
    QTest::newRow("exponent E-7") << "ChanExponent" << "E-7" << "V-4";
    QTest::newRow("exponent no number") << "ChanExponent" << "E  " << "V0";
    // The masked field shows "R " for the stored "- ": no change.
    QTest::newRow("relay max R blank as shown") << "ChanAlarmRelaisMax" << "R " << "";
    QTest::newRow("relay min R blank as shown") << "ChanAlarmRelaisMin" << "R " << "";
    QTest::newRow("relay max R3") << "ChanAlarmRelaisMax" << "R3" << "f1h3";
    QTest::newRow("reference B1 -5") << "ChanRefChan1" << "-5" << "f1E-05";
    QTest::newRow("reference B1 blank") << "ChanRefChan1" << "   " << "f1E-00";
    // The print cycle factor goes out as two digits; blank or negative input goes out as 01.
    QTest::newRow("print cycle factor 5") << "ChanDruckFaktor" << "5" << "z05";
    QTest::newRow("print cycle factor blank") << "ChanDruckFaktor" << " " << "z01";
    QTest::newRow("print cycle factor negative") << "ChanDruckFaktor" << "-7" << "z01";
    // Only the digits of the sensor voltage are sent, so "12.5 V" goes out as u125.
    QTest::newRow("sensor voltage") << "ChanSensorUmin" << "12.5 V" << "u125";
    // The dimension keeps two characters and the comment is padded to ten, each followed by a
    // carriage return.
    QTest::newRow("dimension") << "ChanDimension" << "mVx" << "f1$mV\r";
    QTest::newRow("comment") << "ChanName" << "Kessel" << "f2$Kessel    \r";
    QTest::newRow("locking mode") << "ChanLockMode" << "1" << "f1k1";
    QTest::newRow("averaging") << "ChanMittelMode" << "CYCL  " << "m2";
    // Text that matches no averaging choice sends nothing.
    QTest::newRow("averaging no choice") << "ChanMittelMode" << "WEEKLY" << "";
    QTest::newRow("action max") << "ChanMaxAction" << "START" << "h1";
    QTest::newRow("action min") << "ChanMinAction" << "STOP " << "l2";
    QTest::newRow("output function") << "ChanOutFunct" << "Diff" << "f1m1";
}

void TstChanConf::fieldSends()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, command);
    auto* w = m_form->findChild<QWidget*>(field);
    QVERIFY(w);
    Type(w, typed);
    // FieldExit is called directly, as leaving the field would call it, so no focus or shown
    // window is needed.
    m_form->FieldExit(w);
    const QStringList sent = Sent();
    if (command.isEmpty()) {
        QVERIFY2(sent.isEmpty(), qPrintable(sent.join(',')));
        return;
    }
    QVERIFY(!sent.isEmpty());
    // The dimension and comment end with their carriage return.
    QCOMPARE(sent.first().trimmed(), command.trimmed());
    // Any command that goes out must be followed by at least one more, the read-back, and must not
    // beep.
    QVERIFY2(sent.size() > 1, "the value is read back");
    QCOMPARE(g_ui.beeps, 0);
}

void TstChanConf::readBackShowsTheInstrument_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("listRefreshes");
    // listRefreshes counts how often the point list was asked to refresh: once for every field
    // here except the relay.
    QTest::newRow("zero correction") << "ChanNullpunkt" << "1.5" << "1.5" << 1;
    QTest::newRow("base") << "ChanBasiswert" << "-20" << "-20" << 1;
    QTest::newRow("limit max") << "ChanMaxVal" << "80" << "80" << 1;
    QTest::newRow("comment") << "ChanName" << "Kessel" << "Kessel" << 1;
    // The range is typed as a code but read back as its name.
    QTest::newRow("range code") << "ChanRange" << "B12" << "mA  " << 1;
    QTest::newRow("relay") << "ChanAlarmRelaisMax" << "R3" << "R3" << 0;
}

void TstChanConf::readBackShowsTheInstrument()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, listRefreshes);
    auto* w = m_form->findChild<QWidget*>(field);
    Type(w, typed);
    m_form->FieldExit(w);
    QString text = qobject_cast<QComboBox*>(w) ? qobject_cast<QComboBox*>(w)->currentText()
                   : qobject_cast<TMaskEdit*>(w) ? qobject_cast<TMaskEdit*>(w)->Text()
                                                 : qobject_cast<QLineEdit*>(w)->text();
    bool number = false;
    // A shown value that parses as a number is compared numerically, so padding or extra digits in
    // the read-back form do not matter.
    const double expected = shown.toDouble(&number);
    if (number)
        QCOMPARE(text.trimmed().toDouble(), expected);
    else
        QCOMPARE(text.trimmed(), shown.trimmed());
    QCOMPARE(m_listRefreshes, listRefreshes);
    // After the read-back the field is no longer marked modified, so leaving it again sends
    // nothing.
    QVERIFY(!qobject_cast<QLineEdit*>(w) || !qobject_cast<QLineEdit*>(w)->isModified());
}

void TstChanConf::refusedCommandKeepsTheInstrumentValue()
{
    m_form->show();
    QApplication::setActiveWindow(m_form.get());
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    // Leaving the head's fields on the way reopens a point of connector 2
    // and moves the focus on to the next head field, then to the range.
    for (int i = 0; i < 3 && QApplication::focusWidget() != m_form->ChanBasiswert; ++i)
        m_form->ChanBasiswert->setFocus();
    // The focus is set again up to three times, because the exits that follow may take it away;
    // afterwards it must rest on the base field.
    QCOMPARE(QApplication::focusWidget(), m_form->ChanBasiswert);
    const int point = CurrentPoint;
    m_bus->host.ClearLog();
    const QString before = m_form->ChanBasiswert->text();
    // More than the point's base can hold: the instrument refuses it.
    Type(m_form->ChanBasiswert, "9999999");
    m_form->ChanFaktor->setFocus();   // leaves the field
    // The value goes out without a prefix as O9999999 and the simulator refuses it; the log also
    // holds P06.
    QCOMPARE(Sent().first(), QStringLiteral("O9999999"));
    QVERIFY(Sent().contains("P06"));
    // The refusal beeps once, puts the focus back on the base field, and restores both its text
    // and the host record to the value from before typing.
    QCOMPARE(g_ui.beeps, 1);
    QCOMPARE(QApplication::focusWidget(), m_form->ChanBasiswert);
    QCOMPARE(m_form->ChanBasiswert->text(), before);
    QCOMPARE(Point(point).Base, before);
}

void TstChanConf::elementFlag3_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("command");
    // on is the state before the click: switching on sends f2k3 and switching off sends f2k-3.
    // ChanFlags shows the flags as two digits, 04 with this bit set.
    QTest::newRow("switched on") << false << "f2k3";
    QTest::newRow("switched off") << true << "f2k-3";
}

void TstChanConf::elementFlag3()
{
    QFETCH(bool, on);
    QFETCH(QString, command);
    // To test switching off, the flag is first switched on and that command is cleared from the
    // log.
    if (on) {
        m_form->FlagBruecke->click();
        QVERIFY(m_form->FlagBruecke->isChecked());
        m_bus->host.ClearLog();
    }
    QCOMPARE(m_form->ChanFlags->text(), on ? QStringLiteral("04") : QStringLiteral("00"));
    m_form->FlagBruecke->click();
    QCOMPARE(Sent().first(), command);
    QCOMPARE(m_form->FlagBruecke->isChecked(), !on);
    QCOMPARE(Point(7).ElementFlags & 4, on ? 0 : 4);
    QCOMPARE(m_form->ChanFlags->text(), on ? QStringLiteral("00") : QStringLiteral("04"));
}

void TstChanConf::navigation()
{
    // Typing 12 into the point box and leaving it opens point 12; its other points are now 2 and
    // 7.
    m_form->ChanChanNr->setEditText("12");
    m_form->ChanChanNrExit();
    QCOMPARE(Sent(), QStringList{"E12"});
    QCOMPARE(CurrentPoint, 12);
    QCOMPARE(m_form->ChanChanNr2->text(), QStringLiteral("2"));
    QCOMPARE(m_form->ChanChanNr3->text(), QStringLiteral("7"));

    m_bus->host.ClearLog();
    // The log then holds only E02, which shows that the uncaptioned fourth button sent nothing.
    m_form->ChanChanNr4->click();   // no caption: nothing
    m_form->ChanChanNr2->click();
    QCOMPARE(Sent(), QStringList{"E02"});
    QCOMPARE(CurrentPoint, 2);

    m_bus->host.ClearLog();
    // Choosing connector 0 opens its lowest present point, 0.
    m_form->ChanSteckerNr->setEditText("0");
    m_form->ChanSteckerNrExit();
    QCOMPARE(Sent(), QStringList{"E00"});
    QCOMPARE(CurrentConnector, 0);

    // An inactive entry is no number: an error, and nothing changes.
    m_bus->host.ClearLog();
    // The inactive entry for 15 is refused with one error and no command; point 0 stays open.
    m_form->ChanChanNr->setEditText(FormatText(LangText("InactivePoint"), {"15"}));
    m_form->ChanChanNrExit();
    QVERIFY(Sent().isEmpty());
    QCOMPARE(g_ui.errors.size(), 1);
    QCOMPARE(CurrentPoint, 0);

    // Connector 1 has no present point at its lowest number: nothing changes.
    m_form->ChanSteckerNr->setEditText("1");
    m_form->ChanSteckerNrExit();
    QVERIFY(Sent().isEmpty());
    QCOMPARE(CurrentPoint, 0);
}

void TstChanConf::calibrationWrite_data()
{
    QTest::addColumn<int>("point");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<double>("shown");   // read back from the connector memory
    // Every write is wrapped in the enable lines before it and the disable lines after it; each f0
    // prefix appears as its own line because the raw log is compared.
    const QStringList enable{"f0", "k8", "f0", "k9"}, disable{"f0", "k-9"};
    // 500 is 1 * 256 + 244: 244 is written to 63 first, then 1 to 62. For -500, 62 gets 129, which
    // is that 1 plus 128, bit 15 of the word.
    QTest::newRow("offset 500 at 62") << 2 << "ChanEichOffset" << "+500"
                                      << enable + QStringList{"f0", "w063244", "f0", "w062001"} + disable << 50.0;
    QTest::newRow("negative offset sets bit 15") << 2 << "ChanEichOffset" << "-500"
                                                 << enable + QStringList{"f0", "w063244", "f0", "w062129"} + disable << -50.0;
    // Point 7 comes second on connector 2, after point 2, so its value lands at 124 instead of 62.
    QTest::newRow("factor of the second point at 124") << 7 << "ChanEichFaktor" << "-500"
                                                       << enable + QStringList{"f0", "w125244", "f0", "w124001"} + disable << 0.05;
}

void TstChanConf::calibrationWrite()
{
    QFETCH(int, point);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QStringList, lines);
    QFETCH(double, shown);
    // Checks the batch helper on its own first: the second batch for 500 at 62 writes the byte at
    // 63.
    QCOMPARE(ConnectorWordBatches(500, 62).value(1), (QStringList{"f0", "w063244"}));
    ServiceCode = CalibrationCode();
    QCOMPARE(m_form->OpenPoint(kAddr, point), 0);
    auto* edit = m_form->findChild<QLineEdit*>(field);
    QVERIFY(edit->isEnabled());
    m_bus->host.ClearLog();
    Type(edit, typed);
    m_form->FieldExit(edit);
    // Only the start of the raw log is fixed; beyond it the StckInOut message must be shown once
    // and P15 must appear.
    QCOMPARE(m_bus->host.Log().mid(0, lines.size()), lines);
    QCOMPARE(g_ui.messages, QStringList{LangText("StckInOut")});
    QVERIFY(m_bus->host.Log().contains("P15"));
    // The field ends unmodified and shows the value read back from the connector memory, which is
    // the row's shown column, not the typed one.
    QVERIFY(!edit->isModified());
    QCOMPARE(edit->text().trimmed().toDouble(), shown);
}

void TstChanConf::calibrationNeedsTheCode()
{
    // Without the calibration code, leaving the offset field sends nothing.
    ServiceCode = 1234;
    Type(m_form->ChanEichOffset, "500");
    m_form->FieldExit(m_form->ChanEichOffset);
    QVERIFY(Sent().isEmpty());
    // With the code but a point the connector memory has no place for.
    ServiceCode = CalibrationCode();
    Type(m_form->ChanEichOffset, "abc");
    m_form->FieldExit(m_form->ChanEichOffset);
    QVERIFY(Sent().isEmpty());
    // Across both attempts exactly one error is reported, and it begins with ESSD.
    QCOMPARE(g_ui.errors.size(), 1);
    QVERIFY(g_ui.errors.first().startsWith("ESSD"));
}

void TstChanConf::refusedCalibrationWriteClosesTheMemory()
{
    ServiceCode = CalibrationCode();
    QCOMPARE(m_form->OpenPoint(kAddr, 2), 0);
    // The fault is keyed on the joined form f0w063244, while the error line shows the command as
    // w063244.
    m_bus->host.SetFault(MakeFault(otlsim::Fault::Refuse, kAddr, "f0w063244"));
    m_bus->host.ClearLog();
    Type(m_form->ChanEichOffset, "+500");
    m_form->FieldExit(m_form->ChanEichOffset);
    QCOMPARE(g_ui.errors, QStringList{FormatText(LangText("CommandRefusedLine"), {"w063244"})});
    QVERIFY(g_ui.messages.isEmpty());
    // The high byte never goes out; the write-disable does.
    const QStringList log = m_bus->host.Log();
    // After the refused byte, the next two lines are the disable lines f0 and k-9; the byte for 62
    // never follows, and the simulator's memory switch 9 ends off.
    const qsizetype refused = log.indexOf("w063244");
    QVERIFY(refused > 0);
    QCOMPARE(log.mid(refused + 1, 2), (QStringList{"f0", "k-9"}));
    QVERIFY(!log.contains("w062001"));
    QVERIFY(!m_bus->host.Model().Device(kAddr)->memorySwitches[9]);
}

void TstChanConf::servicePrompt_data()
{
    QTest::addColumn<QString>("entered");
    QTest::addColumn<bool>("unlocked");
    // Only the exact calibration code unlocks the fields; a wrong code or non-numeric text does
    // not.
    QTest::newRow("the code") << QString::number(CalibrationCode()) << true;
    QTest::newRow("a wrong code") << "1111" << false;
    QTest::newRow("no number") << "abcd" << false;
}

void TstChanConf::servicePrompt()
{
    QFETCH(QString, entered);
    QFETCH(bool, unlocked);
    // The code is set beforehand to show that the prompt itself sets it to 0, so a failed entry
    // leaves the fields locked.
    ServiceCode = CalibrationCode();   // the prompt starts from 0
    QString prompt;
    qint64 codeWhilePrompting = -1;
    // Replaces the dialog: records its text and the code at the moment of prompting, then returns
    // the row's entry.
    m_form->RunServicePrompt = [&](const QString& text) -> std::optional<QString> {
        prompt = text;
        codeWhilePrompting = ServiceCode;
        return entered;
    };
    m_form->show();
    QApplication::setActiveWindow(m_form.get());
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    // Ctrl+Alt+P on the shown, active window opens the prompt.
    QTest::keyClick(m_form.get(), Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
    QCOMPARE(prompt, LangText("CPWT"));
    QCOMPARE(codeWhilePrompting, 0);
    QCOMPARE(m_form->ChanEichOffset->isEnabled(), unlocked);
    QCOMPARE(m_form->ChanEichFaktor->isEnabled(), unlocked);
    QCOMPARE(ServiceCode == CalibrationCode(), unlocked);
}

void TstChanConf::leavingAFieldWithoutTypingSendsNothing_data()
{
    QTest::addColumn<QString>("field");
    // One row for each editable field of the window.
    for (const char* name : {"ChanRange", "ChanRefChan1", "ChanMux", "ChanOutFunct", "ChanDimension", "ChanName",
                             "ChanLockMode", "ChanEichOffset", "ChanEichFaktor", "ChanNullpunkt", "ChanSteigung",
                             "ChanBasiswert", "ChanFaktor", "ChanExponent", "ChanMittelMode", "ChanMaxVal",
                             "ChanMaxAction", "ChanMinVal", "ChanMinAction", "ChanAlarmRelaisMax",
                             "ChanAlarmRelaisMin", "ChanSensorUmin", "ChanAnaOutBegin", "ChanAnaOutEnd",
                             "ChanDruckFaktor"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TstChanConf::leavingAFieldWithoutTypingSendsNothing()
{
    QFETCH(QString, field);
    // Limits with actions but no relay ("- "), analogue values not set, no
    // sensor voltage: the stored forms the fields show differently.
    ChangeInstrument(kAddr, [](otlsim::Instrument& i) {
        // points[3] is point 7, the fourth of 0, 2, 5, 7 and 12.
        otlsim::Point& p7 = i.points[3];
        p7.limitMax = "+0080.0";
        p7.actionMax = QLatin1Char('S');
        p7.limitMin = "-0010.0";
        p7.actionMin = QLatin1Char('E');
        p7.analogStart = " - - - ";
        p7.refB2 = "M2 ";
    });
    Reread(kAddr);
    // With the code set, the calibration fields are enabled and can be clicked into as well.
    ServiceCode = CalibrationCode();
    QCOMPARE(m_form->OpenPoint(kAddr, 7), 0);
    ShowForm();
    auto* w = m_form->findChild<QWidget*>(field);
    QVERIFY(w);
    // A real click followed by Tab leaves the field as a user would, without typing, so the field
    // is never marked modified.
    ClickInto(w);
    m_bus->host.ClearLog();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(QApplication::focusWidget() != w);
    QVERIFY2(Sent().isEmpty(), qPrintable(Sent().join(',')));
    QVERIFY(g_ui.errors.isEmpty());
    // The limit actions are still there.
    const otlsim::Point p7 = m_bus->host.Model().Device(kAddr)->points[3];
    QCOMPARE(p7.actionMax, QLatin1Char('S'));
    QCOMPARE(p7.actionMin, QLatin1Char('E'));
}

void TstChanConf::typingIntoAMaskedFieldSends_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("command");
    QTest::newRow("relay max") << "ChanAlarmRelaisMax" << "3" << "f1h3";
    QTest::newRow("relay min") << "ChanAlarmRelaisMin" << "1" << "f1l1";
    QTest::newRow("sensor voltage") << "ChanSensorUmin" << "125" << "u125";
    QTest::newRow("limit max") << "ChanMaxVal" << "80" << "H80.0000";
}

void TstChanConf::typingIntoAMaskedFieldSends()
{
    QFETCH(QString, field);
    QFETCH(QString, keys);
    QFETCH(QString, command);
    ShowForm();
    auto* w = m_form->findChild<QLineEdit*>(field);
    ClickInto(w);
    // Ctrl+A and Delete empty the field, and Home puts the cursor at the start of the mask before
    // the keys are typed.
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w, Qt::Key_Delete);
    QTest::keyClick(w, Qt::Key_Home);
    m_bus->host.ClearLog();
    QTest::keyClicks(w, keys);
    QTest::keyClick(w, Qt::Key_Tab);
    // Typed through the mask, "80" still goes out normalized, as H80.0000.
    QVERIFY(!Sent().isEmpty());
    QCOMPARE(Sent().first(), command);
}

void TstChanConf::blankStoredMultiplexerDoesNotBlock()
{
    // A multiplexer stored as three blanks must not stop a new entry from being sent.
    ChangeInstrument(kAddr, [](otlsim::Instrument& i) { i.points[3].refB2 = "   "; });
    Reread(kAddr);
    QCOMPARE(Point(7).RefChannelB2, QStringLiteral("   "));
    QCOMPARE(m_form->OpenPoint(kAddr, 7), 0);
    ShowForm();
    ClickInto(m_form->ChanMux);
    QLineEdit* edit = m_form->ChanMux->lineEdit();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    m_bus->host.ClearLog();
    QTest::keyClicks(edit, "M1: B - A");
    QTest::keyClick(edit, Qt::Key_Tab);
    QVERIFY(!Sent().isEmpty());
    // "M1: B - A" goes out as f1B04 and is still shown after the read-back.
    QCOMPARE(Sent().first(), QStringLiteral("f1B04"));
    QCOMPARE(m_form->ChanMux->currentText(), QStringLiteral("M1: B - A"));
}

void TstChanConf::calibrationWithAnInactiveEntryIsRefused()
{
    // Connector 0: points 0 and 5, then the inactive 10 and 15.
    ServiceCode = CalibrationCode();
    QCOMPARE(m_form->OpenPoint(kAddr, 0), 0);
    ShowForm();
    // "(inactive: 10)" picked from the list: no point to open, the box
    // keeps the entry.
    QComboBox* box = m_form->ChanChanNr;
    // Item 2 in connector 0's list is the inactive 10, after the present points 0 and 5.
    QCOMPARE(box->itemText(2), FormatText(LangText("InactivePoint"), {"10"}));
    box->showPopup();
    QAbstractItemView* list = box->view();
    QVERIFY(QTest::qWaitForWindowExposed(list->window()));
    // The entry is picked with a click in the popup's list, as a user would pick it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(2, 0)).center());
    QTRY_VERIFY(!list->isVisible());
    QCOMPARE(m_form->ChanChanNr->currentText(), FormatText(LangText("InactivePoint"), {"10"}));
    g_ui.errors.clear();
    ClickInto(m_form->ChanEichOffset);
    m_bus->host.ClearLog();
    QTest::keyClicks(m_form->ChanEichOffset, "500");
    QTest::keyClick(m_form->ChanEichOffset, Qt::Key_Tab);
    // Calibration on an inactive entry is refused with ESSD: no connector-memory f0 command goes
    // out and no message is shown.
    QVERIFY2(g_ui.errors.contains(LangText("ESSD")), qPrintable(g_ui.errors.join('\n')));
    for (const QString& cmd : Sent())
        QVERIFY2(!cmd.startsWith("f0"), qPrintable(cmd));
    QVERIFY(g_ui.messages.isEmpty());
}

void TstChanConf::windowKeepsItsInstrumentAndPoint()
{
    // A second instrument at address 6 with a single point, 3, commented "Fremd"; it is read into
    // its own record and given the same connectors.
    constexpr int kOther = 6;
    m_bus->Add(kOther, [](otlsim::Instrument& i) {
        i.german = false;
        i.connCount = 5;
        i.deviceChannels = 20;
        otlsim::Point p;
        p.number = 3;
        p.comment = QStringLiteral("Fremd");
        i.points.append(p);
    });
    TDeviceData& other = DeviceTable()[kOther];
    other = TDeviceData();
    QByteArray answer;
    QCOMPARE(RunCommand(AddressCommand(kOther), answer, 100), 0);
    ReadDevice(kOther, other);
    QCOMPARE(ReadPointDetails(other), 0);
    other.Present = true;
    for (int n = 0; n < MaxPoints; ++n)
        other.Chans[size_t(n)].Connector = n % 5;

    // The channel file of point 7 first, while it shows "Punkt 7".
    QTemporaryDir dir;
    const QString file = dir.filePath("p7.stc");
    // The file dialog is replaced so that it returns the same path for both saving and loading.
    m_form->RunFileDialog = [file](TFileDialogTexts*, bool) { return file; };
    m_form->SaveChannelAs->trigger();
    QVERIFY(QFile::exists(file));

    // Another programming window, on another instrument and point.
    TChanConfForm second;
    // The second window opens instrument 6, which then becomes the selected device, yet the first
    // window keeps instrument 05 and point 7.
    QCOMPARE(second.OpenPoint(kOther, 3), 0);
    SelectedDevice = kOther;
    ShowForm();
    ClickInto(m_form->ChanMaxVal);
    m_bus->host.ClearLog();
    QTest::keyClicks(m_form->ChanMaxVal, "80");
    QTest::keyClick(m_form->ChanMaxVal, Qt::Key_Tab);
    // Instrument 05 kept its own point 7 selected meanwhile.
    const QStringList sent = Sent();
    QVERIFY(sent.size() >= 2);
    // The first window addresses its own instrument with G05 before the value, so the limit lands
    // on point 7 of 05 and instrument 6 is left without one.
    QCOMPARE(sent.mid(0, 2), (QStringList{"G05", "H80.0000"}));
    const otlsim::Point mine = m_bus->host.Model().Device(kAddr)->points[3];
    // "+0080.0" is the simulator's stored form of the typed 80.
    QCOMPARE(mine.limitMax, QStringLiteral("+0080.0"));
    QVERIFY(m_bus->host.Model().Device(kOther)->points[0].limitMax.isEmpty());

    // The other window moves to point 2 of this instrument; this one then
    // loads its channel file into its own point 7.
    ChangeInstrument(kAddr, [](otlsim::Instrument& i) {
        // Point 7's comment and range are changed in the simulator and reread, so the saved file
        // now differs from the instrument.
        i.points[3].comment = "Anders";
        i.points[3].range = "Volt";
    });
    Reread(kAddr);
    QCOMPARE(second.OpenPoint(kAddr, 2), 0);
    // The preview names the window's own point, not the other window's.
    m_planAnswer.cancel = true;
    // TPlanAnswer presses Cancel and records the preview; each of its rows is the cells joined by
    // "|".
    m_planAnswer.plans.clear();
    m_bus->host.ClearLog();
    m_form->LoadChannelfrom->trigger();
    QCOMPARE(m_planAnswer.plans.size(), 1);
    const QString addr = QString::number(kAddr).rightJustified(2, QLatin1Char('0'));
    // The row holds the address, the comment setting of point 07, the current comment "Anders" and
    // the file's "Punkt 7".
    QVERIFY2(m_planAnswer.plans[0].contains(addr + "|" + FormatText(LangText("PlanPointSetting"), {"07", "Comment"})
                                            + "|Anders|Punkt 7"),
             qPrintable(m_planAnswer.plans[0].join('\n')));
    // Cancelling the preview sends nothing.
    QVERIFY2(Sent().isEmpty(), qPrintable(Sent().join(' ')));
    m_planAnswer.cancel = false;
    m_form->LoadChannelfrom->trigger();
    QVERIFY2(g_ui.errors.isEmpty(), qPrintable(g_ui.errors.join('\n')));
    const QStringList load = Sent();
    // Applying starts with point 7's selection, followed by B04.
    QCOMPARE(load.mid(0, 2), (QStringList{"E07", "B04"}));
    const qsizetype comment = load.indexOf(QStringLiteral("f2$Punkt 7"));
    QVERIFY2(comment > 0, qPrintable(load.join(',')));
    // The comment is sent right after point 7 is selected again.
    QCOMPARE(load.at(comment - 1), QStringLiteral("E07"));
    // The limit set after the file was saved goes too.
    QVERIFY(load.contains("C08"));
    QVERIFY(m_bus->host.Model().Device(kAddr)->points[3].limitMax.isEmpty());
    QCOMPARE(m_bus->host.Model().Device(kAddr)->points[3].comment, QStringLiteral("Punkt 7"));
    // Point 2, open in the other window, and instrument 6 both keep their comments.
    QCOMPARE(m_bus->host.Model().Device(kAddr)->points[1].comment, QStringLiteral("Punkt 2"));
    QCOMPARE(m_bus->host.Model().Device(kOther)->points[0].comment, QStringLiteral("Fremd"));
}

QTEST_MAIN(TstChanConf)
#include "tst_chanconf.moc"
