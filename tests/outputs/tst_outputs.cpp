// The output module list and the programming of socket A2, driven through
// their windows against the simulator.
#include "TestPaths.h"
#include "../devices/SimBus.h"
#include "DeviceContext.h"
#include "DeviceScan.h"
#include "Language.h"
#include "LanguageComponent.h"
#include "LinkUi.h"
#include "OtlError.h"
#include "OutConf.h"
#include "Output.h"
#include "OutputModules.h"
#include "Transaction.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QHeaderView>
#include <QScrollBar>
#include <QtTest>

namespace {

// Stands in for the link's user interface: each error text is kept and each beep is counted, so
// tests can check what the user would have seen or heard. It is installed once in initTestCase,
// and init empties it before each test.
class TErrorUi : public TLinkUi {
public:
    QStringList errors;
    int beeps = 0;
    void ShowError(const QString& text) override { errors << text; }
    void Beep() override { ++beeps; }
};
TErrorUi g_ui;

// Collects the cell texts of one row, left to right; every cell of that row must hold an item.
QStringList RowTexts(QTableWidget* grid, int row)
{
    QStringList out;
    for (int c = 0; c < grid->columnCount(); ++c)
        out << grid->item(row, c)->text();
    return out;
}

// Sends a focus-out straight to the box, as tabbing away would. The tests follow each index change
// with this call, and leaving with no new choice is expected to send nothing.
void LeaveBox(QComboBox* box)
{
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(box, &out);
}

} // namespace

class TstOutputs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void findModule_data();
    void findModule();
    void listShowsBothSockets_data();
    void listShowsBothSockets();
    void programmingOffersTheKind();
    void unselectableVariantSendsNothing_data();
    void unselectableVariantSendsNothing();
    void refusedSwitchBeepsAndShowsTheDevice();
    void actsOnItsOwnInstrument();
    void failedSwitch_data();
    void failedSwitch();
    void errorsStopTheWindows_data();
    void errorsStopTheWindows();
    void textsInEveryLanguage();

private:
    void Plug(int address, const QString& a1, const QString& a2);
    std::unique_ptr<TSimBus> m_bus;
    std::unique_ptr<TOutputForm> m_form;
    // Returned by the form's RowAddress callback at call time, so a test can change the list row
    // after the form exists: -1 for no row, or 7 to act as another window.
    int m_row = 42;
};

void TstOutputs::initTestCase()
{
    // The UI and the language are set once for all tests; init only reapplies the texts to each
    // new form.
    SetLinkUi(&g_ui);
    SetLanguageFileMask(TestBinDir() + QStringLiteral("/OTLv5_%d.lng"));
    QVERIFY(SwitchLanguage(1033));
    // The global wait and the timeout timer get the same value, so both time out together.
    EtxTime = 4000;
    TimeOutTimer()->setInterval(EtxTime);
}

void TstOutputs::init()
{
    m_bus = std::make_unique<TSimBus>();
    m_row = 42;
    SelectedDevice = 42;
    CurrentModuleRow = 0;
    // Resetting the entry removes what an earlier test changed, such as Programmable set to false
    // in errorsStopTheWindows. The window-title checks rely on the name set just below.
    DeviceTable()[42] = TDeviceData();
    DeviceTable()[42].Programmable = true;
    DeviceTable()[42].DeviceName = QStringLiteral("KUEHLHAUS 3");
    m_form = std::make_unique<TOutputForm>();
    m_form->RowAddress = [this] { return m_row; };
    // The texts are applied to the programming form as well as the list form, so the headers and
    // box items are in the current language before any test opens them.
    ApplyFormTexts(m_form.get());
    ApplyFormTexts(m_form->OutConf);
    g_ui.errors.clear();
    g_ui.beeps = 0;
}

void TstOutputs::cleanup()
{
    // The form is released before the simulator it talks to, in the reverse order of creation.
    m_form.reset();
    m_bus.reset();
}

