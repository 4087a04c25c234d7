/*
 * Tests the language runtime: switching between language files in a scratch directory made by
 * TLangDir, reading texts with LangText, and applying a window's texts to its controls by object
 * name through keys such as Name_Cap, Name_Hin, Name_Txt and Name_I001. The current language, the
 * open file, the registered components and the message handler are process-wide, so tests reset
 * the handler and unregister their components, and initialState relies on running before any
 * switch. main runs this class first, then the FormatText and language-file tests, and returns the
 * summed failure count.
 */
#include "FileDialogTexts.h"
#include "IniFile.h"
#include "LangFixture.h"
#include "Language.h"
#include "LanguageComponent.h"
#include "OpenCounter.h"
#include "OtlError.h"
#include "RadioGroup.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

namespace {

// Texts are looked up by object name, so every control under test needs one; the parent takes
// ownership.
template <typename T>
T* Named(QWidget* parent, const char* name)
{
    auto* w = new T(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

// Attaches a language component to the window; an empty alias makes it use the window's object
// name as its section.
TLanguage* AddLanguage(QObject* window, const QString& alias = QString())
{
    auto* l = new TLanguage(window);
    l->setObjectName(QStringLiteral("Language1"));
    l->SetFormAlias(alias);
    return l;
}

} // namespace

class TstLanguage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initialState();
    void langText_data();
    void langText();
    void escapes_data();
    void escapes();
    void fileNamesAndTitles();
    void switchToMissingIdKeepsEverything();
    void oversizedFileIsRefused_data();
    void oversizedFileIsRefused();
    void eachFileIsReadOnce();
    void listingSkipsFilesWithoutIdOrTitle();
    void applyByKindOfControl();
    void comboItemsKeepSelection();
    void emptyFormAliasUsesWindowName();
    void radioGroupWritesHintAndCount();
    void switchAppliesFirstComponentInCreationOrder();
    void switchErrorIsReportedAndLaterWindowsKeepTexts();
    void readOnlyFileDoesNotStopASwitch_data();
    void readOnlyFileDoesNotStopASwitch();
    void brokenFiles();
};

void TstLanguage::initialState()
{
    // Runs first: nothing has switched yet.
    QCOMPARE(CurrentLanguageId(), 1033);
    QVERIFY(LanguageFile() == nullptr);
    // With no file open LangText gives an empty string, not the not-found text a loaded file gives
    // for a missing key.
    QCOMPARE(LangText(QStringLiteral("PleaseWait")), QString());
}

void TstLanguage::langText_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "Hello=Hallo Welt" << "Hello" << "Hallo Welt";
    QTest::newRow("key case-insensitive") << "Hello=Hi" << "HELLO" << "Hi";
    QTest::newRow("missing key") << "Other=x" << "X" << "Text not Found \"X\"";
    // Escapes are three characters long: ^M| then ^A| decode to CR and LF, so this value reads as
    // two lines, while ^A alone lacks the closing bar and stays as written.
    QTest::newRow("two lines") << "T=first^M|^A|second" << "T" << "first\r\nsecond";
    QTest::newRow("two characters unchanged") << "T=^A" << "T" << "^A";
    QTest::newRow("empty value") << "T=" << "T" << "";
    QTest::newRow("placeholder kept") << "T=Save %s?" << "T" << "Save %s?";
}

void TstLanguage::langText()
{
    QFETCH(QString, line);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    TLangDir dir;
    // Each row writes a one-key German file and switches to it, so the lookup sees only that line.
    dir.Write(1031, QStringLiteral("Deutsch"), QStringLiteral("[Strings]\n") + line + QLatin1Char('\n'));
    QVERIFY(SwitchLanguage(1031));
    QCOMPARE(LangText(key), expected);
}

