/*
 * Tests several form widgets and dialog helpers. TIntEdit keeps an int scaled by its decimals and
 * shows it with a fixed point. TMaskEdit takes classic edit masks and converts them to Qt input
 * masks. TRadioGroup keeps a chosen index, and TFileDialogTexts turns classic filters into Qt
 * filters and chooses the folder a file dialog starts in. Most checks are data-driven, each _data
 * slot feeding rows to the slot of the same name. Typing tests show the widget and wait until it
 * is exposed before sending keys, and the start-folder test sets the shared program folder and
 * clears it at the end.
 */
#include "FileDialogTexts.h"
#include "IntEdit.h"
#include "MaskEdit.h"
#include "RadioGroup.h"

#include <QDir>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QtTest>

class TstUiPack : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void intEditDisplay_data();
    void intEditDisplay();
    void intEditParse_data();
    void intEditParse();
    void intEditRange();
    void intEditTyping();
    void maskEditEmptyForm_data();
    void maskEditEmptyForm();
    void maskEditTyping();
    void maskEditSetText();
    void maskEditQtMask_data();
    void maskEditQtMask();
    void radioGroup();
    void fileDialogFilter_data();
    void fileDialogFilter();
    void fileDialogKind_data();
    void fileDialogKind();
    void fileDialogStartFolder();
};

// The shown text is the value divided by ten to the power of the decimals, so with 3 decimals 2500
// gives 2.500 and 50 gives 0.050. The last row checks that the sign and all digits come out right
// for the smallest int with 2 decimals.
void TstUiPack::intEditDisplay_data()
{
    QTest::addColumn<int>("decimals");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("shown");
    QTest::newRow("seconds") << 3 << 2500 << "2.500";
    QTest::newRow("below one") << 3 << 50 << "0.050";
    QTest::newRow("large") << 3 << 3600000 << "3600.000";
    QTest::newRow("negative") << 3 << -5 << "-0.005";
    QTest::newRow("no decimals") << 0 << 42 << "42";
    QTest::newRow("int min") << 2 << std::numeric_limits<int>::min() << "-21474836.48";
}

// Each shown value must read back unchanged and be in range under the default bounds.
void TstUiPack::intEditDisplay()
{
    QFETCH(int, decimals);
    QFETCH(int, value);
    QFETCH(QString, shown);
    TIntEdit e;
    e.SetDecimals(decimals);
    e.SetValue(value);
    QCOMPARE(e.text(), shown);
    QCOMPARE(e.Value(), value);
    QVERIFY(e.InRange());
}

// Parse turns text into the scaled int, or nothing. Missing decimals are padded, so 2.5 with 3
// decimals gives 2500, and a comma counts as the point. 2147484 with 3 decimals would be
// 2147484000, above the int maximum of 2147483647, so it is refused. More decimals than allowed,
// any point when decimals are 0, and the non-ASCII digit U+0661 are refused too.
void TstUiPack::intEditParse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");
    QTest::newRow("shown form") << "2.500" << 3 << true << 2500;
    QTest::newRow("fewer decimals") << "2.5" << 3 << true << 2500;
    QTest::newRow("comma") << "2,5" << 3 << true << 2500;
    QTest::newRow("whole") << "3600" << 3 << true << 3600000;
    QTest::newRow("leading point") << ".05" << 3 << true << 50;
    QTest::newRow("blanks around") << " 1.0 " << 3 << true << 1000;
    QTest::newRow("too many decimals") << "1.2345" << 3 << false << 0;
    QTest::newRow("point without decimals") << "1.5" << 0 << false << 0;
    QTest::newRow("letters") << "1a" << 3 << false << 0;
    QTest::newRow("empty") << "" << 3 << false << 0;
    QTest::newRow("sign only") << "-" << 3 << false << 0;
    QTest::newRow("two points") << "1.2.3" << 3 << false << 0;
    QTest::newRow("beyond int") << "2147484" << 3 << false << 0;
    QTest::newRow("arabic digits") << QString::fromUtf8("\u0661") << 0 << false << 0;
}

void TstUiPack::intEditParse()
{
    QFETCH(QString, text);
    QFETCH(int, decimals);
    QFETCH(bool, valid);
    QFETCH(int, value);
    // An empty result marks invalid text; the value is compared only when the text is valid.
    const auto v = TIntEdit::Parse(text, decimals);
    QCOMPARE(v.has_value(), valid);
    if (valid)
        QCOMPARE(*v, value);
}

