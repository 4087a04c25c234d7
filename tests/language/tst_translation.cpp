// The translation tools against a directory of language files: the
// multi-language editor's read and write, the translation table and its
// language dialog.
#include "IniFile.h"
#include "ITTFrm.h"
#include "IntEdit.h"
#include "LangFixture.h"
#include "DisabledReason.h"
#include "TR_Dialog.h"
#include "TTFrm.h"
#include "TranslationTools.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QMessageBox>
#include <QTimer>
#include <QTabBar>
#include <QHeaderView>
#include <QScrollBar>
#include <QtTest>

namespace {

// Returns the whole file, or an empty array when it cannot be opened. Callers compare these bytes
// before and after a save to prove a file was left untouched, or search them for text that a
// key-value reader would hide, such as comments or escapes.
QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Sorted so that comparisons depend only on which keys a section holds, not on the order they were
// written in.
QStringList Keys(const QString& path, const QString& section)
{
    QStringList k = TIniFile(path).ReadSection(section);
    k.sort();
    return k;
}

// Collects the item data (the language IDs) rather than the visible titles, so checks name the
// offered languages by number; an item without data would show up as "0".
QStringList Items(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << QString::number(box->itemData(i).toInt());
    return out;
}

// A grid cell may have no item yet, as in the empty row kept for a new key, so one is created
// before its text is set.
void SetCell(QTableWidget* sg, int r, int c, const QString& text)
{
    if (!sg->item(r, c))
        sg->setItem(r, c, new QTableWidgetItem);
    sg->item(r, c)->setText(text);
}

} // namespace

// Every slot runs against a language directory rebuilt by init(), so edits and deletions from one
// slot never reach the next.
class TstTranslation : public QObject {
    Q_OBJECT
    std::unique_ptr<TLangDir> dir;

    // German and English share part of section "Texts"; an added language
    // lacks it. A comment in each file must survive every write.
    void WriteFiles()
    {
        // The German keys are stored as beta, alpha, extra, yet the editor lists alpha first, and
        // the file opens with a comment line that later writes and copies must keep.
        dir->Write(1031, QStringLiteral("Deutsch"),
                   QStringLiteral("; kept\n[Strings]\nPleaseWait=Bitte warten\n[Texts]\nbeta=B de\nalpha=A de\nextra=X de\n"));
        // English shares alpha and beta with German but has gamma instead of extra; its section
        // "Empty" holds only a comment, so it reads as a section with no keys.
        dir->Write(1033, QStringLiteral("English"),
                   QStringLiteral("[Strings]\nPleaseWait=Please wait\n[Texts]\nalpha=A en\nbeta=B en^M|^A|two\ngamma=G en\n"
                                  "[Empty]\n; nothing here\n"));
        // 1031, 1033 and 1036 are the languages the dialog treats as built in
        // (RemoveLanguage(1036) is refused below); 4711 is the only one it offers for editing or
        // removal.
        dir->Write(1036, QStringLiteral("Français"), QStringLiteral("[Texts]\nalpha=A fr\n"));
        dir->Write(4711, QStringLiteral("Plattdüütsch"), QStringLiteral("[Texts]\nalpha=A nds\n"));
    }

private Q_SLOTS:
    // Makes English the current language before each slot, so slots that switch languages can see
    // the change in CurrentLanguageId().
    void init()
    {
        dir = std::make_unique<TLangDir>();
        WriteFiles();
        QVERIFY(SwitchLanguage(1033));
    }
    // Dropping the directory here and creating a new one in init() gives each slot the four files
    // exactly as WriteFiles() writes them.
    void cleanup() { dir.reset(); }

