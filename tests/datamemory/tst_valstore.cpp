// The data memory window driven by its controls against the simulator.
#include "TestPaths.h"
#include "../devices/SimBus.h"
#include "DataMemory.h"
#include "DeviceScan.h"
#include "Language.h"
#include "LanguageComponent.h"
#include "LinkUi.h"
#include "MaskEdit.h"
#include "RadioGroup.h"
#include "Transaction.h"
#include "ValStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>
#include <QTimer>
#include <QApplication>
#include <QAbstractButton>
#include <QMessageBox>

namespace {

constexpr int kAddr = 7;
// A second instrument on the bus with default settings. worksOnItsOwnInstrument selects it to show
// that the window does not follow the selection.
constexpr int kOther = 6;

// Link interface that records instead of showing anything: error texts, messages as caption and
// text joined by '|', and a count of beeps. The tests compare these after acting on the window.
class TErrorUi : public TLinkUi {
public:
    QStringList errors;
    QStringList messages;
    int beeps = 0;
    void ShowError(const QString& text) override { errors << text; }
    void ShowMessage(const QString& caption, const QString& text) override { messages << caption + '|' + text; }
    void Beep() override { ++beeps; }
};
// One recorder, installed in initTestCase and emptied in init, so each test sees only the reports
// its own actions caused.
TErrorUi g_ui;

} // namespace

// Qt Test runs initTestCase once, then each private slot as a test with init before it and cleanup
// after it. A slot with a _data twin runs once for each of the rows that twin adds.
class TstValStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void boxesSpeakTheLanguage_data();
    void boxesSpeakTheLanguage();
    void initTestCase();
    void init();
    void cleanup();
    void prepareShowsDevice();
    void modeEnables_data();
    void modeEnables();
    void clearWithCpuThenCloses();
    void errorKeepsWindowOpen();
    void refusedTimeSnapsBack();
    void editLeftWhileAnotherIsStored();
    void fillListsNumbers_data();
    void fillListsNumbers();
    void worksOnItsOwnInstrument();
    void readOutTellsWhatCameOfIt_data();
    void readOutTellsWhatCameOfIt();

private:
    // Built fresh in init for every test, with instruments 07 and 06 on it.
    std::unique_ptr<TSimBus> m_bus;
    std::unique_ptr<TValStoreForm> m_form;
    // Temporary folder for the read-out files, kept for the whole run; each row removes its own
    // file first.
    QTemporaryDir m_dir;
};

// Shared setup for every test. Link reports go to g_ui, and the language files are found by the
// mask in the test binary folder. EtxTime and the timeout timer share the same 4000 interval.
void TstValStore::initTestCase()
{
    SetLinkUi(&g_ui);
    SetLanguageFileMask(TestBinDir() + QStringLiteral("/OTLv5_%d.lng"));
    QVERIFY(SwitchLanguage(1033));
    EtxTime = 4000;
    TimeOutTimer()->setInterval(EtxTime);
}

// The bus is built before the form. The device table entry of 07 is reset, then given the name and
// Format 2 that prepareShowsDevice expects in the title and the format box. The stored memory
// times are reset so a date stored by an earlier test does not carry over.
void TstValStore::init()
{
    m_bus = std::make_unique<TSimBus>();
    m_bus->Add(kAddr, [](otlsim::Instrument& i) {
        i.memory.spanStartDate = QDate(2004, 3, 1);
        i.memory.spanStartTime = QTime(6, 30);
    });
    m_bus->Add(kOther, [](otlsim::Instrument&) {});
    SelectedDevice = kAddr;
    DeviceTable()[kAddr] = TDeviceData();
    DeviceTable()[kAddr].DeviceName = QStringLiteral("Kessel Nord");
    DeviceTable()[kAddr].Format = 2;
    StoredMemoryTimes() = TMemoryTimes();
    m_form = std::make_unique<TValStoreForm>();
    ApplyFormTexts(m_form.get());
    g_ui.errors.clear();
    g_ui.messages.clear();
    g_ui.beeps = 0;
}

void TstValStore::cleanup()
{
    // The form goes first, while the bus it worked against still exists.
    m_form.reset();
    m_bus.reset();
}

void TstValStore::prepareShowsDevice()
{
    // The empty stop fields show only the mask's separators. The title is the caption text, the
    // zero-padded address 07, two blanks and the name. No mode is chosen yet, so Work stays
    // disabled.
    m_form->PrepareDataMemory();
    QCOMPARE(m_form->ValStartDate->Text(), QStringLiteral("01.03.04"));
    QCOMPARE(m_form->ValStopDate->Text(), QStringLiteral("  .  .  "));
    QCOMPARE(m_form->ValStartTime->Text(), QStringLiteral("06:30:00"));
    QCOMPARE(m_form->ValStopTime->Text(), QStringLiteral("  :  :  "));
    QCOMPARE(m_form->ValFormat->currentIndex(), 2);
    QCOMPARE(m_form->windowTitle(), LangText("DefDMDev_Cap") + "07  Kessel Nord");
    QCOMPARE(m_form->Mode->ItemIndex(), -1);
    QVERIFY(!m_form->Work->isEnabled());
    QCOMPARE(m_form->Mode->ItemText(4), QStringLiteral("Clear memory and &measured values"));
}