// Bounds are in scaled units and inclusive: with 3 decimals, 100 is 0.100 and 3600000 is 3600.000.
// Empty text is out of range and reads as 0.
void TstUiPack::intEditRange()
{
    TIntEdit e;
    e.SetDecimals(3);
    e.SetMinValue(100);
    e.SetMaxValue(3600000);
    e.SetValue(50);
    QVERIFY(!e.InRange());
    e.SetValue(100);
    QVERIFY(e.InRange());
    e.SetValue(3600000);
    QVERIFY(e.InRange());
    e.SetValue(3600001);
    QVERIFY(!e.InRange());
    e.setText(QString());
    QVERIFY(!e.InRange());
    QCOMPARE(e.Value(), 0);
}

// Keys are filtered as they are typed. 1234567 with 3 decimals is 1234567000 and still fits an
// int, but an eighth digit would not, so that key is refused even though the length limit of 8
// allows it.
void TstUiPack::intEditTyping()
{
    TIntEdit e;
    e.SetDecimals(3);
    e.SetMaxLength(8);
    e.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e));
    e.setFocus();
    QTest::keyClicks(&e, QStringLiteral("2.5"));
    QCOMPARE(e.Value(), 2500);
    QTest::keyClick(&e, Qt::Key_Return);   // leaving the field shows the fixed form
    QCOMPARE(e.text(), QStringLiteral("2.500"));

    e.clear();
    QTest::keyClicks(&e, QStringLiteral("1x.23456"));   // the letter and the 4th decimal are refused
    QCOMPARE(e.text(), QStringLiteral("1.234"));
    e.clear();
    QTest::keyClicks(&e, QStringLiteral("12345678"));   // beyond the int range with 3 decimals
    QCOMPARE(e.text(), QStringLiteral("1234567"));
    e.clear();
    // With the shorter limit of 5, the sixth key is refused by length alone.
    e.SetMaxLength(5);
    QTest::keyClicks(&e, QStringLiteral("123456"));
    QCOMPARE(e.text(), QStringLiteral("12345"));
    QCOMPARE(e.MaxLength(), 5);

    // Changing the decimals keeps the value's meaning.
    e.SetValue(1500);
    e.SetDecimals(1);
    QCOMPARE(e.text(), QStringLiteral("150.0"));
    QCOMPARE(e.Value(), 1500);
}

// A classic mask has three fields split by ';': the pattern, whether Text keeps the literals (1)
// or not (0), and the blank character. Empty places read as spaces, and a backslash makes the next
// character a literal, so \D gives D.
void TstUiPack::maskEditEmptyForm_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("empty");
    QTest::newRow("time") << "99:99:99;1;_" << "  :  :  ";
    QTest::newRow("date") << "99.99.99;1;_" << "  .  .  ";
    QTest::newRow("without literals") << "99:99;0;_" << "    ";
    QTest::newRow("escaped literal") << "\\D99;1;_" << "D  ";
    QTest::newRow("no mask") << "" << "";
}

void TstUiPack::maskEditEmptyForm()
{
    QFETCH(QString, mask);
    QFETCH(QString, empty);
    TMaskEdit e;
    e.SetEditMask(mask);
    QCOMPARE(e.Text(), empty);
    QCOMPARE(e.text(), empty);
    QVERIFY(e.IsEmpty());
}

// home moves the cursor to the first place, so typing starts at the hours.
void TstUiPack::maskEditTyping()
{
    TMaskEdit e;
    e.SetEditMask(QStringLiteral("99:99:99;1;_"));
    e.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e));
    e.setFocus();
    e.home(false);
    QTest::keyClicks(&e, QStringLiteral("12"));
    QCOMPARE(e.Text(), QStringLiteral("12:  :  "));
    QVERIFY(!e.IsEmpty());
    QTest::keyClicks(&e, QStringLiteral("a3456"));   // a letter does not fit a digit place
    QCOMPARE(e.Text(), QStringLiteral("12:34:56"));
    QCOMPARE(e.displayText(), QStringLiteral("12:34:56"));
}