void TstLanguage::escapes_data()
{
    QTest::addColumn<QString>("encoded");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("LF") << "a^A|b" << "a\nb";
    QTest::newRow("CR") << "a^M|b" << "a\rb";
    QTest::newRow("FF") << "^L|" << "\f";
    QTest::newRow("ETX") << "x^C|" << QString("x") + QChar(3);
    QTest::newRow("DC2") << "^R|^R|" << QString(QChar(18)) + QChar(18);
    QTest::newRow("all five") << "^A|^M|^L|^C|^R|" << QString("\n\r\f") + QChar(3) + QChar(18);
    QTest::newRow("no escapes") << "plain text" << "plain text";
}

void TstLanguage::escapes()
{
    QFETCH(QString, encoded);
    QFETCH(QString, decoded);
    // Checked both ways: decoding gives the control characters, and encoding them gives back the
    // same three-character codes, for each of A, M, L, C and R.
    QCOMPARE(DecodeEscapes(encoded), decoded);
    QCOMPARE(EncodeEscapes(decoded), encoded);
    // Short values and unknown or incomplete codes pass untouched.
    QCOMPARE(DecodeEscapes(QStringLiteral("^A")), QStringLiteral("^A"));
    QCOMPARE(DecodeEscapes(QStringLiteral("^X|^A")), QStringLiteral("^X|^A"));
}

void TstLanguage::fileNamesAndTitles()
{
    TLangDir dir;
    // The file name comes from the id alone and is given even before the file exists.
    QCOMPARE(LanguageFileName(1036), dir.FileOf(1036));
    dir.Write(1036, QStringLiteral("Français"));
    dir.WriteRaw(QStringLiteral("OTLv5_2000.lng"), "[Language]\nID=2000\n");
    QCOMPARE(LanguageTitle(1036), QStringLiteral("Français"));
    QCOMPARE(LanguageTitle(2000), QStringLiteral("*"));   // no title
    QCOMPARE(LanguageTitle(4242), QStringLiteral("*"));   // no file
}

void TstLanguage::switchToMissingIdKeepsEverything()
{
    TLangDir dir;
    dir.Write(1031, QStringLiteral("Deutsch"),
              QStringLiteral("[Strings]\nK=Wert\n[Win]\nWin_Cap=Fenster\nLabel3_Cap=Hallo\n"));
    QWidget win;
    win.setObjectName(QStringLiteral("Win"));
    auto* label = Named<QLabel>(&win, "Label3");
    AddLanguage(&win);
    QVERIFY(SwitchLanguage(1031));
    QCOMPARE(label->text(), QStringLiteral("Hallo"));

    // Switching to an id with no file fails and leaves everything as the last good switch set it:
    // id, window title, label text and open file.
    QVERIFY(!SwitchLanguage(1036));
    QCOMPARE(CurrentLanguageId(), 1031);
    QCOMPARE(label->text(), QStringLiteral("Hallo"));
    QCOMPARE(win.windowTitle(), QStringLiteral("Fenster"));
    // The language in use stays open, so texts asked for later are not empty.
    QVERIFY(LanguageFile() != nullptr);
    QCOMPARE(LangText(QStringLiteral("K")), QStringLiteral("Wert"));
}

void TstLanguage::oversizedFileIsRefused_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("languageInUse");
    QTest::addColumn<bool>("accepted");
    // 16 MiB, 16,777,216 bytes: a file of exactly this size loads, one byte more is refused.
    const qint64 limit = 16 * 1024 * 1024;
    QTest::newRow("at the limit") << limit << true << true;
    QTest::newRow("one byte over") << limit + 1 << true << false;
    QTest::newRow("over, no language yet") << limit + 1 << false << false;
}