void TstOutputs::Plug(int address, const QString& a1, const QString& a2)
{
    m_bus->Add(address, [&](otlsim::Instrument& d) {
        d.german = false;
        d.moduleA1 = a1;
        d.moduleA2 = a2;
    });
}

// Codes are trimmed first: " AK1 " finds row 10, number 1. A code with no digit gives number -1. A
// blank code and an unknown code both give row 0, and only Found tells them apart.
void TstOutputs::findModule_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("found");
    QTest::newRow("exact") << "EK8" << 8 << 8 << true;
    QTest::newRow("blanks around") << " AK1 " << 10 << 1 << true;
    QTest::newRow("short code with blank") << "PS" << 17 << -1 << true;
    QTest::newRow("blank is the empty row") << "   " << 0 << -1 << true;
    QTest::newRow("unknown") << "ZZ4" << 0 << -1 << false;
}

void TstOutputs::findModule()
{
    QFETCH(QString, code);
    QFETCH(int, row);
    QFETCH(int, number);
    QFETCH(bool, found);
    const TModuleLookup m = FindModule(code);
    QCOMPARE(m.Row, row);
    QCOMPARE(m.Number, number);
    QCOMPARE(m.Found, found);
}

void TstOutputs::listShowsBothSockets_data()
{
    QTest::addColumn<QString>("a1");
    QTest::addColumn<QString>("a2");
    QTest::addColumn<QStringList>("row1");
    QTest::addColumn<QStringList>("row2");
    QTest::addColumn<int>("currentRow");
    // The columns are socket, reported code, kind, number, name and variant. currentRow is the
    // table row of A2's module: DK0 gives 2, blank gives 0 and EK3 gives 7.
    QTest::newRow("input and data module")
        << "EA1" << "DK0"
        << QStringList{"A1", "EA1", "EGK2 ", "1", "Input/output module", "combined, 0-20 mA"}
        << QStringList{"A2", "DK0", "DK   ", "0", "Data module", "serial port"} << 2;
    QTest::newRow("relay module and empty socket")
        << "RK " << "   " << QStringList{"A1", "RK ", "RK   ", " ", "Relay module", "4 relay contacts"}
        << QStringList{"A2", "   ", "     ", " ", "no module", "none"} << 0;
    // An unknown code in A1 is still shown as reported, but with no kind or number, and it is
    // named as no module.
    QTest::newRow("unknown code shown as reported")
        << "QX7" << "EK3" << QStringList{"A1", "QX7", "     ", " ", "no module", "none"}
        << QStringList{"A2", "EK3", "EK   ", "3", "Input module", "8 inputs"} << 7;
}

void TstOutputs::listShowsBothSockets()
{
    QFETCH(QString, a1);
    QFETCH(QString, a2);
    QFETCH(QStringList, row1);
    QFETCH(QStringList, row2);
    QFETCH(int, currentRow);
    Plug(42, a1, a2);
    QVERIFY(m_form->OpenModuleList());
    // Opening the list sends exactly these two requests, in this order.
    QCOMPARE(m_bus->host.Log(), (QStringList{"G42", "P19"}));
    QCOMPARE(RowTexts(m_form->ModulList, 0), row1);
    QCOMPARE(RowTexts(m_form->ModulList, 1), row2);
    // The current row follows socket A2, not A1.
    QCOMPARE(CurrentModuleRow, currentRow);
    QCOMPARE(m_form->windowTitle(), LangText("DefOut_Cap") + "42   KUEHLHAUS 3");
    QCOMPARE(m_form->ModulList->horizontalHeaderItem(5)->text(), QStringLiteral("Variant"));
    QVERIFY(m_form->ModulList->selectedItems().isEmpty());
    // Shown, every title and value shows whole, without scrolling.
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QTableWidget* grid = m_form->ModulList;
    const QFontMetrics fm(grid->font());
    // Retried because the layout can settle after the window is exposed. Each column must then be
    // at least as wide as its header hint and its widest cell text in the grid font.
    QTRY_VERIFY(!grid->horizontalScrollBar()->isVisible());
    for (int c = 0; c < grid->columnCount(); ++c) {
        int need = grid->horizontalHeader()->sectionSizeHint(c);
        for (int r = 0; r < 2; ++r)
            need = std::max(need, fm.horizontalAdvance(grid->item(r, c)->text()));
        QVERIFY2(grid->columnWidth(c) >= need, qPrintable(grid->horizontalHeaderItem(c)->text()));
    }
}

