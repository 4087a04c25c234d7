// The device list window, driven through its own widgets against the
// simulated bus.
#include "TestPaths.h"
#include "COMMLink.h"
#include "DeviceForm.h"
#include "Language.h"
#include "LanguageComponent.h"
#include "LinkUi.h"
#include "MeldForm.h"
#include "SimBus.h"
#include "Transaction.h"

#include <QAccessible>
#include <QHeaderView>
#include <QLabel>
#include <QTimer>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

namespace {

// Error sink for the widget tests: ShowError appends each text to errors instead of showing it, so
// a test can compare the exact language texts the form reported. The other link callbacks come
// from TLinkUi.
class TTestUi : public TLinkUi {
public:
    // Holds the texts in the order they were shown. init() clears it, so each test sees only its
    // own errors.
    QStringList errors;
    void ShowError(const QString& text) override { errors << text; }
};

// Installed as the link UI in initTestCase. scanBarStepsPerAddress swaps in a TBarUi for one click
// and then puts this one back.
TTestUi g_ui;

// The program's own progress window; the bar's value and end are taken from
// the bar itself each time the scan moves it.
class TBarUi : public TGuiLinkUi {
public:
    QStringList steps;          // "value/maximum"
    int cancelAt = -1;          // the Cancel button is pressed once the bar shows this
    QStringList errors;
    void ShowError(const QString& text) override { errors << text; }
    // Runs the base class first, so the bar already shows position n when its value and maximum
    // are read. With no visible progress window, nothing is recorded and no cancel is scheduled.
    void SetProgressWindowPosition(int n) override
    {
        TGuiLinkUi::SetProgressWindowPosition(n);
        QProgressBar* bar = Bar();
        if (!bar)
            return;
        steps << QStringLiteral("%1/%2").arg(bar->value()).arg(bar->maximum());
        // The bar must be visible as well as at the value, so a hidden window never gets a click.
        if (bar->value() == cancelAt && bar->isVisible()) {
            // Reset before scheduling, so the Cancel press fires at most once even if the bar
            // shows the same value again.
            cancelAt = -1;
            // Pressed while the next address waits for its answer.
            QTimer::singleShot(300, [] {
                // The button is looked up again when the timer fires. If the window has closed by
                // then, Quit() returns null and nothing is clicked.
                if (QPushButton* quit = Quit())
                    QTest::mouseClick(quit, Qt::LeftButton);
            });
        }
    }
    // Returns the first visible top-level widget that inherits TMeldForm, or null. The scan test
    // uses null to prove the progress window was closed once the scan ended.
    static QWidget* Window()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("TMeldForm") && w->isVisible())
                return w;
        return nullptr;
    }
    // Finds the bar by its object name inside that window. Null if either the window or the bar is
    // missing.
    static QProgressBar* Bar()
    {
        QWidget* w = Window();
        return w ? w->findChild<QProgressBar*>(QStringLiteral("ProgressBar")) : nullptr;
    }
    // Finds the Cancel button by its object name "Quit" inside that window.
    static QPushButton* Quit()
    {
        QWidget* w = Window();
        return w ? w->findChild<QPushButton*>(QStringLiteral("Quit")) : nullptr;
    }
};

// Texts of one column from top to bottom, e.g. {"0", "1", "5"} for the address column. A cell
// without an item gives an empty string, so positions still match rows.
QStringList Column(QTableWidget* grid, int column)
{
    QStringList out;
    for (int r = 0; r < grid->rowCount(); ++r)
        out << (grid->item(r, column) ? grid->item(r, column)->text() : QString());
    return out;
}

// Header texts from left to right, read through horizontalHeaderItem for each column.
QStringList Headings(QTableWidget* grid)
{
    QStringList out;
    for (int c = 0; c < grid->columnCount(); ++c)
        out << grid->horizontalHeaderItem(c)->text();
    return out;
}

// The eight language texts for keys built from prefix plus a three-digit index, e.g.
// "DfrColName_000" to "DfrColName_007". Comparing Headings() with this also fixes the column count
// at eight.
QStringList Expected(const char* prefix)
{
    QStringList out;
    for (int c = 0; c < 8; ++c)
        out << LangText(QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(c, 3, 10, QLatin1Char('0')));
    return out;
}

