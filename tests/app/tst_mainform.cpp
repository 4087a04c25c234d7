// The program started in-process on the demo bus: start-up order, the main
// window's commands and its language menu.
#include "TestPaths.h"
#include "App.h"
#include "DevConf.h"
#include "DeviceForm.h"
#include "DeviceScan.h"
#include "IniFile.h"
#include "Language.h"
#include "LanguageMenu.h"
#include "MainForm.h"
#include "PlanDialog.h"
#include "Serial.h"
#include "Settings.h"
#include "ShowHelp.h"
#include "Bus.h"
#include "Instrument.h"
#include "SimHost.h"
#include "TestHome.h"
#include "TxtEdit.h"
#include "Transaction.h"

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QToolBar>
#include <QTimer>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QtTest>

// QtTest runs these private slots in declaration order against the one program that initTestCase
// starts, so each test sees what the earlier ones left behind: the selected device, the open port
// and the current language.
class TestMainForm : public QObject {
    Q_OBJECT
    TRecordingUi ui;
    // The simulated bus. Its LinkPath becomes COM1 in the settings, and its Log records each
    // command the program sends, so tests can look for strings such as "G00".
    otlsim::SimHost sim;
    // The temporary home that receives the settings written in initTestCase; the last test reads
    // CONTROL.INI back from it.
    TTestHome home;

    // Looked up through Forms() on every call, so it always gives the form that StartProgram
    // created.
    TMainForm* main() const { return Forms().MainForm; }
    // A command of the File menu, chosen as a user does.
    void ChooseFileCommand(QAction* command)
    {
        // The File menu title is clicked at the centre of its rectangle in the menu bar, as a user
        // would. If a check fails here, QVERIFY and QTRY_VERIFY return from this helper only;
        // QtTest still records the failure against the calling test.
        QMenuBar* bar = main()->menuBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(main()->Datei1->menuAction()).center());
        // Polls with the event loop running until the popup is visible or the default timeout
        // passes.
        QTRY_VERIFY(main()->Datei1->isVisible());
        // A disabled item would ignore the click, so the test fails here instead of waiting on
        // nothing.
        QVERIFY(command->isEnabled());
        // Clicking the item triggers the command. busSnapshotFromTheFileMenu answers the preview
        // dialog from a timer while this click is still being handled.
        QTest::mouseClick(main()->Datei1, Qt::LeftButton, {}, main()->Datei1->actionGeometry(command).center());
    }
    TDeviceForm* devices() const { return Forms().DeviceForm; }