// SetText keeps blanks in place in a partly filled value, and a value of all blanks counts as
// empty. When literals are not kept, Text is the four digits alone while the display still shows
// the colon.
void TstUiPack::maskEditSetText()
{
    TMaskEdit e;
    e.SetEditMask(QStringLiteral("99:99:99;1;_"));
    e.SetText(QStringLiteral("08:15:00"));
    QCOMPARE(e.Text(), QStringLiteral("08:15:00"));
    e.setText(QStringLiteral("23:59:59"));
    QCOMPARE(e.text(), QStringLiteral("23:59:59"));
    e.SetText(QStringLiteral("1 :  : 5"));
    QCOMPARE(e.Text(), QStringLiteral("1 :  : 5"));
    e.SetText(QStringLiteral("  :  :  "));
    QCOMPARE(e.Text(), QStringLiteral("  :  :  "));
    QVERIFY(e.IsEmpty());

    TMaskEdit bare;
    bare.SetEditMask(QStringLiteral("99:99;0;_"));
    bare.SetText(QStringLiteral("1230"));
    QCOMPARE(bare.Text(), QStringLiteral("1230"));
    QCOMPARE(bare.displayText(), QStringLiteral("12:30"));
}

// The conversion swaps the optional and required digit signs 9 and 0, and maps L, l, A, a, C, c to
// A, a, N, n, X, x. Characters special to Qt are escaped, and a classic escape stays only where
// the character is special to Qt. A classic _ place becomes a space and <> becomes !. The
// save-literals field is dropped and the blank character is kept.
void TstUiPack::maskEditQtMask_data()
{
    QTest::addColumn<QString>("classic");
    QTest::addColumn<QString>("qt");
    QTest::newRow("optional digits") << "99:99:99;1;_" << "00:00:00;_";
    QTest::newRow("required digits") << "00/00;1;*" << "99/99;*";
    QTest::newRow("letters and case") << ">LL<ll;1;_" << ">AA<aa;_";
    QTest::newRow("alnum and any") << "Aa-Cc;1;_" << "Nn-Xx;_";
    QTest::newRow("literal Qt specials") << "H9 x;1;_" << "\\H0 \\x;_";
    QTest::newRow("escape") << "\\L\\9 9;1;_" << "L\\9 0;_";
    QTest::newRow("blank place") << "9_9;1;_" << "0 0;_";
    QTest::newRow("no case change") << "<>c;1;_" << "!x;_";
}

void TstUiPack::maskEditQtMask()
{
    QFETCH(QString, classic);
    QFETCH(QString, qt);
    QCOMPARE(TMaskEdit::ToQtInputMask(classic), qt);
}

