// The text editor (its question on close, Save As, atomic saves, find and
// replace) and the help viewer in each language.
#include "DiskFull.h"
#include "FileDialogTexts.h"
#include "Language.h"
#include "LinkUi.h"
#include "ShowHelp.h"
#include "TestPaths.h"
#include "TxtEdit.h"
#include "DisabledReason.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>

// Registers TSaveAnswer with Qt's metatype system, which QTest::addColumn and QFETCH in
// questionOnClose need in order to carry it as a column of row data.
Q_DECLARE_METATYPE(TSaveAnswer)

namespace {

// Records each error text instead of showing it. initTestCase installs it with SetLinkUi, and the
// tests count ui.errors to check how many errors the code under test reported and what they name.
// init() empties the list before each test function and each data row.
class TErrors : public TLinkUi {
public:
    QStringList errors;
    void ShowError(const QString& text) override { errors << text; }
};

// Returns an empty array when the file cannot be opened, so a missing file compares equal to an
// expected empty content.
QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes the bytes exactly as given, with no line-end translation, so each test decides between
// CRLF and LF and the encoding byte for byte. A failed QVERIFY here returns only from this helper:
// the test is marked failed, but the caller goes on.
void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Typed as a keyboard of the text's language would: key events with
// characters beyond ASCII.
void TypeText(QWidget* w, const QString& text)
{
    // The loop runs over UTF-16 units. Each one is sent as its own key click with Qt::Key_unknown
    // and the character as the event text, so the editor inserts it as typed input whatever key a
    // keyboard would use. The texts typed in these tests stay within single units, for example
    // "→".
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Both the language file mask and the help tests read their files from this folder below the test
// sources.
QString LangDir() { return TestSourceDir() + QStringLiteral("/lang"); }

} // namespace

// All test functions share one error collector and one temporary directory. The directory is
// removed only when the test object is destroyed, so a name such as "report.txt" is written again
// by each row that uses it.
class TstTxtEdit : public QObject {
    Q_OBJECT
    TErrors ui;
    QTemporaryDir tmp;

    QString Path(const char* name) const { return tmp.filePath(QLatin1String(name)); }

private Q_SLOTS:
    // The window titles checked below end in this application name. English (1033, as the rows of
    // helpInEachLanguage name it) must be switched on here, because the tests compare English
    // texts.
    void initTestCase()
    {
        QApplication::setApplicationName(QStringLiteral("OTL-Control"));
        SetLinkUi(&ui);
        SetLanguageFileMask(LangDir() + QStringLiteral("/OTLv5_%d.lng"));
        QVERIFY(SwitchLanguage(1033));
    }
    // Detaches the collector before the test object, and ui with it, is destroyed.
    void cleanupTestCase()
    {
        SetLinkUi(nullptr);
        CloseLanguage();
    }
    void init() { ui.errors.clear(); }

    // The name of an untitled text comes from the language, so a switch to 1031 retitles an open
    // window. The switch back to 1033 keeps later tests on English texts.
    void newTextIsUntitled()
    {
        TTxtEditForm form;
        QVERIFY(form.Untitled());
        QCOMPARE(form.FileName(), LangText(QStringLiteral("Untitled")));
        QCOMPARE(form.windowTitle(), QStringLiteral("Untitled - OTL-Control"));
        QVERIFY(!form.Modified());
        QVERIFY(SwitchLanguage(1031));
        QCOMPARE(form.windowTitle(), QStringLiteral("Unbenannt - OTL-Control"));
        QVERIFY(SwitchLanguage(1033));
    }