// For each mode button, the rows list which controls are expected enabled. Only the time span mode
// enables the duration group, and only the by-number mode enables the number group and Fill. The
// two clear modes disable the format box.
void TstValStore::modeEnables_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("span");
    QTest::addColumn<bool>("number");
    QTest::addColumn<bool>("format");
    QTest::newRow("all") << 0 << false << false << true;
    QTest::newRow("time span") << 1 << true << false << true;
    QTest::newRow("by number") << 2 << false << true << true;
    QTest::newRow("clear") << 3 << false << false << false;
    QTest::newRow("clear with values") << 4 << false << false << false;
}

void TstValStore::modeEnables()
{
    QFETCH(int, mode);
    QFETCH(bool, span);
    QFETCH(bool, number);
    QFETCH(bool, format);
    m_form->PrepareDataMemory();
    m_form->Mode->Button(mode)->click();
    QCOMPARE(m_form->DurationGroupBox->isEnabled(), span);
    QCOMPARE(m_form->NumberGroupBox->isEnabled(), number);
    QCOMPARE(m_form->Fill->isEnabled(), number);
    QCOMPARE(m_form->ValFormat->isEnabled(), format);
    // Any chosen mode enables Work.
    QVERIFY(m_form->Work->isEnabled());
}

// The question is answered through the RunYesNoBox hook, so no modal box blocks the run. The reply
// fixture for "f1C-04" lets the clear succeed with an empty answer.
void TstValStore::clearWithCpuThenCloses()
{
    m_form->PrepareDataMemory();
    m_form->show();
    m_bus->host.SetReply(kAddr, "f1C-04", QByteArray());
    m_bus->host.ClearLog();
    QString asked;
    m_form->RunYesNoBox = [&](const QString&, const QString& text) {
        asked = text;
        return true;
    };
    m_form->Mode->Button(4)->click();
    // Mode 4 with the CPU box checked asks ClearStoreAndValues and sends C-04.
    m_form->WithCPUBox->setChecked(true);
    m_form->Work->click();
    QCOMPARE(asked, LangText("ClearStoreAndValues"));
    // The host log keeps the "f1" prefix and the command as two separate entries.
    QCOMPARE(m_bus->host.Log(), (QStringList{"f1", "C-04"}));
    // A successful clear hides the window and reports no error.
    QVERIFY(!m_form->isVisible());
    QVERIFY(g_ui.errors.isEmpty());
}

// Mode 3 is refused by the simulator. The failure reaches the user as NoReaction, and the window
// stays open for another try.
void TstValStore::errorKeepsWindowOpen()
{
    m_form->PrepareDataMemory();
    m_form->show();
    m_form->RunYesNoBox = [](const QString&, const QString&) { return true; };
    m_form->Mode->Button(3)->click();
    m_bus->host.SetFault(MakeFault(otlsim::Fault::Refuse, -1, QStringLiteral("C04")));
    m_form->Work->click();
    QCOMPARE(g_ui.errors, QStringList{LangText("NoReaction")});
    QVERIFY(m_form->isVisible());
}

void TstValStore::refusedTimeSnapsBack()
{
    m_form->PrepareDataMemory();
    m_form->show();
    m_bus->host.ClearLog();
    m_form->Mode->Button(1)->click();
    // The stop time is edited by hand: focus, text, the modified flag and editingFinished, as
    // leaving the field would give them.
    m_form->ValStopTime->setFocus();
    m_form->ValStopTime->SetText(QStringLiteral("25:00:00"));
    m_form->ValStopTime->setModified(true);
    Q_EMIT m_form->ValStopTime->editingFinished();   // "f4U25:00:00" has no fixture: refused
    QCOMPARE(m_bus->host.Log(), (QStringList{"f4", "U25:00:00"}));
    // Refused, the field falls back to the empty mask and the user hears one beep.
    QCOMPARE(m_form->ValStopTime->Text(), QStringLiteral("  :  :  "));
    QCOMPARE(g_ui.beeps, 1);
    // Unmodified, leaving the field sends nothing.
    m_bus->host.ClearLog();
    Q_EMIT m_form->ValStopTime->editingFinished();
    // The short wait lets any send that the signal might queue reach the log before the log is
    // checked.
    QTest::qWait(50);
    QVERIFY(m_bus->host.Log().isEmpty());
}

