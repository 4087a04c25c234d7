// Message box, input box, about box and splash.
#include "About.h"
#include "Language.h"
#include "TestPaths.h"
#include "Msgbox.h"
#include "ServiceCode.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextList>
#include <QTimer>
#include <QtTest>

#include <functional>

// Lets QList<int> serve as a test-data column.
Q_DECLARE_METATYPE(QList<int>)

namespace {

// initTestCase sets it as the display name; the captions expected in flags_data start with it.
const QString kTitle = QStringLiteral("OTL-Control");

// Runs fn on the message box once it is up (the call that opens it blocks).
void WithModalBox(std::function<void(TMsgBx*)> fn)
{
    // Queued with a zero delay, the lambda runs inside the modal loop that the next blocking call
    // starts, so WithModalBox must come first. It waits up to 5 s for a TMsgBx to be active.
    // QPointer turns null if fn closes and deletes the box.
    QTimer::singleShot(0, [fn] {
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<TMsgBx*>(QApplication::activeModalWidget()) != nullptr, 5000);
        QPointer<TMsgBx> box = qobject_cast<TMsgBx*>(QApplication::activeModalWidget());
        // Rejecting lets the blocking call return, so the test fails instead of hanging.
        if (!QTest::qWaitForWindowActive(box)) {
            box->reject();
            QFAIL("the box never became active");
        }
        fn(box);
        // A failed check leaves the box open: close it so the test can end.
        if (box && box->isVisible())
            box->reject();
    });
}

// Clicks the first button whose text matches exactly; the test fails if none does.
void ClickCaptioned(TMsgBx* box, const QString& caption)
{
    for (QPushButton* b : box->Buttons())
        if (b->text() == caption)
            return b->click();
    QFAIL(qPrintable("no button " + caption));
}

} // namespace

// Checks the message box's pure helpers (flags, text preparation, paragraphs, sizes, default
// index), the box window built from them, the input box and its histories, and the about box and
// splash.
class TstAuxWin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    void flags_data();
    void flags();
    void glyphs();
    void prepareText_data();
    void prepareText();
    void paragraphs_data();
    void paragraphs();
    void textViewShowsParagraphs();
    void wrapAndClamp_data();
    void wrapAndClamp();
    void longTextFitsScreen();
    void defaultButton_data();
    void defaultButton();
    void showResult_data();
    void showResult();
    void warningBoxFrameAndIcon();
    void parentGoesWhileOpen();
    void opensCentredOverItsWindow_data();
    void opensCentredOverItsWindow();
    void inputBox_data();
    void inputBox();
    void inputHistoryPerNumber();
    void printing();

    void serviceDigit_data();
    void serviceDigit();
    void aboutKeys();
    void aboutColourFollowsConfiguredCode();
    void aboutContent();
    void aboutSpeaksTheLanguage_data();
    void aboutSpeaksTheLanguage();
    void splash();

private:
    // A temporary folder used as OTL_HOME for the whole run.
    QTemporaryDir m_home;
};

void TstAuxWin::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Points OTL_HOME at the temporary folder for the whole run.
    qputenv("OTL_HOME", m_home.path().toLocal8Bit());
    QApplication::setApplicationDisplayName(kTitle);
}

void TstAuxWin::init()
{
    // Each test starts with empty input histories and a ServiceCode of 0.
    ClearMsgHistories();
    ServiceCode = 0;
}