void TstLanguage::oversizedFileIsRefused()
{
    QFETCH(qint64, size);
    QFETCH(bool, languageInUse);
    QFETCH(bool, accepted);
    TLangDir dir;
    dir.Write(1031, QStringLiteral("Deutsch"), QStringLiteral("[Strings]\nK=Wert\nLangFileTooLarge=Zu groß: %s\n"));
    // A good header, then a comment that pads the file to `size` bytes.
    QByteArray big("[Language]\nTitle=English\nID=1033\n[Strings]\nK=value\n;");
    // Pads to exactly size: the header is 52 bytes, so size 16,777,216 adds 16,777,163 x
    // characters and the newline.
    big += QByteArray(size - big.size() - 1, 'x') + '\n';
    dir.WriteRaw(QStringLiteral("OTLv5_1033.lng"), big);
    QStringList messages;
    // Collects the messages that would go to the user, so the test can count them.
    SetLanguageMessageHandler([&](const QString& m) { messages << m; });
    if (languageInUse)
        QVERIFY(SwitchLanguage(1031));
    const bool switched = SwitchLanguage(1033);
    QList<TLanguageInfo> list;
    // A refused file is also left out of the listing: accepted, the list holds 1031 and 1033,
    // otherwise 1031 alone.
    ListLanguageFiles(list);
    if (!languageInUse) {
        // Nothing to say it in yet: told in the next language that loads.
        QVERIFY(messages.isEmpty());
        QVERIFY(SwitchLanguage(1031));
    }
    SetLanguageMessageHandler(nullptr);
    QCOMPARE(switched, accepted);
    QCOMPARE(list.size(), accepted ? 2 : 1);
    if (accepted) {
        QVERIFY(messages.isEmpty());
        QCOMPARE(LangText(QStringLiteral("K")), QStringLiteral("value"));
        return;
    }
    // Told once for the switch and the listing together.
    QCOMPARE(messages, QStringList{QStringLiteral("Zu groß: ") + dir.FileOf(1033)});
    QCOMPARE(CurrentLanguageId(), 1031);
    QCOMPARE(LangText(QStringLiteral("K")), QStringLiteral("Wert"));
}

void TstLanguage::eachFileIsReadOnce()
{
    TLangDir dir;
    dir.Write(1031, QStringLiteral("Deutsch"), QStringLiteral("[Strings]\nK=alt\n"));
    dir.Write(1033, QStringLiteral("English"));
    // Counts opens of files in the directory through inotify; where that is unavailable the test
    // is skipped.
    TOpenCounter opens(dir.Dir());
    if (!opens.Valid())
        QSKIP("no inotify here");
    QList<TLanguageInfo> list;
    ListLanguageFiles(list);
    QVERIFY(SwitchLanguage(1031));
    QVERIFY(SwitchLanguage(1033));
    QVERIFY(SwitchLanguage(1031));
    QCOMPARE(LanguageTitle(1033), QStringLiteral("English"));
    // Listing, three switches and a title lookup all need the files' contents, yet each file is
    // opened once, so later uses are served from what was read.
    QCOMPARE(opens.Opens(QStringLiteral("OTLv5_1031.lng")), 1);
    QCOMPARE(opens.Opens(QStringLiteral("OTLv5_1033.lng")), 1);

    // A file changed on disk is read again.
    dir.Write(1031, QStringLiteral("Deutsch"), QStringLiteral("[Strings]\nK=neu und länger\n"));
    QVERIFY(SwitchLanguage(1031));
    QCOMPARE(LangText(QStringLiteral("K")), QStringLiteral("neu und länger"));
}

void TstLanguage::listingSkipsFilesWithoutIdOrTitle()
{
    TLangDir dir;
    dir.Write(1031, QStringLiteral("Deutsch"));
    dir.WriteRaw(QStringLiteral("OTLv5_1.lng"), "[Language]\nTitle=NoId\n");
    dir.WriteRaw(QStringLiteral("OTLv5_2.lng"), "[Language]\nTitle=Zero\nID=0\n");
    dir.WriteRaw(QStringLiteral("OTLv5_3.lng"), "[Language]\nID=3\n");
    dir.WriteRaw(QStringLiteral("Other_4.lng"), "[Language]\nTitle=Other\nID=4\n");
    QDir().mkdir(dir.Path(QStringLiteral("OTLv5_5.lng")));   // a directory, not a file
    // The list starts with a stale entry to show that listing replaces its contents rather than
    // appending.
    QList<TLanguageInfo> list{{QStringLiteral("stale"), 9}};
    ListLanguageFiles(list);
    // Only OTLv5_1031.lng qualifies: the others lack an ID, have ID 0, lack a title, do not match
    // the OTLv5_ name, or are a directory.
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.at(0).title, QStringLiteral("Deutsch"));
    QCOMPARE(list.at(0).id, 1031);
}