    // Each row gives the answer returned to the save question, whether the window is gone
    // afterwards, and the bytes expected on disk. Only Yes writes the edited first line, and it
    // keeps the CRLF line ends of the file.
    void questionOnClose_data()
    {
        QTest::addColumn<TSaveAnswer>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QByteArray>("onDisk");
        QTest::newRow("yes saves and closes") << TSaveAnswer::Yes << true << QByteArray("changed\r\nline two\r\n");
        QTest::newRow("no closes without saving") << TSaveAnswer::No << true << QByteArray("first\r\nline two\r\n");
        QTest::newRow("cancel stays open") << TSaveAnswer::Cancel << false << QByteArray("first\r\nline two\r\n");
    }
    void questionOnClose()
    {
        QFETCH(TSaveAnswer, answer);
        QFETCH(bool, closed);
        QFETCH(QByteArray, onDisk);
        const QString file = Path("report.txt");
        WriteBytes(file, "first\r\nline two\r\n");
        TTxtEditForm form;
        QStringList questions;
        // This hook stands in for the modal question, so no dialog blocks the test. It records
        // each question text and returns the row's answer.
        form.RunSaveQuestion = [&](const QString& q) {
            questions << q;
            return answer;
        };
        // The file is loaded without a question because nothing is modified yet.
        QVERIFY(form.LoadFile(file));
        QCOMPARE(form.windowTitle(), QStringLiteral("report.txt - OTL-Control"));
        // The file's CRLF pairs appear in the editor as plain LF.
        QCOMPARE(form.TxtEditor->toPlainText(), QStringLiteral("first\nline two\n"));
        QVERIFY(questions.isEmpty());   // nothing changed yet: no question
        // The selection runs from the start to the end of the first block, so the inserted text
        // replaces "first" and leaves the line break, turning the document modified.
        QTextCursor c = form.TxtEditor->textCursor();
        c.movePosition(QTextCursor::Start);
        c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        c.insertText(QStringLiteral("changed"));
        QVERIFY(form.Modified());
        // The form is shown first so that isVisible afterwards tells whether the close went
        // through.
        form.show();
        // Triggering Beenden1 leads to exactly one question, which names the file by its absolute
        // path.
        form.Beenden1->trigger();
        QCOMPARE(questions, QStringList{QStringLiteral("Save changes to %1?").arg(QFileInfo(file).absoluteFilePath())});
        QCOMPARE(form.isVisible(), !closed);
        // Only Yes saves and so clears the modified flag. After No the window is closed, but the
        // document still counts as modified.
        QCOMPARE(form.Modified(), answer != TSaveAnswer::Yes);
        QCOMPARE(ReadBytes(file), onDisk);   // line ends kept as the file had them
        QVERIFY(ui.errors.isEmpty());
    }