void TstAuxWin::flags_data()
{
    // The bits set the kind in the low nibble, where bit 3 gives the bare title; the colour from
    // bit 4 upward; the stay-on-top flag; and one bit per button. The expected captions and
    // results follow the button bits in order.
    QTest::addColumn<quint32>("flags");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<bool>("onTop");
    QTest::addColumn<bool>("whiteText");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QList<int>>("results");

    const QColor silver(0xC0, 0xC0, 0xC0);
    QTest::newRow("error, Ok and Cancel")
        << (MsgKindError | BtnBit(BtnCancel) | BtnBit(BtnOk)) << kTitle + ": Fehler" << silver << false << false
        << QStringList{"Ok", "Abbrechen"} << QList<int>{mrOk, mrCancel};
    // Flags of 0 give the bare title, silver, and no buttons.
    QTest::newRow("plain kind, no buttons") << quint32(0) << kTitle << silver << false << false
                                            << QStringList{} << QList<int>{};
    QTest::newRow("info, lime") << (MsgKindInfo | MsgLime | BtnBit(BtnGeht)) << kTitle + ": Information"
                                << QColor(0, 255, 0) << false << false << QStringList{"Geht"} << QList<int>{mrOk};
    // White text is expected only on the blue and red backgrounds.
    QTest::newRow("confirm, blue, yes/no")
        << (MsgKindConfirm | MsgBlue | BtnBit(BtnYes) | BtnBit(BtnNo)) << kTitle + ": Confirmfation"
        << QColor(0, 0, 255) << false << true << QStringList{"Ja", "Nein"} << QList<int>{mrYes, mrNo};
    QTest::newRow("warning, aqua, on top")
        << (MsgKindWarning | MsgAqua | MB_STAYONTOP | BtnBit(BtnRetry) | BtnBit(BtnAbort) | BtnBit(BtnIgnore))
        << kTitle + ": Warnung" << QColor(0, 255, 255) << true << false
        << QStringList{"Widerholen", "Abbrechen", "Ignore"} << QList<int>{mrRetry, mrAbort, mrIgnore};
    QTest::newRow("net error, red") << (MsgKindNetError | MsgRed) << kTitle + ": Netzwerk Error"
                                    << QColor(255, 0, 0) << false << true << QStringList{} << QList<int>{};
    // Colour values 5 and 7 do not change the background, which stays silver.
    QTest::newRow("invalid input, colour 5") << (MsgKindInvalidInput | (5u << 4)) << kTitle + ": Invalid Input"
                                             << silver << false << false << QStringList{} << QList<int>{};
    QTest::newRow("invalid action, colour 7") << (MsgKindInvalidAction | (7u << 4)) << kTitle + ": Invalid action"
                                              << silver << false << false << QStringList{} << QList<int>{};
    QTest::newRow("bit 3 overrides kind 1") << (MsgTitleOnly | MsgKindError) << kTitle << silver << false << false
                                            << QStringList{} << QList<int>{};
    QTest::newRow("kind 15 is title only") << quint32(15) << kTitle << silver << false << false
                                           << QStringList{} << QList<int>{};
    // 0xFFFFFF00 sets every bit from 8 upward, so all 24 button types appear in bit order, each
    // with its own result.
    QTest::newRow("every button type in bit order")
        << quint32(0xFFFFFF00u) << kTitle << silver << false << false
        << QStringList{"Ok", "Ja", "Geht", "Widerholen", "Abbrechen", "Nein", "Ignore", "J", "Ok1", "Wi1",
                       "Ab1", "Ja1", "Ok2", "No1", "Ig1", "***", "***", "***", "***", "***", "***", "***",
                       "Abbr1", "Abbrechen"}
        << QList<int>{mrOk, mrYes, mrOk, mrRetry, mrAbort, mrNo, mrIgnore, mrOk, mrOk, mrRetry,
                      mrAbort, mrYes, mrOk, mrNo, mrIgnore, mrCancel, mrCancel, mrCancel, mrCancel,
                      mrCancel, mrCancel, mrCancel, mrCancel, mrCancel};
}

// The pure helpers and a real box built from the same flags must agree on caption, stay-on-top,
// colours and buttons.
void TstAuxWin::flags()
{
    QFETCH(quint32, flags);
    QFETCH(QString, caption);
    QFETCH(QColor, colour);
    QFETCH(bool, onTop);
    QFETCH(bool, whiteText);
    QFETCH(QStringList, captions);
    QFETCH(QList<int>, results);

    QCOMPARE(MsgCaption(flags, kTitle), caption);
    QCOMPARE(MsgBackground(flags), colour);
    QCOMPARE(MsgStaysOnTop(flags), onTop);
    QStringList gotCaptions;
    QList<int> gotResults;
    for (const TMsgButton& b : MsgButtons(flags)) {
        gotCaptions << b.caption;
        gotResults << b.result;
    }
    QCOMPARE(gotCaptions, captions);
    QCOMPARE(gotResults, results);

    // The window shows what the flags say.
    TMsgBx box(nullptr, QStringLiteral("Text"), 0, flags);
    QCOMPARE(box.windowTitle(), caption);
    QCOMPARE(box.windowFlags().testFlag(Qt::WindowStaysOnTopHint), onTop);
    QCOMPARE(box.TextView()->palette().color(QPalette::Base), colour);
    QCOMPARE(box.TextView()->palette().color(QPalette::Text), whiteText ? QColor(Qt::white) : QColor(Qt::black));
    QStringList shown;
    for (QPushButton* b : box.Buttons())
        shown << b->text();
    QCOMPARE(shown, captions);
}

// BtnBit gives 0 for a type out of range, so a bad type adds no button.
void TstAuxWin::glyphs()
{
    // Exactly the standard buttons carry a glyph.
    const QList<int> standard{BtnOk, BtnYes, BtnRetry, BtnNo, BtnCancel};
    for (int t = 0; t < BtnTypeCount; ++t)
        QCOMPARE(MsgButtonOfType(t).glyph != TMsgGlyph::None, standard.contains(t));
    QCOMPARE(BtnBit(BtnTypeCount), 0u);
    QCOMPARE(BtnBit(-1), 0u);

    // Ok carries a glyph and Geht does not, so only the first button shows an icon.
    TMsgBx box(nullptr, QStringLiteral("Text"), 0, BtnBit(BtnOk) | BtnBit(BtnGeht));
    QVERIFY(!box.Buttons().at(0)->icon().isNull());
    QVERIFY(box.Buttons().at(1)->icon().isNull());
}