    void editorShowsEverySectionSideBySide()
    {
        TITTFrm form;
        form.Initialize();
        // Columns follow the IDs in ascending order; column 0 holds the keys, so language n sits
        // in column n + 1.
        QCOMPARE(form.ColumnIds(), (QList<int>{1031, 1033, 1036, 4711}));
        QCOMPARE(form.SG->horizontalHeaderItem(1)->text(), QStringLiteral("Deutsch"));
        // The first file's sections, sorted; the first one is read.
        QCOMPARE(form.E_SECT->itemText(0), QStringLiteral("Language"));
        form.E_SECT->setCurrentText(QStringLiteral("Texts"));
        // Button2Click() reads the section chosen in E_SECT into the grid.
        form.Button2Click();
        // Keys come from the first language only: English's gamma has no row, while German's extra
        // does, with an empty English cell.
        QCOMPARE(form.KeyCount(), 3);
        QCOMPARE(form.SG->rowCount(), 4);   // and one empty row for a new key
        QCOMPARE(form.SG->item(0, 0)->text(), QStringLiteral("alpha"));
        // Column 2 is English; the escape text is shown exactly as stored in the file.
        QCOMPARE(form.SG->item(1, 2)->text(), QStringLiteral("B en^M|^A|two"));   // as stored
        QCOMPARE(form.SG->item(2, 0)->text(), QStringLiteral("extra"));
        QCOMPARE(form.SG->item(2, 2)->text(), QString());   // absent: empty
        QCOMPARE(form.SG->item(3, 0)->text(), QString());
        QVERIFY(form.StatusPanel0->text().isEmpty());
        // Shown, the keys are whole and the languages equally wide.
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QHeaderView* header = form.SG->horizontalHeader();
        // The key column must fit the longest key (here "extra"), and each language column must be
        // within one pixel of column 1, with no horizontal scroll bar.
        QVERIFY(form.SG->columnWidth(0) >= form.SG->fontMetrics().horizontalAdvance(QStringLiteral("extra")));
        for (int c = 2; c < header->count(); ++c)
            QVERIFY(qAbs(header->sectionSize(c) - header->sectionSize(1)) <= 1);
        QVERIFY(!form.SG->horizontalScrollBar()->isVisible());
    }

    void writeSection_data()
    {
        // With eraseFirst, each language's section is cleared before the grid is written; without
        // it, keys the grid no longer names stay in the file.
        QTest::addColumn<bool>("eraseFirst");
        QTest::addColumn<QStringList>("germanKeys");
        QTest::addColumn<QStringList>("frenchKeys");
        // Erasing leaves alpha, the renamed beta and the new key; extra is gone because its key
        // cell was cleared. French gets all three keys even though its cells are empty.
        QTest::newRow("erase first: exactly the grid's keys")
            << true << QStringList{"alpha", "newkey", "renamed"} << QStringList{"alpha", "newkey", "renamed"};
        // Without erasing, German keeps beta and extra next to the new keys; French never had
        // them, so its list is the same in both rows.
        QTest::newRow("without: old keys stay")
            << false << QStringList{"alpha", "beta", "extra", "newkey", "renamed"} << QStringList{"alpha", "newkey", "renamed"};
    }
    void writeSection()
    {
        QFETCH(bool, eraseFirst);
        QFETCH(QStringList, germanKeys);
        QFETCH(QStringList, frenchKeys);
        TITTFrm form;
        form.Initialize();
        form.E_SECT->setCurrentText(QStringLiteral("Texts"));
        form.Button2Click();
        // Rows: alpha, beta, extra, (empty). beta renamed, extra's key
        // cleared, a new key typed into the empty row.
        SetCell(form.SG, 0, 2, QStringLiteral("A en^M|^A|typed"));
        // Row 1 was beta: writing it under the new name leaves beta in the file unless the section
        // is erased first.
        SetCell(form.SG, 1, 0, QStringLiteral("renamed"));
        // A row whose key is empty is skipped when writing, so extra is not written again.
        SetCell(form.SG, 2, 0, QString());
        SetCell(form.SG, 3, 0, QStringLiteral("newkey"));
        // Column 1 is German: the new key gets a German value and is left empty for the other
        // languages.
        SetCell(form.SG, 3, 1, QStringLiteral("neu"));
        form.CB_Erase->setChecked(eraseFirst);
        form.WriteSection();

        QCOMPARE(Keys(dir->FileOf(1031), QStringLiteral("Texts")), germanKeys);
        QCOMPARE(Keys(dir->FileOf(1036), QStringLiteral("Texts")), frenchKeys);
        QCOMPARE(TIniFile(dir->FileOf(1031)).ReadString(QStringLiteral("Texts"), QStringLiteral("newkey"), QString()),
                 QStringLiteral("neu"));
        // Escapes are written as typed, not turned into line breaks.
        QVERIFY(ReadBytes(dir->FileOf(1033)).contains("alpha=A en^M|^A|typed"));
        // After writing, the Language section is still the first thing in the German file and its
        // comment line survives.
        QVERIFY(ReadBytes(dir->FileOf(1031)).startsWith("[Language]"));
        QVERIFY(ReadBytes(dir->FileOf(1031)).contains("; kept"));
        // Sections other than the written one stay as they were.
        QCOMPARE(TIniFile(dir->FileOf(1033)).ReadString(QStringLiteral("Strings"), QStringLiteral("PleaseWait"), QString()),
                 QStringLiteral("Please wait"));
        // Read again after writing: the grid shows the files.
        QCOMPARE(form.SG->item(0, 2)->text(), QStringLiteral("A en^M|^A|typed"));
    }