private Q_SLOTS:
    // The simulator must be running before the settings are written, because the COM1 entry is its
    // LinkPath.
    void initTestCase()
    {
        QVERIFY(sim.LoadScenarioFile(TestSourceDir() + QStringLiteral("/sim/scenarios/demo.ini")));
        QVERIFY(sim.Start());
        // The 2000 ms time-out and language 1031 come back as expected values in
        // startUpScansTheBus, languageMenuSwitchesAndStores and the last test.
        home.writeIni("[Ports]\nCOM1=" + sim.LinkPath().toLocal8Bit() + "\n[Timeouts]\nnEtxTime=2000\n[DeskData]\nDefLangID=1031\n");
        // The recorder is attached before start-up, so any message shown while starting lands in
        // ui.messages; startUpScansTheBus expects none.
        SetLinkUi(&ui);
        // Only the program name is passed, so neither translation argument is given.
        QVERIFY(StartProgram({QStringLiteral("otl-control")}));
    }
    void cleanupTestCase()
    {
        // Undoes initTestCase in reverse. The link's user interface is detached last, after the
        // forms and the port are gone.
        DestroyForms();
        CloseSettingsFile();
        Serial1().Close();
        SetLinkUi(nullptr);
    }

    void startUpScansTheBus()
    {
        // Start-up opened COM1, scanned the bus and found three instruments. The first row became
        // the selected device, and the timer took nEtxTime from the settings.
        QVERIFY(ui.messages.isEmpty());
        QVERIFY(Serial1().IsOpen());
        QCOMPARE(main()->windowTitle(), QStringLiteral("OTL-Control"));
        QCOMPARE(main()->pos(), QPoint(0, 0));
        QVERIFY(devices()->isVisible());
        QCOMPARE(devices()->RowCount(), 3);
        QCOMPARE(SelectedDevice, 0);
        QCOMPARE(TimeOutTimer()->interval(), 2000);
        QVERIFY(!ProgressSuppressed);
    }

    void commandsWithoutTheirWindowStayVisibleButDisabled()
    {
        // Actions in the first list must be shown but greyed, those in the second must be usable.
        // objectName in each message names the action that failed.
        for (QAction* a : {main()->Steckerprog1}) {
            QVERIFY2(a->isVisible(), qPrintable(a->objectName()));
            QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
        }
        for (QAction* a : {main()->DevList1, main()->Messwertspeicher1, main()->Terminal1, main()->Schnittstelle1, main()->Info1,
                           main()->Beenden1, main()->Editor, main()->Hilfe2, main()->Funktionen, main()->Liste1,
                           main()->OutModulProg, main()->ProtocolTrace1})
            QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
        // Translation tools only on request from the command line.
        QVERIFY(!main()->ITT1->isVisible());
        // Both stay hidden because initTestCase passed no argument beyond the program name.
        QVERIFY(!main()->T1->isVisible());
        // The modem-line port sits on the window and is never opened.
        QVERIFY(!main()->SerPort1.Active());
        // The selector works on the same port object that initTestCase opened as port 1.
        QCOMPARE(main()->SerSel1.Serial, static_cast<TCustomSerial*>(&Serial1()));
    }

    // The argument is matched exactly and with case: "itt" shows neither item, and "T" shows both
    // T1 and T2.
    void translationItemsFollowTheArgument_data()
    {
        QTest::addColumn<QString>("arg");
        QTest::addColumn<bool>("itt");
        QTest::addColumn<bool>("t");
        QTest::newRow("ITT") << QStringLiteral("ITT") << true << false;
        QTest::newRow("T") << QStringLiteral("T") << false << true;
        QTest::newRow("lower case") << QStringLiteral("itt") << false << false;
    }
    void translationItemsFollowTheArgument()
    {
        QFETCH(QString, arg);
        QFETCH(bool, itt);
        QFETCH(bool, t);
        // A second form is built on the stack with its own arguments. The program's main form is
        // untouched, and this one is destroyed at the end of each row.
        TMainForm form({QStringLiteral("otl-control"), arg});
        QCOMPARE(form.ITT1->isVisible(), itt);
        QCOMPARE(form.T1->isVisible(), t);
        QCOMPARE(form.T2->isVisible(), t);
    }

    // With device 0 already selected from start-up, the command only shows the list; the absence
    // of G00 in the log proves no scan was sent.
    void deviceListRescansOnlyWithoutACurrentDevice()
    {
        sim.ClearLog();
        main()->DevList1->trigger();
        QVERIFY(devices()->isVisible());
        QVERIFY(!sim.Log().contains(QStringLiteral("G00")));

        // With no current device, the same command scans again: G00 is sent, the three rows return
        // and the first row is selected.
        SelectedDevice = -1;
        main()->DevList1->trigger();
        QVERIFY(sim.Log().contains(QStringLiteral("G00")));
        QCOMPARE(devices()->RowCount(), 3);
        QCOMPARE(SelectedDevice, 0);
    }

    // The whole bus saved from the File menu, one setting changed on an
    // instrument, and the snapshot restored: the preview names the change,
    // Apply brings it back.
    void busSnapshotFromTheFileMenu()
    {
        // The folder question is replaced by a lambda that always returns dir, so no dialog opens;
        // its bool argument is ignored.
        const QString dir = home.path(QStringLiteral("busshot"));
        main()->AskSnapshotFolder = [dir](bool) { return dir; };
        ChooseFileCommand(main()->SaveSnapshot1);
        QVERIFY(QFile::exists(dir + QStringLiteral("/bus.json")));
        QVERIFY(QFile::exists(dir + QStringLiteral("/00.agc")));
        // Every access to the simulator's model is bracketed by Lock and Unlock.
        sim.Lock();
        const QString was = sim.Model().Device(0)->hysteresis;
        // The setting is toggled so that it always differs: "09" becomes "08", anything else
        // becomes "09".
        sim.Model().Device(0)->hysteresis = was == QLatin1String("09") ? QStringLiteral("08") : QStringLiteral("09");
        const QString changed = sim.Model().Device(0)->hysteresis;
        sim.Unlock();

        // Every 20 ms the timer looks for a visible modal TPlanDialog. It records each row's first
        // four columns joined by '|' and clicks Apply, which hides the dialog, so a single restore
        // gives a single preview.
        QList<QStringList> previews;
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* plan = dynamic_cast<TPlanDialog*>(QApplication::activeModalWidget());
            if (!plan || !plan->isVisible())
                return;
            QStringList rows;
            for (int i = 0; i < plan->Changes->topLevelItemCount(); ++i) {
                QStringList cells;
                for (int c = 0; c < 4; ++c)
                    cells << plan->Changes->topLevelItem(i)->text(c);
                rows << cells.join(QLatin1Char('|'));
            }
            previews << rows;
            QTest::mouseClick(plan->ApplyButton, Qt::LeftButton);
        });
        poll.start();
        ChooseFileCommand(main()->RestoreSnapshot1);
        poll.stop();
        // Cleared so that later snapshot commands ask for a folder again.
        main()->AskSnapshotFolder = nullptr;
        QCOMPARE(previews.size(), 1);
        // The row holds the address, the setting, the live value and then the snapshot's value. If
        // was is "09", the expected row is "00|Hysteresis|08|09".
        QCOMPARE(previews[0], QStringList{"00|Hysteresis|" + changed + "|" + was});
        sim.Lock();
        const QString now = sim.Model().Device(0)->hysteresis;
        sim.Unlock();
        QCOMPARE(now, was);
        // value() on index -1 yields an empty string when there are no messages, so that case
        // fails the comparison instead of crashing.
        QCOMPARE(ui.messages.value(ui.messages.size() - 1), QLatin1Char('|') + LangText(QStringLiteral("SnapshotRestored")));
    }

    void languageMenuSwitchesAndStores()
    {
        // German starts checked because the settings set DefLangID to 1031. French must appear
        // exactly once in the language menu.
        QList<QAction*> entries = main()->LanguageMenu->Entries();
        QCOMPARE(entries.size(), 3);
        QAction* german = main()->LanguageMenu->EntryFor(1031);
        QAction* french = main()->LanguageMenu->EntryFor(1036);
        QVERIFY(german && french);
        QVERIFY(german->isChecked());
        QCOMPARE(main()->Mi_Language->actions().count(french), 1);

        // Choosing French changes the current language and moves the check mark. Captions are
        // reread from the language file, the device list's header follows, and 1036 is written to
        // the settings file.
        french->trigger();
        QCOMPARE(CurrentLanguageId(), 1036);
        QVERIFY(french->isChecked());
        QVERIFY(!german->isChecked());
        QCOMPARE(main()->DevList1->text(), LanguageFile()->ReadString(QStringLiteral("MainForm"), QStringLiteral("DevList1_Cap"), QString()));
        QCOMPARE(devices()->DeviceList->horizontalHeaderItem(1)->text(), LangText(QStringLiteral("DfrColName_001")));
        TIniFile ini(SettingsFileName());
        QCOMPARE(ini.ReadInteger(QStringLiteral("DeskData"), QStringLiteral("DefLangID"), 0), 1036);

        // A switch made elsewhere moves the check mark too.
        QVERIFY(SwitchLanguage(1033));
        // This leaves English (1033) current for the tests that follow.
        QVERIFY(main()->LanguageMenu->EntryFor(1033)->isChecked());
    }

    void menuOpensTheListsThroughTheDeviceList()
    {
        // The windows exist from the start, and so do their commands.
        QVERIFY(main()->Mestellenliste1->isEnabled());
        QVERIFY(main()->MeasValues->isEnabled());
        // The real handlers are saved so they can be put back at the end; the recorders below log
        // each call in order.
        const auto openPoints = devices()->OnOpenPointList;
        const auto openValues = devices()->OnOpenMeasValueList;
        QVERIFY(openPoints && openValues);

        QStringList calls;
        devices()->OnStopTerminalTimer = [&] { calls << "stop"; };
        devices()->OnOpenPointList = [&] { calls << QStringLiteral("points %1").arg(SelectedDevice); };
        devices()->OnOpenMeasValueList = [&] { calls << QStringLiteral("values %1").arg(SelectedDevice); };
        // Enabled state is recomputed after the handlers change; swapping them must not grey the
        // commands.
        main()->UpdateCommands();
        QVERIFY(main()->Mestellenliste1->isEnabled());
        QVERIFY(main()->MeasValues->isEnabled());

        main()->Mestellenliste1->trigger();
        main()->MeasValues->trigger();
        // Each list command first stops the terminal timer, then opens its list with
        // SelectedDevice set to the address of the selected row.
        const int device = devices()->SelectedRowAddress();
        QVERIFY(device >= 0);
        QCOMPARE(calls, (QStringList{"stop", QStringLiteral("points %1").arg(device), "stop",
                                     QStringLiteral("values %1").arg(device)}));

        // No instrument: the device list's error, and no list.
        calls.clear();
        // The table selection and SelectedDevice are both cleared, so no instrument can be found
        // either way.
        devices()->DeviceList->clearSelection();
        SelectedDevice = -1;
        ui.errors.clear();
        main()->Mestellenliste1->trigger();
        // Only the terminal stop runs; the list opener is never reached.
        QCOMPARE(ui.errors, QStringList{LangText(QStringLiteral("NoDevSelect"))});
        QCOMPARE(calls, QStringList{"stop"});

        // The device list command stops the terminal's reading before it scans.
        calls.clear();
        sim.ClearLog();
        devices()->OnStopTerminalTimer = [&] {
            calls << QStringLiteral("stop after %1 commands").arg(sim.Log().size());
        };
        main()->DevList1->trigger();
        // The log was cleared just before, so a count of 0 means the stop ran before the scan's
        // first command.
        QCOMPARE(calls, QStringList{"stop after 0 commands"});
        QVERIFY(sim.Log().contains(QStringLiteral("G00")));

        // The real handlers go back so later tests use the program's own behaviour.
        devices()->OnStopTerminalTimer = nullptr;
        devices()->OnOpenPointList = openPoints;
        devices()->OnOpenMeasValueList = openValues;
        main()->UpdateCommands();
        ui.errors.clear();
    }

    void menuOpensDeviceProgramming()
    {
        QVERIFY(main()->Programmieren1->isEnabled());
        const int device = devices()->SelectedRowAddress();
        QVERIFY(device >= 0);
        // The address is padded to two digits: 3 becomes "03".
        const QString address = QStringLiteral("%1").arg(device, 2, 10, QLatin1Char('0'));
        sim.ClearLog();
        ui.errors.clear();
        main()->Programmieren1->trigger();
        QVERIFY(ui.errors.isEmpty());
        TDevConfForm* form = Forms().DevConfForm;
        QVERIFY(form->isVisible());
        // Programming first selects the instrument, then sends P10 and P13.
        QCOMPARE(sim.Log().mid(0, 3), (QStringList{"G" + address, "P10", "P13"}));
        QCOMPARE(form->DevAdrBox->currentText(), address);
        QCOMPARE(form->DevName->text(), DeviceTable()[size_t(device)].DeviceName);
        QCOMPARE(SelectedDevice, device);
        // The configuration file commands are wired, not left disabled.
        QVERIFY(form->SaveConfig->isEnabled());
        QVERIFY(form->OpenConfig->isEnabled());
        // Hidden again so later tests start without this window open.
        form->hide();
    }

    void menuStripFitsItsMenu_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("German") << 1031;
        QTest::newRow("French") << 1036;
        QTest::newRow("English") << 1033;
    }
    void menuStripFitsItsMenu()
    {
        QFETCH(int, language);
        // Each language switch changes the caption widths, so the layout is checked per row; the
        // English row runs last and leaves English current.
        QVERIFY(SwitchLanguage(language));
        QMenuBar* bar = main()->menuBar();
        // One line of menus, all of it inside the window.
        const QList<QAction*> menus = bar->actions();
        int right = 0;
        for (QAction* a : menus) {
            if (!a->isVisible())
                continue;
            const QRect r = bar->actionGeometry(a);
            // All visible menus share the first menu's top edge, so the strip stays on one line.
            QCOMPARE(r.top(), bar->actionGeometry(menus.first()).top());
            right = std::max(right, r.right());
        }
        QVERIFY2(right < main()->width(), qPrintable(QStringLiteral("menu ends at %1, window %2 wide").arg(right).arg(main()->width())));
        // The port's status sits beside the menus.
        const int status = main()->PortStatus->width();
        // At most 40 px of slack is allowed: with menus ending at 500 and a 120 px status, the
        // window may be at most 660 wide.
        QVERIFY2(main()->width() <= right + 40 + status, qPrintable(QStringLiteral("menu ends at %1, window %2 wide").arg(right).arg(main()->width())));
        QVERIFY(main()->PortStatus->geometry().left() > right);
        // The window ends exactly at the toolbar's bottom edge.
        QCOMPARE(main()->height(), main()->CoolBar1->geometry().bottom() + 1);
    }

    void captionsCarryTheTitleOnce()
    {
        // The platform appends the display name to every caption that does
        // not end with it: "OTL-Control: Fehler — OTL-Control". None is set;
        // the title still reads "OTL-Control".
        SetUpApplication();
        // Qt returns the application name as display name when none is set. Changing the name to
        // "probe" proves no display name was set, and the second SetUpApplication restores the
        // name for later tests.
        QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("OTL-Control"));
        QGuiApplication::setApplicationName(QStringLiteral("probe"));
        QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("probe"));
        SetUpApplication();
    }

    // A desktop groups the windows under the installed entry and shows the
    // program's icon, also where no icon theme holds it.
    void desktopKnowsTheProgram()
    {
        // The desktop entry name set at start-up must match a .desktop file in the source's
        // packaging folder.
        SetUpApplication();
        const QString entry = QGuiApplication::desktopFileName();
        QVERIFY2(QFile::exists(TestSourceDir() + QStringLiteral("/packaging/") + entry + QStringLiteral(".desktop")),
                 qPrintable(entry));
        const QIcon icon = main()->windowIcon();
        QVERIFY(!icon.isNull());
        // The icon is rendered at 64×64. rgb() ignores alpha, so only the colour is compared at
        // each fixed point, and alpha 0 in the corner means transparent.
        const QImage picture = icon.pixmap(QSize(64, 64)).toImage();
        QVERIFY(!picture.isNull());
        // The case's blue at its left edge, the display's pale green inside,
        // a clear corner.
        QCOMPARE(picture.pixelColor(8, 40).rgb(), QColor(0x2f, 0x4f, 0x6f).rgb());
        QCOMPARE(picture.pixelColor(22, 30).rgb(), QColor(0xdf, 0xee, 0xe4).rgb());
        QCOMPARE(picture.pixelColor(1, 1).alpha(), 0);
    }

    // F1 opens the help from a plain window and from a modal one.
    void f1OpensTheHelp()
    {
        THelpForm* help = Forms().HelpForm;
        int opened = 0;
        // The zero-time timer fires once an event loop runs, which can be inside the loop of the
        // help window opened by F1. A failed QTRY_VERIFY in it returns from the lambda only.
        auto closeHelpWhenShown = [&] {
            // help is the timer's context, so the lambda is dropped if help is destroyed first.
            QTimer::singleShot(0, help, [&] {
                QTRY_VERIFY(help->isVisible());
                QVERIFY(!help->TxtEditor->toPlainText().isEmpty());
                ++opened;
                // F1 in the help itself opens nothing more.
                QTest::keyClick(help->TxtEditor, Qt::Key_F1);
                help->Beenden1->trigger();
            });
        };
        devices()->show();
        QVERIFY(QTest::qWaitForWindowExposed(devices()));
        closeHelpWhenShown();
        QTest::keyClick(devices(), Qt::Key_F1);
        QCOMPARE(opened, 1);
        QVERIFY(!help->isVisible());

        TTxtEditForm* editor = Forms().TxtEditForm;
        // The editor is opened by its command below; this timer runs inside it, arms the help
        // closer, presses F1 in the editor and then rejects the editor. A count of 2 therefore
        // means help also opened from the editor.
        QTimer::singleShot(0, editor, [&] {
            QTRY_VERIFY(editor->isVisible());
            closeHelpWhenShown();
            QTest::keyClick(editor->TxtEditor, Qt::Key_F1);
            editor->reject();
        });
        main()->Editor->trigger();
        QCOMPARE(opened, 2);
    }

    // The help names commands as the menus and buttons label them.
    void helpNamesWhatTheWindowsShow_data() { menuStripFitsItsMenu_data(); }
    void helpNamesWhatTheWindowsShow()
    {
        QFETCH(int, language);
        QVERIFY(SwitchLanguage(language));
        // Removes each '&' not followed by another '&': "&Datei" becomes "Datei", and "A&&B"
        // becomes "A&B".
        auto plain = [](QString t) {
            t.remove(QRegularExpression(QStringLiteral("&(?!&)")));
            return t.trimmed();
        };
        QStringList paths;   // "Setup > Interface"
        for (QAction* title : main()->menuBar()->actions())
            if (QMenu* m = title->menu())
                for (QAction* item : m->actions())
                    if (!item->isSeparator())
                        paths << plain(title->text()) + QStringLiteral(" > ") + plain(item->text());
        // Holds the visible text of every button in every widget of the application, whether shown
        // or not.
        QSet<QString> captions;
        for (QWidget* w : QApplication::allWidgets())
            if (auto* b = qobject_cast<QAbstractButton*>(w))
                captions << plain(b->text());
        Forms().HelpForm->LoadHelp();
        const QString help = Forms().HelpForm->TxtEditor->toPlainText();
        QStringList wrong;
        // Each " > " in the help must belong to a known menu path, aligned so the path's own " > "
        // sits at that spot. For "Setup > Interface" (split 5), the 17 characters starting 5
        // before it must read exactly that path.
        for (qsizetype at = help.indexOf(QStringLiteral(" > ")); at >= 0; at = help.indexOf(QStringLiteral(" > "), at + 1)) {
            const bool known = std::any_of(paths.begin(), paths.end(), [&](const QString& p) {
                const qsizetype split = p.indexOf(QStringLiteral(" > "));
                return help.mid(at - split, p.size()) == p;
            });
            if (!known)
                wrong << help.mid(at - 20, 40).simplified();
        }
        // Quoted captions: "Mit Funkmodul", « Délais ... »; lower-case quotes
        // are words of the system ("dialout").
        static const QRegularExpression quoted(QStringLiteral("\"([^\"]+)\"|«\\s*([^»]+?)\\s*»"));
        // Group 1 holds straight-quoted text and group 2 guillemet text with its inner spaces
        // trimmed. Only text starting upper case must match a button caption.
        for (auto m = quoted.globalMatch(help); m.hasNext();) {
            const auto match = m.next();
            const QString text = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
            if (text.at(0).isUpper() && !captions.contains(text))
                wrong << text;
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1String(" | "))));
    }

    void interfaceOkKeepsTheDeviceButtonsInStep()
    {
        // The port closes when the chosen port is missing; the device list
        // must not offer commands on a closed link.
        SetPortPath(3, home.path(QStringLiteral("gone")));
        // ProbePorts rereads the port paths, so port 3 now points at a file that does not exist.
        ProbePorts();
        QVERIFY(!OpenPort(3));
        devices()->UpdateDeviceButtons();
        QVERIFY(!devices()->ReadDevList->isEnabled());
        // Port 1, the simulator's link, is reopened so the last test has a link to scan on.
        QVERIFY(OpenPort(1));
        devices()->UpdateDeviceButtons();
        QVERIFY(devices()->ReadDevList->isEnabled());
    }

    // Ends the program: the last test.
    void closingDuringAScanEndsAtOnce()
    {
        int exits = 0;
        qsizetype sentAtClose = -1;
        // The program's exit is replaced by a counter, so closing does not end the test process;
        // code 0 is required.
        SetProgramExit([&](int code) {
            QCOMPARE(code, 0);
            ++exits;
        });
        // A fresh recorder, so only what this test shows is counted.
        ui = TRecordingUi();
        sim.ClearLog();
        // Closed by the title bar while the scan waits for address 01.
        QTimer closer;
        // The first time G01 appears in the log, the window is closed and the log size noted; the
        // sentAtClose guard makes it fire once.
        connect(&closer, &QTimer::timeout, this, [&] {
            if (sentAtClose < 0 && sim.Log().contains(QStringLiteral("G01"))) {
                sentAtClose = sim.Log().size();
                main()->close();
            }
        });
        // QTimer fires only while an event loop runs, here inside the scan as it waits for a
        // reply.
        closer.start(1);
        SelectedDevice = -1;
        main()->DevList1->trigger();
        closer.stop();
        SetProgramExit(nullptr);

        QVERIFY(sentAtClose > 0);
        QCOMPARE(exits, 1);
        // Nothing more went to the bus, and nothing was shown.
        QCOMPARE(sim.Log().size(), sentAtClose);
        QCOMPARE(ui.errors, QStringList());
        QCOMPARE(ui.messages, QStringList());
        QVERIFY(!Serial1().IsOpen());
        // The time-outs were written before the end.
        TIniFile ini(home.path(QStringLiteral("CONTROL.INI")));
        QCOMPARE(ini.ReadInteger(QStringLiteral("Timeouts"), QStringLiteral("nEtxTime"), 0), 2000);
    }
};

QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