    // Open after "No" on the save question: asked once, then the file
    // dialog, whose read-only box opens the file read-only.
    void openAfterNoAsksOnceAndOffersReadOnly()
    {
        const QString file = Path("readonly.txt");
        WriteBytes(file, "from disk\r\n");
        TTxtEditForm form;
        form.show();
        // Key events reach the editor only once the window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TypeText(form.TxtEditor, QStringLiteral("typed"));
        QVERIFY(form.Modified());
        // The open shortcut runs the question and the file dialog as modal event loops, and
        // keySequence returns only after they end. So a 20 ms timer, whose ticks are handled
        // inside those loops, answers whatever modal widget is active.
        int questions = 0;
        bool dialogSeen = false;
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            // A visible message box is counted and answered through its No-role button. Expecting
            // questions == 1 at the end shows that the question is not asked again before the file
            // opens.
            if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->isVisible()) {
                ++questions;
                for (QAbstractButton* b : box->buttons())
                    if (box->buttonRole(b) == QMessageBox::NoRole)
                        QTest::mouseClick(b, Qt::LeftButton);
            } else if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog && dialog->isVisible()) {
                dialogSeen = true;
                auto* readOnly = dialog->findChild<QCheckBox*>(QStringLiteral("OpenReadOnly"));
                QVERIFY(readOnly && readOnly->isVisible());
                QCOMPARE(readOnly->text(), LangText(QStringLiteral("OpenReadOnly")));
                QTest::mouseClick(readOnly, Qt::LeftButton, {}, QPoint(5, readOnly->height() / 2));
                auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                QVERIFY(name);
                name->setText(file);
                QTest::keyClick(name, Qt::Key_Return);
            }
        });
        answer.start(20);
        QTest::keySequence(form.TxtEditor, QKeySequence::Open);
        // Stopped only after keySequence returns, which happens once both modal dialogs are
        // closed.
        answer.stop();
        QCOMPARE(questions, 1);
        QVERIFY(dialogSeen);
        // The loaded text shows LF line ends, the editor is read-only because the box was ticked,
        // and loading leaves the document unmodified.
        QCOMPARE(form.TxtEditor->toPlainText(), QStringLiteral("from disk\n"));
        QVERIFY(form.TxtEditor->isReadOnly());
        QVERIFY(!form.Modified());
    }

    // The open dialog does not start among the program's own files, and the
    // next one starts where the user chose a file.
    void openDialogStartsWhereTheUserWas()
    {
        // The program folder and a separate site folder with a text file. The dialog must not
        // start in the first, and after a choice it must start in the second.
        const QString program = Path("program");
        const QString site = Path("site");
        QVERIFY(QDir().mkpath(program) && QDir().mkpath(site));
        WriteBytes(site + QStringLiteral("/notes.txt"), "site notes\n");
        SetProgramFolder(program);
        TTxtEditForm form;
        form.ProgramDirectory = program;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QStringList startedIn;
        QTimer answer;
        // Each visible file dialog is answered once. Its starting directory is recorded, the first
        // dialog picks site/notes.txt, and the second is cancelled with Escape.
        connect(&answer, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            startedIn << dialog->directory().absolutePath();
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            if (startedIn.size() == 1) {
                name->setText(site + QStringLiteral("/notes.txt"));
                QTest::keyClick(name, Qt::Key_Return);
            } else {
                QTest::keyClick(name, Qt::Key_Escape);
            }
        });
        answer.start(20);
        QTest::keySequence(form.TxtEditor, QKeySequence::Open);
        // The chosen file was loaded, so the first dialog was accepted.
        QCOMPARE(form.TxtEditor->toPlainText(), QStringLiteral("site notes\n"));
        // After the dialog the form must be active again, otherwise the second shortcut would not
        // reach the editor.
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QTest::keySequence(form.TxtEditor, QKeySequence::Open);
        answer.stop();
        SetProgramFolder(QString());
        QCOMPARE(startedIn.size(), 2);
        // QVERIFY2 prints the directory the first dialog started in when the check fails.
        QVERIFY2(QDir(startedIn[0]) != QDir(program), qPrintable(startedIn[0]));
        // The second dialog starts in the folder of the file chosen before.
        QCOMPARE(QDir(startedIn[1]), QDir(site));
    }

    void saveAsCancelledKeepsTheText()
    {
        TTxtEditForm form;
        int dialogs = 0;
        // An empty path from this hook stands for a cancelled Save As dialog. The counter shows
        // how often the dialog was asked for.
        form.RunSaveDialog = [&] {
            ++dialogs;
            return QString();
        };
        int questions = 0;
        // Always answers Yes, so closing goes on into Save As.
        form.RunSaveQuestion = [&](const QString&) {
            ++questions;
            return TSaveAnswer::Yes;
        };
        form.TxtEditor->insertPlainText(QStringLiteral("new text"));
        QVERIFY(form.Modified());
        QVERIFY(!form.SaveClick());   // untitled: Save As, which is cancelled
        QCOMPARE(dialogs, 1);
        QVERIFY(form.Modified());
        QVERIFY(form.Untitled());
        // Closing: Yes leads to Save As; its cancel keeps the window open.
        form.show();
        // Close asks the question (Yes) and opens Save As, the second dialog. Its cancel keeps the
        // window shown and the text modified.
        form.close();
        QCOMPARE(questions, 1);
        QCOMPARE(dialogs, 2);
        QVERIFY(form.isVisible());
        QVERIFY(form.Modified());

        // With a path from the hook, the save succeeds and writes exactly "new text", adding no
        // line end.
        form.RunSaveDialog = [&] { return Path("named.txt"); };
        QVERIFY(form.SaveClick());
        QCOMPARE(ReadBytes(Path("named.txt")), QByteArray("new text"));
        QVERIFY(!form.Untitled());
        QCOMPARE(form.windowTitle(), QStringLiteral("named.txt - OTL-Control"));
        // The saved text is unmodified, so this close asks nothing and the question count stays at
        // 1.
        form.close();
        QVERIFY(!form.isVisible());
        QCOMPARE(questions, 1);
    }

    // One line edited by the user, then saved: every other line keeps its
    // bytes, and the edited one is written as the file has its lines.
    void savesInTheEncodingRead_data()
    {
        // Line is a zero-based block index. The typed text replaces that whole line, and "after"
        // is the exact file content expected after Ctrl+S.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("after");
        // The literal is split as "\xFC" "d" because a hex escape would otherwise swallow the
        // following "d" as another hex digit.
        const QByteArray menu = "[UX]\r\nTitel=K\xE4lte\xA0raum\r\nL0=39\r\n[Comments]\r\nK1=S\xFC" "d\r\n";
        // The typed ü is expected as the single byte \xFC, and CRLF and the untouched lines keep
        // their bytes.
        QTest::newRow("Windows-1252 menu file")
            << "menu.mvb" << menu << 4 << QStringLiteral("K1=Nord-Süd")
            << QByteArray("[UX]\r\nTitel=K\xE4lte\xA0raum\r\nL0=39\r\n[Comments]\r\nK1=Nord-S\xFC" "d\r\n");
        // "→" has no Windows-1252 byte, so only the edited line is written as UTF-8, while the
        // other lines keep their single-byte characters.
        QTest::newRow("a character Windows-1252 lacks stays whole")
            << "menu.mvb" << menu << 2 << QStringLiteral("L0=39 → 12")
            << QByteArray("[UX]\r\nTitel=K\xE4lte\xA0raum\r\nL0=39 \xE2\x86\x92 12\r\n[Comments]\r\nK1=S\xFC" "d\r\n");
        QTest::newRow("UTF-8 stays UTF-8")
            << "report.txt" << QByteArray("Bericht\nTemperatur 20 \xC2\xB0" "C\nEnde\n") << 2 << QStringLiteral("Ende für heute")
            << QByteArray("Bericht\nTemperatur 20 \xC2\xB0" "C\nEnde f\xC3\xBCr heute\n");
        // One line is single-byte and the next is UTF-8. Editing the third line must leave both as
        // they were and keep its CRLF.
        QTest::newRow("mixed file keeps each line")
            << "notes.txt" << QByteArray("a=\xE4\r\nb=\xC3\xA4\nc\r\n") << 2 << QStringLiteral("c2")
            << QByteArray("a=\xE4\r\nb=\xC3\xA4\nc2\r\n");
        // A file of plain ASCII gives no encoding to follow, and the expected bytes show the
        // edited umlauts written as single Windows-1252 bytes.
        QTest::newRow("plain exchange file takes Windows-1252")
            << "device.agc" << QByteArray("[Device]\nName=Halle\n") << 1 << QStringLiteral("Name=Hällé")
            << QByteArray("[Device]\nName=H\xE4ll\xE9\n");
        // The same content, but with a UTF-8 byte-order mark: the mark stays, and the edited line
        // is written as UTF-8.
        QTest::newRow("byte-order mark keeps UTF-8")
            << "device.agc" << QByteArray("\xEF\xBB\xBF[Device]\nName=Halle\n") << 1 << QStringLiteral("Name=Hällé")
            << QByteArray("\xEF\xBB\xBF[Device]\nName=H\xC3\xA4ll\xC3\xA9\n");
    }
    void savesInTheEncodingRead()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, before);
        QFETCH(int, line);
        QFETCH(QString, typed);
        QFETCH(QByteArray, after);
        // The row's own file name is used because the encoding chosen can depend on the kind of
        // file, such as .mvb, .txt or .agc.
        const QString file = tmp.filePath(name);
        WriteBytes(file, before);
        TTxtEditForm form;
        QVERIFY(form.LoadFile(file));
        form.show();
        // The window must be active, not only exposed, for the key clicks below to land in the
        // editor.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QTextCursor c = form.TxtEditor->textCursor();
        c.movePosition(QTextCursor::Start);
        c.movePosition(QTextCursor::NextBlock, QTextCursor::MoveAnchor, line);
        form.TxtEditor->setTextCursor(c);
        // Shift+End selects to the end of the line, so the typed text replaces it and keeps the
        // line break.
        QTest::keyClick(form.TxtEditor, Qt::Key_End, Qt::ShiftModifier);
        TypeText(form.TxtEditor, typed);
        QVERIFY(form.Modified());
        // Ctrl+S saves in place, since the file is already named.
        QTest::keyClick(form.TxtEditor, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(!form.Modified());
        QCOMPARE(ReadBytes(file), after);
        QVERIFY(ui.errors.isEmpty());
        // Saved again without a change: the same bytes.
        QVERIFY(form.SaveClick());
        QCOMPARE(ReadBytes(file), after);
    }

    // A disk that is too full must leave the old file untouched, report one error and keep the
    // edit for a later save.
    void failedSaveLeavesTheFileWhole()
    {
        const QString file = Path("whole.cfg");
        WriteBytes(file, "[Device]\nName=Pumpe 3\n");
        TTxtEditForm form;
        QVERIFY(form.LoadFile(file));
        // The appended line makes the text longer than the limited disk takes.
        form.TxtEditor->appendPlainText(QStringLiteral("Comment=a much longer text than the disk takes"));
        {
            // The simulated full disk lasts only for this block, and the save inside it must fail.
            TDiskFull full(8);
            QVERIFY(full.Active());
            QVERIFY(!form.SaveClick());
        }
        QCOMPARE(ui.errors.size(), 1);
        // The error names the file by its absolute path.
        QVERIFY(ui.errors.first().contains(QFileInfo(file).absoluteFilePath()));
        QCOMPARE(ReadBytes(file), QByteArray("[Device]\nName=Pumpe 3\n"));
        // Only one entry matches "whole.cfg*", hidden ones included, so the failed save left no
        // temporary file beside the original.
        QCOMPARE(QDir(tmp.path()).entryList({QStringLiteral("whole.cfg*")}, QDir::Files | QDir::Hidden).size(), 1);
        // The text stays modified and keeps its file name, so the save after the block goes to the
        // same file and succeeds.
        QVERIFY(form.Modified());
        QCOMPARE(form.FileName(), QFileInfo(file).absoluteFilePath());
        QVERIFY(form.SaveClick());
        QVERIFY(ReadBytes(file).endsWith("disk takes"));
    }

    void unreadableFileKeepsTheText()
    {
        TTxtEditForm form;
        form.TxtEditor->setPlainText(QStringLiteral("kept"));
        form.TxtEditor->document()->setModified(false);
        // The failed load reports one error and changes neither the text nor the untitled state.
        QVERIFY(!form.LoadFile(Path("missing.txt")));
        QCOMPARE(ui.errors.size(), 1);
        QCOMPARE(form.TxtEditor->toPlainText(), QStringLiteral("kept"));
        QVERIFY(form.Untitled());
    }

    // Each row has the text, the search string, the start position and the options, and gives the
    // match position or -1. In t, "Kanal" starts at 0, "kanal" at 8 and "KANAL" at 16.
    void findInText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("from");
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<bool>("backward");
        QTest::addColumn<int>("at");
        const QString t = QStringLiteral("Kanal 1\nkanal 2\nKANAL 3");
        QTest::newRow("forward from the start") << t << "kanal" << 0 << false << false << 0;
        // Starting at 5, the first match is passed, and the case-blind search finds "kanal" at 8.
        QTest::newRow("forward after a match") << t << "kanal" << 5 << false << false << 8;
        QTest::newRow("match case") << t << "kanal" << 0 << true << false << 8;
        // Searching case-sensitively from 10 finds no "Kanal" (16 is "KANAL"), so it wraps to the
        // match at 0.
        QTest::newRow("wraps at the end") << t << "Kanal" << 10 << true << false << 0;
        // Backward from 16 returns 8, so the match that starts at the start position itself is not
        // taken.
        QTest::newRow("backward") << t << "kanal" << 16 << false << true << 8;
        // No "KANAL" lies before 3, so the backward search wraps to the one at 16.
        QTest::newRow("backward wraps") << t << "KANAL" << 3 << true << true << 16;
        QTest::newRow("not there") << t << "Relais" << 0 << false << false << -1;
        // An empty search string finds nothing rather than matching at the start position.
        QTest::newRow("empty search") << t << "" << 0 << false << false << -1;
    }
    void findInText()
    {
        QFETCH(QString, text);
        QFETCH(QString, what);
        QFETCH(int, from);
        QFETCH(bool, matchCase);
        QFETCH(bool, backward);
        QFETCH(int, at);
        // The options are built as a brace list of {matchCase, backward}, and the result is cast
        // to int so it compares with the -1 rows.
        QCOMPARE(int(FindInText(text, what, from, {matchCase, backward})), at);
    }

    void findAndReplaceInTheEditor()
    {
        TTxtEditForm form;
        QStringList notices;
        // Notices are collected here instead of shown, so a failed search does not block.
        form.RunNotice = [&](const QString& t) { notices << t; };
        form.TxtEditor->setPlainText(QStringLiteral("Kanal 1\nkanal 2\nRelais"));
        form.FindDialog->E_Find->setText(QStringLiteral("kanal"));
        // The cursor is at the start after setPlainText, and by default the search is case-blind,
        // so "kanal" selects "Kanal" at 0.
        QVERIFY(form.FindNext());
        QCOMPARE(form.TxtEditor->textCursor().selectedText(), QStringLiteral("Kanal"));
        form.FindDialog->E_Replace->setText(QStringLiteral("Channel"));
        form.ReplaceOne();   // replaces the selection, selects the next
        QCOMPARE(form.TxtEditor->toPlainText(), QStringLiteral("Channel 1\nkanal 2\nRelais"));
        // "Channel 1" plus its line break is 10 characters, so the next match, "kanal", is
        // selected from position 10.
        QCOMPARE(form.TxtEditor->textCursor().selectionStart(), 10);
        // ReplaceAll returns the number of replacements, and only one "kanal" is left.
        QCOMPARE(form.ReplaceAll(), 1);
        QCOMPARE(form.TxtEditor->toPlainText(), QStringLiteral("Channel 1\nChannel 2\nRelais"));
        // One undo takes back the ReplaceAll replacement and leaves the one made by ReplaceOne.
        form.TxtEditor->undo();
        QCOMPARE(form.TxtEditor->toPlainText(), QStringLiteral("Channel 1\nkanal 2\nRelais"));
        form.FindDialog->E_Find->setText(QStringLiteral("Messstelle"));
        // FindNext reports the miss only through its result. The single notice expected below
        // comes from the Weitersuchen1 action.
        QVERIFY(!form.FindNext());
        form.Weitersuchen1->trigger();
        QCOMPARE(notices, QStringList{QStringLiteral("\"Messstelle\" was not found.")});
    }

    // Greyed-out buttons of the find dialog say why, and the line goes once
    // they can be pressed.
    void findDialogSaysWhyItsButtonsAreGreyed()
    {
        TTxtEditForm form;
        form.TxtEditor->setPlainText(QStringLiteral("Kanal 1"));
        form.show();
        // Ersetzen1 opens the find dialog with its replace buttons.
        form.Ersetzen1->trigger();
        TFindDialog* d = form.FindDialog;
        QVERIFY(QTest::qWaitForWindowExposed(d));
        // With an empty search field the find button is greyed, and the Reason line says why in
        // the language's text.
        d->E_Find->clear();
        QVERIFY(!d->B_FindNext->isEnabled());
        QVERIFY(d->Reason->isVisible());
        QCOMPARE(d->Reason->text(), LangText(QStringLiteral("FindNeedsText")));
        // Typing a search text enables finding and replacing and hides the Reason line.
        QTest::keyClicks(d->E_Find, QStringLiteral("Kanal"));
        QVERIFY(d->B_FindNext->isEnabled() && d->B_Replace->isEnabled());
        QVERIFY(!d->Reason->isVisible());

        // A text opened read-only can be searched, not changed.
        form.TxtEditor->setReadOnly(true);
        form.Ersetzen1->trigger();
        QVERIFY(d->B_FindNext->isEnabled());
        QVERIFY(!d->B_Replace->isEnabled() && !d->B_ReplaceAll->isEnabled());
        QVERIFY(d->Reason->isVisible());
        QCOMPARE(d->Reason->text(), LangText(QStringLiteral("ReplaceReadOnly")));
        // The greyed Replace button carries the same reason as its tooltip.
        QCOMPARE(d->B_Replace->toolTip(), d->Reason->text());
        // Only finding: nothing to say.
        form.Suchen1->trigger();
        QVERIFY(!d->Reason->isVisible());
    }

    void helpInEachLanguage_data()
    {
        // Language IDs. The help file name below is built from each one.
        QTest::addColumn<int>("id");
        QTest::newRow("German") << 1031;
        QTest::newRow("English") << 1033;
        QTest::newRow("French") << 1036;
    }
    void helpInEachLanguage()
    {
        QFETCH(int, id);
        QVERIFY(SwitchLanguage(id));
        THelpForm form;
        // The help texts for all three languages lie in the test's lang folder.
        form.ProgramDirectory = LangDir();
        form.LoadHelp();
        const QString name = QStringLiteral("OTLHelp_%1.txt").arg(id);
        // The language's HelpFileName text must match the name built from the ID, for example
        // OTLHelp_1031.txt for German.
        QCOMPARE(LangText(QStringLiteral("HelpFileName")), name);
        QCOMPARE(form.windowTitle(), LangText(QStringLiteral("HelpTitle")));
        // The editor text, taken as UTF-8, must equal the file with each CRLF turned into LF, so
        // each help file is expected to hold UTF-8 text.
        QCOMPARE(form.TxtEditor->toPlainText().toUtf8(), ReadBytes(LangDir() + QLatin1Char('/') + name).replace("\r\n", "\n"));
        QVERIFY(form.TxtEditor->isReadOnly());
        QVERIFY(!form.TxtEditor->document()->isModified());
        // Back to English for the tests that follow.
        QVERIFY(SwitchLanguage(1033));
    }

    void missingHelpFileKeepsTheWindowClosed()
    {
        // The temporary folder holds no help file, and the language is English here, so the error
        // must name OTLHelp_1033.txt.
        THelpForm form;
        form.ProgramDirectory = tmp.path();
        form.ShowHelp();   // would block in exec() if it opened
        QCOMPARE(ui.errors.size(), 1);
        QVERIFY(ui.errors.first().contains(QStringLiteral("OTLHelp_1033.txt")));
        QVERIFY(!form.isVisible());
    }
};

// QTEST_MAIN creates a QApplication, which the widgets need. The moc include is needed because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(TstTxtEdit)
#include "tst_txtedit.moc"