// The user leaves the start time, and while it is stored (the instrument
// answers late) types a start date and leaves that too: the date is stored
// after the time, and neither edit is lost.
void TstValStore::editLeftWhileAnotherIsStored()
{
    m_form->PrepareDataMemory();
    m_form->show();
    // Mouse and key clicks need the window active.
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    m_form->Mode->Button(1)->click();
    // The instrument answers the start time 600 late, so the date is typed while that store is
    // still running.
    m_bus->host.SetFault(MakeFault(otlsim::Fault::Delay, kAddr, QStringLiteral("U09:30:00"), 600));
    m_bus->host.ClearLog();
    bool typed = false;
    // Fires 200 after this point, inside that delay, and types the date as a user would.
    QTimer::singleShot(200, this, [&] {
        QTest::mouseClick(m_form->ValStartDate, Qt::LeftButton);
        QTest::keyClick(m_form->ValStartDate, Qt::Key_Home);
        QTest::keyClicks(m_form->ValStartDate, QStringLiteral("311203"));
        QTest::keyClick(m_form->ValStartDate, Qt::Key_Tab);
        typed = true;
    });
    QTest::mouseClick(m_form->ValStartTime, Qt::LeftButton);
    QTest::keyClick(m_form->ValStartTime, Qt::Key_Home);
    QTest::keyClicks(m_form->ValStartTime, QStringLiteral("093000"));
    QTest::keyClick(m_form->ValStartTime, Qt::Key_Tab);
    // QTRY_ keeps processing events until both edits are done and four commands have arrived.
    QTRY_VERIFY(typed);
    QTRY_COMPARE(m_bus->Sent().size(), 4);
    // The time and its P10 come first, then the date and its P13: the date waits for the time's
    // store to finish.
    QCOMPARE(m_bus->Sent(), (QStringList{"f3U09:30:00", "f3P10", "f3d31.12.03", "f3P13"}));
    QCOMPARE(m_form->ValStartTime->Text(), QStringLiteral("09:30:00"));
    QCOMPARE(m_form->ValStartDate->Text(), QStringLiteral("31.12.03"));
    // The date also reaches the stored memory times.
    QCOMPARE(StoredMemoryTimes().StartDate, QStringLiteral("31.12.03"));
    QCOMPARE(g_ui.beeps, 0);
}

void TstValStore::fillListsNumbers_data()
{
    // Two numbers, and 200 to check that a long list arrives whole.
    QTest::addColumn<int>("count");
    QTest::newRow("two numbers") << 2;
    QTest::newRow("200 numbers, 1600 bytes") << 200;
}

void TstValStore::fillListsNumbers()
{
    QFETCH(int, count);
    // The simulator model is changed only while the host is locked.
    m_bus->host.Lock();
    for (int n = 0; n < count; ++n) {
        otlsim::MemoryBlock b;
        b.date = QDate(2026, 3, 1);
        // Block n is stamped 08:00 plus n minutes and numbered 101 + n, padded to six digits. For
        // example, n = 0 gives "000101" and n = 199 gives "000300".
        b.time = QTime(8, 0).addSecs(60 * n);
        b.number = QByteArray::number(101 + n).rightJustified(6, '0');
        m_bus->host.Model().Device(kAddr)->memory.blocks << b;
    }
    m_bus->host.Unlock();
    m_form->PrepareDataMemory();
    m_form->Mode->Button(2)->click();
    // Fill is enabled only in the by-number mode, so mode 2 is chosen first.
    m_form->Fill->click();
    QCOMPARE(m_form->NumberBox->count(), count);
    QCOMPARE(m_form->NumberBox->currentText(), QStringLiteral("000101"));
    // The last entry is number 100 + count: "000102" for two numbers, "000300" for 200.
    QCOMPARE(m_form->NumberBox->itemText(count - 1), QString::number(100 + count).rightJustified(6, '0'));
    // The same count of numbers is kept in StoredNumberList.
    QCOMPARE(StoredNumberList().size(), count);
    QCOMPARE(g_ui.beeps, 0);
}

// Opened for 07, the window goes on working on 07 when another window has
// selected 06 since and the device list shows 06.
void TstValStore::worksOnItsOwnInstrument()
{
    m_form->PrepareDataMemory();
    m_form->show();
    // Another window's choice of 06: the selected device and the bus both move to 06.
    SelectedDevice = kOther;
    QVERIFY(TDeviceContext(kOther).ForceSelect());
    m_bus->host.ClearLog();
    m_form->Mode->Button(2)->click();
    m_form->Fill->click();
    m_form->RunYesNoBox = [](const QString&, const QString&) { return true; };
    m_form->Mode->Button(3)->click();
    m_form->Work->click();
    // One G07 brings the bus back to 07. Fill's f1P05 and the clear's C04 then follow without
    // another address command.
    QCOMPARE(m_bus->Sent(), (QStringList{"G07", "f1P05", "C04"}));
    QVERIFY(g_ui.errors.isEmpty());
    QVERIFY(!m_form->isVisible());
}

