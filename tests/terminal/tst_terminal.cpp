// The terminal window driven through its controls against the in-process
// simulator: what it sends, what the console and the capture file show.
#include "TestPaths.h"
#include "../devices/SimBus.h"
#include "COMMLink.h"
#include "IniFile.h"
#include "Language.h"
#include "LanguageComponent.h"
#include "LinkUi.h"
#include "PortNotice.h"
#include "Terminal.h"
#include "Transaction.h"
#include "UserCmd.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// This is the address the simulated bus gets in init. PrepareOpening selects it, which the
// simulator sees as "G07".
constexpr int kAddr = 7;

// Records error texts and beeps instead of showing them, so the tests can assert on them. init
// clears both before each test.
class TRecordingUi : public TLinkUi {
public:
    QStringList errors;
    int beeps = 0;
    void ShowError(const QString& text) override { errors << text; }
    void Beep() override { ++beeps; }
};
TRecordingUi g_ui;

// An empty result stands for a file that could not be opened. A missing capture therefore fails
// the following contains or compare checks.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The console is a list widget whose items are its lines, in order.
QStringList ConsoleLines(const TTerminalForm& form)
{
    QStringList lines;
    for (int i = 0; i < form.Editor->count(); ++i)
        lines << form.Editor->item(i)->text();
    return lines;
}

} // namespace