// ItemIndex is -1 while nothing is chosen. ItemIndexChanged fires only on a real change, a user
// click included, and carries the new index. SetItemText outside the items is ignored. SetItems
// keeps the index while it still exists and otherwise sets it to -1.
void TstUiPack::radioGroup()
{
    TRadioGroup g;
    g.setTitle(QStringLiteral("Mode"));
    QSignalSpy changed(&g, &TRadioGroup::ItemIndexChanged);
    QCOMPARE(g.ItemIndex(), -1);
    g.SetItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    QCOMPARE(g.Items(), QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    g.SetItemIndex(1);
    QCOMPARE(g.ItemIndex(), 1);
    QVERIFY(g.Button(1)->isChecked());
    QCOMPARE(changed.count(), 1);
    g.SetItemIndex(1);
    QCOMPARE(changed.count(), 1);   // no change, no signal

    g.Button(2)->click();   // as the user
    QCOMPARE(g.ItemIndex(), 2);
    QCOMPARE(changed.last().at(0).toInt(), 2);
    QVERIFY(!g.Button(1)->isChecked());

    g.SetItemText(0, QStringLiteral("A"));
    QCOMPARE(g.ItemText(0), QStringLiteral("A"));
    g.SetItemText(7, QStringLiteral("ignored"));
    QCOMPARE(g.Count(), 3);

    g.SetItems({QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z"), QStringLiteral("w")});
    QCOMPARE(g.ItemIndex(), 2);   // kept where it still exists
    QVERIFY(g.Button(2)->isChecked());
    g.SetItems({QStringLiteral("only")});
    QCOMPARE(g.ItemIndex(), -1);
    g.SetItemIndex(0);
    g.SetItemIndex(-1);
    QCOMPARE(g.ItemIndex(), -1);
    QVERIFY(!g.Button(0)->isChecked());
}

// A classic filter is a list of description|patterns pairs. Each pattern is listed in its given
// case and the other one, with *.* only once. The description's own parenthesis is replaced by
// this list, doubled blanks are reduced, and a description without patterns is dropped.
void TstUiPack::fileDialogFilter_data()
{
    QTest::addColumn<QString>("classic");
    QTest::addColumn<QString>("qt");
    QTest::newRow("two pairs") << "Textdateien (*.txt)|*.TXT|Alle Dateien  ( *.*)|*.*"
                               << "Textdateien (*.TXT *.txt);;Alle Dateien (*.*)";
    QTest::newRow("several patterns") << "Config|*.agc;*.stc" << "Config (*.agc *.AGC *.stc *.STC)";
    QTest::newRow("odd tail ignored") << "A|*.a|B" << "A (*.a *.A)";
    QTest::newRow("empty") << "" << "";
}

void TstUiPack::fileDialogFilter()
{
    QFETCH(QString, classic);
    QFETCH(QString, qt);
    TFileDialogTexts t;
    t.SetFilter(classic);
    QCOMPARE(t.QtFilter(), qt);
}

// Kind is the key a folder is remembered under. It is the default extension in lower case, or else
// the first pattern's extension in lower case, or else the object name when the only pattern is
// *.*.
void TstUiPack::fileDialogKind_data()
{
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("kind");
    QTest::newRow("default extension") << "AGC" << "Konfiguration (*.agc)|*.agc" << "agc";
    QTest::newRow("first pattern") << "" << "Messwerte (*.csv)|*.CSV;*.txt|Alle|*.*" << "csv";
    QTest::newRow("only all files") << "" << "Alle|*.*" << "ExportDialog";
}

void TstUiPack::fileDialogKind()
{
    QFETCH(QString, ext);
    QFETCH(QString, filter);
    QFETCH(QString, kind);
    TFileDialogTexts t;
    t.setObjectName(QStringLiteral("ExportDialog"));
    t.SetDefaultExt(ext);
    t.SetFilter(filter);
    QCOMPARE(t.Kind(), kind);
}

// A dialog starts where the user last chose a file of that kind, never in
// the program's own folder; a named file or another folder is kept.
void TstUiPack::fileDialogStartFolder()
{
    QTemporaryDir tmp;
    const QString program = tmp.filePath(QStringLiteral("config"));
    const QString chosen = tmp.filePath(QStringLiteral("site"));
    QVERIFY(QDir().mkpath(program) && QDir().mkpath(chosen));
    SetProgramFolder(program);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The fallback is the documents folder when it exists, otherwise the home folder.
    const QString fallback = QFileInfo(documents).isDir() ? documents : QDir::homePath();

    // The program folder, with or without a trailing slash, and no folder at all all give the
    // fallback. A file path and any other folder come back unchanged.
    QCOMPARE(DialogStartFolder(QStringLiteral("k1"), program), fallback);
    QCOMPARE(DialogStartFolder(QStringLiteral("k1"), program + QLatin1Char('/')), fallback);
    QCOMPARE(DialogStartFolder(QStringLiteral("k1")), fallback);
    const QString file = program + QStringLiteral("/CONTROL.INI");
    QCOMPARE(DialogStartFolder(QStringLiteral("k1"), file), file);
    QCOMPARE(DialogStartFolder(QStringLiteral("k1"), chosen), chosen);

    // Remembering a file stores its folder under the kind, returned as an absolute path; another
    // kind still gets the fallback.
    RememberDialogFolder(QStringLiteral("k1"), chosen + QStringLiteral("/day1.csv"));
    QCOMPARE(DialogStartFolder(QStringLiteral("k1"), program), QFileInfo(chosen).absoluteFilePath());
    QCOMPARE(DialogStartFolder(QStringLiteral("k2"), program), fallback);
    // A folder since removed is not offered.
    QVERIFY(QDir(chosen).removeRecursively());
    QCOMPARE(DialogStartFolder(QStringLiteral("k1")), fallback);
    // Clears the program folder so this setting does not carry over into later tests.
    SetProgramFolder(QString());
}

// QTEST_MAIN is used here because the widgets need a QApplication.
QTEST_MAIN(TstUiPack)
#include "tst_uipack.moc"