// Trailing CR/LF in any mix is cut, a lone CR gains an LF, and a lone LF is dropped. With no args,
// '%' sequences stay as they are. Too few args put "Format error" before the raw text. Formatting
// comes before the line-end cleanup, so an arg's "a\rb\n" becomes "a\r\nb".
void TstAuxWin::prepareText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QString>("expected");

    QTest::newRow("trailing CR LF removed") << "Hallo\r\n\r\n" << QVariantList{} << "Hallo";
    QTest::newRow("trailing LF CR mix removed") << "A\n\r\r\n" << QVariantList{} << "A";
    QTest::newRow("only line ends") << "\r\n\r" << QVariantList{} << "";
    QTest::newRow("empty") << "" << QVariantList{} << "";
    QTest::newRow("CR gets LF") << "A\rB\rC" << QVariantList{} << "A\r\nB\r\nC";
    QTest::newRow("CR LF stays one break") << "A\r\nB" << QVariantList{} << "A\r\nB";
    QTest::newRow("lone LF removed") << "A\nB" << QVariantList{} << "AB";
    QTest::newRow("inner empty lines kept") << "A\r\n\r\nB" << QVariantList{} << "A\r\n\r\nB";
    QTest::newRow("no args: percent untouched") << "50 %d %s" << QVariantList{} << "50 %d %s";
    QTest::newRow("formatted") << "Port %d: %s" << QVariantList{3, QStringLiteral("COM3")} << "Port 3: COM3";
    QTest::newRow("too few args") << "Port %d %s" << QVariantList{3} << "Format error\r\nPort %d %s";
    QTest::newRow("format error, then trailing break cut")
        << "X %d %d\r\n" << QVariantList{1} << "Format error\r\nX %d %d";
    QTest::newRow("formatted value with line break")
        << "%s\r\n" << QVariantList{QStringLiteral("a\rb\n")} << "a\r\nb";
}

void TstAuxWin::prepareText()
{
    QFETCH(QString, text);
    QFETCH(QVariantList, args);
    QFETCH(QString, expected);
    QCOMPARE(PrepareMsgText(text, args), expected);
}

// The rows show that \x03 centres, \x12 right-aligns and \x0C left-aligns the whole paragraph
// wherever the code stands, with the last code winning. \x0F marks a bullet, and \x02, \t, \x0E
// and \x10 vanish. Empty input gives one empty left-aligned paragraph.
void TstAuxWin::paragraphs_data()
{
    QTest::addColumn<QString>("prepared");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<int>>("aligns");
    QTest::addColumn<QList<int>>("bullets");

    const int L = Qt::AlignLeft, C = Qt::AlignHCenter, R = Qt::AlignRight;
    QTest::newRow("plain") << "A\r\nB" << QStringList{"A", "B"} << QList<int>{L, L} << QList<int>{0, 0};
    QTest::newRow("centre only where it stands")
        << "\x03Title\r\nBody" << QStringList{"Title", "Body"} << QList<int>{C, L} << QList<int>{0, 0};
    QTest::newRow("right in mid line") << "x\x12y" << QStringList{"xy"} << QList<int>{R} << QList<int>{0};
    QTest::newRow("last alignment wins") << "\x03\x0C" "a\r\n\x0C\x12" "b" << QStringList{"a", "b"}
                                         << QList<int>{L, R} << QList<int>{0, 0};
    QTest::newRow("bullets") << "\x0FOne\r\n\x0F\x03Two\r\nEnd" << QStringList{"One", "Two", "End"}
                             << QList<int>{L, C, L} << QList<int>{1, 1, 0};
    QTest::newRow("silent codes removed") << "a\x02" "b\tc\x0E" "d\x10" "e" << QStringList{"abcde"}
                                          << QList<int>{L} << QList<int>{0};
    QTest::newRow("empty") << "" << QStringList{""} << QList<int>{L} << QList<int>{0};
}

void TstAuxWin::paragraphs()
{
    QFETCH(QString, prepared);
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, aligns);
    QFETCH(QList<int>, bullets);

    const QList<TMsgParagraph> ps = MsgParagraphs(prepared);
    QCOMPARE(ps.size(), texts.size());
    for (int i = 0; i < ps.size(); ++i) {
        QCOMPARE(ps[i].text, texts[i]);
        QCOMPARE(int(ps[i].align), aligns[i]);
        QCOMPARE(int(ps[i].bullet), bullets[i]);
    }
}