void TstOutputs::programmingOffersTheKind()
{
    // With EK2 in A2, the box offers only the EK variants. Index 2 is EK2 and index 4 is EK8.
    Plug(42, "AK8", "EK2");
    TOutConfForm* conf = m_form->OutConf;
    QStringList shown;
    m_form->RunOutConf = [&](TOutConfForm* form) {
        for (int i = 0; i < form->ModuleBox->count(); ++i)
            shown << form->ModuleBox->itemText(i).left(3);
        QCOMPARE(form->ModuleBox->currentIndex(), 2);
        // Cleared inside the callback, so the log holds only what leaving the box caused.
        m_bus->host.ClearLog();
        form->ModuleBox->setCurrentIndex(4);
        LeaveBox(form->ModuleBox);
    };
    m_form->OpenModuleProgramming();
    // Only the first three characters are compared, because each item begins with the code
    // followed by the kind and the name.
    QCOMPARE(shown, (QStringList{"EK0", "EK1", "EK2", "EK3", "EK8"}));
    QCOMPARE(conf->ModuleBox->itemText(4), QStringLiteral("EK8  NK    counter inputs"));
    // The switch, the pause and read-back, then both windows read again.
    QCOMPARE(m_bus->host.Log(), (QStringList{"f9", "k8", "P19", "G42", "P19", "G42"}));
    QCOMPARE(m_form->ModulList->item(1, 1)->text(), QStringLiteral("EK8"));
    QCOMPARE(conf->ModuleBox->currentText().left(3), QStringLiteral("EK8"));
    // 8 is the module table row of EK8, as in findModule.
    QCOMPARE(CurrentModuleRow, 8);
    QCOMPARE(g_ui.beeps, 0);
    QVERIFY(g_ui.errors.isEmpty());

    // Leaving the list again without another choice switches nothing.
    m_bus->host.ClearLog();
    LeaveBox(conf->ModuleBox);
    QVERIFY(m_bus->host.Log().isEmpty());
}

void TstOutputs::unselectableVariantSendsNothing_data()
{
    QTest::addColumn<QString>("item");
    // Each item begins with a code that cannot be chosen (RK or PS), or with blanks.
    QTest::newRow("relay module") << "RK   RK    4 relay contacts";
    QTest::newRow("power supply") << "PS   PS/MS mains and battery supply";
    QTest::newRow("blank row") << "          none";
}

void TstOutputs::unselectableVariantSendsNothing()
{
    QFETCH(QString, item);
    Plug(42, "RK ", "PS ");
    m_bus->host.ClearLog();
    CurrentModuleRow = 4;
    // The address is given directly rather than through the form. Result 1 comes back without any
    // request reaching the bus.
    QCOMPARE(SelectModule(TDeviceContext(42), item).Result, 1);
    QVERIFY(m_bus->host.Log().isEmpty());
    // The current row keeps the value set above, so a refused choice leaves the selection alone.
    QCOMPARE(CurrentModuleRow, 4);
}