void TstLanguage::applyByKindOfControl()
{
    TLangDir dir;
    dir.Write(1033, QStringLiteral("English"), QStringLiteral(
        "[Form]\nForm_Cap=Window^M|Title\nForm_Hin=Window hint\n"
        "Lbl_Cap=&Label\nLbl_Hin=Label hint\nBtn_Cap=&Press && go\nChk_Cap=Check\n"
        "Grp_Cap=Group\nEdt_Cap=edit text\nFrm_Cap=bevel\nFrm_Hin=bevel hint\n"
        "Act_Cap=&Action\nAct_Hin=Action hint\nMnu_Cap=&Menu\nMnu_Hin=Menu hint\n"
        "Memo_Txt=line1^M|^A|line2\nMemo_Hin=Memo hint\nLst_Cap=List name\nLst_Hin=List hint\n"
        "Grid_Cap=grid\nGrid_Hin=grid hint\nDlg_Ftr=Text (*.txt)|*.TXT\nDlg_Tit=Open text\n"
        "Page1_Cap=First page\nTmr_Cap=timer\nLanguage1_Cap=x\nKeep_Cap=\nChild_Cap=not mine\n"
        "Inner_Cap=not mine either\n"));
    QMainWindow win;
    win.setObjectName(QStringLiteral("Form"));
    auto* central = new QWidget(&win);
    win.setCentralWidget(central);
    auto* lbl = Named<QLabel>(central, "Lbl");
    auto* btn = Named<QPushButton>(central, "Btn");
    auto* chk = Named<QCheckBox>(central, "Chk");
    auto* grp = Named<QGroupBox>(central, "Grp");
    auto* edt = Named<QLineEdit>(grp, "Edt");   // nested: found depth-first
    auto* frm = Named<QFrame>(central, "Frm");
    auto* memo = Named<QPlainTextEdit>(central, "Memo");
    auto* lst = Named<QListWidget>(central, "Lst");
    lst->addItem(QStringLiteral("item stays"));
    auto* grid = Named<QTableWidget>(central, "Grid");
    auto* tabs = Named<QTabWidget>(central, "Tabs");
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("Page1"));
    tabs->addTab(page, QStringLiteral("page"));
    auto* keep = Named<QLabel>(central, "Keep");
    keep->setText(QStringLiteral("kept"));
    QMenu* mnu = win.menuBar()->addMenu(QStringLiteral("menu"));
    mnu->setObjectName(QStringLiteral("Mnu"));
    QAction* act = mnu->addAction(QStringLiteral("action"));
    act->setObjectName(QStringLiteral("Act"));
    auto* dlgTexts = new TFileDialogTexts(&win);
    dlgTexts->setObjectName(QStringLiteral("Dlg"));
    auto* tmr = new QTimer(&win);
    tmr->setObjectName(QStringLiteral("Tmr"));
    // A window owned by this one has its own section.
    auto* child = new QDialog(&win);
    child->setObjectName(QStringLiteral("Child"));
    auto* inner = Named<QLabel>(child, "Inner");
    inner->setText(QStringLiteral("inner"));
    TLanguage* lang = AddLanguage(&win, QStringLiteral("Form"));
    // Counts LanguageChanged emissions; the switch below must raise exactly one.
    QSignalSpy changed(lang, &TLanguage::LanguageChanged);

    QVERIFY(SwitchLanguage(1033));
    QCOMPARE(changed.count(), 1);
    // The window's own caption and hint come from Form_Cap and Form_Hin, and ^M| in the caption
    // becomes a carriage return.
    QCOMPARE(win.windowTitle(), QStringLiteral("Window\rTitle"));
    QCOMPARE(win.toolTip(), QStringLiteral("Window hint"));
    QCOMPARE(lbl->text(), QStringLiteral("&Label"));
    QCOMPARE(lbl->toolTip(), QStringLiteral("Label hint"));
    // Ampersands are passed through unchanged, so accelerator marks and && escapes reach the
    // widget as written.
    QCOMPARE(btn->text(), QStringLiteral("&Press && go"));
    QCOMPARE(chk->text(), QStringLiteral("Check"));
    QCOMPARE(grp->title(), QStringLiteral("Group"));
    QCOMPARE(edt->text(), QStringLiteral("edit text"));
    // A plain QFrame and the QTableWidget take no hint, although Frm_Hin and Grid_Hin exist.
    QCOMPARE(frm->toolTip(), QString());
    QCOMPARE(act->text(), QStringLiteral("&Action"));
    QCOMPARE(act->statusTip(), QStringLiteral("Action hint"));
    // An action's hint sets both its status tip and tool tip; for a menu the hint lands on its
    // menu action's status tip.
    QCOMPARE(act->toolTip(), QStringLiteral("Action hint"));
    QCOMPARE(mnu->title(), QStringLiteral("&Menu"));
    QCOMPARE(mnu->menuAction()->statusTip(), QStringLiteral("Menu hint"));
    QCOMPARE(memo->toPlainText(), QStringLiteral("line1\nline2"));
    QCOMPARE(memo->toolTip(), QStringLiteral("Memo hint"));
    // A list's caption becomes its accessible name, and its items are left alone.
    QCOMPARE(lst->accessibleName(), QStringLiteral("List name"));
    QCOMPARE(lst->toolTip(), QStringLiteral("List hint"));
    QCOMPARE(lst->item(0)->text(), QStringLiteral("item stays"));
    QCOMPARE(grid->toolTip(), QString());
    QCOMPARE(dlgTexts->Filter(), QStringLiteral("Text (*.txt)|*.TXT"));
    QCOMPARE(dlgTexts->Title(), QStringLiteral("Open text"));
    // A tab page's caption becomes its tab text, found through the page's object name Page1.
    QCOMPARE(tabs->tabText(0), QStringLiteral("First page"));
    // Keep_Cap is present but empty, so the label keeps its own text.
    QCOMPARE(keep->text(), QStringLiteral("kept"));
    // Child_Cap and Inner_Cap sit in the Form section, so they reach neither the dialog nor its
    // label.
    QCOMPARE(child->windowTitle(), QString());
    QCOMPARE(inner->text(), QStringLiteral("inner"));

    // Applying again without a file changes nothing and raises nothing.
    CloseLanguage();
    lbl->setText(QStringLiteral("manual"));
    ApplyFormTexts(&win);
    QCOMPARE(lbl->text(), QStringLiteral("manual"));
    QCOMPARE(changed.count(), 1);
}