    void languageList_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QList<int>>("columns");
        QTest::addColumn<int>("selected");
        // The rows of LB_Lang follow the column order 1031, 1033, 1036, 4711. Moving row 2 (1036)
        // up swaps it with 1033 and the selection follows it to row 1.
        QTest::newRow("up") << 2 << QStringLiteral("SB_UP") << QList<int>{1031, 1036, 1033, 4711} << 1;
        // Moving row 0 down swaps 1031 and 1033, and the selection moves to row 1 with it.
        QTest::newRow("down") << 0 << QStringLiteral("SB_DN") << QList<int>{1033, 1031, 1036, 4711} << 1;
        // Removing row 1 drops 1033 and leaves the selection on row 1, which now holds 1036.
        QTest::newRow("remove keeps the place") << 1 << QStringLiteral("SB_REM") << QList<int>{1031, 1036, 4711} << 1;
        // Removing the last row (3) leaves the selection on the new last row, 2.
        QTest::newRow("remove the last") << 3 << QStringLiteral("SB_REM") << QList<int>{1031, 1033, 1036} << 2;
    }
    void languageList()
    {
        QFETCH(int, row);
        QFETCH(QString, button);
        QFETCH(QList<int>, columns);
        QFETCH(int, selected);
        TITTFrm form;
        form.Initialize();
        // Button1Click() toggles the language panel: the first call shows it, the second closes it
        // and applies the list to the grid.
        form.Button1Click();   // shows the panel
        QVERIFY(!form.Panel2->isHidden());
        form.LB_Lang->setCurrentRow(row);
        // The button is looked up by object name, so the data strings must match the buttons'
        // object names.
        form.findChild<QPushButton*>(button)->click();
        QCOMPARE(form.LB_Lang->currentRow(), selected);
        QCOMPARE(form.ColumnIds().size(), 4);   // the grid waits for the panel to close
        form.Button1Click();
        QCOMPARE(form.ColumnIds(), columns);
        // Taking a language out of the column list leaves its file on disk.
        QVERIFY(QFileInfo::exists(dir->FileOf(1033)));   // removing from the list keeps the file
    }

    void editorReadsTheFilesWhenFirstShown()
    {
        TITTFrm form;
        // Until the form is shown or initialised it has no columns; showing it reads the directory
        // and selects the first language.
        QVERIFY(form.ColumnIds().isEmpty());
        form.show();
        QCOMPARE(form.ColumnIds(), (QList<int>{1031, 1033, 1036, 4711}));
        QCOMPARE(form.LB_Lang->currentRow(), 0);
    }

    void listButtonsFollowTheSelection()
    {
        TITTFrm form;
        form.Initialize();
        form.LB_Lang->setCurrentRow(0);
        // Up is disabled on the first row and Down on the last; with no row selected all three
        // buttons are disabled.
        QVERIFY(!form.SB_UP->isEnabled() && form.SB_DN->isEnabled() && form.SB_REM->isEnabled());
        form.LB_Lang->setCurrentRow(3);
        QVERIFY(form.SB_UP->isEnabled() && !form.SB_DN->isEnabled());
        form.LB_Lang->setCurrentRow(-1);
        QVERIFY(!form.SB_UP->isEnabled() && !form.SB_DN->isEnabled() && !form.SB_REM->isEnabled());
        // A fifth language file appears only after a rescan; until SB_ScanClick() the list keeps
        // the four it read at start.
        dir->Write(5000, QStringLiteral("Zusatz"));
        form.SB_ScanClick();
        QCOMPARE(form.LB_Lang->count(), 5);
    }

    // ---- translation table -------------------------------------------------

    void tableShowsReferenceAndEdited()
    {
        TTTFrm form;
        // 4711 is the language being edited and 1033 the reference it is compared with.
        form.OpenTable(4711, 1033);
        // Every section of the reference but "Language".
        QCOMPARE(Items(form.E_SECT).size(), 3);
        QVERIFY(form.E_SECT->findText(QStringLiteral("Language")) < 0);
        // The key column exists but is hidden; column 1 shows the reference and column 2 the
        // edited language.
        QVERIFY(form.SG->isColumnHidden(0));
        QCOMPARE(form.SG->horizontalHeaderItem(1)->text(), LangText(QStringLiteral("VRGLAN")) + QStringLiteral(" / English"));
        QCOMPARE(form.SG->horizontalHeaderItem(2)->text(), LangText(QStringLiteral("EDILAN")) + QStringLiteral(" / Plattdüütsch"));
        form.E_SECT->setCurrentIndex(form.E_SECT->findText(QStringLiteral("Texts")));
        form.ReadSection();
        // Rows follow the reference's keys (alpha, beta, gamma), not the edited file's, which has
        // only alpha.
        QCOMPARE(form.SG->rowCount(), 3);
        QCOMPARE(form.SG->item(0, 0)->text(), QStringLiteral("alpha"));   // the reference's order
        QCOMPARE(form.SG->item(0, 2)->text(), QStringLiteral("A nds"));
        QCOMPARE(form.SG->item(1, 1)->text(), QStringLiteral("B en^M|^A|two"));
        // A key the edited language lacks shows "*"; only the edited column can be changed.
        QCOMPARE(form.SG->item(1, 2)->text(), QStringLiteral("*"));
        QVERIFY(!(form.SG->item(1, 1)->flags() & Qt::ItemIsEditable));
        QVERIFY(form.SG->item(1, 2)->flags() & Qt::ItemIsEditable);

        form.SG->item(1, 2)->setText(QStringLiteral("B nds^M|^A|twee"));
        // SaveSection() writes every row of the edited column, so gamma, left untouched, is saved
        // as "*" too.
        form.SaveSection();
        const TIniFile ini(dir->FileOf(4711));
        QCOMPARE(ini.ReadString(QStringLiteral("Texts"), QStringLiteral("beta"), QString()), QStringLiteral("B nds^M|^A|twee"));
        QCOMPARE(ini.ReadString(QStringLiteral("Texts"), QStringLiteral("gamma"), QString()), QStringLiteral("*"));
        // Saving also switches the program to the edited language.
        QCOMPARE(CurrentLanguageId(), 4711);   // the result shows at once
    }

    void emptySectionWritesNothing()
    {
        TTTFrm form;
        form.OpenTable(4711, 1033);
        form.E_SECT->setCurrentIndex(form.E_SECT->findText(QStringLiteral("Empty")));
        form.ReadSection();
        // The section holds only a comment, so the grid has no rows at all.
        QCOMPARE(form.SG->rowCount(), 0);   // only the header
        const QByteArray before = ReadBytes(dir->FileOf(4711));
        form.SaveSection();
        // Saving an empty grid writes nothing: the file stays byte for byte the same and gains no
        // "Empty" section.
        QCOMPARE(ReadBytes(dir->FileOf(4711)), before);
        QVERIFY(!TIniFile(dir->FileOf(4711)).SectionExists(QStringLiteral("Empty")));
    }

    // ---- language dialog ------------------------------------------------------

    void builtInLanguagesAreNeverOffered_data()
    {
        QTest::addColumn<int>("page");
        QTest::newRow("new") << int(TTrPage::New);
        QTest::newRow("edit") << int(TTrPage::Edit);
        QTest::newRow("remove") << int(TTrPage::Uninstall);
    }
    void builtInLanguagesAreNeverOffered()
    {
        QFETCH(int, page);
        TTR_Dialog dlg;
        dlg.SetPage(TTrPage(page));
        dlg.Prepare();
        // On every page only 4711 can be edited or removed, while the reference and copy-from
        // lists offer all four languages.
        QCOMPARE(Items(dlg.CB_EDLan), QStringList{"4711"});
        QCOMPARE(Items(dlg.CB_VLan), (QStringList{"1031", "1033", "1036", "4711"}));
        QCOMPARE(Items(dlg.CB_ILan), Items(dlg.CB_VLan));
        // The reference list can be changed only on the Edit page.
        QCOMPARE(dlg.CB_VLan->isEnabled(), TTrPage(page) == TTrPage::Edit);
        // The edit list is on the page that needs it.
        QCOMPARE(dlg.RB_Uninstall->isAncestorOf(dlg.CB_EDLan), TTrPage(page) == TTrPage::Uninstall);
        // Named by what it does there, by one label only.
        const bool removing = TTrPage(page) == TTrPage::Uninstall;
        if (TTrPage(page) != TTrPage::New) {
            QLabel* label = removing ? dlg.L_DelLan : dlg.L_EDLan;
            // On the Uninstall page L_DelLan names the combo and L_EDLan is hidden; on the Edit
            // page it is the other way round. The New page is not checked here.
            QCOMPARE(label->buddy(), static_cast<QWidget*>(dlg.CB_EDLan));
            QVERIFY(!label->isHidden());
            QVERIFY((removing ? dlg.L_EDLan : dlg.L_DelLan)->isHidden());
        }
        QVERIFY(!IsBuiltInLanguage(4711));
        // Removing a built-in language is refused and its file stays.
        QCOMPARE(RemoveLanguage(1036), TRemoveLanguageResult::BuiltIn);
        QVERIFY(QFileInfo::exists(dir->FileOf(1036)));
    }

    void okFollowsThePage_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("reference");   // index in CB_VLan
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("reason");   // key of the text beside a greyed-out OK
        // current is the language switched to before the dialog opens; reference is the CB_VLan
        // index, where 0 is 1031 and 3 is 4711.
        QTest::newRow("remove the language in use") << int(TTrPage::Uninstall) << 4711 << 0 << false << "TrRemoveInUse";
        QTest::newRow("remove another") << int(TTrPage::Uninstall) << 1033 << 0 << true << "";
        QTest::newRow("edit against another") << int(TTrPage::Edit) << 1033 << 0 << true << "";
        // Index 3 is 4711, the only editable language, so it would be edited against itself.
        QTest::newRow("edit against itself") << int(TTrPage::Edit) << 1033 << 3 << false << "TrEditSameLanguage";
        QTest::newRow("new without an ID") << int(TTrPage::New) << 1033 << 0 << false << "TrNeedLanId";
    }
    void okFollowsThePage()
    {
        QFETCH(int, page);
        QFETCH(int, current);
        QFETCH(int, reference);
        QFETCH(bool, ok);
        QFETCH(QString, reason);
        QVERIFY(SwitchLanguage(current));
        TTR_Dialog dlg;
        // The dialog is shown first: a child widget reports isVisible() only while its window is
        // shown.
        dlg.show();
        dlg.SetPage(TTrPage(page));
        dlg.CB_VLan->setCurrentIndex(reference);
        QCOMPARE(dlg.BitBtn1->isEnabled(), ok);
        // A greyed-out OK says why, in a line everyone sees and as its tip.
        QCOMPARE(dlg.BitBtn1Reason->isVisible(), !ok);
        if (!ok) {
            // The ID hint is a format filled with the allowed range 1 to 99999; the other reasons
            // are plain texts.
            const QString text = reason == QLatin1String("TrNeedLanId")
                                     ? FormatText(LangText(reason), {1, 99999})
                                     : LangText(reason);
            QCOMPARE(dlg.BitBtn1Reason->text(), text);
            QCOMPARE(dlg.BitBtn1->toolTip(), text);
        }
        if (!ok) {
            // Calling OkClick() directly while OK is disabled changes nothing: no file is removed
            // and the dialog keeps result 0.
            dlg.OkClick();   // refused: nothing happens
            QVERIFY(QFileInfo::exists(dir->FileOf(4711)));
            QCOMPARE(dlg.result(), 0);
        }
        // RemoveLanguage() reports InUse exactly when 4711 is the current language.
        QCOMPARE(RemoveLanguage(4711) == TRemoveLanguageResult::InUse, current == 4711);
    }

    // The reason follows the input as the user types: the first thing
    // missing is named, and the line goes once OK can be pressed.
    void okReasonFollowsTheInput()
    {
        TTR_Dialog dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // The first tab is the New page; a real mouse click is used so the page change goes
        // through the tab bar's own signals.
        QTest::mouseClick(dlg.Pages->tabBar(), Qt::LeftButton, {}, dlg.Pages->tabBar()->tabRect(0).center());
        QVERIFY(dlg.Page() == TTrPage::New);
        QVERIFY(dlg.BitBtn1Reason->isVisible());
        QCOMPARE(dlg.BitBtn1Reason->text(), FormatText(LangText(QStringLiteral("TrNeedLanId")), {1, 99999}));
        // Selecting first makes the typed digits replace the field's contents instead of adding to
        // them.
        dlg.I_LanID->selectAll();
        QTest::keyClicks(dlg.I_LanID, QStringLiteral("1234"));
        // With an ID given, the reason moves on to the next missing input, the name, and OK stays
        // disabled.
        QCOMPARE(dlg.BitBtn1Reason->text(), LangText(QStringLiteral("TrNeedName")));
        QVERIFY(!dlg.BitBtn1->isEnabled());
        QTest::keyClicks(dlg.E_Lan, QStringLiteral("Schwaebisch"));
        QVERIFY(dlg.BitBtn1->isEnabled());
        QVERIFY(!dlg.BitBtn1Reason->isVisible());
        QVERIFY(dlg.BitBtn1->toolTip().isEmpty());
        dlg.E_Lan->selectAll();
        // Clearing the name disables OK again and brings back both the reason line and the
        // tooltip.
        QTest::keyClick(dlg.E_Lan, Qt::Key_Backspace);
        QVERIFY(!dlg.BitBtn1->isEnabled());
        QVERIFY(dlg.BitBtn1Reason->isVisible());
        QCOMPARE(dlg.BitBtn1->toolTip(), LangText(QStringLiteral("TrNeedName")));
    }

    void newLanguage()
    {
        TTR_Dialog dlg;
        QStringList errors;
        int rebuilt = 0;
        // Errors and list rebuilds are reported through these callbacks, so they can be counted
        // here without any message box.
        dlg.OnError = [&](const QString& t) { errors << t; };
        dlg.OnLanguagesChanged = [&] { ++rebuilt; };
        dlg.Prepare();
        dlg.SetPage(TTrPage::New);
        dlg.E_Lan->setText(QStringLiteral("Schwäbisch"));
        // The new language is copied from this one; index 0 is 1031 (Deutsch).
        dlg.CB_ILan->setCurrentIndex(0);   // Deutsch

        dlg.I_LanID->setText(QStringLiteral("4711"));   // exists
        // OK is enabled for an ID that already exists: the clash is found only when OK is pressed.
        QVERIFY(dlg.BitBtn1->isEnabled());
        const QByteArray existing = ReadBytes(dir->FileOf(4711));
        dlg.BitBtn1->click();
        QCOMPARE(errors, QStringList{LangText(QStringLiteral("LIDExi"))});
        // On that error the dialog stays open, the existing file is unchanged and no rebuild is
        // reported.
        QCOMPARE(dlg.result(), 0);   // the dialog stays open
        QCOMPARE(ReadBytes(dir->FileOf(4711)), existing);
        QCOMPARE(rebuilt, 0);

        dlg.I_LanID->setText(QStringLiteral("1234"));
        dlg.BitBtn1->click();
        // With a free ID the dialog is accepted, the lists are rebuilt once and the program
        // switches to the new language.
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(rebuilt, 1);
        QCOMPARE(dlg.EditedId(), 1234);
        QCOMPARE(dlg.ReferenceId(), 1031);
        QCOMPARE(CurrentLanguageId(), 1234);
        const TIniFile made(dir->FileOf(1234));
        QCOMPARE(made.ReadString(QStringLiteral("Language"), QStringLiteral("Title"), QString()), QStringLiteral("Schwäbisch"));
        QCOMPARE(made.ReadInteger(QStringLiteral("Language"), QStringLiteral("ID"), 0), 1234);
        // The new file carries its title and ID in "Language" and the German texts and comment it
        // was copied from.
        QCOMPARE(made.ReadString(QStringLiteral("Texts"), QStringLiteral("extra"), QString()), QStringLiteral("X de"));
        QVERIFY(ReadBytes(dir->FileOf(1234)).contains("; kept"));
    }

    void removeLanguageClosesAsCancelled_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("yes removes") << true;
        QTest::newRow("no keeps the file") << false;
    }
    void removeLanguageClosesAsCancelled()
    {
        QFETCH(bool, confirm);
        int asked = 0;
        QTimer answer;
        // The confirmation box runs its own event loop inside the click on OK; this 20 ms timer
        // keeps firing there and answers the first visible modal box it finds.
        connect(&answer, &QTimer::timeout, this, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && box->isVisible()) {
                ++asked;
                QTest::mouseClick(box->button(confirm ? QMessageBox::Yes : QMessageBox::No), Qt::LeftButton);
            }
        });
        answer.start(20);
        TTTFrm form;
        int rebuilt = 0;
        form.TR_Dialog->OnLanguagesChanged = [&] { ++rebuilt; };
        int opened = 0;
        // RunDialog replaces running the dialog modally: it prepares and shows it, presses OK and
        // returns its result.
        form.RunDialog = [&](TTR_Dialog& dlg) {
            ++opened;
            dlg.Prepare();
            dlg.show();
            QTest::mouseClick(dlg.BitBtn1, Qt::LeftButton);
            // After "No" the dialog is still open, so it is rejected here to end the run.
            if (dlg.isVisible())
                dlg.reject();   // "No": the dialog stays for another choice
            return dlg.result();
        };
        // The dialog opens on the Uninstall page with 4711, the only language it offers.
        form.OpenWithPage(TTrPage::Uninstall);
        answer.stop();
        QCOMPARE(asked, 1);
        QCOMPARE(opened, 1);
        QCOMPARE(form.TR_Dialog->Page(), TTrPage::Uninstall);
        // The file is removed and the lists are rebuilt only after "Yes"; either way the table
        // form is not shown and no language is being edited.
        QCOMPARE(QFileInfo::exists(dir->FileOf(4711)), !confirm);
        QCOMPARE(rebuilt, confirm ? 1 : 0);
        QVERIFY(!form.isVisible());   // the table does not open
        QCOMPARE(form.EditedId(), 0);
    }

    void editOpensTheTable()
    {
        TTTFrm form;
        // Edit is the page passed to OpenWithPage(); the hook chooses English (CB_VLan index 1) as
        // the reference and presses OK.
        form.RunDialog = [](TTR_Dialog& dlg) {
            dlg.Prepare();
            dlg.CB_VLan->setCurrentIndex(1);   // English
            dlg.BitBtn1->click();
            return dlg.result();
        };
        form.OpenWithPage(TTrPage::Edit);
        QCOMPARE(form.EditedId(), 4711);
        QCOMPARE(form.ReferenceId(), 1033);
        QVERIFY(form.isVisible());
        // The first section is Strings although Empty sorts before it, so the list follows the
        // reference file's order; Strings holds one key, PleaseWait.
        QCOMPARE(form.E_SECT->currentIndex(), 0);
        QCOMPARE(form.E_SECT->currentText(), QStringLiteral("Strings"));
        QCOMPARE(form.SG->rowCount(), 1);
    }
};

// QTEST_MAIN creates a full application object, which the shown forms and dialogs need.
QTEST_MAIN(TstTranslation)
#include "tst_translation.moc"