// Each lone CR becomes a paragraph break and the trailing break is cut, which leaves four
// paragraphs. The silent \x02 disappears from "Zwei", and both bullet paragraphs share one list.
void TstAuxWin::textViewShowsParagraphs()
{
    TMsgBx box(nullptr, PrepareMsgText("\x03Mitte\r\x12Rechts\r\x0FPunkt\r\x0F\x02Zwei\r\n", {}), 0,
               BtnBit(BtnOk));
    QTextDocument* doc = box.TextView()->document();
    QCOMPARE(doc->blockCount(), 4);
    QTextBlock b = doc->begin();
    QCOMPARE(b.text(), QStringLiteral("Mitte"));
    // Only the horizontal bits are compared, since a block's alignment may also hold vertical
    // flags.
    QCOMPARE(b.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QVERIFY(!b.textList());
    b = b.next();
    QCOMPARE(b.text(), QStringLiteral("Rechts"));
    QCOMPARE(b.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    b = b.next();
    QCOMPARE(b.text(), QStringLiteral("Punkt"));
    QVERIFY(b.textList());
    QCOMPARE(b.next().text(), QStringLiteral("Zwei"));
    QCOMPARE(b.next().textList(), b.textList());
    QVERIFY(box.TextView()->isReadOnly());
}

// The rows fit this rule: no wrap up to four fifths of the screen; beyond that, four fifths less
// ten character widths, but at least four characters. So 1000 gives 800−80 = 720; 1920 at 7 gives
// 1536−70 = 1466; 100 gives 80−80 = 0, raised to 32.
void TstAuxWin::wrapAndClamp_data()
{
    QTest::addColumn<int>("natural");
    QTest::addColumn<int>("screenWidth");
    QTest::addColumn<int>("charWidth");
    QTest::addColumn<int>("wrap");

    QTest::newRow("narrow text") << 300 << 1000 << 8 << 0;
    QTest::newRow("exactly four fifths") << 800 << 1000 << 8 << 0;
    QTest::newRow("just wider") << 801 << 1000 << 8 << 720;
    QTest::newRow("very wide") << 50000 << 1920 << 7 << 1466;
    QTest::newRow("tiny screen keeps some room") << 500 << 100 << 8 << 32;
}

void TstAuxWin::wrapAndClamp()
{
    QFETCH(int, natural);
    QFETCH(int, screenWidth);
    QFETCH(int, charWidth);
    QFETCH(int, wrap);
    QCOMPARE(MsgWrapWidth(natural, screenWidth, charWidth), wrap);
    // The area is clamped to the screen less 10 pixels in width and 80 in height: 1024x768 gives
    // 1014x688. Smaller areas stay as they are.
    QCOMPARE(MsgClampArea(QSize(5000, 5000), QSize(1024, 768)), QSize(1014, 688));
    QCOMPARE(MsgClampArea(QSize(200, 100), QSize(1024, 768)), QSize(200, 100));
}

// 400 repeats of a word make one line far wider than any screen. It must wrap at a fixed pixel
// width below four fifths of the screen and still scroll vertically.
void TstAuxWin::longTextFitsScreen()
{
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();

    // One long line wraps; the box stays within the screen.
    const QString line = QStringLiteral("Messstelle ").repeated(400);
    TMsgBx wide(nullptr, PrepareMsgText(line, {}), 0, BtnBit(BtnOk));
    wide.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wide));
    QCOMPARE(wide.TextView()->lineWrapMode(), QTextEdit::FixedPixelWidth);
    QVERIFY(wide.TextView()->lineWrapColumnOrWidth() < screen.width() * 4 / 5);
    QVERIFY(wide.TextView()->width() <= screen.width() - 10);
    QVERIFY(wide.width() <= screen.width());
    QVERIFY(wide.TextView()->document()->size().height() > 3 * wide.fontMetrics().height());
    QVERIFY(wide.TextView()->verticalScrollBar()->maximum() > 0);

    // Many lines scroll; a short text needs no scroll bar.
    QStringList lines;
    for (int i = 0; i < 400; ++i)
        lines << QStringLiteral("Zeile %1").arg(i);
    // 400 short lines joined by CR need no wrapping, so they scroll only vertically.
    TMsgBx tall(nullptr, PrepareMsgText(lines.join('\r'), {}), 0, BtnBit(BtnOk) | BtnBit(BtnCancel));
    tall.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tall));
    QVERIFY(tall.TextView()->height() <= screen.height() - 80);
    QVERIFY(tall.height() <= screen.height());
    QVERIFY(tall.TextView()->verticalScrollBar()->maximum() > 0);
    // The short wait lets any deferred scrolling happen before the top position is checked.
    QTest::qWait(20);
    QCOMPARE(tall.TextView()->verticalScrollBar()->value(), 0);   // opens at the top
    QCOMPARE(tall.TextView()->horizontalScrollBar()->maximum(), 0);
    QCOMPARE(tall.TextView()->lineWrapMode(), QTextEdit::NoWrap);

    TMsgBx small(nullptr, QStringLiteral("Kurz\r\nText"), 0, BtnBit(BtnOk));
    small.show();
    QVERIFY(QTest::qWaitForWindowExposed(&small));
    QCOMPARE(small.TextView()->verticalScrollBar()->maximum(), 0);
    QCOMPARE(small.TextView()->horizontalScrollBar()->maximum(), 0);
}

// An index outside the buttons falls back to the first button; with no buttons at all, the index
// is -1.
void TstAuxWin::defaultButton_data()
{
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("expected");
    QTest::newRow("first") << 0 << 0;
    QTest::newRow("last") << 2 << 2;
    QTest::newRow("past the end falls back") << 3 << 0;
    QTest::newRow("negative falls back") << -1 << 0;
}

void TstAuxWin::defaultButton()
{
    QFETCH(int, requested);
    QFETCH(int, expected);
    QCOMPARE(MsgDefaultIndex(requested, 3), expected);
    QCOMPARE(MsgDefaultIndex(requested, 0), -1);

    // Shown first so that the default flag and the focus are settled before they are checked.
    TMsgBx box(nullptr, QStringLiteral("?"), requested, BtnBit(BtnYes) | BtnBit(BtnNo) | BtnBit(BtnCancel));
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(box.Buttons().at(i)->isDefault(), i == expected);
    QCOMPARE(box.focusWidget(), box.Buttons().at(expected));

    // Enter presses the default button.
    int result = -1;
    WithModalBox([](TMsgBx* b) { QTest::keyClick(b, Qt::Key_Return); });
    TMsgBx modal(nullptr, QStringLiteral("?"), requested, BtnBit(BtnYes) | BtnBit(BtnNo) | BtnBit(BtnCancel));
    result = modal.Execute();
    // Enter gives the default button's result. The list follows the order of the Yes, No and
    // Cancel bits.
    QCOMPARE(result, QList<int>({mrYes, mrNo, mrCancel}).at(expected));
}