void TstLanguage::comboItemsKeepSelection()
{
    TLangDir dir;
    // Item keys carry a three-digit index: Box_I000 and Box_I002 replace items 0 and 2, and with
    // no Box_I001 item 1 keeps "b".
    dir.Write(1033, QStringLiteral("English"),
              QStringLiteral("[F]\nBox_I000=zero\nBox_I002=two\nBox_Cap=typed\nBox_Hin=choose\n"
                             "Ed_Cap=typed\nEd_I001=B\n"));
    QWidget win;
    win.setObjectName(QStringLiteral("F"));
    auto* box = Named<QComboBox>(&win, "Box");
    box->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    // Selecting the last item before the switch shows that replacing item texts does not move the
    // selection.
    box->setCurrentIndex(2);
    auto* ed = Named<QComboBox>(&win, "Ed");
    ed->setEditable(true);
    ed->addItems({QStringLiteral("a"), QStringLiteral("b")});
    AddLanguage(&win);
    QVERIFY(SwitchLanguage(1033));
    QCOMPARE(box->itemText(0), QStringLiteral("zero"));
    QCOMPARE(box->itemText(1), QStringLiteral("b"));
    QCOMPARE(box->itemText(2), QStringLiteral("two"));
    QCOMPARE(box->currentIndex(), 2);
    QCOMPARE(box->currentText(), QStringLiteral("two"));   // a fixed list shows no free text
    QCOMPARE(box->toolTip(), QStringLiteral("choose"));
    QCOMPARE(ed->itemText(1), QStringLiteral("B"));
    // An editable combo takes Ed_Cap as its edit text while Ed_I001 still renames item 1.
    QCOMPARE(ed->currentText(), QStringLiteral("typed"));
}