void TstOutputs::refusedSwitchBeepsAndShowsTheDevice()
{
    Plug(42, "   ", "AK1");
    m_form->RunOutConf = [this](TOutConfForm* form) {
        // The switch goes through, but its read-back is refused once.
        otlsim::Fault f = MakeFault(otlsim::Fault::Refuse, 42, QStringLiteral("P19"));
        // Limiting the fault to one use lets the reads that follow succeed.
        f.count = 1;
        m_bus->host.SetFault(f);
        form->ModuleBox->setCurrentIndex(2);
        LeaveBox(form->ModuleBox);
    };
    m_form->OpenModuleProgramming();
    // A refused read-back only beeps and shows no error text. The lists are read again and show
    // AK2, so the switch itself took effect.
    QCOMPARE(g_ui.beeps, 1);
    QCOMPARE(m_form->ModulList->item(1, 1)->text(), QStringLiteral("AK2"));
    QCOMPARE(m_form->OutConf->ModuleBox->currentText().left(3), QStringLiteral("AK2"));
    // AK2 is at row 11, one after AK1 at 10 in findModule.
    QCOMPARE(CurrentModuleRow, 11);
    QVERIFY(g_ui.errors.isEmpty());
}

// The device list moves on and another window selects another instrument:
// both windows stay with the instrument the list was opened for.
void TstOutputs::actsOnItsOwnInstrument()
{
    Plug(42, "   ", "EK2");
    Plug(7, "   ", "EK1");
    DeviceTable()[7] = TDeviceData();
    DeviceTable()[7].Programmable = true;
    QVERIFY(m_form->OpenModuleList());
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    // Acts as another window: it moves the list row and the selected device to 7, talks to 7
    // directly and then clears the log. The form checked below must still address 42.
    auto otherWindow = [this] {
        m_row = 7;
        SelectedDevice = 7;
        QByteArray answer;
        const int rc = TDeviceContext(7).Run(QStringLiteral("P19"), answer, 4000);
        m_bus->host.ClearLog();
        return rc;
    };
    QCOMPARE(otherWindow(), 0);
    QTest::mouseClick(m_form->ReadModulList, Qt::LeftButton);
    // Although RowAddress now returns 7, the refresh still goes to 42.
    QCOMPARE(m_bus->Sent(), (QStringList{"G42", "P19"}));
    QCOMPARE(m_form->windowTitle(), LangText("DefOut_Cap") + "42   KUEHLHAUS 3");

    int rc = -99;
    m_form->RunOutConf = [&](TOutConfForm* form) {
        rc = otherWindow();
        form->ModuleBox->setCurrentIndex(4);
        LeaveBox(form->ModuleBox);
    };
    QTest::mouseClick(m_form->ModulProgram, Qt::LeftButton);
    QCOMPARE(rc, 0);
    // Only the first three requests are checked. The switch reaches 42 even though the other
    // window ran inside the programming callback.
    QCOMPARE(m_bus->Sent().mid(0, 3), (QStringList{"G42", "f9k8", "P19"}));
    QVERIFY(g_ui.errors.isEmpty());
    // The simulator model is read under the host lock, and the values are copied out before
    // unlocking.
    m_bus->host.Lock();
    const QString a2of42 = m_bus->host.Model().Device(42)->moduleA2;
    const QString a2of7 = m_bus->host.Model().Device(7)->moduleA2;
    m_bus->host.Unlock();
    QCOMPARE(a2of42, QStringLiteral("EK8"));
    QCOMPARE(a2of7, QStringLiteral("EK1"));
}

// A refused switch is told; one left unanswered beeps. Either way the lists
// show the module the instrument still has.
void TstOutputs::failedSwitch_data()
{
    // The fault kind is carried as an int in the test data and cast back to Fault::Kind below.
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("told");
    QTest::newRow("refused") << int(otlsim::Fault::Refuse) << true;
    QTest::newRow("unanswered") << int(otlsim::Fault::SilentAddress) << false;
}

