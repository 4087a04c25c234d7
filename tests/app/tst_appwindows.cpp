// The interface selection and time-out setup windows, driven through their
// widgets as a user would.
#include "ComWahl.h"
#include "DiskFull.h"
#include "IniFile.h"
#include "IntEdit.h"
#include "Language.h"
#include "Serial.h"
#include "Settings.h"
#include "SetupForm.h"
#include "SimHost.h"
#include "TestHome.h"
#include "Transaction.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

// Drives the port choice and time-out windows with clicks and typing. The results are checked in
// the live serial link, the globals and the settings file.
class TestAppWindows : public QObject {
    Q_OBJECT
    TRecordingUi ui;
    // The two hosts give COM1 and COM2 real link paths. COM3 is later pointed at a path that
    // nothing serves.
    otlsim::SimHost sim1, sim2;
    // Recreated in init, so every test starts from a fresh settings file.
    std::unique_ptr<TTestHome> home;
    TSetupForm* setup = nullptr;
    TComWahlForm* comWahl = nullptr;

    // Runs `action` once the modal window is up, then lets exec() return.
    template <typename F>
    void whenShown(QDialog* d, F action)
    {
        // The zero-delay timer fires inside the event loop that exec() runs, so the action happens
        // while the modal window is up. QTRY_VERIFY waits until the window shows. If the action
        // leaves it open, reject() ends exec() so the test cannot hang.
        QTimer::singleShot(0, d, [d, action] {
            QTRY_VERIFY(d->isVisible());
            action();
            if (d->isVisible())
                d->reject();
        });
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The windows are checked in German, the environment's language here.
        qputenv("LC_ALL", "de_DE.UTF-8");
        QVERIFY(sim1.LoadScenarioText(QStringLiteral("[Bus]\n")));
        QVERIFY(sim2.LoadScenarioText(QStringLiteral("[Bus]\n")));
        QVERIFY(sim1.Start());
        QVERIFY(sim2.Start());
        // Messages meant for the user are recorded in ui, and the tests count them through
        // ui.messages.
        SetLinkUi(&ui);
    }
    void cleanupTestCase() { SetLinkUi(nullptr); }

    void init()
    {
        // Clears messages recorded by earlier tests.
        ui = TRecordingUi();
        home = std::make_unique<TTestHome>();
        // The ini maps COM1 and COM2 to the hosts and COM3 to a missing file, so COM[2] can test a
        // port that cannot open.
        home->writeIni("[Ports]\nCOM1=" + sim1.LinkPath().toLocal8Bit() + "\nCOM2=" + sim2.LinkPath().toLocal8Bit()
                       + "\nCOM3=" + home->path(QStringLiteral("absent")).toLocal8Bit() + "\n");
        SetLanguageFileMask(home->path(QStringLiteral("OTLv5_%d.lng")));
        // The order matters: the settings file is opened here, then LoadSettings reads it and
        // opens Serial1, which the checks below expect on COM1.
        setup = new TSetupForm;   // opens the settings file, as at start-up
        comWahl = new TComWahlForm(setup);
        LoadSettings();
        QVERIFY(Serial1().IsOpen());
        QCOMPARE(Serial1().COMPort(), 1);
    }
    void cleanup()
    {
        // comWahl was built on setup, so it is deleted first.
        delete comWahl;
        delete setup;   // writes the time-outs and closes the settings file
        // The link is closed, and the home removed, after setup has written its file.
        Serial1().Close();
        home.reset();
    }

    void showsEachPortWithItsPath()
    {
        comWahl->show();
        QVERIFY(comWahl->COM[0]->isChecked());
        QCOMPARE(comWahl->Baudrate->currentText(), QStringLiteral("9600"));
        // The rate list offers nine entries, with 9600 preselected from the default settings.
        QCOMPARE(comWahl->Baudrate->count(), 9);
        QCOMPARE(comWahl->PortPathLabel[0]->text(), sim1.LinkPath());
        QCOMPARE(comWahl->PortPathLabel[1]->text(), sim2.LinkPath());
        for (QRadioButton* b : comWahl->COM)
            QVERIFY(b->isEnabled() && b->isVisible());
        // Label1's buddy is the rate box, so its Alt key focuses that box.
        QCOMPARE(comWahl->Label1->buddy(), comWahl->Baudrate);
        comWahl->hide();
    }