void TstAuxWin::showResult_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("result");
    QTest::newRow("Ok") << "Ok" << mrOk;
    QTest::newRow("Widerholen") << "Widerholen" << mrRetry;
    // With BtnAbort offered, the caption Abbrechen returns mrAbort.
    QTest::newRow("Abbrechen is Abort here") << "Abbrechen" << mrAbort;
    // Closing the box or pressing Escape gives mrCancel even though no Cancel button is offered.
    QTest::newRow("closed") << "#close" << mrCancel;
    QTest::newRow("escape") << "#escape" << mrCancel;
}

void TstAuxWin::showResult()
{
    QFETCH(QString, action);
    QFETCH(int, result);
    QString caption;
    WithModalBox([&caption, action](TMsgBx* box) {
        caption = box->windowTitle();
        if (action == QLatin1String("#close"))
            box->close();
        else if (action == QLatin1String("#escape"))
            QTest::keyClick(box, Qt::Key_Escape);
        else
            ClickCaptioned(box, action);
    });
    // ShowMsgBx fills %d with 7 and blocks until the lambda acts; afterwards no modal widget is
    // left.
    QCOMPARE(ShowMsgBx(QStringLiteral("Messstelle %d"), {7}, 0,
                       MsgKindWarning | BtnBit(BtnOk) | BtnBit(BtnRetry) | BtnBit(BtnAbort)),
             result);
    QCOMPARE(caption, kTitle + ": Warnung");
    QVERIFY(!QApplication::activeModalWidget());
}

// The box that says a port is missing warns, and no box offers to be
// minimised or maximised.
void TstAuxWin::warningBoxFrameAndIcon()
{
    // checked proves the lambda ran at all. The icon is compared pixel for pixel with the style's
    // warning icon at message-box size. ShowMsgBxCaption gives its own caption instead of the
    // application's.
    bool checked = false;
    WithModalBox([&checked](TMsgBx* box) {
        const Qt::WindowFlags f = box->windowFlags();
        QVERIFY(!(f & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(f & Qt::WindowMaximizeButtonHint));
        QVERIFY(f & Qt::WindowCloseButtonHint);
        QCOMPARE(box->windowTitle(), QStringLiteral("Make link"));
        auto* icon = box->findChild<QLabel*>(QStringLiteral("Icon"));
        QVERIFY(icon);
        const int size = box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box);
        QCOMPARE(icon->pixmap().toImage(),
                 box->style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, box).pixmap(size, size).toImage());
        checked = true;
        ClickCaptioned(box, QStringLiteral("Ok"));
    });
    QCOMPARE(ShowMsgBxCaption(QStringLiteral("Make link"), QStringLiteral("COM3 is missing."), MsgKindWarning), mrOk);
    QVERIFY(checked);
}

void TstAuxWin::parentGoesWhileOpen()
{
    // Allocated on the heap because the lambda deletes it while the box is open.
    auto* main = new QWidget;
    main->show();
    QVERIFY(QTest::qWaitForWindowActive(main));
    bool owned = false;
    WithModalBox([&owned, main](TMsgBx* box) {
        owned = box->parentWidget() == main;
        delete main;
    });
    // The box belongs to the active window. When that window is deleted in the middle of the modal
    // loop, the call still returns, with mrCancel.
    QCOMPARE(ShowMsgBx(QStringLiteral("?"), {}, 0, BtnBit(BtnOk)), mrCancel);
    QVERIFY(owned);
}

void TstAuxWin::opensCentredOverItsWindow_data()
{
    QTest::addColumn<QSize>("ownerSize");
    // A window 25 pixels high counts as a strip in this test.
    QTest::addColumn<bool>("below");   // a strip: the box opens under it
    QTest::newRow("window") << QSize(500, 300) << false;
    QTest::newRow("menu strip") << QSize(460, 25) << true;
}

void TstAuxWin::opensCentredOverItsWindow()
{
    QFETCH(QSize, ownerSize);
    QFETCH(bool, below);
    // No window is active (a bare X server gives none the focus): the box
    // still belongs to the main window and opens over it, not in a corner.
    QWidget owner;
    owner.setGeometry(QRect(QPoint(40, 60), ownerSize));
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    // The owner used when no window is active; setActiveWindow(nullptr) below forces that case.
    SetMsgBxOwner(&owner);
    QRect box, window;
    WithModalBox([&](TMsgBx* b) {
        box = b->frameGeometry();
        window = owner.frameGeometry();
        b->reject();
    });
    QApplication::setActiveWindow(nullptr);
    QCOMPARE(ShowMsgBx(QStringLiteral("Mitte"), {}, 0, BtnBit(BtnOk)), mrCancel);
    SetMsgBxOwner(nullptr);
    const QString where = QStringLiteral("box %1,%2 %3x%4 over window %5,%6 %7x%8")
                              .arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())
                              .arg(window.x()).arg(window.y()).arg(window.width()).arg(window.height());
    // The box is centred within 2 pixels. Under a strip its top is one pixel past the window's
    // bottom, because QRect's bottom is inclusive.
    QVERIFY2(qAbs(box.center().x() - window.center().x()) <= 2, qPrintable(where));
    if (below)
        QVERIFY2(box.top() == window.bottom() + 1, qPrintable(where));
    else
        QVERIFY2(qAbs(box.center().y() - window.center().y()) <= 2, qPrintable(where));
}

