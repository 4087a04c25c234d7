// The user-menu designer driven through its widgets against the simulator,
// the destination dialog, and the display pictures.
#include "TestPaths.h"
#include "../devices/SimBus.h"
#include "COMMLink.h"
#include "DeviceContext.h"
#include "DestDlg.h"
#include "Disp4470.h"
#include "DisplayPictures.h"
#include "Language.h"
#include "LanguageComponent.h"
#include "LinkUi.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace usermenu;

namespace {

// Bus address of the simulated instrument every form here talks to; sendToItsOwnInstrument adds a
// second one at kAddr + 2.
constexpr int kAddr = 3;

// Link UI that collects error texts instead of showing them, so tests compare the list; init
// clears it before each test.
class TErrorUi : public TLinkUi {
public:
    QStringList errors;
    void ShowError(const QString& text) override { errors << text; }
};
// One instance for the whole run, installed in initTestCase, so it outlives every form and link.
TErrorUi g_ui;

// Scrolls first so the row's rectangle lies in the viewport, then clicks the centre of column 0 as
// a user would, selecting the row through the grid's own handlers.
void ClickRow(QTableWidget* grid, int row)
{
    grid->scrollToItem(grid->item(row, 0));
    const QRect r = grid->visualRect(grid->model()->index(row, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
}

// The colours a picture holds.
QSet<QRgb> Colours(const QImage& image)
{
    // Walks every pixel, so the distinct colours come out whatever the picture's size.
    QSet<QRgb> out;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            out.insert(image.pixel(x, y));
    return out;
}

} // namespace

// init builds a fresh simulated bus, link and form before each test and cleanup frees them; m_dir
// lives for the whole class.
class TstDisp4470 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void catalogueRows();
    void buttons_data();
    void buttons();
    void buttonStates();
    void functionNumberTopLeft();
    void titleAndCommentsShared();
    void dragAndDrop();
    void sendThroughDialog();
    void sendFailureShowsStep();
    void sendToItsOwnInstrument_data();
    void sendToItsOwnInstrument();
    void loadFromDevice();
    void loadFailureKeepsMenu();
    void fileSaveAndLoad();
    void destinationKeptForTheRun();
    void textsFromLanguage_data();
    void textsFromLanguage();
    void pictureSizes_data();
    void pictureSizes();
    void picturesPerLanguage();

private:
    std::unique_ptr<TSimBus> m_bus;
    std::unique_ptr<TDisp4470> m_form;
    QTemporaryDir m_dir;
    // What the stubbed destination dialog answers, set per test before a save or load; -1 acts as
    // a cancelled dialog.
    int m_choice = 0;
};

void TstDisp4470::initTestCase()
{
    // Errors from the link layer go to g_ui for every test.
    SetLinkUi(&g_ui);
    SetLanguageFileMask(TestBinDir() + QStringLiteral("/OTLv5_%d.lng"));
    // Tests start in language 1033; textsFromLanguage switches away and back to it.
    QVERIFY(SwitchLanguage(1033));
    CharTimeout = 2000;
}

void TstDisp4470::init()
{
    m_bus = std::make_unique<TSimBus>();
    // The instrument at kAddr has user menus, menu 2 titled Drei with functions 41, 16 and 37, and
    // a first comment; loadFromDevice reads these back by choosing 2.
    m_bus->Add(kAddr, [](otlsim::Instrument& i) {
        i.userMenus = true;
        i.menus[2] = {QStringLiteral("Drei"), {41, 16, 37}};
        i.menuComments = {QStringLiteral("Nordseite"), QString()};
    });
    // The link is created after the bus exists, and the form after the link.
    CreateCommLink(Serial1());
    m_form = std::make_unique<TDisp4470>(kAddr);
    // The destination dialog is answered by m_choice, so no modal dialog blocks the test.
    m_form->RunDestDialog = [this](const QString&) { return m_choice; };
    g_ui.errors.clear();
}

void TstDisp4470::cleanup()
{
    // Freed in the reverse of init's order: form, then link, then bus.
    m_form.reset();
    DestroyCommLink();
    m_bus.reset();
}

void TstDisp4470::catalogueRows()
{
    // 48 catalogue rows with 40 and 41 hidden; each function row is 16 pixels per display line
    // plus 2.
    QTableWidget* src = m_form->OG_SRC;
    QCOMPARE(src->rowCount(), 48);
    for (int row = 0; row < 48; ++row) {
        QCOMPARE(src->isRowHidden(row), row == 40 || row == 41);
        if (IsFunctionRow(row))
            QCOMPARE(src->rowHeight(row), CatalogueEntry(row).lines * 16 + 2);
    }
    // An empty menu shows 13 display lines of 16 pixels each.
    QCOMPARE(m_form->OG_DModel->rowCount(), 13);
    QCOMPARE(m_form->OG_DModel->rowHeight(0), 16);
}

void TstDisp4470::buttons_data()
{
    QTest::addColumn<QList<int>>("functions");   // catalogue rows picked, one per click
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("line");               // the menu line clicked first
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("selected");
    // Function 35 fills the display, so the 13 lines become one row.
    QTest::newRow("add 35: one line") << QList<int>{35} << "B_Add" << 0 << 1 << 0;
    // 16 takes three lines and 34 two, so 13 - 2 - 1 = 10 rows; the selection ends on row 2, after
    // both.
    QTest::newRow("add 16, 34: ten lines") << QList<int>{16, 34} << "B_Add" << 0 << 10 << 2;
    // Replace and insert leave the selection on the clicked line.
    QTest::newRow("replace keeps the line") << QList<int>{5} << "B_Repl" << 4 << 13 << 4;
    QTest::newRow("insert on the last line") << QList<int>{5} << "B_Ins" << 12 << 13 << 12;
    QTest::newRow("down on the last line") << QList<int>{} << "B_Dn" << 12 << 13 << 0;
    QTest::newRow("up on the first line") << QList<int>{} << "B_UP" << 0 << 13 << 12;
}

void TstDisp4470::buttons()
{
    QFETCH(QList<int>, functions);
    QFETCH(QString, button);
    QFETCH(int, line);
    QFETCH(int, lines);
    QFETCH(int, selected);
    m_form->show();
    auto* b = m_form->findChild<QPushButton*>(button);
    QVERIFY(b);
    ClickRow(m_form->OG_DModel, line);
    // With no functions the line gets function 7 directly, so the move buttons have something to
    // move, and the button is clicked once.
    if (functions.isEmpty()) {
        m_form->Menu().SetRow(line, 7);
        m_form->ShowMenu(line);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Each function is one catalogue row click followed by one button click.
    for (int f : functions) {
        ClickRow(m_form->OG_SRC, f);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    QCOMPARE(m_form->OG_DModel->rowCount(), lines);
    QCOMPARE(m_form->SelectedLine(), selected);
    // Every row's height must follow the menu's line heights after the change.
    for (int i = 0; i < lines; ++i)
        QCOMPARE(m_form->OG_DModel->rowHeight(i), m_form->Menu().LineHeightOf(i));
    // A moved function is found at the selected line; a replaced or inserted one at the clicked
    // line.
    if (functions.isEmpty())
        QCOMPARE(m_form->Menu().Row(selected), 7);
    else if (button != "B_Add")
        QCOMPARE(m_form->Menu().Row(line), functions.last());
}

void TstDisp4470::buttonStates()
{
    m_form->show();
    ClickRow(m_form->OG_DModel, 2);
    QVERIFY(!m_form->B_Del->isEnabled());
    QVERIFY(!m_form->B_Edit->isEnabled());
    QVERIFY(!m_form->B_UP->isEnabled());   // nothing on the line to move
    QVERIFY(!m_form->B_Dn->isEnabled());
    ClickRow(m_form->OG_SRC, 12);
    // A function without text enables delete and moving but not editing.
    QTest::mouseClick(m_form->B_Repl, Qt::LeftButton);
    QVERIFY(m_form->B_Del->isEnabled());
    QVERIFY(!m_form->B_Edit->isEnabled());
    QVERIFY(m_form->B_UP->isEnabled());
    QVERIFY(m_form->B_Dn->isEnabled());
    // The title row can be edited in place, so Edit comes on.
    ClickRow(m_form->OG_SRC, TitleRow);
    QTest::mouseClick(m_form->B_Repl, Qt::LeftButton);
    QVERIFY(m_form->B_Edit->isEnabled());
    QTest::mouseClick(m_form->B_Del, Qt::LeftButton);
    // Deleting leaves -1 on the line, and the buttons that need a function go off again.
    QCOMPARE(m_form->Menu().Row(2), -1);
    QVERIFY(!m_form->B_Del->isEnabled());
    QVERIFY(!m_form->B_UP->isEnabled());
}

void TstDisp4470::functionNumberTopLeft()
{
    // The number sits in a strip of the window colour at the cell's left,
    // beginning in its top-left corner; the picture follows it whole, none
    // of its characters hidden under the number.
    m_form->show();
    QTableWidget* src = m_form->OG_SRC;
    const int row = 12;
    const QRect cell = src->visualRect(src->model()->index(row, 0));
    const QImage shot = src->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QColor window = src->palette().color(QPalette::Window);
    // One pixel in from the cell's top-left is the window colour of the number strip; near the
    // top-right lies the picture.
    QCOMPARE(shot.pixelColor(cell.topLeft() + QPoint(1, 1)), window);
    QVERIFY(shot.pixelColor(cell.topRight() + QPoint(-2, 2)) != window);
    const QImage picture = usermenu::FunctionPicture(row, CurrentLanguageId()).convertToFormat(QImage::Format_RGB32);
    int at = -1;
    // Slides along the cell one pixel below its top looking for an exact copy of the picture; at
    // stays -1 if none is found, which fails the check.
    for (int x = cell.left(); x + picture.width() <= cell.right() + 1 && at < 0; ++x)
        if (shot.copy(x, cell.top() + 1, picture.width(), picture.height()) == picture)
            at = x;
    // The picture must start more than 10 pixels from the cell's left edge, clear of the number.
    QVERIFY2(at > cell.left() + 10, qPrintable(QStringLiteral("picture whole at x=%1").arg(at)));
}

void TstDisp4470::titleAndCommentsShared()
{
    m_form->show();
    m_form->Menu().SetRow(0, TitleRow);
    m_form->Menu().SetRow(1, Comment1Row);
    m_form->ShowMenu(0);
    // Typing in the title edit reaches both grids.
    m_form->E_Mtit->lineEdit()->selectAll();
    QTest::keyClicks(m_form->E_Mtit->lineEdit(), QStringLiteral("Kesselhaus West 12345678"));
    // 24 characters typed, 21 kept: the title holds at most 21, the same limit the grid's editor
    // has.
    QCOMPARE(m_form->E_Mtit->currentText(), QStringLiteral("Kesselhaus West 12345"));
    QCOMPARE(m_form->OG_DModel->item(0, 0)->text(), QStringLiteral("Kesselhaus West 12345"));
    QCOMPARE(m_form->OG_SRC->item(TitleRow, 0)->text(), QStringLiteral("Kesselhaus West 12345"));
    // Editing the title in the menu grid reaches the edit and the catalogue.
    ClickRow(m_form->OG_DModel, 0);
    QTest::mouseClick(m_form->B_Edit, Qt::LeftButton);
    auto* editor = m_form->OG_DModel->findChild<QLineEdit*>();
    QVERIFY(editor);
    QCOMPARE(editor->maxLength(), 21);
    editor->setText(QStringLiteral("Halle 2"));
    // commitData hands the editor's text to the grid, as the delegate does when an edit ends.
    Q_EMIT m_form->OG_DModel->itemDelegate()->commitData(editor);
    QCOMPARE(m_form->Menu().Title(), QStringLiteral("Halle 2"));
    QCOMPARE(m_form->E_Mtit->currentText(), QStringLiteral("Halle 2"));
    QCOMPARE(m_form->OG_SRC->item(TitleRow, 0)->text(), QStringLiteral("Halle 2"));
    // A comment edited in the catalogue shows in the menu line.
    m_form->OG_SRC->item(Comment1Row, 0)->setText(QStringLiteral("Nord"));
    QCOMPARE(m_form->OG_DModel->item(1, 0)->text(), QStringLiteral("Nord"));
    QCOMPARE(m_form->Menu().Text(Comment1Row), QStringLiteral("Nord"));
    // Functions without text cannot be edited in place.
    QVERIFY(!(m_form->OG_SRC->item(12, 0)->flags() & Qt::ItemIsEditable));
}

void TstDisp4470::dragAndDrop()
{
    m_form->show();
    // Function 16 takes three lines, so 13 - 2 = 11 rows.
    m_form->Menu().SetRow(4, 16);
    m_form->Menu().Layout();
    m_form->ShowMenu(0);
    QCOMPARE(m_form->OG_DModel->rowCount(), 11);
    // Dragging the function out of its line empties it at once.
    QCOMPARE(m_form->DragFromMenu(4), 16);
    QCOMPARE(m_form->OG_DModel->rowCount(), 13);
    QCOMPARE(m_form->Menu().Row(4), -1);
    // DragFromMenu gave 16 and cleared the line before any drop; a second drag from the now empty
    // line gives -1.
    QCOMPARE(m_form->DragFromMenu(4), -1);

    // A drop on a menu line puts the carried function there.
    QMimeData data;
    // The function number travels as text under the grid's own MIME type.
    data.setData(QLatin1String(TDisplayGrid::MimeType), "34");
    const QPoint at = m_form->OG_DModel->visualRect(m_form->OG_DModel->model()->index(6, 0)).center();
    // The enter event must be accepted before a drop on the viewport is taken.
    QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(m_form->OG_DModel->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(m_form->OG_DModel->viewport(), &drop);
    QVERIFY(drop.isAccepted());
    // 34 takes two lines, so the rows go from 13 to 12.
    QCOMPARE(m_form->Menu().Row(6), 34);
    QCOMPARE(m_form->OG_DModel->rowCount(), 12);
    // A drop of something else is refused.
    QMimeData other;
    // Plain text with the same number lacks the grid's MIME type.
    other.setText(QStringLiteral("34"));
    QDropEvent foreign(at, Qt::MoveAction, &other, Qt::LeftButton, {});
    QApplication::sendEvent(m_form->OG_DModel->viewport(), &foreign);
    QVERIFY(!foreign.isAccepted());

    // The drag image leaves out the display's background.
    const QPixmap drag = m_form->DragPixmap(5);
    const QImage image = drag.toImage().convertToFormat(QImage::Format_ARGB32);
    // The bottom-left pixel is fully transparent where the display background was; over 20 fully
    // opaque pixels show the ink is kept.
    QCOMPARE(qAlpha(image.pixel(0, image.height() - 1)), 0);
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            opaque += qAlpha(image.pixel(x, y)) == 255 ? 1 : 0;
    QVERIFY(opaque > 20);
}

void TstDisp4470::sendThroughDialog()
{
    m_form->Menu().SetRow(0, TitleRow);
    m_form->ShowMenu(0);
    m_form->E_Mtit->setEditText(QStringLiteral("Drei neu"));
    m_choice = 2;
    m_bus->host.ClearLog();
    QTest::mouseClick(m_form->B_SaveAs, Qt::LeftButton);
    QCOMPARE(g_ui.errors, QStringList());
    // The first nine logged entries are fixed, and the log holds 42 entries in all (3 + 13 * 3).
    QCOMPARE(m_bus->host.Log().mid(0, 9), (QStringList{"G03", "f9", "$Drei neu", "i00", "f3", "o41", "i01", "f3", "o30"}));
    QCOMPARE(m_bus->host.Log().size(), 3 + 13 * 3);
    // The title typed is in the history.
    QVERIFY(m_form->E_Mtit->findText(QStringLiteral("Drei neu")) >= 0);
    // Cancelled: nothing is sent.
    m_choice = -1;
    m_bus->host.ClearLog();
    // The menu action takes the same path as the button; with m_choice -1 nothing reaches the host
    // log.
    m_form->Menuespeichern1->trigger();
    QCOMPARE(m_bus->host.Log(), QStringList());
}

void TstDisp4470::sendFailureShowsStep()
{
    // The simulator fails command o99 for kAddr with the NoEtx fault.
    m_bus->host.SetFault(MakeFault(otlsim::Fault::NoEtx, kAddr, QStringLiteral("o99")));
    m_form->Menu().SetRow(0, 35);
    m_form->Menu().Layout();
    m_choice = 0;
    QTest::mouseClick(m_form->B_SaveAs, Qt::LeftButton);
    // The error is the language's UmSaveErr followed by the step number, here 3.
    QCOMPARE(g_ui.errors, QStringList{LangText("UmSaveErr") + QStringLiteral(" 3")});
}

// Another window selected another instrument; the designer sends to its own
// and tells a refusal with the step and the refused command.
void TstDisp4470::sendToItsOwnInstrument_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("refuse");
    // A title the instrument refuses, and one that merely contains the word ERROR and must not
    // count as refused.
    QTest::newRow("refused title") << "Two Words" << true;
    QTest::newRow("ERROR in an accepted title") << "No ERROR" << false;
}

void TstDisp4470::sendToItsOwnInstrument()
{
    QFETCH(QString, title);
    QFETCH(bool, refuse);
    // Running P15 against the second instrument succeeds (0) and leaves it the last one addressed,
    // as another window would.
    m_bus->Add(kAddr + 2, [](otlsim::Instrument& i) { i.userMenus = true; });
    QByteArray answer;
    QCOMPARE(TDeviceContext(kAddr + 2).Run(QStringLiteral("P15"), answer, 4000), 0);
    // The refusal is armed for kAddr on the title command, "$" followed by the title.
    if (refuse)
        m_bus->host.SetFault(MakeFault(otlsim::Fault::Refuse, kAddr, QStringLiteral("$") + title));
    m_form->Menu().SetRow(0, 5);
    m_form->ShowMenu(0);
    m_form->E_Mtit->setEditText(title);
    m_choice = 0;
    m_bus->host.ClearLog();
    QTest::mouseClick(m_form->B_SaveAs, Qt::LeftButton);
    const QStringList sent = m_bus->Sent();
    // Although kAddr + 2 was addressed last, the first two commands are G03 and f7 followed by the
    // title, as for this designer's own instrument.
    QCOMPARE(sent.mid(0, 2), (QStringList{"G03", QStringLiteral("f7$") + title}));
    if (refuse) {
        // A refusal stops the send after those two, and the error names step 1 and the refused
        // command on a new line.
        QCOMPARE(sent.size(), 2);
        QCOMPARE(g_ui.errors, QStringList{LangText("UmSaveErr") + QStringLiteral(" 1\n")
                                          + FormatText(LangText("CommandRefusedLine"), {QStringLiteral("$") + title})});
    } else {
        QCOMPARE(g_ui.errors, QStringList());
        // Otherwise 28 commands go out, 2 + 13 * 2.
        QCOMPARE(sent.size(), 2 + 13 * 2);
    }
}

void TstDisp4470::loadFromDevice()
{
    // Choice 2 loads menu 2 set up in init.
    m_choice = 2;
    QTest::mouseClick(m_form->B_OpenF, Qt::LeftButton);
    QCOMPARE(g_ui.errors, QStringList());
    QCOMPARE(m_form->E_Mtit->currentText(), QStringLiteral("Drei"));
    // 41 in U3 is the title; 16 takes two more display lines.
    QCOMPARE(m_form->Menu().Row(0), TitleRow);
    // 16 shows three lines, so the 11 rows include one of 48 pixels.
    QCOMPARE(m_form->Menu().Row(1), 16);
    QCOMPARE(m_form->Menu().Row(2), Comment1Row);
    QCOMPARE(m_form->OG_DModel->rowCount(), 11);
    QCOMPARE(m_form->OG_DModel->rowHeight(1), 48);
    QCOMPARE(m_form->OG_DModel->item(0, 0)->text(), QStringLiteral("Drei"));
    // The instrument's first comment shows both in the menu line and in the catalogue.
    QCOMPARE(m_form->OG_DModel->item(2, 0)->text(), QStringLiteral("Nordseite"));
    QCOMPARE(m_form->OG_SRC->item(Comment1Row, 0)->text(), QStringLiteral("Nordseite"));
}

void TstDisp4470::loadFailureKeepsMenu()
{
    m_form->Menu().SetRow(0, 5);
    m_form->ShowMenu(0);
    // The instrument stops answering, so the load fails.
    m_bus->host.SetFault(MakeFault(otlsim::Fault::SilentAddress, kAddr));
    m_choice = 0;
    m_form->Menueladen1->trigger();
    QCOMPARE(g_ui.errors, QStringList{LangText("UmLoadErr")});
    // A failed load leaves the menu as it was.
    QCOMPARE(m_form->Menu().Row(0), 5);
    // Without a device there is nothing to load from.
    TDisp4470 none(-1);
    none.RunDestDialog = [](const QString&) { return 1; };
    g_ui.errors.clear();
    none.B_OpenFClick();
    QCOMPARE(g_ui.errors, QStringList{LangText("NoDevSelect")});
}

void TstDisp4470::fileSaveAndLoad()
{
    const QString path = m_dir.filePath(QStringLiteral("menu.mvb"));
    m_form->Menu().SetRow(0, TitleRow);
    m_form->Menu().SetRow(3, 17);
    m_form->Menu().SetText(Comment2Row, QStringLiteral("zwei"));
    // 17 takes seven lines, so the reloaded grid has 13 - 6 = 7 rows.
    m_form->Menu().Layout();
    m_form->ShowMenu(0);
    m_form->E_Mtit->setEditText(QStringLiteral("Datei-Titel"));
    m_choice = TDestDlg1::ChoiceFile;
    // The file dialog answers with a fixed path.
    m_form->RunSaveDialog = [&] { return path; };
    QTest::mouseClick(m_form->B_SaveAs, Qt::LeftButton);
    QCOMPARE(g_ui.errors, QStringList());

    // A separate designer loads the file, so the values come from disk.
    TDisp4470 other(kAddr);
    other.RunDestDialog = [](const QString&) { return TDestDlg1::ChoiceFile; };
    other.RunOpenDialog = [&] { return path; };
    other.B_OpenFClick();
    QCOMPARE(g_ui.errors, QStringList());
    QCOMPARE(other.E_Mtit->currentText(), QStringLiteral("Datei-Titel"));
    QCOMPARE(other.OG_DModel->rowCount(), 7);
    QCOMPARE(other.Menu().Row(0), TitleRow);
    QCOMPARE(other.Menu().Row(3), 17);
    QCOMPARE(other.Menu().Text(Comment2Row), QStringLiteral("zwei"));
    // A cancelled file dialog changes nothing.
    other.RunOpenDialog = [] { return QString(); };
    // The open dialog now returns an empty path, and loading with it leaves the menu at 5.
    other.Menu().SetRow(0, 5);
    other.B_OpenFClick();
    QCOMPARE(other.Menu().Row(0), 5);
}

void TstDisp4470::destinationKeptForTheRun()
{
    TDestDlg1 dest;
    ApplyFormTexts(&dest);
    // A new dialog starts on choice 0, the first radio button.
    QCOMPARE(dest.Choice(), 0);
    QVERIFY(dest.RB_U1->isChecked());
    // ApplyFormTexts gave the radio buttons their English texts.
    QCOMPARE(dest.RB_File->text(), QStringLiteral("&File"));
    dest.RB_U3->click();
    QCOMPARE(dest.Choice(), 2);
    {
        // The designer uses the dialog passed in instead of making its own.
        TDisp4470 first(kAddr, &dest);
        // singleShot(0) fires once the modal dialog's event loop runs, so the clicks happen inside
        // the open dialog.
        QTimer::singleShot(0, &dest, [&] {
            QCOMPARE(dest.windowTitle(), LangText("DDLCap"));
            QVERIFY(dest.RB_U3->isChecked());
            dest.RB_File->click();
            dest.B_OK->click();
        });
        first.RunOpenDialog = [] { return QString(); };
        first.B_OpenFClick();
    }
    // The choice made during the first designer's run outlives it.
    QCOMPARE(dest.Choice(), TDestDlg1::ChoiceFile);
    // A new designer finds the last choice; cancel sends nothing.
    TDisp4470 second(kAddr, &dest);
    m_bus->host.ClearLog();
    // The second designer sharing dest shows the file choice left by the first; cancelling sends
    // nothing.
    QTimer::singleShot(0, &dest, [&] {
        QVERIFY(dest.RB_File->isChecked());
        dest.RB_U2->click();
        dest.B_Cancel->click();
    });
    second.B_SaveAsClick();
    QCOMPARE(m_bus->host.Log(), QStringList());
    // OK sends to the device, the log starting with G03 and f8.
    QTimer::singleShot(0, &dest, [&] { dest.B_OK->click(); });
    second.B_SaveAsClick();
    QCOMPARE(m_bus->host.Log().mid(0, 2), (QStringList{"G03", "f8"}));
}

void TstDisp4470::textsFromLanguage_data()
{
    QTest::addColumn<int>("lang");
    QTest::addColumn<QString>("replace");
    QTest::addColumn<QString>("memoStart");
    QTest::newRow("German") << 1031 << "&Ersetzen" << "Bitte beachten:";
    QTest::newRow("English") << 1033 << "&Replace" << "Please note:";
    QTest::newRow("French") << 1036 << "&Remplacer" << "Attention :";
}

void TstDisp4470::textsFromLanguage()
{
    QFETCH(int, lang);
    QFETCH(QString, replace);
    QFETCH(QString, memoStart);
    // Switched first, since the form reads its texts when it is built.
    QVERIFY(SwitchLanguage(lang));
    TDisp4470 form(kAddr);
    QCOMPARE(form.B_Repl->text(), replace);
    QVERIFY(form.Memo1->toPlainText().startsWith(memoStart));
    // The note has exactly three lines.
    QCOMPARE(form.Memo1->toPlainText().count(QLatin1Char('\n')), 2);
    // No placeholder text in the window title.
    QVERIFY(!form.windowTitle().contains(QStringLiteral("Text not Found")));
    // The catalogue shows the pictures of the language.
    const QImage shown = form.Picture(4).toImage();
    // Compared at the form's device pixel ratio, so the test holds on high-density screens.
    QCOMPARE(shown, FunctionPicture(4, lang, form.devicePixelRatioF()));
    // Back to 1033 for the tests that follow.
    QVERIFY(SwitchLanguage(1033));
}

void TstDisp4470::pictureSizes_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<QSize>("size");
    // Each case at scales 1 and 2; functions are 200 wide and labels 40 or 80, heights 16 per
    // display line, 208 for the 13 lines of 35.
    for (qreal scale : {1.0, 2.0}) {
        const QByteArray s = scale == 1.0 ? " at 1x" : " at 2x";
        QTest::newRow("one line" + s) << 5 << scale << QSize(200, 16);
        QTest::newRow("16, three lines" + s) << 16 << scale << QSize(200, 48);
        QTest::newRow("17, seven lines" + s) << 17 << scale << QSize(200, 112);
        QTest::newRow("34, two lines" + s) << 34 << scale << QSize(200, 32);
        QTest::newRow("35, the whole display" + s) << 35 << scale << QSize(200, 208);
        QTest::newRow("comment label" + s) << Comment1Row << scale << QSize(40, 16);
        QTest::newRow("title label" + s) << TitleRow << scale << QSize(80, 16);
        QTest::newRow("end of menu" + s) << 47 << scale << QSize(200, 16);
        // A hidden catalogue row still gives a blank one-line picture.
        QTest::newRow("hidden row: blank" + s) << 40 << scale << QSize(200, 16);
    }
}

void TstDisp4470::pictureSizes()
{
    QFETCH(int, row);
    QFETCH(qreal, scale);
    QFETCH(QSize, size);
    // The sizes hold in all three languages.
    for (int lang : {1031, 1033, 1036}) {
        const QImage image = FunctionPicture(row, lang, scale);
        // deviceIndependentSize stays the logical size while the pixel size is multiplied by
        // scale.
        QCOMPARE(image.deviceIndependentSize().toSize(), size);
        QCOMPARE(image.size(), size * scale);
        QCOMPARE(image.devicePixelRatio(), scale);
        // A monochrome display: background and ink, nothing between.
        const QSet<QRgb> colours = Colours(image);
        // A picture may hold only background and ink.
        QVERIFY(colours.contains(DisplayBackground().rgb()));
        for (QRgb c : colours)
            QVERIFY2(c == DisplayBackground().rgb() || c == DisplayInk().rgb(),
                     qPrintable(QStringLiteral("colour %1").arg(c, 8, 16)));
        // Every function row except EmptyLineRow must show some ink.
        if (IsFunctionRow(row) && row != EmptyLineRow)
            QVERIFY(colours.contains(DisplayInk().rgb()));
    }
}

void TstDisp4470::picturesPerLanguage()
{
    // The two names give the German and the English line of the same function.
    QCOMPARE(PictureLines(QStringLiteral("B04")), QStringList{"Zeit       12:34:56"});
    QCOMPARE(PictureLines(QStringLiteral("EB04")), QStringList{"Time       12:34:56"});
    QVERIFY(FunctionPicture(4, 1031) != FunctionPicture(4, 1033));
    QVERIFY(FunctionPicture(4, 1036) != FunctionPicture(4, 1033));
    // 1043 gets the same picture as 1033.
    QCOMPARE(FunctionPicture(4, 1043), FunctionPicture(4, 1033));
    // Line counts match the picture sizes: seven lines for 17, thirteen for 35.
    QCOMPARE(PictureLines(QStringLiteral("EB17")).size(), 7);
    QCOMPARE(PictureLines(QStringLiteral("FB35")).size(), 13);
    // Names without a picture give the blank one-line picture.
    for (const char* name : {"EB40", "XB05", "EB5", "B005", ""})
        QCOMPARE(DisplayPicture(QLatin1String(name)), BlankPicture());
    // The blank picture at 2x holds only the background colour.
    QCOMPARE(Colours(BlankPicture(2.0)), QSet<QRgb>{DisplayBackground().rgb()});
}

QTEST_MAIN(TstDisp4470)
#include "tst_disp4470.moc"