    void okReopensOnChosenPortAndRate()
    {
        comWahl->show();
        // The second radio button stands for COM2, so after Ok the link port is 2, and the port is
        // stored as "COM2".
        comWahl->COM[1]->click();
        comWahl->Baudrate->setCurrentText(QStringLiteral("57600"));
        comWahl->Ok->click();
        QVERIFY(!comWahl->isVisible());
        QVERIFY(Serial1().IsOpen());
        QCOMPARE(Serial1().COMPort(), 2);
        QCOMPARE(Serial1().Baudrate(), br_057600);
        QCOMPARE(SelectedPort, 2);
        QCOMPARE(SelectedBaudrate, 57600);
        TIniFile ini(SettingsFileName());
        QCOMPARE(ini.ReadString(QStringLiteral("Hardware"), QStringLiteral("Port"), QString()), QStringLiteral("COM2"));
        QCOMPARE(ini.ReadString(QStringLiteral("Hardware"), QStringLiteral("Baudrate"), QString()), QStringLiteral("57600"));
    }

    void typedRateNotInTheList()
    {
        comWahl->show();
        // 19200 is typed, not picked from the list.
        comWahl->Baudrate->setCurrentText(QStringLiteral("19200"));
        comWahl->Ok->click();
        QVERIFY(Serial1().IsOpen());
        // The link and SelectedBaudrate stay at 9600 and the box shows 9600 again, yet the typed
        // text still reaches the file. This test pins that split.
        QCOMPARE(Serial1().Baudrate(), br_009600);
        QCOMPARE(SelectedBaudrate, 9600);
        QCOMPARE(comWahl->Baudrate->currentText(), QStringLiteral("9600"));
        TIniFile ini(SettingsFileName());
        QCOMPARE(ini.ReadString(QStringLiteral("Hardware"), QStringLiteral("Baudrate"), QString()), QStringLiteral("19200"));
    }

    void missingPortKeepsTheOldSettings()
    {
        comWahl->show();
        // COM[2] is the absent path. Ok leaves the link closed, records one message and keeps COM1
        // in both SelectedPort and the file.
        comWahl->COM[2]->click();
        comWahl->Ok->click();
        QVERIFY(!Serial1().IsOpen());
        QCOMPARE(ui.messages.size(), 1);
        QCOMPARE(SelectedPort, 1);
        TIniFile ini(SettingsFileName());
        QCOMPARE(ini.ReadString(QStringLiteral("Hardware"), QStringLiteral("Port"), QString()), QStringLiteral("COM1"));
    }

    void radioModuleMakesRadioTimeoutsActive()
    {
        comWahl->show();
        // With the radio module checked, Ok makes wEtxTime (5000 by default) the active EtxTime,
        // and the time-out timer's interval follows it.
        comWahl->cb_Funk->setChecked(true);
        comWahl->Ok->click();
        QVERIFY(UseFU);
        QCOMPARE(EtxTime, wEtxTime);
        QCOMPARE(EtxTime, 5000);
        QCOMPARE(TimeOutTimer()->interval(), 5000);
        comWahl->show();
        QVERIFY(comWahl->cb_Funk->isChecked());
        comWahl->cb_Funk->setChecked(false);
        comWahl->Ok->click();
        // Unchecking it switches back to the 1000 ms value used without the radio module.
        QCOMPARE(TimeOutTimer()->interval(), 1000);
    }