void TstAuxWin::inputBox_data()
{
    QTest::addColumn<quint32>("flags");
    QTest::addColumn<QString>("press");
    QTest::addColumn<int>("result");
    // Accepting buttons and Enter take the typed value. Cancel, Abort and closing leave both the
    // value and the history unchanged.
    QTest::addColumn<bool>("taken");
    const quint32 okCancel = BtnBit(BtnOk) | BtnBit(BtnCancel);
    const quint32 yesAbort = BtnBit(BtnYes) | BtnBit(BtnAbort);
    QTest::newRow("Ok") << okCancel << "Ok" << mrOk << true;
    QTest::newRow("Enter") << okCancel << "#enter" << mrOk << true;
    QTest::newRow("Cancel") << okCancel << "Abbrechen" << mrCancel << false;
    QTest::newRow("closed") << okCancel << "#close" << mrCancel << false;
    QTest::newRow("Yes") << yesAbort << "Ja" << mrYes << true;
    QTest::newRow("Abort") << yesAbort << "Abbrechen" << mrAbort << false;
}

void TstAuxWin::inputBox()
{
    QFETCH(quint32, flags);
    QFETCH(QString, press);
    QFETCH(int, result);
    QFETCH(bool, taken);

    // The history of number 7 already holds 1111; value starts as 6852, the text the edit shows.
    AddMsgHistory(7, QStringLiteral("1111"));
    QString value = QStringLiteral("6852");
    bool editFocused = false;
    QString shownText;
    QStringList offered;
    WithModalBox([&, press](TMsgBx* box) {
        QComboBox* edit = box->Edit();
        QVERIFY(edit);
        shownText = box->TextView()->toPlainText();
        editFocused = box->focusWidget() == edit || box->focusWidget() == edit->lineEdit();
        editFocused = editFocused && QApplication::focusWidget() == box->focusWidget();
        for (int i = 0; i < edit->count(); ++i)
            offered << edit->itemText(i);
        QCOMPARE(edit->currentText(), QStringLiteral("6852"));
        edit->lineEdit()->selectAll();
        // The selected 6852 is replaced by the typed 4711.
        QTest::keyClicks(edit->lineEdit(), QStringLiteral("4711"));
        if (press == QLatin1String("#enter"))
            QTest::keyClick(edit->lineEdit(), Qt::Key_Return);
        else if (press == QLatin1String("#close"))
            box->close();
        else
            ClickCaptioned(box, press);
    });
    QCOMPARE(InputMsgBx(QStringLiteral("Code f\u00FCr %s"), {QStringLiteral("Kanal 3")}, 7, value, flags), result);
    QCOMPARE(shownText, QStringLiteral("Code f\u00FCr Kanal 3"));
    QVERIFY(editFocused);
    QCOMPARE(offered, QStringList{"1111"});
    QCOMPARE(value, taken ? QStringLiteral("4711") : QStringLiteral("6852"));
    // A value that is taken goes to the front of that number's history.
    QCOMPARE(MsgHistory(7), taken ? QStringList({"4711", "1111"}) : QStringList({"1111"}));
}

// Each number keeps its own history. A repeat moves to the front without doubling, an empty value
// is not stored, and an unknown number has none.
void TstAuxWin::inputHistoryPerNumber()
{
    AddMsgHistory(1, QStringLiteral("a"));
    AddMsgHistory(1, QStringLiteral("b"));
    AddMsgHistory(1, QStringLiteral("a"));   // a repeat moves to the front
    AddMsgHistory(2, QStringLiteral("x"));
    AddMsgHistory(2, QString());             // nothing to remember
    QCOMPARE(MsgHistory(1), QStringList({"a", "b"}));
    QCOMPARE(MsgHistory(2), QStringList({"x"}));
    QCOMPARE(MsgHistory(3), QStringList());

    // The box of number 2 offers only its own entries.
    QString value;
    QStringList offered;
    WithModalBox([&](TMsgBx* box) {
        for (int i = 0; i < box->Edit()->count(); ++i)
            offered << box->Edit()->itemText(i);
        box->Buttons().first()->click();
    });
    QCOMPARE(InputMsgBx(QStringLiteral("?"), {}, 2, value, BtnBit(BtnOk)), mrOk);
    QCOMPARE(offered, QStringList({"x"}));
}

// The context-menu signal is emitted directly. The queued lambda reads the menu's items and closes
// it, since the menu blocks while it is open.
void TstAuxWin::printing()
{
    // The pop-up menu of the text offers printing.
    TMsgBx box(nullptr, QStringLiteral("Zu drucken"), 0, BtnBit(BtnOk));
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QStringList items;
    QTimer::singleShot(0, [&items] {
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QMenu*>(QApplication::activePopupWidget()), 5000);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        for (QAction* a : menu->actions())
            items << a->text();
        menu->close();
    });
    Q_EMIT box.TextView()->customContextMenuRequested(QPoint(5, 5));
    QCOMPARE(items, QStringList{"Print "});

    QTemporaryDir dir;
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("msg.pdf"));
    // Printing into a PDF file names the document "Message" and yields a non-empty file.
    PrintMsgDocument(box.TextView()->document(), &printer);
    QCOMPARE(printer.docName(), QStringLiteral("Message"));
    QFile pdf(dir.filePath("msg.pdf"));
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    QVERIFY(pdf.size() > 0);
}