void TstValStore::readOutTellsWhatCameOfIt_data()
{
    QTest::addColumn<QByteArray>("printout");   // after the echo
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QString>("key");
    // For each row: what the instrument prints for P04 after echoing it, whether the read-out
    // completes, and the language key of the text the user should get.
    QTest::newRow("lines") << QByteArray("\r\nDATE: 01.03.26\r\n00: +0021.5 C\r\n\x03") << true
                           << QStringLiteral("ReadOutDone");
    QTest::newRow("empty memory") << QByteArray("\r\n\x03") << true << QStringLiteral("ReadOutEmpty");
    QTest::newRow("refused") << QByteArray("\r\nERROR\r\n\x03") << false << QStringLiteral("ReadOutRefused");
}

// After Run the user learns what the read-out wrote, that the memory was
// empty, or why the old file was kept; only a complete one closes the window.
void TstValStore::readOutTellsWhatCameOfIt()
{
    QFETCH(QByteArray, printout);
    QFETCH(bool, complete);
    QFETCH(QString, key);
    const QString file = m_dir.filePath(QStringLiteral("told.txt"));
    // Removed first so a file left by an earlier row cannot satisfy the exists check.
    QFile::remove(file);
    // The printout is sent as it stands when 07 gets P04.
    m_bus->host.SetRawReply(kAddr, QStringLiteral("P04"), printout);
    m_form->PrepareDataMemory();
    // The save dialog hook returns the file directly, so no file dialog opens.
    m_form->RunSaveDialog = [&] { return file; };
    m_form->show();
    // Mouse clicks need the window exposed.
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QTest::mouseClick(m_form->Mode->Button(0), Qt::LeftButton);
    QTest::mouseClick(m_form->Work, Qt::LeftButton);
    // A complete read-out is told as a message and a refused one as an error. value(0) gives an
    // empty string when nothing was told, which fails the checks below.
    const QString told = complete ? g_ui.messages.value(0) : g_ui.errors.value(0);
    // Only the language text before its first '%' is looked for, since the rest holds filled-in
    // values: an entry "A %1 B" is looked for as "A ".
    QVERIFY2(told.contains(LangText(key).section(QLatin1Char('%'), 0, 0)), qPrintable(told));
    QVERIFY(told.contains(file));
    // Only a complete read-out closes the window.
    QCOMPARE(m_form->isVisible(), !complete);
    // An empty memory leaves no empty file.
    QCOMPARE(QFile::exists(file), complete && key != QLatin1String("ReadOutEmpty"));
}

void TstValStore::boxesSpeakTheLanguage_data()
{
    // For each language, the labels the Yes and No buttons must carry.
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("yes");
    QTest::addColumn<QString>("no");
    QTest::newRow("German") << 1031 << QStringLiteral("Ja") << QStringLiteral("Nein");
    QTest::newRow("French") << 1036 << QStringLiteral("Oui") << QStringLiteral("Non");
}

// The question and the write-error box take their buttons from the language
// file; No is the default, so Enter clears nothing.
void TstValStore::boxesSpeakTheLanguage()
{
    QFETCH(int, language);
    QFETCH(QString, yes);
    QFETCH(QString, no);
    QVERIFY(SwitchLanguage(language));
    QStringList seen;
    // Schedules a zero timer that fires once the modal box runs its own event loop. The timer
    // records the box's button texts in order, then presses Enter or rejects the box.
    auto answer = [&seen](bool pressEnter) {
        QTimer::singleShot(0, [&seen, pressEnter] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // With no modal box up, nothing is recorded, and the comparison of seen fails.
            if (!box)
                return;
            for (QAbstractButton* b : box->buttons())
                seen << b->text();
            if (pressEnter)
                QTest::keyClick(box, Qt::Key_Return);
            else
                box->reject();
        });
    };
    answer(true);
    // Enter on the question takes its default button; cleared being false shows that the default
    // is No.
    const bool cleared = m_form->RunYesNoBox(QStringLiteral("c"), QStringLiteral("t"));
    answer(true);
    m_form->RunWriteErrorBox(QStringLiteral("c"), QStringLiteral("t"));
    // The language goes back before any check, because a failing check ends the test and later
    // tests compare against the texts of 1033.
    QVERIFY(SwitchLanguage(1033));
    QVERIFY(!cleared);
    // Yes and No come from the question, then the single OK from the write-error box.
    QCOMPARE(seen, (QStringList{yes, no, QStringLiteral("OK")}));
}

QTEST_MAIN(TstValStore)
#include "tst_valstore.moc"