void TstLanguage::emptyFormAliasUsesWindowName()
{
    TLangDir dir;
    dir.Write(1033, QStringLiteral("English"),
              QStringLiteral("[SetupForm]\nLabel3_Cap=from window section\n[Other]\nLabel3_Cap=wrong\n"));
    QWidget win;
    win.setObjectName(QStringLiteral("SetupForm"));
    auto* label = Named<QLabel>(&win, "Label3");
    TLanguage* lang = AddLanguage(&win);
    // The alias already holds the window's object name before any switch.
    QCOMPARE(lang->FormAlias(), QStringLiteral("SetupForm"));
    QVERIFY(SwitchLanguage(1033));
    QCOMPARE(label->text(), QStringLiteral("from window section"));
    QCOMPARE(lang->LangID(), 1033);
    // The component reports the id in use and the same file mask the fixture uses.
    QCOMPARE(lang->FileMask(), dir.Mask());
}

void TstLanguage::radioGroupWritesHintAndCount()
{
    TLangDir dir;
    dir.Write(1031, QStringLiteral("Deutsch"),
              QStringLiteral("[ValStoreForm]\nMode_Cap=Betriebsart\nMode_I001=Zeitraum\nMode_Hin=Zeile1^M|Zeile2\n"
                             "Empty_Cap=Leer\n"));
    QWidget win;
    win.setObjectName(QStringLiteral("ValStoreForm"));
    auto* mode = Named<TRadioGroup>(&win, "Mode");
    mode->SetItems({QStringLiteral("all"), QStringLiteral("span"), QStringLiteral("count"),
                    QStringLiteral("x"), QStringLiteral("y")});
    mode->SetItemIndex(3);
    auto* empty = Named<TRadioGroup>(&win, "Empty");
    // A hint of only whitespace counts as blank.
    empty->setToolTip(QStringLiteral(" \r\n"));
    AddLanguage(&win);
    QVERIFY(SwitchLanguage(1031));
    QCOMPARE(mode->title(), QStringLiteral("Betriebsart"));
    QCOMPARE(mode->ItemText(1), QStringLiteral("Zeitraum"));
    QCOMPARE(mode->ItemText(0), QStringLiteral("all"));
    // Renaming item 1 leaves the other items and the selected index 3 as they were.
    QCOMPARE(mode->ItemIndex(), 3);
    QCOMPARE(empty->title(), QStringLiteral("Leer"));

    const TIniFile written(dir.FileOf(1031));
    // Switching writes the group's count and hint back into the language file as keys of its
    // section; the hint is stored encoded, with ^M| rather than a raw CR.
    QCOMPARE(written.ReadString(QStringLiteral("ValStoreForm"), QStringLiteral("Mode_Cnt"), QString()), QStringLiteral("4"));
    QCOMPARE(written.ReadString(QStringLiteral("ValStoreForm"), QStringLiteral("Mode_Hin"), QString()),
             QStringLiteral("Zeile1^M|Zeile2"));
    // No items, blank hint: nothing written for it.
    QVERIFY(!written.ValueExists(QStringLiteral("ValStoreForm"), QStringLiteral("Empty_Cnt")));
    QVERIFY(!written.ValueExists(QStringLiteral("ValStoreForm"), QStringLiteral("Empty_Hin")));
}