// Digit keys give 1 to 9, and 0 gives no code digit. Shifted symbols map by layout: US ! @ & (
// give 1 2 7 9, German " § & ( give 2 3 6 8. Where evdev is set, the scan code decides even over
// the symbol; otherwise it is ignored. A letter gives 0.
void TstAuxWin::serviceDigit_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("scanCode");
    QTest::addColumn<bool>("evdev");
    QTest::addColumn<bool>("german");
    QTest::addColumn<int>("digit");

    QTest::newRow("digit key") << int(Qt::Key_1) << 0 << false << false << 1;
    QTest::newRow("digit 9") << int(Qt::Key_9) << 0 << false << true << 9;
    QTest::newRow("zero is no code digit") << int(Qt::Key_0) << 0 << false << false << 0;
    QTest::newRow("US shift 1") << int(Qt::Key_Exclam) << 0 << false << false << 1;
    QTest::newRow("US shift 2") << int(Qt::Key_At) << 0 << false << false << 2;
    QTest::newRow("US shift 7") << int(Qt::Key_Ampersand) << 0 << false << false << 7;
    QTest::newRow("US shift 9") << int(Qt::Key_ParenLeft) << 0 << false << false << 9;
    QTest::newRow("German shift 2") << int(Qt::Key_QuoteDbl) << 0 << false << true << 2;
    QTest::newRow("German shift 3") << int(Qt::Key_section) << 0 << false << true << 3;
    QTest::newRow("German shift 6") << int(Qt::Key_Ampersand) << 0 << false << true << 6;
    QTest::newRow("German shift 8") << int(Qt::Key_ParenLeft) << 0 << false << true << 8;
    QTest::newRow("scan code beats the symbol") << int(Qt::Key_Ampersand) << 16 << true << false << 7;
    QTest::newRow("scan code of key 3") << int(Qt::Key_unknown) << 12 << true << true << 3;
    QTest::newRow("scan code ignored elsewhere") << int(Qt::Key_unknown) << 12 << false << false << 0;
    QTest::newRow("scan code of key 0") << int(Qt::Key_ParenRight) << 19 << true << false << 0;
    QTest::newRow("letter") << int(Qt::Key_A) << 38 << true << false << 0;
}

void TstAuxWin::serviceDigit()
{
    QFETCH(int, key);
    QFETCH(int, scanCode);
    QFETCH(bool, evdev);
    QFETCH(bool, german);
    QFETCH(int, digit);
    QCOMPARE(ServiceDigit(key, quint32(scanCode), evdev, german), digit);
}

// Only Alt+Shift with a digit from 1 to 9 appends to the code. Ctrl or Shift on its own clears it,
// and ServiceCode follows the text after every press.
void TstAuxWin::aboutKeys()
{
    const Qt::KeyboardModifiers altShift = Qt::AltModifier | Qt::ShiftModifier;
    TAboutBox box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));

    QTest::keyClick(&box, Qt::Key_1, altShift);
    QTest::keyClick(&box, Qt::Key_2, altShift);
    // A press that reaches a child first must count once, not once per parent.
    QTest::keyClick(box.OkBtn, Qt::Key_3, altShift);
    QCOMPARE(box.CodeText(), QStringLiteral("123"));
    QCOMPARE(ServiceCode, 123);

    // Digits without both Alt and Shift, and the 0 key, add nothing.
    QTest::keyClick(&box, Qt::Key_4, Qt::AltModifier);
    QTest::keyClick(&box, Qt::Key_5);
    QTest::keyClick(&box, Qt::Key_0, altShift);
    QCOMPARE(box.CodeText(), QStringLiteral("123"));

    QTest::keyClick(&box, Qt::Key_Control, Qt::ControlModifier);
    QCOMPARE(box.CodeText(), QString());
    QCOMPARE(ServiceCode, 0);

    // Every key press sets the code, whatever set it before.
    ServiceCode = 99;
    QTest::keyClick(&box, Qt::Key_Shift, Qt::ShiftModifier);
    QCOMPARE(ServiceCode, 0);

    // A code too long to be a number counts as none.
    for (int i = 0; i < 20; ++i)
        QTest::keyClick(&box, Qt::Key_9, altShift);
    // Twenty nines are too many for an int, so the text is kept but ServiceCode is 0.
    QCOMPARE(box.CodeText().size(), 20);
    QCOMPARE(ServiceCode, 0);
    QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(box.CodeText(), QString());

    // The delivered calibration code turns the title red, anything else green.
    const QColor red(255, 0, 0), green(0, 128, 0);
    QCOMPARE(box.Label3->palette().color(QPalette::WindowText), green);
    // Typing 6852 matches the delivered calibration code, which is what turns the title red.
    for (Qt::Key k : {Qt::Key_6, Qt::Key_8, Qt::Key_5, Qt::Key_2})
        QTest::keyClick(&box, k, altShift);
    QCOMPARE(ServiceCode, 6852);
    QCOMPARE(box.Label3->palette().color(QPalette::WindowText), red);
    QTest::keyClick(&box, Qt::Key_Control, Qt::ControlModifier);
    QCOMPARE(box.Label3->palette().color(QPalette::WindowText), green);

    // Once hidden the box no longer listens.
    box.hide();
    QWidget other;
    other.show();
    QTest::keyClick(&other, Qt::Key_7, altShift);
    QCOMPARE(box.CodeText(), QString());
}