// m_dir holds the language files, the terminal file and the captures for the whole run. m_bus and
// m_form are rebuilt for every test in init and destroyed in cleanup.
class TstTerminal : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<TSimBus> m_bus;
    std::unique_ptr<TTerminalForm> m_form;

    otlsim::SimHost& sim() { return m_bus->host; }
    QString path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }
    // The commands the simulator framed, once it framed `count` of them.
    QStringList waitForCommands(int count)
    {
        // QTRY_VERIFY returns from the function it is in when it fails. Wrapping it in a lambda
        // lets this function still return the log.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(sim().Log().size() >= count, 10000); }();
        // With a count of 0 the wait succeeds at once, so a 400 ms pause gives any wrongly sent
        // command time to reach the log.
        QTest::qWait(Q_UNLIKELY(count == 0) ? 400 : 0);
        return sim().Log();
    }
    // Types into the console as the user does, one key at a time.
    void type(const QString& text)
    {
        // Each character is sent as a separate key click, as the user types. Characters outside
        // Latin-1 become 0.
        for (QChar c : text)
            QTest::keyClick(m_form->Editor, c.toLatin1());
    }
    void waitForLine(const QString& line)
    {
        // On timeout the failure message lists the console lines joined by '|'.
        QTRY_VERIFY2_WITH_TIMEOUT(ConsoleLines(*m_form).contains(line), qPrintable(ConsoleLines(*m_form).join(QLatin1Char('|'))), 10000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        SetLinkUi(&g_ui);
        // A Dutch file, to see a language without titles of its own.
        QVERIFY(QFile::copy(TestBinDir() + QStringLiteral("/OTLv5_1033.lng"), path("OTLv5_1043.lng")));
        TIniFile nl(path("OTLv5_1043.lng"));
        nl.WriteString(QStringLiteral("Language"), QStringLiteral("ID"), QStringLiteral("1043"));
        nl.WriteString(QStringLiteral("Language"), QStringLiteral("Title"), QStringLiteral("Nederlands"));
        for (const char* f : {"OTLv5_1031.lng", "OTLv5_1033.lng", "OTLv5_1036.lng", "OTLCommands_1033.txt"})
            QVERIFY(QFile::copy(TestBinDir() + QLatin1Char('/') + QLatin1String(f), path(f)));
        // %d in the mask stands for the language number, so every language is loaded from the
        // temporary folder.
        SetLanguageFileMask(path("OTLv5_%d.lng"));
        QVERIFY(SwitchLanguage(1033));
        // The ETX wait and the timeout timer are set to the same 4000 ms.
        EtxTime = 4000;
        TimeOutTimer()->setInterval(EtxTime);
    }
    void init()
    {
        m_bus = std::make_unique<TSimBus>();
        // This version string is what the simulated device answers to "t0". The tests wait for it
        // as a sign that the reply is in.
        m_bus->Add(kAddr, [](otlsim::Instrument& d) { d.version = QStringLiteral("OTL 5120 V5.33"); });
        CreateCommLink(Serial1());
        m_form = std::make_unique<TTerminalForm>();
        m_form->ProgramDirectory = m_dir.path() + QLatin1Char('/');
        // The terminal file is removed in cleanup, so each test starts from no saved settings.
        m_form->LoadTerminalFile(path("Terminal.Ini"));
        ApplyFormTexts(m_form.get());
        // A fixed stamp makes time-stamped lines comparable.
        m_form->Receiver().Stamp = [] { return QStringLiteral("12:00:00.000 "); };
        m_form->show();
        // Opening sends the device selection. It is awaited and then cleared from the log, so each
        // test sees only its own commands.
        m_form->PrepareOpening(kAddr);
        waitForCommands(1);
        sim().ClearLog();
        g_ui.errors.clear();
        g_ui.beeps = 0;
    }
    void cleanup()
    {
        // The form is destroyed before the link it uses, and the link before the bus it talks to.
        m_form.reset();
        DestroyCommLink();
        m_bus.reset();
        QFile::remove(path("Terminal.Ini"));
    }
    void cleanupTestCase()
    {
        SwitchLanguage(1033);
        SetLinkUi(nullptr);
    }

    void openingSelectsTheDevice_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("device 7") << 7 << QStringList{"G07"};
        QTest::newRow("device 0") << 0 << QStringList{"G00"};
        // An address of -1, or one beyond the bus, selects nothing and sends no command.
        QTest::newRow("none selected") << -1 << QStringList{};
        QTest::newRow("beyond the bus") << 100 << QStringList{};
    }
    void openingSelectsTheDevice()
    {
        QFETCH(int, address);
        QFETCH(QStringList, sent);
        // Reading is stopped before opening again, so the test checks that PrepareOpening starts
        // the 50 ms read timer itself.
        m_form->StopReading();
        g_ui.beeps = 0;
        m_form->PrepareOpening(address);
        QCOMPARE(waitForCommands(int(sent.size())), sent);
        QCOMPARE(g_ui.beeps, 1);   // the input was drained
        QVERIFY(m_form->ComReadTimer->isActive());
        QCOMPARE(m_form->ComReadTimer->interval(), 50);
        QVERIFY(m_form->ScriptFileOpen->isEnabled());
        QVERIFY(!m_form->ScriptFileClose->isEnabled());
    }

    void startSendsExactlySAnd2()
    {
        QCOMPARE(m_form->Buttons[0]->text(), QStringLiteral("Start"));
        QTest::mouseClick(m_form->Buttons[0], Qt::LeftButton);
        // The Start button sends only "S2". After the bus's quiet gap the log must still hold
        // nothing else.
        QCOMPARE(waitForCommands(1), QStringList{"S2"});
        QTest::qWait(Bus_QuietGap());
        QCOMPARE(sim().Log(), QStringList{"S2"});
        QVERIFY(m_form->Editor->hasFocus() || !QApplication::focusWidget());
    }
    // The 100 ms on top of the bus's quiet gap is a margin for the simulator to frame any further
    // command.
    static int Bus_QuietGap() { return otlsim::Bus::kQuietGapMs + 100; }

    void typingSendsEachKeyWithoutEcho()
    {
        // With reading stopped, the echo cannot reach the console yet. An unchanged console
        // therefore shows that typing draws nothing itself.
        m_form->StopReading();
        const QStringList before = ConsoleLines(*m_form);
        type(QStringLiteral("t0"));
        QCOMPARE(waitForCommands(1), QStringList{"t0"});
        // Nothing of the typing itself is shown: only what comes back.
        QCOMPARE(ConsoleLines(*m_form), before);
        m_form->StartReading();
        waitForLine(QStringLiteral("t0"));
        waitForLine(QStringLiteral("OTL 5120 V5.33"));
        for (const QString& line : ConsoleLines(*m_form))
            QVERIFY2(!line.contains(QChar(3)) && !line.contains(QLatin1Char('\r')), qPrintable(line));
        // The last line stays selected as new lines come in.
        QVERIFY(m_form->Editor->item(m_form->Editor->count() - 1)->isSelected());
    }

    // With no port, typing and the buttons send nothing and the window says
    // so; the notice goes when the port is back.
    void noPortIsToldInTheWindow()
    {
        m_form->StopReading();
        Serial1().Close();
        // The window learns of the change only through NotifyPortChanged, and the notice shows the
        // language text "NoPortToSend".
        NotifyPortChanged();
        QVERIFY(m_form->PortNotice->isVisible());
        QCOMPARE(m_form->PortNotice->text(), LangText(QStringLiteral("NoPortToSend")));
        // Gone by itself when the port is back, as the main window tells it.
        QVERIFY(Serial1().Open());
        NotifyPortChanged();
        QVERIFY(!m_form->PortNotice->isVisible());

        // Lost while the window stands: the key press finds it out.
        Serial1().Close();
        const int historyBefore = int(m_form->History().Entries().size());
        type(QStringLiteral("t0"));
        QVERIFY(m_form->PortNotice->isVisible());
        QTest::mouseClick(m_form->Buttons[0], Qt::LeftButton);
        QVERIFY(m_form->PortNotice->isVisible());
        // Keys and buttons pressed without a port add nothing to the history and raise no error
        // box.
        QCOMPARE(int(m_form->History().Entries().size()), historyBefore);
        QVERIFY(g_ui.errors.isEmpty());

        // The reading tick sees the port come back; the keys go out again.
        QVERIFY(Serial1().Open());
        m_form->StartReading();
        // No notification is sent this time. The reading timer's tick finds the reopened port and
        // hides the notice.
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->PortNotice->isVisible(), 5000);
        QTest::mouseClick(m_form->Buttons[0], Qt::LeftButton);
        QCOMPARE(waitForCommands(1), QStringList{"S2"});
    }

    void ohmShowsInConsoleAndCapture()
    {
        // The byte 0xEA in the reply is shown and captured as "Ohm".
        sim().SetReply(kAddr, QStringLiteral("P11"), QByteArray("R01 +0100.0\xEA\r\n"));
        const QString cap = path("ohm.txt");
        // The hook stands in for the save dialog and returns this path.
        m_form->RunSaveDialog = [&] { return cap; };
        m_form->ScriptFileOpen->trigger();
        QVERIFY(m_form->CaptureActive());
        QVERIFY(!m_form->ScriptFileOpen->isEnabled());
        QVERIFY(m_form->ScriptFileClose->isEnabled());
        type(QStringLiteral("P11"));
        waitForLine(QStringLiteral("R01 +0100.0Ohm"));
        QTRY_VERIFY(ReadAll(cap).contains("R01 +0100.0Ohm\r\n"));
        // As in the console, the capture file holds no ETX.
        QVERIFY(!ReadAll(cap).contains('\x03'));
    }

    void stoppingTheCaptureAsksFirst_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("No: goes on") << false;
        QTest::newRow("Yes: closed") << true;
    }
    void stoppingTheCaptureAsksFirst()
    {
        QFETCH(bool, yes);
        m_form->RunSaveDialog = [&] { return path("stop.txt"); };
        m_form->ScriptFileOpen->trigger();
        QStringList asked;
        // The hook records the question's caption and text and answers for the user. "No" keeps
        // the capture running.
        m_form->RunYesNoBox = [&](const QString& caption, const QString& text) {
            asked << caption << text;
            return yes;
        };
        m_form->ScriptFileClose->trigger();
        QCOMPARE(asked, (QStringList{LangText("LoggFileCap"), LangText("BreakLoggFile")}));
        QCOMPARE(m_form->CaptureActive(), !yes);
        QCOMPARE(m_form->ScriptFileOpen->isEnabled(), yes);
    }

    void captureCancelledOrNotCreatedStaysOff_data()
    {
        QTest::addColumn<QString>("name");
        // An empty name means the dialog was cancelled. A missing folder means the file cannot be
        // created. Neither case opens a capture or shows an error.
        QTest::newRow("dialog cancelled") << QString();
        QTest::newRow("folder missing") << QStringLiteral("/nonexistent-dir/cap.txt");
    }
    void captureCancelledOrNotCreatedStaysOff()
    {
        QFETCH(QString, name);
        m_form->RunSaveDialog = [&] { return name; };
        m_form->ScriptFileOpen->trigger();
        QVERIFY(!m_form->CaptureActive());
        QVERIFY(m_form->ScriptFileOpen->isEnabled());
        QVERIFY(g_ui.errors.isEmpty());
    }

    void captureOnAFullDiskIsToldAndClosed()
    {
        // Writes to /dev/full fail for lack of space, so the capture opens but its first write
        // fails.
        m_form->RunSaveDialog = [] { return QStringLiteral("/dev/full"); };
        QStringList told;
        m_form->RunWriteErrorBox = [&](const QString& caption, const QString& text) { told << caption << text; };
        m_form->ScriptFileOpen->trigger();
        QVERIFY(m_form->CaptureActive());
        type(QStringLiteral("t0"));
        waitForLine(QStringLiteral("OTL 5120 V5.33"));
        // The write error names the file. It comes with one beep, and the capture is closed so the
        // user can open another.
        QCOMPARE(told, (QStringList{LangText("LoggFile"), FormatText(LangText("FileWriteError"), {"/dev/full"})}));
        QCOMPARE(g_ui.beeps, 1);
        QVERIFY(!m_form->CaptureActive());
        QVERIFY(m_form->ScriptFileOpen->isEnabled());
    }

    void titleColumnFollowsTheLanguage_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("title");
        QTest::newRow("1031 German") << 1031 << QStringLiteral("Messwert");
        QTest::newRow("1036 French") << 1036 << QStringLiteral("Mesure");
        // The 1043 file is a copy of the English one, so the title is the English "Meas. Value".
        QTest::newRow("1043 English") << 1043 << QStringLiteral("Meas. Value");
    }
    void titleColumnFollowsTheLanguage()
    {
        QFETCH(int, language);
        QFETCH(QString, title);
        QVERIFY(SwitchLanguage(language));
        m_form->InitButtons();
        QCOMPARE(m_form->Buttons[3]->text(), title);
        // The tooltip is the title followed by " : p".
        QCOMPARE(m_form->Buttons[3]->toolTip(), title + QStringLiteral(" : p"));
        QVERIFY(SwitchLanguage(1033));
    }

    void assignedTitleShowsInEveryLanguage()
    {
        TIniFile settings(path("CONTROL.INI"));
        // The settings hook points to a CONTROL.INI in the temporary folder.
        m_form->SettingsIni = [&] { return &settings; };
        QList<bool> saved;
        m_form->OnSettingsSaved = [&](bool ok) { saved << ok; };
        QVERIFY(SwitchLanguage(1031));
        m_form->InitButtons();
        auto* dialog = new TUserCmdForm(m_form.get());
        m_form->UserCmdForm = dialog;
        QString shownTitle;
        // The single shot runs once the event loop turns while the dialog opened by the right
        // click is up. It records the title shown, then fills and confirms the dialog.
        QTimer::singleShot(0, dialog, [&] {
            shownTitle = dialog->Title->text();
            dialog->Title->setText(QStringLiteral("Druck"));
            dialog->CmdStr->setText(QStringLiteral("P06"));
            QTest::mouseClick(dialog->OK, Qt::LeftButton);
        });
        QTest::mouseClick(m_form->Buttons[3], Qt::RightButton);
        // The dialog offers the current German title, "Messwert", for editing.
        QCOMPARE(shownTitle, QStringLiteral("Messwert"));
        QCOMPARE(m_form->Buttons[3]->text(), QStringLiteral("Druck"));
        QVERIFY(SwitchLanguage(1033));
        m_form->InitButtons();
        // A title the user assigned stays the same after switching language.
        QCOMPARE(m_form->Buttons[3]->text(), QStringLiteral("Druck"));
        QCOMPARE(saved, QList<bool>{true});
        // Button 4 in these sections is Buttons[3]: the section numbers count from one.
        QCOMPARE(settings.ReadString(QStringLiteral("CmdButton4"), QStringLiteral("Title"), QString()), QStringLiteral("Druck"));
        QCOMPARE(settings.ReadString(QStringLiteral("CmdButton4"), QStringLiteral("CmdStr"), QString()), QStringLiteral("P06"));
        // The terminal file takes it at the end, with the whole table.
        QVERIFY(m_form->SaveTerminalFile());
        const TTerminalSettings back = ReadTerminalFile(path("Terminal.Ini"));
        // All three language titles of the macro take the assigned text.
        QCOMPARE(back.macros[3].title, (std::array<QString, 3>{"Druck", "Druck", "Druck"}));
        QCOMPARE(back.macros[3].command, QStringLiteral("P06"));
        QTest::mouseClick(m_form->Buttons[3], Qt::LeftButton);
        QCOMPARE(waitForCommands(1), QStringList{"P06"});
    }

    void longCommandIsRefusedInTheDialog_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("refused");
        QTest::newRow("512 taken") << 512 << false;
        QTest::newRow("513 refused") << 513 << true;
    }
    void longCommandIsRefusedInTheDialog()
    {
        QFETCH(int, length);
        QFETCH(bool, refused);
        auto* dialog = new TUserCmdForm(m_form.get());
        ApplyFormTexts(dialog);
        m_form->UserCmdForm = dialog;
        QStringList told;
        dialog->ShowRefusal = [&](const QString&, const QString& text) { told << text; };
        // The command typed is length-1 'M's followed by "^M|". Since "^M" becomes '\r', 512 gives
        // 511 'M's plus CR (512 characters, accepted), and 513 gives 513 characters, which is
        // refused.
        const QString command = QString(length - 1, QLatin1Char('M')) + QStringLiteral("^M|");
        bool stillOpen = false;
        QTimer::singleShot(0, dialog, [&] {
            dialog->CmdStr->setText(command);
            QTest::mouseClick(dialog->OK, Qt::LeftButton);
            stillOpen = dialog->isVisible();
            if (stillOpen)
                QTest::mouseClick(dialog->Quit, Qt::LeftButton);
        });
        // AssignKey opens the dialog for macro 5. The single shot above fills it, confirms it, and
        // quits if it is still open.
        m_form->AssignKey(5);
        QCOMPARE(stillOpen, refused);
        QCOMPARE(told.size(), refused ? 1 : 0);
        if (refused) {
            QCOMPARE(told.first(), FormatText(LangText("CmdTooLong"), {513, 512}));
            // A refused command leaves macro 5 with its former command, "N0" here.
            QCOMPARE(m_form->Macro(5).command, QStringLiteral("N0"));
        } else {
            QCOMPARE(m_form->Macro(5).command, QString(511, QLatin1Char('M')) + QLatin1Char('\r'));
        }
    }

    void selectionStaysOrFollows_data()
    {
        QTest::addColumn<bool>("onLast");
        QTest::newRow("middle line stays") << false;
        QTest::newRow("last line follows") << true;
    }
    void selectionStaysOrFollows()
    {
        QFETCH(bool, onLast);
        type(QStringLiteral("t0"));
        waitForLine(QStringLiteral("OTL 5120 V5.33"));
        QTest::qWait(200);
        const int before = m_form->Editor->count();
        // Row 1 stands for a line in the middle. The row before count is the last line.
        const int chosen = onLast ? before - 1 : 1;
        m_form->Editor->setCurrentRow(chosen, QItemSelectionModel::ClearAndSelect);
        QTest::mouseClick(m_form->Buttons[1], Qt::LeftButton);   // "P15": the click itself follows...
        m_form->Editor->setCurrentRow(chosen, QItemSelectionModel::ClearAndSelect);   // ...the user chose again
        // The test waits for more than two new lines, so the printout is seen arriving after the
        // user's choice.
        QTRY_VERIFY_WITH_TIMEOUT(m_form->Editor->count() > before + 2, 3000);
        const QList<QListWidgetItem*> selected = m_form->Editor->selectedItems();
        QCOMPARE(selected.size(), 1);
        // A selection on the last line follows new lines, but a selection on a middle line stays
        // where it is.
        QCOMPARE(m_form->Editor->row(selected.first()), onLast ? m_form->Editor->count() - 1 : chosen);
    }

    void consoleDropsItsOldestLinesAtTheCap()
    {
        // With a cap of 20, eight printouts of several lines each must push the oldest lines out.
        m_form->ConsoleLineCap = 20;
        for (int i = 0; i < 8; ++i)
            QTest::mouseClick(m_form->Buttons[1], Qt::LeftButton);   // "P15", several lines each
        QTRY_VERIFY_WITH_TIMEOUT(sim().Log().count(QStringLiteral("P15")) == 8, 3000);
        // Answered after the printouts: its line tells that they are all in.
        type(QStringLiteral("t0"));
        waitForLine(QStringLiteral("OTL 5120 V5.33"));
        const QStringList lines = ConsoleLines(*m_form);
        // The count may fall a little under the cap; it is checked between 18 and 20.
        QVERIFY2(lines.size() <= 20 && lines.size() >= 18, qPrintable(QString::number(lines.size())));
        // The newest lines stay, in order, and the last one is still followed.
        const int header = lines.lastIndexOf(QStringLiteral("OTL LOGGER"));
        // Counted from the end, the lines are: the last printout's "ENDEDATUM:" line, then the
        // "t0" echo, then the reply. A "OTL LOGGER" header also has to be left.
        QVERIFY2(header > 0 && lines.at(lines.size() - 4).startsWith(QStringLiteral("ENDEDATUM:"))
                     && lines.at(lines.size() - 3) == QStringLiteral("t0"),
                 qPrintable(lines.join('|')));
        QCOMPARE(m_form->Editor->row(m_form->Editor->selectedItems().value(0)), lines.size() - 1);
    }

    void copyAndCutSelectedLines()
    {
        m_form->Editor->clear();
        // The trailing empty line is the line still being received.
        m_form->Editor->addItems({"a", "b", "c", ""});
        m_form->Editor->item(0)->setSelected(true);
        m_form->Editor->item(2)->setSelected(true);
        m_form->EditCopy1->trigger();
        // Each copied line ends in CRLF, the last one included. Copying leaves the console as it
        // was.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("a\r\nc\r\n"));
        QCOMPARE(ConsoleLines(*m_form), (QStringList{"a", "b", "c", ""}));
        QGuiApplication::clipboard()->clear();
        m_form->EditCut1->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("a\r\nc\r\n"));
        QCOMPARE(ConsoleLines(*m_form), (QStringList{"b", ""}));
        // Cutting the line being received leaves a fresh one for what comes.
        m_form->Editor->item(1)->setSelected(true);
        m_form->Editor->item(0)->setSelected(false);
        // Only the empty line being received is selected. Cutting it leaves a fresh empty line for
        // what comes next.
        m_form->EditCut1->trigger();
        QCOMPARE(ConsoleLines(*m_form), (QStringList{"b", ""}));
        m_form->ClearEditor->trigger();
        // Clearing leaves just the one empty line being received.
        QCOMPARE(ConsoleLines(*m_form), QStringList{""});
        QVERIFY(BusyDepth() == 0);
    }

    void longLineWithoutEndIsReceivedWhole()
    {
        // Far more than a tick takes, and never a line end until "X".
        QByteArray stream;
        // The stream is more than 30000 bytes of replies separated by ETX and CR, but with no LF,
        // so it all forms one line.
        for (int i = 0; stream.size() < 30000; ++i)
            stream += "R" + QByteArray::number(i) + " +0100.0\xEA\x03\r ";
        sim().SetRawReply(kAddr, QStringLiteral("P11"), stream);
        // The selection's answer from init is in the console before the capture opens, so it is
        // not in the file.
        waitForLine(QStringLiteral("G07"));   // the selection's answer is not in the capture
        const QString cap = path("endless.txt");
        m_form->RunSaveDialog = [&] { return cap; };
        m_form->ScriptFileOpen->trigger();
        // In the console and the capture, 0xEA becomes "Ohm" and the ETX and CR bytes go away.
        QString expected = QString::fromLatin1(QByteArray(stream).replace("\xEA", "Ohm"));
        expected.remove(QChar(3)).remove(QLatin1Char('\r'));
        auto shown = [&] {
            QStringList lines = ConsoleLines(*m_form);
            // Lines before the "P11" echo are skipped. The rest are joined without separators to
            // rebuild the one long line.
            while (!lines.isEmpty() && !lines.first().startsWith(QStringLiteral("P11")))
                lines.removeFirst();
            return lines.join(QString());
        };
        type(QStringLiteral("P11"));
        QTRY_COMPARE_WITH_TIMEOUT(shown(), QStringLiteral("P11") + expected, 20000);
        type(QStringLiteral("X"));   // ends the printout: its echo ends the line
        // The echo of "X" ends the long line, so a new empty line starts.
        waitForLine(QString());
        const QString whole = QStringLiteral("P11") + expected + QStringLiteral("X");
        // The capture holds the long line whole, ended by a single CRLF.
        QTRY_COMPARE(ReadAll(cap), whole.toLatin1() + "\r\n");
        QStringList lines = ConsoleLines(*m_form);
        // The console breaks the line into pieces of at most DefaultWrapWidth characters.
        QVERIFY(lines.size() > 30000 / DefaultWrapWidth);
        for (const QString& line : lines)
            QVERIFY(line.size() <= DefaultWrapWidth);
        // Selected and copied, the pieces give the line back as it came.
        m_form->Editor->setFocus();
        QTest::keyClick(m_form->Editor, Qt::Key_A, Qt::ControlModifier);
        m_form->EditCopy1->trigger();
        // When the pieces are copied, they are joined back into one line between CRLFs.
        QVERIFY(QGuiApplication::clipboard()->text().contains(QStringLiteral("\r\n") + whole + QStringLiteral("\r\n")));
    }

    void cutPieceEndsTheWrappedLine()
    {
        // A wrap width of 4 splits "ABCDEFGHIJ" into "ABCD", "EFGH" and "IJ".
        m_form->Receiver().WrapWidth = 4;
        sim().SetRawReply(kAddr, QStringLiteral("P11"), "\r\nABCDEFGHIJ\r\nZ");
        type(QStringLiteral("P11"));
        waitForLine(QStringLiteral("Z"));
        m_form->Editor->clearSelection();
        QStringList lines = ConsoleLines(*m_form);
        const int first = int(lines.indexOf(QStringLiteral("ABCD")));
        QCOMPARE(lines.mid(first), (QStringList{"ABCD", "EFGH", "IJ", "Z"}));
        m_form->Editor->item(first + 1)->setSelected(true);
        m_form->EditCut1->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("EFGH\r\n"));
        // What is left of the line is no longer joined to the next one.
        for (int i = first; i < m_form->Editor->count(); ++i)
            m_form->Editor->item(i)->setSelected(true);
        m_form->EditCopy1->trigger();
        // After the middle piece is cut, "ABCD" and "IJ" copy as separate lines instead of one
        // joined line.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("ABCD\r\nIJ\r\nZ\r\n"));
    }

    void timeStampsInConsoleAndCapture()
    {
        const QString cap = path("stamped.txt");
        m_form->RunSaveDialog = [&] { return cap; };
        m_form->ScriptFileOpen->trigger();
        m_form->TimeStampItem->trigger();
        type(QStringLiteral("t0"));
        waitForLine(QStringLiteral("12:00:00.000 OTL 5120 V5.33"));
        // The fixed stamp is placed before both the echo and the reply in the capture.
        QTRY_VERIFY(ReadAll(cap).contains("12:00:00.000 t0\r\n12:00:00.000 OTL 5120 V5.33\r\n"));
        QVERIFY(m_form->SaveTerminalFile());
        // The time-stamp setting is saved in the terminal file.
        QVERIFY(ReadTerminalFile(path("Terminal.Ini")).timeStamps);
    }

    void hexViewSwitchedOnWhileRunning()
    {
        QVERIFY(m_form->HexView->isHidden());
        type(QStringLiteral("t0"));
        waitForLine(QStringLiteral("OTL 5120 V5.33"));
        // While the hex view is hidden it is not fed, so earlier traffic never appears in it.
        QVERIFY(m_form->HexView->toPlainText().isEmpty());   // off: nothing fed
        m_form->HexViewItem->trigger();
        QVERIFY(!m_form->HexView->isHidden());
        type(QStringLiteral("X"));
        // The echo "X", CR, LF, ETX: the bytes the console drops are here.
        QTRY_COMPARE(m_form->HexView->toPlainText(),
                     QStringLiteral("00000000  58 0D 0A 03                                       |X...|"));
        m_form->HexViewItem->trigger();
        QVERIFY(m_form->HexView->isHidden());
        QVERIFY(m_form->SaveTerminalFile());
        // Switching the hex view off again is saved as off.
        QVERIFY(!ReadTerminalFile(path("Terminal.Ini")).hexView);
    }

    void historySendsTheChosenCommand()
    {
        QVERIFY(!m_form->HistoryBox->isEnabled());
        QTest::mouseClick(m_form->Buttons[0], Qt::LeftButton);   // S2
        // The test waits until "S2" is taken, so the typed "t0" is framed after it and the history
        // order is fixed.
        waitForCommands(1);   // the instrument has taken "S2" before the typing starts
        type(QStringLiteral("t0"));
        QTest::mouseClick(m_form->Buttons[7], Qt::LeftButton);   // X, ends the typed t0
        waitForCommands(3);
        // History entries are listed newest first.
        QCOMPARE(m_form->History().Entries(), (QStringList{"X", "t0", "S2"}));
        QCOMPARE(m_form->HistoryBox->count(), 3);
        sim().ClearLog();
        // Arrow keys on the closed drop-down send nothing.
        QTest::keyClick(m_form->HistoryBox, Qt::Key_Down);
        QTest::keyClick(m_form->HistoryBox, Qt::Key_Down);
        // Arrow keys on the closed drop-down change no selection and send nothing. The zero count
        // makes waitForCommands pause to show that.
        QCOMPARE(waitForCommands(0), QStringList{});
        QCOMPARE(m_form->HistoryBox->currentIndex(), -1);
        m_form->HistoryBox->setCurrentIndex(2);
        Q_EMIT m_form->HistoryBox->activated(2);
        QCOMPARE(waitForCommands(1), QStringList{"S2"});
        // Sending from the history moves the entry to the front and resets the drop-down to no
        // selection.
        QCOMPARE(m_form->History().Entries().first(), QStringLiteral("S2"));
        QCOMPARE(m_form->HistoryBox->currentIndex(), -1);
        QVERIFY(m_form->SaveTerminalFile());
        // The history is saved in the same newest-first order.
        QCOMPARE(ReadTerminalFile(path("Terminal.Ini")).history, (QStringList{"S2", "X", "t0"}));
    }

    void commandListLoadsOnceAndToggles()
    {
        // Not in the working directory: found beside the language files.
        QVERIFY(m_form->CommandListEditor->isHidden());
        m_form->CommandList->trigger();
        QVERIFY(g_ui.errors.isEmpty());
        QVERIFY(!m_form->CommandListEditor->isHidden());
        QVERIFY(m_form->CommandList->isChecked());
        QVERIFY(m_form->CommandListEditor->toPlainText().startsWith(QStringLiteral("Instrument commands")));
        m_form->CommandList->trigger();
        QVERIFY(m_form->CommandListEditor->isHidden());
        QVERIFY(!m_form->CommandList->isChecked());
    }

    void missingCommandListIsToldAndStaysHidden()
    {
        // The French command list was not copied, so loading it must fail.
        QVERIFY(SwitchLanguage(1036));   // its reference file is not in this directory
        m_form->CommandList->trigger();
        QCOMPARE(g_ui.errors.size(), 1);
        QVERIFY(g_ui.errors.first().contains(QStringLiteral("OTLCommands_1036.txt")));
        QVERIFY(m_form->CommandListEditor->isHidden());
        QVERIFY(!m_form->CommandList->isChecked());
        QVERIFY(SwitchLanguage(1033));
        // A failed load is not remembered, so after switching back to English the next click loads
        // the file.
        m_form->CommandList->trigger();   // the next click tries again
        QVERIFY(!m_form->CommandListEditor->isHidden());
    }

    void closingStopsTheReading()
    {
        QVERIFY(m_form->ComReadTimer->isActive());
        // Closing through the menu stops the read timer and hides the window.
        m_form->Beenden1->trigger();
        QVERIFY(!m_form->ComReadTimer->isActive());
        QVERIFY(!m_form->isVisible());
    }

    void everyCaptionComesFromTheLanguageFile_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("1031") << 1031;
        QTest::newRow("1033") << 1033;
        QTest::newRow("1036") << 1036;
    }
    void everyCaptionComesFromTheLanguageFile()
    {
        QFETCH(int, language);
        TUserCmdForm dialog;
        QVERIFY(SwitchLanguage(language));
        ApplyFormTexts(&dialog);
        TIniFile file(LanguageFileName(language));
        QStringList missing;
        auto check = [&](QWidget* form, const QString& section) {
            // The window title must equal "<section>_Cap" in the language file.
            QCOMPARE(form->windowTitle(), file.ReadString(section, section + QStringLiteral("_Cap"), QString()));
            for (QObject* o : form->findChildren<QObject*>()) {
                const QString name = o->objectName();
                QString text;
                // Separators and actions that open submenus carry no caption of their own and are
                // skipped.
                if (auto* a = qobject_cast<QAction*>(o); a && !a->isSeparator() && !a->menu())
                    text = a->text();
                else if (auto* l = qobject_cast<QLabel*>(o))
                    text = l->text();
                else if (auto* b = qobject_cast<QPushButton*>(o); b && !name.startsWith(QLatin1String("Button")))
                    text = b->text();
                else if (auto* m = qobject_cast<QMenu*>(o))
                    text = m->title();
                // Objects without a name or without text are skipped. Any other mismatch is
                // collected, so one failure lists every caption that differs.
                if (!name.isEmpty() && !text.isEmpty()
                    && text != file.ReadString(section, name + QStringLiteral("_Cap"), QString()))
                    missing << section + QLatin1Char('/') + name;
            }
        };
        check(m_form.get(), QStringLiteral("TerminalForm"));
        check(&dialog, QStringLiteral("UserCmdForm"));
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
        QVERIFY(SwitchLanguage(1033));
    }
};

// The terminal tests need a full QApplication for widgets, focus and the clipboard.
QTEST_MAIN(TstTerminal)
#include "tst_terminal.moc"