void TstLanguage::switchAppliesFirstComponentInCreationOrder()
{
    TLangDir dir;
    dir.Write(1033, QStringLiteral("English"), QStringLiteral("[A]\nL_Cap=from A\n[B]\nL_Cap=from B\n"));
    QStringList order;
    QWidget w1, w2;
    w1.setObjectName(QStringLiteral("W1"));
    w2.setObjectName(QStringLiteral("W2"));
    auto* label = Named<QLabel>(&w1, "L");
    // Two components on one window, each with its own section; only the first created is applied.
    TLanguage* first = AddLanguage(&w1, QStringLiteral("A"));
    TLanguage* second = AddLanguage(&w1, QStringLiteral("B"));   // not the first: skipped
    TLanguage* other = AddLanguage(&w2);
    // Each component records its window, showing that windows are visited in creation order and
    // that W1's second component stays silent.
    connect(first, &TLanguage::LanguageChanged, this, [&] { order << QStringLiteral("W1/A"); });
    connect(second, &TLanguage::LanguageChanged, this, [&] { order << QStringLiteral("W1/B"); });
    connect(other, &TLanguage::LanguageChanged, this, [&] { order << QStringLiteral("W2"); });
    QVERIFY(SwitchLanguage(1033));
    QCOMPARE(order, QStringList({QStringLiteral("W1/A"), QStringLiteral("W2")}));
    QCOMPARE(label->text(), QStringLiteral("from A"));

    // A destroyed window is no longer visited.
    delete first;
    order.clear();
    QVERIFY(SwitchLanguage(1033));
    QCOMPARE(order, QStringList({QStringLiteral("W1/B"), QStringLiteral("W2")}));
    QCOMPARE(label->text(), QStringLiteral("from B"));
}

void TstLanguage::switchErrorIsReportedAndLaterWindowsKeepTexts()
{
    TLangDir dir;
    dir.Write(1031, QStringLiteral("Deutsch"), QStringLiteral("[W3]\nL_Cap=neu\n"));
    QStringList messages;
    SetLanguageMessageHandler([&](const QString& m) { messages << m; });
    QWidget w1, w3;
    w3.setObjectName(QStringLiteral("W3"));
    // A registered callback whose apply step throws EOtlError; the error's text must reach the
    // message handler.
    const int h = RegisterLanguageComponent(&w1, [] { throw EOtlError(QStringLiteral("Fenster kaputt")); });
    auto* label = Named<QLabel>(&w3, "L");
    label->setText(QStringLiteral("alt"));
    AddLanguage(&w3);
    SwitchLanguage(1031);
    // Unregistering by the returned handle keeps the throwing callback out of later tests'
    // switches.
    UnregisterLanguageComponent(h);
    SetLanguageMessageHandler(nullptr);
    QCOMPARE(messages, QStringList{QStringLiteral("Fenster kaputt")});
    // The throwing callback was registered before W3's component, and W3's label stays "alt", so
    // no component after the error is applied.
    QCOMPARE(label->text(), QStringLiteral("alt"));
}

void TstLanguage::readOnlyFileDoesNotStopASwitch_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("differs");
    // The first row stores exactly what the group would write, so nothing needs writing; the
    // second stores a different count, so a write is tried and fails.
    QTest::newRow("values already stored") << QStringLiteral("R_Cnt=1\nR_Hin=Wahl\n") << false;
    QTest::newRow("count differs") << QStringLiteral("R_Cnt=7\nR_Hin=Wahl\n") << true;
}

// The radio group writes its count and hint back into the language file;
// a file that cannot be written must not cost the user the switch.
void TstLanguage::readOnlyFileDoesNotStopASwitch()
{
    QFETCH(QString, stored);
    QFETCH(bool, differs);
    TLangDir dir;
    dir.Write(1031, QStringLiteral("Deutsch"),
              QStringLiteral("[W2]\nR_Cap=Gruppe\n") + stored + QStringLiteral("[W3]\nL_Cap=neu\n"));
    QStringList messages;
    SetLanguageMessageHandler([&](const QString& m) { messages << m; });
    QWidget w1, w2, w3;
    w2.setObjectName(QStringLiteral("W2"));
    w3.setObjectName(QStringLiteral("W3"));
    bool locked = false;
    // Registered first, so it runs before W2's radio group and leaves the file unwritable by the
    // time of the write-back.
    const int h = RegisterLanguageComponent(&w1, [&] { locked = dir.Lock(); });
    auto* radio = Named<TRadioGroup>(&w2, "R");
    radio->SetItems({QStringLiteral("a"), QStringLiteral("b")});
    AddLanguage(&w2);
    auto* label = Named<QLabel>(&w3, "L");
    AddLanguage(&w3);
    // A failed write is only logged as a Qt warning naming the file; when no write is needed, any
    // warning at all fails the test.
    if (differs)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("OTLv5_1031\\.lng")));
    else
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    const bool switched = SwitchLanguage(1031);
    UnregisterLanguageComponent(h);
    SetLanguageMessageHandler(nullptr);
    // locked shows the callback ran and the file really was unwritable during the switch.
    QVERIFY(locked);
    QVERIFY(dir.Unlock());
    QVERIFY(switched);
    // The user is told nothing; the write failure stays in the log.
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
    QCOMPARE(radio->title(), QStringLiteral("Gruppe"));
    QCOMPARE(label->text(), QStringLiteral("neu"));
}