void TstAuxWin::aboutColourFollowsConfiguredCode()
{
    // CalibrationCode takes its value from this source until the source is reset to null.
    SetCalibrationCodeSource([] { return 1234; });
    QCOMPARE(CalibrationCode(), 1234);

    const QColor red(255, 0, 0), green(0, 128, 0);
    ServiceCode = 1234;
    {
        TAboutBox box;
        // The colour follows whether ServiceCode equals CalibrationCode. Any key press recomputes
        // it: Alt+Shift+1 makes the code 1, which turns the title green.
        box.show();   // the colour is set when the box is shown
        QCOMPARE(box.Label3->palette().color(QPalette::WindowText), red);
        QTest::keyClick(&box, Qt::Key_1, Qt::AltModifier | Qt::ShiftModifier);
        QCOMPARE(box.Label3->palette().color(QPalette::WindowText), green);
    }
    ServiceCode = 6852;
    {
        TAboutBox box;
        box.show();
        QCOMPARE(box.Label3->palette().color(QPalette::WindowText), green);
    }
    SetCalibrationCodeSource(nullptr);
    // A null source gives the delivered code back.
    QCOMPARE(CalibrationCode(), DeliveredCalibrationCode);
}

// The box's words come from the language file; without one it keeps its
// own.
void TstAuxWin::aboutSpeaksTheLanguage_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("ok");
    QTest::newRow("German") << 1031 << "Info" << "Plattform : " << "OK";
    QTest::newRow("French") << 1036 << QStringLiteral("À propos") << "Plate-forme : " << "OK";
    // Language 0 switches nothing, so the box keeps its built-in texts, such as "Platform : " and
    // "Ok".
    QTest::newRow("no language file") << 0 << "Info" << "Platform : " << "Ok";
}

void TstAuxWin::aboutSpeaksTheLanguage()
{
    QFETCH(int, language);
    QFETCH(QString, title);
    QFETCH(QString, platform);
    QFETCH(QString, ok);
    // Language files are read from the test binary's folder.
    SetLanguageFileMask(TestBinDir() + QStringLiteral("/OTLv5_%d.lng"));
    if (language)
        QVERIFY(SwitchLanguage(language));
    {
        TAboutBox box;
        QCOMPARE(box.windowTitle(), title);
        QVERIFY2(box.L_Platform->text().contains(platform + QSysInfo::prettyProductName()),
                 qPrintable(box.L_Platform->text()));
        QCOMPARE(box.OkBtn->text(), ok);
        QVERIFY(box.L_HomePage->text().contains(QStringLiteral("href=\"https://")));
    }
    // Closed so that the tests after this one see the built-in texts again.
    CloseLanguage();
}

// The title must be at least 1.5 times the size of the version text. Version and build both come
// from OTL_VERSION, and the home-page link must open in the external browser.
void TstAuxWin::aboutContent()
{
    TAboutBox box;
    QCOMPARE(box.windowTitle(), QStringLiteral("Info"));
    QCOMPARE(box.Label3->text(), QStringLiteral("OTL-Control"));
    QVERIFY(box.Label3->font().pointSizeF() > box.L_Ver->font().pointSizeF() * 1.5);
    QCOMPARE(box.L_Ver->text(), QStringLiteral("Ver. " OTL_VERSION));
    QVERIFY(box.L_Platform->text().contains(QStringLiteral("Platform : ") + QSysInfo::prettyProductName()));
    QVERIFY(box.L_DateTime->text().contains(QStringLiteral("Date/Time : ")));
    QVERIFY(box.L_Build->text().contains(QStringLiteral("Build : " OTL_VERSION)));
    QVERIFY(box.L_HomePage->text().contains(QStringLiteral("href=\"https://")));
    QVERIFY(box.L_HomePage->openExternalLinks());

    // Ok closes it.
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.OkBtn->click();
    QVERIFY(!box.isVisible());
    QCOMPARE(box.result(), int(QDialog::Accepted));
}

// The splash is non-modal and has no close, minimise or maximise button. It shows only the upper
// frame with title, logo and version, so it is lower than the full box.
void TstAuxWin::splash()
{
    TAboutBox full;
    full.show();
    QVERIFY(QTest::qWaitForWindowExposed(&full));

    QPointer<TAboutBox> splash = ShowSplash();
    QVERIFY(splash);
    QVERIFY(splash->isVisible());
    QVERIFY(!splash->isModal());
    QCOMPARE(splash->windowTitle(), QStringLiteral("Start"));
    QVERIFY(!splash->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!splash->windowFlags().testFlag(Qt::WindowMinMaxButtonsHint));
    QVERIFY(splash->Bevel1->isVisible());
    QVERIFY(splash->Label3->isVisible() && splash->Logo->isVisible() && splash->L_Ver->isVisible());
    QVERIFY(!splash->Bevel2->isVisible());
    QVERIFY(!splash->OkBtn->isVisible());
    // Cut just below the upper frame.
    QVERIFY(splash->height() <= splash->Bevel1->geometry().bottom() + 12);
    QVERIFY(splash->height() < full.height());

    // DestroySplash removes the window, which the QPointer shows by turning null.
    DestroySplash(splash);
    QVERIFY(!splash);
}

// Message boxes and the about box need a full widget application.
QTEST_MAIN(TstAuxWin)
#include "tst_auxwin.moc"