// Clicks the row the way a user does: on its first cell.
void ClickRow(QTableWidget* grid, int row)
{
    // The cell's rectangle is in viewport coordinates, and the click goes to the viewport, which
    // is the widget that receives an item view's mouse events.
    const QRect r = grid->visualRect(grid->model()->index(row, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
}

// A single click followed by a double click at the same point, as a real double click arrives. The
// programming test expects this to open programming for the row.
void ClickRowTwice(QTableWidget* grid, int row)
{
    const QRect r = grid->visualRect(grid->model()->index(row, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, r.center());
}

} // namespace

// Each test gets a fresh TDeviceForm from init() and loses it in cleanup(), which also closes the
// serial port. The hook lambdas write into the members below, so tests read what the form asked to
// open from there.
class TstDeviceForm : public QObject {
    Q_OBJECT
private:
    // Destroyed in cleanup() before the port is closed.
    std::unique_ptr<TDeviceForm> form;
    // Addresses passed to OnOpenProgramming, in call order.
    QList<int> programmed;
    // Number of OnOpenDeviceTest calls.
    int tests = 0;
    // Addresses passed to OnOpenUserMenus, in call order.
    QList<int> userMenus;

    // Gives every action a window to open. buttonsFollowSelectedRow shows that B_Test stays
    // disabled while OnOpenDeviceTest is unset, so tests that expect enabled buttons call this
    // after init() has made the form.
    void SetAllHooks()
    {
        form->OnOpenProgramming = [this](int a) { programmed << a; };
        form->OnOpenUserMenus = [this](int a) { userMenus << a; };
        form->OnOpenDeviceTest = [this] { ++tests; };
    }
    // Instruments at 0, 1 and 5; 1 has user menus, 5 is an output module
    // that cannot be programmed.
    void Populate(TSimBus& bus)
    {
        // Address 0 keeps the simulator's other defaults, so it is programmable and has no user
        // menus.
        bus.Add(0, [](otlsim::Instrument& i) { i.name = QStringLiteral("Halle"); });
        bus.Add(1, [](otlsim::Instrument& i) {
            i.name = QStringLiteral("Keller");
            i.userMenus = true;
        });
        bus.Add(5, [](otlsim::Instrument& i) {
            i.name = QStringLiteral("Relais");
            i.moduleId = QStringLiteral("OUT00001");
            i.programmable = false;
            i.userMenus = true;
        });
        // Called after the instruments are added, so the port opened by the TSimBus is in place
        // when the button check runs.
        Activate();
    }
    // The port opened after the window was made: activation refreshes the buttons.
    void Activate()
    {
        form->show();
        form->activateWindow();
        // Refreshing directly makes the check below independent of when the activation event is
        // processed. A QVERIFY failure here only returns from this helper, but the test is still
        // marked failed.
        form->UpdateDeviceButtons();
        QVERIFY(form->ReadDevList->isEnabled());
    }

private Q_SLOTS:
    // The recording UI is set before the link is created. startUpScansWhenPortOpen compares the
    // time-out timer's interval against EtxTime.
    void initTestCase()
    {
        SetLinkUi(&g_ui);
        CreateCommLink(Serial1());
        EtxTime = 2000;
    }
    // Tears down in reverse order: the link goes before the UI is cleared.
    void cleanupTestCase()
    {
        DestroyCommLink();
        SetLinkUi(nullptr);
    }
    // The form is made before the language is switched, so the switch has to reach an existing
    // window. The tests expect English texts afterwards, e.g. "&Refresh List".
    void init()
    {
        form = std::make_unique<TDeviceForm>();
        programmed.clear();
        userMenus.clear();
        tests = 0;
        g_ui.errors.clear();
        SetLanguageFileMask(TestBinDir() + QStringLiteral("/OTLv5_%d.lng"));
        QVERIFY(SwitchLanguage(1033));
    }
    // The TSimBus of each test is a local that is already gone. Closing Serial1 here leaves every
    // test starting with a closed port unless it makes a bus.
    void cleanup()
    {
        form.reset();
        Serial1().Close();
    }

    // With the language closed, the form shows its built-in texts, hence the German title. The
    // widths are the pixel sizes of the eight sections, left to right.
    void layout()
    {
        form.reset();
        CloseLanguage();
        form = std::make_unique<TDeviceForm>();
        QCOMPARE(form->objectName(), QStringLiteral("DeviceForm"));
        QCOMPARE(form->windowTitle(), QString::fromUtf8("Geräteliste"));
        QTableWidget* grid = form->DeviceList;
        QCOMPARE(grid->columnCount(), 8);
        const int widths[] = {25, 206, 73, 40, 37, 80, 62, 63};
        for (int c = 0; c < 8; ++c)
            QCOMPARE(grid->columnWidth(c), widths[c]);
        // Movable sections mean the visual order can differ from the logical one, which
        // numbersRightAlignedLastColumnStretches accounts for.
        QVERIFY(grid->horizontalHeader()->sectionsMovable());
        QCOMPARE(grid->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
        QCOMPARE(grid->selectionBehavior(), QAbstractItemView::SelectRows);
        // The grid must expose a table interface to assistive technology, not just a plain widget.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(grid);
        QVERIFY(a && a->tableInterface());
        for (const char* name : {"ReadDevList", "DevProgram", "UsrMProgramm", "B_Test", "Quit"})
            QVERIFY(form->findChild<QPushButton*>(QLatin1String(name)));
        // The language component is a named child of the form, and its alias equals the form's
        // object name.
        QCOMPARE(form->findChild<QObject*>(QStringLiteral("Language1")), form->Language1);
        QCOMPARE(form->Language1->FormAlias(), QStringLiteral("DeviceForm"));
        // Both list actions start disabled. pointAndValueListsCheckTheDevice shows that
        // UpdateDeviceButtons enables them.
        QVERIFY(!form->KanalListe->isEnabled());
        QVERIFY(!form->MeasValListe->isEnabled());
        // An empty grid has no highlighted row, so the address is -1.
        QCOMPARE(form->SelectedRowAddress(), -1);
    }

    // Headings are re-read after each switch, so they follow the language while the form stays
    // alive. The title stays German even under the English switch.
    void languageSwitchSetsTexts()
    {
        QVERIFY(SwitchLanguage(1031));
        QCOMPARE(Headings(form->DeviceList), Expected("DfrColName_"));
        QCOMPARE(form->windowTitle(), QString::fromUtf8("Geräteliste"));
        QVERIFY(SwitchLanguage(1033));
        QCOMPARE(Headings(form->DeviceList), Expected("DfrColName_"));
        QCOMPARE(form->ReadDevList->text(), QStringLiteral("&Refresh List"));
        QVERIFY(!form->TopLeftCellText().trimmed().isEmpty());
    }

    void scanFillsGrid()
    {
        TSimBus bus;
        Populate(bus);
        SetAllHooks();
        form->show();
        form->ReadDevList->click();
        QTableWidget* grid = form->DeviceList;
        // Column 0 holds the addresses of the instruments that answered, in scan order.
        QCOMPARE(Column(grid, 0), (QStringList{"0", "1", "5"}));
        QCOMPARE(Headings(grid), Expected("DfrColName_"));
        // The scan makes the first instrument found the current device.
        QCOMPARE(SelectedDevice, 0);
        // The module designation comes first right after a scan ...
        const TDeviceData& d5 = DeviceTable()[5];
        QVERIFY(!d5.ModuleName.isEmpty());
        // For the output module at address 5, row 2 shows the module designation followed directly
        // by the device name.
        QCOMPARE(grid->item(2, 1)->text(), d5.ModuleName + d5.DeviceName);
        QCOMPARE(grid->item(1, 1)->text(), QStringLiteral("Keller"));
        QCOMPARE(grid->item(1, 2)->text(), DeviceTable()[1].Version);
        QCOMPARE(grid->item(1, 5)->text(), DeviceTable()[1].MeasRate);
        QCOMPARE(grid->item(1, 6)->text(), DeviceTable()[1].MeasCycle);
        QCOMPARE(grid->item(1, 7)->text(), DeviceTable()[1].PrintCycle);
        // The channel maximum is shown as a plain decimal number.
        QCOMPARE(grid->item(1, 3)->text(), QString::number(DeviceTable()[1].MaxChan));
        // ... and the name alone after a rebuild.
        form->FillDeviceGrid();
        QCOMPARE(Column(grid, 0), (QStringList{"0", "1", "5"}));
        QCOMPARE(grid->item(2, 1)->text(), d5.DeviceName);
        QVERIFY(g_ui.errors.isEmpty());
    }

    void buttonsFollowSelectedRow()
    {
        TSimBus bus;
        Populate(bus);
        SetAllHooks();
        form->show();
        form->ReadDevList->click();
        QTableWidget* grid = form->DeviceList;

        ClickRow(grid, 2);   // address 5: not programmable, has user menus
        QCOMPARE(form->SelectedRowAddress(), 5);
        QVERIFY(!form->DevProgram->isEnabled());
        // The test button follows the programmable flag, just like DevProgram.
        QVERIFY(!form->B_Test->isEnabled());
        QVERIFY(form->UsrMProgramm->isEnabled());
        QVERIFY(form->ReadDevList->isEnabled());

        ClickRow(grid, 0);   // address 0: programmable, no user menus
        QVERIFY(form->DevProgram->isEnabled());
        QVERIFY(form->B_Test->isEnabled());
        QVERIFY(!form->UsrMProgramm->isEnabled());

        // Address 1 is programmable and has user menus. Both clicks pass its address or count to
        // the hooks.
        ClickRow(grid, 1);
        form->UsrMProgramm->click();
        form->B_Test->click();
        QCOMPARE(userMenus, QList<int>{1});
        QCOMPARE(tests, 1);

        // A window that has not landed keeps its button disabled.
        form->OnOpenDeviceTest = nullptr;
        form->UpdateDeviceButtons();
        QVERIFY(!form->B_Test->isEnabled());
        QVERIFY(form->DevProgram->isEnabled());

        // A port that went away disables every action.
        Serial1().Close();
        form->UpdateDeviceButtons();
        // ReadDevList goes too, since the port is the only way to scan.
        for (QPushButton* b : {form->DevProgram, form->B_Test, form->UsrMProgramm, form->ReadDevList})
            QVERIFY(!b->isEnabled());
    }

    void devProgramOpensSelected()
    {
        TSimBus bus;
        Populate(bus);
        SetAllHooks();
        form->show();
        form->ReadDevList->click();
        ClickRow(form->DeviceList, 1);
        // Cleared so the log holds only what the programming click sends.
        bus.host.ClearLog();
        form->DevProgram->click();
        QCOMPARE(programmed, QList<int>{1});
        QCOMPARE(SelectedDevice, 1);
        // The click sends only the address command for the chosen instrument before the hook runs.
        // SelectedDevice follows the row.
        QCOMPARE(bus.host.Log(), QStringList{"G01"});

        // The double click on row 0 opens programming for address 0, so a second address is
        // appended.
        ClickRowTwice(form->DeviceList, 0);
        QCOMPARE(programmed, (QList<int>{1, 0}));

        // The menu entry reaches the same checks; the error is shown, not thrown.
        ClickRow(form->DeviceList, 2);
        // Row 2 is the output module. The menu entry reports NoProgramming through the UI and
        // opens nothing.
        form->GeraeteProgrammierung1->trigger();
        QCOMPARE(g_ui.errors, QStringList{LangText(QStringLiteral("NoProgramming"))});
        QCOMPARE(programmed.size(), 2);

        // An instrument that stopped answering.
        bus.host.SetFault(MakeFault(otlsim::Fault::SilentAddress, 0));
        ClickRow(form->DeviceList, 0);
        form->DevProgram->click();
        QCOMPARE(g_ui.errors.last(), LangText(QStringLiteral("NoReaction")));
        QCOMPARE(programmed.size(), 2);

        // Callers outside the window get the error itself.
        form->DeviceList->clearSelection();
        // With no row and no current device, the direct call throws EOtlError instead of showing
        // it.
        SelectedDevice = -1;
        QVERIFY_THROWS_EXCEPTION(EOtlError, form->DevProgramClick());
    }

    // The window is never shown here. A refresh through the menu action on a closed port empties
    // the grid and disables every button.
    void scanOnClosedPortEmptiesGrid()
    {
        TSimBus bus;
        Populate(bus);
        SetAllHooks();
        form->ReadDevList->click();
        QCOMPARE(form->RowCount(), 3);
        Serial1().Close();
        form->Listeaktualisieren1->trigger();
        QCOMPARE(form->RowCount(), 0);
        for (QPushButton* b : {form->DevProgram, form->B_Test, form->UsrMProgramm, form->ReadDevList})
            QVERIFY(!b->isEnabled());
    }

    // The bar steps once per address the scan visits and is full when the
    // scan ends: at the fourth silent address, or when cancelled.
    void scanBarStepsPerAddress_data()
    {
        // Each step reads "address/end", with end = address + (4 − silent addresses seen so far).
        // At 3 only address 2 has been silent, so the end is 3 + 3 = 6. At 6 three have been
        // silent, so 6 + 1 = 7, and the bar ends at 7/7.
        QTest::addColumn<int>("cancelAt");
        QTest::addColumn<QStringList>("steps");
        // 0 and 1 answer, 2 to 4 are silent, 5 answers, 6 is the fourth
        // silence. The end is the fewest addresses the scan can still reach.
        QTest::newRow("gaps") << -1
                              << QStringList{"0/4", "1/5", "2/6", "3/6", "4/6", "5/6", "6/7", "7/7"};
        // The Cancel press lands 300 after the bar reaches 2. The scan still shows 3/6, then ends
        // the bar by setting its end to the current value, 3/3. Only addresses 0 and 1 are listed.
        QTest::newRow("cancelled at address 2") << 2 << QStringList{"0/4", "1/5", "2/6", "3/6", "3/3"};
    }
    void scanBarStepsPerAddress()
    {
        QFETCH(int, cancelAt);
        QFETCH(QStringList, steps);
        TSimBus bus;
        Populate(bus);
        // Address 2 is silent: the cancel lands while it waits for an answer.
        TBarUi ui;
        ui.cancelAt = cancelAt;
        SetLinkUi(&ui);
        // A real mouse click, because the TBarUi's single-shot timer only fires while the scan
        // keeps the event loop running between answers.
        QTest::mouseClick(form->ReadDevList, Qt::LeftButton);
        // The UI is restored at once, since the whole scan runs inside the click.
        SetLinkUi(&g_ui);
        QCOMPARE(ui.steps, steps);
        QVERIFY(ui.errors.isEmpty());
        // The progress window is closed when the scan ends, whether or not it was cancelled.
        QVERIFY(!TBarUi::Window());
        // A cancelled scan keeps the two rows found before the press.
        QCOMPARE(form->RowCount(), cancelAt >= 0 ? 2 : 3);
    }

    // An empty list says why it is empty, under its headings.
    void emptyListSaysWhy_data()
    {
        // "closed" makes no bus, "empty" makes a bus without instruments, and "populated" adds the
        // three instruments.
        QTest::addColumn<QString>("bus");
        QTest::addColumn<QString>("notice");   // language key, empty: none shown
        QTest::newRow("no port open") << "closed" << "DevListNoPort";
        QTest::newRow("no instrument answered") << "empty" << "DevListNoAnswer";
        QTest::newRow("instruments found") << "populated" << "";
    }
    void emptyListSaysWhy()
    {
        QFETCH(QString, bus);
        QFETCH(QString, notice);
        // Without a TSimBus the port stays closed from cleanup() of the previous test.
        std::unique_ptr<TSimBus> sim;
        if (bus != QLatin1String("closed")) {
            sim = std::make_unique<TSimBus>();
            if (bus == QLatin1String("populated"))
                Populate(*sim);
        }
        form->show();
        // Only the list is initialised and the buttons refreshed. No scan runs, so a populated bus
        // still shows no notice.
        form->InitDeviceList();
        form->UpdateDeviceButtons();
        QCOMPARE(Headings(form->DeviceList), Expected("DfrColName_"));
        QCOMPARE(form->Notice->isVisible(), !notice.isEmpty());
        if (notice == QLatin1String("DevListNoPort")) {
            QCOMPARE(form->Notice->text(), LangText(notice));
            // The no-port notice points the user at Setup.
            QVERIFY(form->Notice->text().contains(QStringLiteral("Setup")));
        } else if (!notice.isEmpty()) {
            // The no-answer notice is formatted with the port's device path, which under the
            // simulator contains COM1.
            QCOMPARE(form->Notice->text(), FormatText(LangText(notice), {1, Serial1().DevicePath()}));
            QVERIFY(form->Notice->text().contains(QStringLiteral("COM1")));
        }
        // The menu entry follows the button.
        QCOMPARE(form->Listeaktualisieren1->isEnabled(), bus != QLatin1String("closed"));
        QCOMPARE(form->ReadDevList->isEnabled(), bus != QLatin1String("closed"));
    }

    // The adapter pulled halfway through a scan: what was found until then
    // is not the bus. The list empties and says why; the loss is told once.
    void scanLosesThePort()
    {
        TSimBus bus;
        Populate(bus);
        form->ReadDevList->click();
        QCOMPARE(form->RowCount(), 3);
        g_ui.errors.clear();
        bus.host.ClearLog();
        // The port vanishes while address 1 answers P20, once 10 bytes of the fault's count have
        // passed.
        otlsim::Fault pull = MakeFault(otlsim::Fault::Vanish, 1, QStringLiteral("P20"));
        pull.afterBytes = 10;
        bus.host.SetFault(pull);

        QTest::mouseClick(form->ReadDevList, Qt::LeftButton);
        // Exactly one PortVanished error, however many steps were left in the scan.
        QCOMPARE(g_ui.errors, QStringList{LangText(QStringLiteral("PortVanished"))});
        QCOMPARE(form->RowCount(), 0);
        QCOMPARE(SelectedDevice, -1);
        // Entries found before the loss are cleared in the device table, not only in the grid.
        QVERIFY(!DeviceTable()[0].Present);
        QVERIFY(form->Notice->isVisible());
        QCOMPARE(form->Notice->text(), LangText(QStringLiteral("DevListPortGone")));
        QCOMPARE(Headings(form->DeviceList), Expected("DfrColName_"));
        // Nothing was sent after the loss.
        QVERIFY2(!bus.host.Log().contains(QStringLiteral("G02")), qPrintable(bus.host.Log().join(QLatin1Char(' '))));
        for (QPushButton* b : {form->DevProgram, form->B_Test, form->UsrMProgramm, form->ReadDevList})
            QVERIFY(!b->isEnabled());
    }

    // After a scan and after every rebuild a row is current and selected,
    // so the buttons work without a click.
    void aRowIsAlwaysCurrent()
    {
        TSimBus bus;
        Populate(bus);
        SetAllHooks();
        form->ReadDevList->click();
        QTableWidget* grid = form->DeviceList;
        // The first row is current after a scan, so DevProgram and B_Test work for address 0
        // without a click.
        QCOMPARE(grid->currentRow(), 0);
        QCOMPARE(form->SelectedRowAddress(), 0);
        QVERIFY(form->DevProgram->isEnabled());
        QVERIFY(form->B_Test->isEnabled());

        // A rebuild after programming keeps the user's row ...
        ClickRow(grid, 1);
        // FillDeviceGrid rebuilds the rows but restores the row the user had highlighted.
        form->FillDeviceGrid();
        QCOMPARE(form->SelectedRowAddress(), 1);
        QCOMPARE(grid->currentRow(), 1);
        QVERIFY(form->UsrMProgramm->isEnabled());
        // ... and without one takes the current device's.
        grid->clearSelection();
        // With no highlighted row, the rebuild highlights the row of SelectedDevice.
        SelectedDevice = 5;
        form->FillDeviceGrid();
        QCOMPARE(form->SelectedRowAddress(), 5);
    }

    // Buttons and actions judge the same row: the highlighted one.
    void buttonsAndActionsReadOneRow_data()
    {
        QTest::addColumn<QString>("move");
        QTest::addColumn<int>("address");   // highlighted afterwards, -1 none
        QTest::newRow("row unselected with Ctrl+click") << "deselect" << -1;
        QTest::newRow("current cell moved off the selection") << "current" << 5;
    }
    void buttonsAndActionsReadOneRow()
    {
        QFETCH(QString, move);
        QFETCH(int, address);
        TSimBus bus;
        Populate(bus);
        SetAllHooks();
        form->ReadDevList->click();
        QTableWidget* grid = form->DeviceList;
        ClickRow(grid, 2);   // address 5: user menus, not programmable
        if (move == QLatin1String("deselect")) {
            const QRect r = grid->visualRect(grid->model()->index(2, 0));
            // Ctrl+click toggles the highlighted row off, leaving no selection at all.
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, r.center());
        } else {
            // NoUpdate moves only the current index to row 1. The selection stays on row 2, and
            // SelectedRowAddress follows the selection, so it reads 5.
            grid->selectionModel()->setCurrentIndex(grid->model()->index(1, 0), QItemSelectionModel::NoUpdate);
        }
        QCOMPARE(form->SelectedRowAddress(), address);
        // The expected states are derived from the table flags of the highlighted address, and are
        // all off when there is none.
        const bool programmable = address >= 0 && DeviceTable()[address].Programmable;
        QCOMPARE(form->DevProgram->isEnabled(), programmable);
        QCOMPARE(form->B_Test->isEnabled(), programmable);
        QCOMPARE(form->UsrMProgramm->isEnabled(), address >= 0 && DeviceTable()[address].HasUserMenus);
        // Clicked anyway (a stale enabled state): never a window for -1.
        form->UsrMProgramm->setEnabled(true);
        form->B_Test->setEnabled(true);
        form->UsrMProgramm->click();
        form->B_Test->click();
        // A forced click with no highlighted row calls no hook at all.
        QCOMPARE(userMenus, address >= 0 ? QList<int>{address} : QList<int>{});
        QCOMPARE(tests, address >= 0 ? 1 : 0);
    }

    void numbersRightAlignedLastColumnStretches()
    {
        TSimBus bus;
        Populate(bus);
        form->show();
        form->ReadDevList->click();
        QTableWidget* grid = form->DeviceList;
        for (int c : {0, 3, 4})
            QCOMPARE(Qt::Alignment(grid->item(0, c)->textAlignment()) & Qt::AlignHorizontal_Mask, Qt::AlignRight);
        QCOMPARE(Qt::Alignment(grid->item(0, 1)->textAlignment()) & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
        QVERIFY(grid->horizontalHeader()->stretchLastSection());
        const QHeaderView* h = grid->horizontalHeader();
        // Sections can be moved, so the visually last section is found through logicalIndex.
        const int last = h->logicalIndex(h->count() - 1);
        // The stretched last section ends exactly at the right edge of the viewport.
        QCOMPARE(h->sectionViewportPosition(last) + h->sectionSize(last), grid->viewport()->width());
    }

    void columnsDoNotShrinkDuringAScan()
    {
        TSimBus bus;
        Populate(bus);
        form->show();
        form->ReadDevList->click();
        QTableWidget* grid = form->DeviceList;
        grid->setColumnWidth(1, 320);   // widened by the user
        int narrowest = 320;
        QTimer watch;
        // A zero-interval timer fires each time the event loop runs during the scan, recording the
        // narrowest width column 1 had.
        connect(&watch, &QTimer::timeout, this, [&] { narrowest = std::min(narrowest, grid->columnWidth(1)); });
        watch.start(0);
        form->ReadDevList->click();
        watch.stop();
        QCOMPARE(narrowest, 320);
        QCOMPARE(grid->columnWidth(1), 320);
    }

    void emptyBusLeavesHeadingsOnly()
    {
        TSimBus bus;
        // A bus with no instruments, made active without Populate, so the button check still sees
        // an open port.
        Activate();
        form->ReadDevList->click();
        QCOMPARE(form->RowCount(), 0);
        QCOMPARE(Headings(form->DeviceList), Expected("DfrColName_"));
        QCOMPARE(SelectedDevice, -1);
        QCOMPARE(form->SelectedRowAddress(), -1);
    }

    void convertErrorShownRowsKept()
    {
        TSimBus bus;
        Populate(bus);
        // Address 1 answers its device information with "!0" where a count belongs, so the scan
        // stops at address 1.
        bus.host.SetReply(1, QStringLiteral("P19"), "GERAET: OTL M20 A!0\r\n");
        form->ReadDevList->click();
        // The conversion error is shown once, with the offending text "!0" inserted into the
        // language message.
        QCOMPARE(g_ui.errors, QStringList{FormatText(LangText(QStringLiteral("ConvertError")), {QStringLiteral("!0")})});
        // Address 0 and the partly read address 1 stay listed.
        QCOMPARE(Column(form->DeviceList, 0), (QStringList{"0", "1"}));
        QCOMPARE(form->DeviceList->item(0, 1)->text(), QStringLiteral("Halle"));
        // The progress and busy nesting counters are back at zero after the error.
        QCOMPARE(ProgressDepth(), 0);
        QCOMPARE(BusyDepth(), 0);
    }

    void startUpScansWhenPortOpen()
    {
        {
            // The inner scope ends the TSimBus before the second StartUp, so that call finds the
            // port closed.
            TSimBus bus;
            Populate(bus);
            form->StartUp();
            QVERIFY(form->isVisible());
            QCOMPARE(form->RowCount(), 3);
            // After StartUp the time-out timer runs with EtxTime again.
            QCOMPARE(TimeOutTimer()->interval(), EtxTime);
            form->Quit->click();
            QVERIFY(!form->isVisible());
        }
        form.reset(new TDeviceForm);
        form->StartUp();   // port closed now: no scan, window stays hidden
        QVERIFY(!form->isVisible());
        QCOMPARE(form->RowCount(), 0);
    }

    // The lists open for the highlighted instrument, after the device
    // list's checks, and stop the terminal's reading first.
    void pointAndValueListsCheckTheDevice_data()
    {
        QTest::addColumn<int>("row");   // -1: none highlighted
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("device");
        QTest::newRow("no device") << -1 << "NoDevSelect" << -1;
        QTest::newRow("not programmable") << 2 << "NoProgramming" << 5;
        QTest::newRow("programmable") << 1 << "" << 1;
    }
    void pointAndValueListsCheckTheDevice()
    {
        QFETCH(int, row);
        QFETCH(QString, error);
        QFETCH(int, device);
        TSimBus bus;
        Populate(bus);
        form->ReadDevList->click();
        if (row < 0) {
            form->DeviceList->clearSelection();
            SelectedDevice = -1;
        } else {
            ClickRow(form->DeviceList, row);
        }
        QStringList calls;
        // The hooks record call order. The terminal timer is stopped before each list, even when
        // the check then fails.
        form->OnStopTerminalTimer = [&] { calls << "stop"; };
        form->OnOpenPointList = [&] { calls << QStringLiteral("points %1").arg(SelectedDevice); };
        form->OnOpenMeasValueList = [&] { calls << QStringLiteral("values %1").arg(SelectedDevice); };
        // The refresh enables both actions whatever row is highlighted, so the checks happen when
        // they are triggered.
        form->UpdateDeviceButtons();
        QVERIFY(form->KanalListe->isEnabled());
        QVERIFY(form->MeasValListe->isEnabled());
        form->KanalListe->trigger();
        form->MeasValListe->trigger();
        if (error.isEmpty()) {
            QVERIFY(g_ui.errors.isEmpty());
            QCOMPARE(calls, (QStringList{"stop", QStringLiteral("points %1").arg(device), "stop",
                                         QStringLiteral("values %1").arg(device)}));
        } else {
            // One error per triggered action.
            QCOMPARE(g_ui.errors, (QStringList{LangText(error), LangText(error)}));
            QCOMPARE(calls, (QStringList{"stop", "stop"}));
        }
        // The check still makes the highlighted device current, e.g. 5 for the output module, or
        // leaves -1 when none is highlighted.
        QCOMPARE(SelectedDevice, device);
    }
};

// Creates a QApplication, which the form and its widgets need.
QTEST_MAIN(TstDeviceForm)
#include "tst_deviceform.moc"