void TstLanguage::brokenFiles()
{
    TLangDir dir;
    // Windows-1252: "Gerät" with 0xE4, a lone 0x80 (euro sign).
    dir.WriteRaw(QStringLiteral("OTLv5_1031.lng"),
                 "[Language]\r\nTitle=Deutsch\r\nID=1031\r\n[Strings]\r\nDev=Ger\xE4t \x80\r\n");
    QVERIFY(SwitchLanguage(1031));
    QCOMPARE(LangText(QStringLiteral("Dev")), QStringLiteral("Gerät €"));

    // Binary bytes, invalid escapes, a value without a section: no crash,
    // missing things read as missing.
    static const char raw[] = "\x00\x01\xFF\xFE[Strings\nK=^Z|^A\x00x\nNoEq\n=novalue\n"
                              "[Strings]\nA=a^A|^Q|b\nB=^^A||\n";
    // sizeof counts the terminating null, hence minus one; giving the length keeps the embedded
    // null bytes that a C-string constructor would stop at.
    const QByteArray junk(raw, sizeof(raw) - 1);
    dir.WriteRaw(QStringLiteral("OTLv5_1033.lng"), junk);
    QVERIFY(SwitchLanguage(1033));
    // The unknown code ^Q| is kept as written while the ^A| before it is decoded.
    QCOMPARE(LangText(QStringLiteral("A")), QStringLiteral("a\n^Q|b"));
    // In ^^A|| the first ^ is plain text, ^A| becomes a line feed and the last bar stays.
    QCOMPARE(LangText(QStringLiteral("B")), QStringLiteral("^\n|"));
    QCOMPARE(LangText(QStringLiteral("Missing")), QStringLiteral("Text not Found \"Missing\""));
    // The junk file has no [Language] section, so it has no title.
    QCOMPARE(LanguageTitle(1033), QStringLiteral("*"));

    // No "Strings" section and no window section: texts fall back, controls keep theirs.
    dir.WriteRaw(QStringLiteral("OTLv5_1036.lng"), "[Language]\nTitle=Vide\nID=1036\n");
    QWidget win;
    win.setObjectName(QStringLiteral("W"));
    win.setWindowTitle(QStringLiteral("title"));
    AddLanguage(&win);
    QVERIFY(SwitchLanguage(1036));
    QCOMPARE(LangText(QStringLiteral("PleaseWait")), QStringLiteral("Text not Found \"PleaseWait\""));
    QCOMPARE(win.windowTitle(), QStringLiteral("title"));
}

QObject* NewFormatTextTest();
QObject* NewLangFilesTest();

int main(int argc, char** argv)
{
    // A QApplication, not a core application, because the tests create widgets.
    QApplication app(argc, argv);
    int failed = 0;
    {
        // TstLanguage runs first, in its own scope, because initialState expects no switch to have
        // happened yet.
        TstLanguage t;
        failed += QTest::qExec(&t, argc, argv);
    }
    // The other two classes are built through their factories and deleted after their run;
    // failures from all three are summed into the exit code.
    for (QObject* t : {NewFormatTextTest(), NewLangFilesTest()}) {
        failed += QTest::qExec(t, argc, argv);
        delete t;
    }
    return failed;
}

#include "tst_language.moc"