void TstOutputs::failedSwitch()
{
    QFETCH(int, kind);
    QFETCH(bool, told);
    Plug(42, "   ", "EK2");
    m_form->RunOutConf = [&](TOutConfForm* form) {
        // The switch command itself fails once. The reads that follow are answered, so the lists
        // show what the instrument still holds.
        otlsim::Fault f = MakeFault(otlsim::Fault::Kind(kind), 42, QStringLiteral("f9k8"));
        f.count = 1;
        m_bus->host.SetFault(f);
        m_bus->host.ClearLog();
        form->ModuleBox->setCurrentIndex(4);
        LeaveBox(form->ModuleBox);
    };
    m_form->OpenModuleProgramming();
    QCOMPARE(m_bus->Sent().mid(0, 1), QStringList{"f9k8"});
    QCOMPARE(g_ui.beeps, 1);
    // Only a refused switch adds the refusal text, formatted with the command that was sent.
    QCOMPARE(g_ui.errors, told ? QStringList{FormatText(LangText("OutModuleRefused"), {QStringLiteral("f9k8")})} : QStringList());
    QCOMPARE(m_form->ModulList->item(1, 1)->text(), QStringLiteral("EK2"));
    QCOMPARE(m_form->OutConf->ModuleBox->currentText().left(3), QStringLiteral("EK2"));
}

void TstOutputs::errorsStopTheWindows_data()
{
    // Each row breaks one precondition, and key is the language key of the error text expected
    // from OpenModuleProgramming.
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("programmable");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("a2");
    QTest::addColumn<QString>("key");
    QTest::newRow("no row") << -1 << true << true << "EK1" << "NoDevSelect";
    QTest::newRow("not programmable") << 42 << false << true << "EK1" << "NoProgramming";
    // Leaving the instrument unplugged makes the device silent.
    QTest::newRow("silent device") << 42 << true << false << "EK1" << "NoReaction";
    QTest::newRow("nothing in A2") << 42 << true << true << "   " << "NoOutputModul";
}

void TstOutputs::errorsStopTheWindows()
{
    QFETCH(int, row);
    QFETCH(bool, programmable);
    QFETCH(bool, present);
    QFETCH(QString, a2);
    QFETCH(QString, key);
    // A2 is always set here; A1 stays blank.
    if (present)
        Plug(42, "   ", a2);
    // Set after Plug; -1 means no list row is selected.
    m_row = row;
    DeviceTable()[42].Programmable = programmable;
    bool opened = false;
    // Set only if the programming window would have run.
    m_form->RunOutConf = [&](TOutConfForm*) { opened = true; };
    QString error;
    try {
        m_form->OpenModuleProgramming();
    } catch (const EOtlError& e) {
        error = e.Text();
    }
    // If nothing was thrown, error stays empty, and the comparison fails unless the expected text
    // is empty too.
    QCOMPARE(error, LangText(key));
    QVERIFY(!opened);
}

void TstOutputs::textsInEveryLanguage()
{
    // The composed keys are not seen by the check of the language files.
    for (int id : {1031, 1033, 1036}) {
        QVERIFY(SwitchLanguage(id));
        // Every entry of the module table is plugged into A2 in turn, so each composed name and
        // variant text is looked up in each language.
        for (int r = 0; r < ModulKennCount; ++r) {
            Plug(42, "   ", QString::fromLatin1(ModulKenn[r].Code));
            QVERIFY(m_form->OpenModuleList());
            for (int c = 0; c < ModuleListColumns; ++c) {
                // The failure message names the module code, so a missing text can be traced to
                // its table entry.
                QVERIFY2(!m_form->ModulList->item(1, c)->text().contains("Text not Found"), qPrintable(ModulKenn[r].Code));
                QVERIFY(!m_form->ModulList->horizontalHeaderItem(c)->text().contains("Text not Found"));
            }
        }
    }
    // Switching back to 1033 leaves the language that initTestCase chose for the other tests.
    QVERIFY(SwitchLanguage(1033));
}

QTEST_MAIN(TstOutputs)
#include "tst_outputs.moc"