    void setupShowsTheSetOfTheCheckBox()
    {
        wEtxTime = 7000;
        nEtxTime = 1500;
        comWahl->show();
        comWahl->cb_Funk->setChecked(true);   // not confirmed yet
        // Queued before the click because Button1 opens setup modally and does not return until it
        // closes.
        whenShown(setup, [this] {
            QCOMPARE(setup->I_TmEtx->Value(), 7000);
            // Seven seconds, in German: "7.000" would read as seven thousand.
            QCOMPARE(CurrentLanguageId(), 1031);
            QCOMPARE(setup->I_TmEtx->text(), QStringLiteral("7,000"));
            setup->I_TmEtx->SetValue(2500);
            setup->OkBtn->click();
        });
        comWahl->Button1->click();
        // OK in setup stores the radio value and writes it to the file. nEtxTime and the active
        // EtxTime are left alone.
        QCOMPARE(wEtxTime, 2500);
        QCOMPARE(nEtxTime, 1500);
        QCOMPARE(EtxTime, 1000);   // active values follow at the next OK
        TIniFile ini(SettingsFileName());
        QCOMPARE(ini.ReadInteger(QStringLiteral("Timeouts"), QStringLiteral("wEtxTime"), 0), 2500);
        comWahl->hide();
    }

    void defaultThenCancelChangesNothing()
    {
        nEtxTime = 1234;
        nOutOpMemory = 22222;
        whenShown(setup, [this] {
            // Default puts 1000, 10000 and 5000 ms into the fields. Cancel must throw them away,
            // so the globals keep 1234 and 22222.
            setup->btnDEFAULT->click();
            QCOMPARE(setup->I_TmEtx->Value(), 1000);
            QCOMPARE(setup->I_TmOutMemory->Value(), 10000);
            QCOMPARE(setup->I_TmClear->Value(), 5000);
            setup->CancelBtn->click();
        });
        setup->exec();
        QCOMPARE(nEtxTime, 1234);
        QCOMPARE(nOutOpMemory, 22222);
    }

    void timeoutRange_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("stored");
        // Fields are typed in seconds. "0.050" is 50 ms, below the accepted range, so OK leaves
        // the dialog open with focus on the field. "0.100" gives 100 ms and "3600.000" gives
        // 3600000 ms; both are accepted.
        QTest::newRow("50 ms") << QStringLiteral("0.050") << false << 0;
        QTest::newRow("100 ms") << QStringLiteral("0.100") << true << 100;
        QTest::newRow("one hour") << QStringLiteral("3600.000") << true << 3600000;
    }
    void timeoutRange()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(int, stored);
        nEtxTime = 1000;
        bool closedByOk = false;
        // The lambda captures by reference. This works because exec() below blocks until the
        // lambda has run.
        whenShown(setup, [&] {
            setup->I_TmEtx->setFocus();
            setup->I_TmEtx->selectAll();
            QTest::keyClicks(setup->I_TmEtx, typed);
            setup->OkBtn->click();
            closedByOk = !setup->isVisible();
            if (!closedByOk)
                QCOMPARE(setup->focusWidget(), static_cast<QWidget*>(setup->I_TmEtx));
        });
        setup->exec();
        QCOMPARE(closedByOk, accepted);
        // A rejected entry must leave the 1000 set before.
        QCOMPARE(nEtxTime, accepted ? stored : 1000);
    }

    void okOnAFullDiskIsReported()
    {
        const QByteArray before = home->readIni();
        ui.messages.clear();
        whenShown(setup, [this] {
            setup->I_TmEtx->SetValue(2500);
            // Saving is expected to fail while the TDiskFull object exists.
            TDiskFull full;
            QVERIFY(full.Active());
            setup->OkBtn->click();
        });
        setup->exec();
        QCOMPARE(nEtxTime, 2500);   // in use for this run
        QCOMPARE(ui.messages.size(), 1);
        QVERIFY(ui.messages.first().contains(SettingsFileName()));
        // The new value stays in use for the run and the failure is reported once, naming the
        // file. The file is left byte for byte as it was.
        QCOMPARE(home->readIni(), before);
    }
};

QTEST_MAIN(TestAppWindows)
#include "tst_appwindows.moc"
