// The user-menu model without widgets: layout, edits, the printout reader,
// sending to and loading from the simulated instrument, and menu files.
#include "TestPaths.h"
#include "../devices/SimBus.h"
#include "COMMLink.h"
#include "DeviceContext.h"
#include "IniFile.h"
#include "Language.h"
#include "UserMenu.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace usermenu;

namespace {

// Bus address of the simulated instrument that accepts user menus; init puts a second instrument
// at kAddr + 1 that does not.
constexpr int kAddr = 4;

// A menu from (line, row) pairs; `steps` are applied with Replace, in order.
TUserMenu Built(const QList<QPair<int, int>>& steps)
{
    TUserMenu m;
    // Each pair goes through Replace, so the layout rules that the edits test checks apply here
    // too. For example, Built({{0, 16}}) gives an 11-line menu, as loadRefusedLeavesMenu shows.
    for (const auto& [line, row] : steps)
        m.Replace(line, row);
    return m;
}

// Gives Number(i) for each line from 0 to LineCount() - 1, in order. It is used to compare menus
// after a file or instrument round trip.
QList<int> Numbers(const TUserMenu& m)
{
    QList<int> out;
    for (int i = 0; i < m.LineCount(); ++i)
        out << m.Number(i);
    return out;
}

// Pads head with fill up to count entries and returns a longer head unchanged. For example,
// Filled({16, 34}, 10) gives 16, 34 and eight -1. The tests use -1 for an empty line and 30 where
// the printout or file reader fills the rest.
QList<int> Filled(QList<int> head, int count, int fill = -1)
{
    while (head.size() < count)
        head << fill;
    return head;
}

} // namespace

// Each slot gets a fresh simulated bus and comm link from init, torn down by cleanup. The
// temporary directory lasts for the whole run and holds the menu files that the file tests write.
class TstUserMenu : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void catalogue();
    void edits_data();
    void edits();
    void parsePrintout_data();
    void parsePrintout();
    void sendCommands_data();
    void sendCommands();
    void sendStepCodes_data();
    void sendStepCodes();
    void refusalReadAfterTheEcho_data();
    void refusalReadAfterTheEcho();
    void endMarkerThroughFileAndSend();
    void sentAndLoadedBackEqual_data();
    void sentAndLoadedBackEqual();
    void loadRefusedLeavesMenu();
    void commentThatCannotBeReadKeepsText();
    void fileRoundTrip();
    void fileSaveRemovesStaleLineKeys();
    void fileLoadValues_data();
    void fileLoadValues();
    void fileErrors();

private:
    // Recreated by init for every test, so faults, logs and instrument menus set by one test do
    // not reach the next.
    std::unique_ptr<TSimBus> m_bus;
    // Created once for the object, so files written in it stay between tests. Each test therefore
    // uses its own file name or truncates the file it reuses.
    QTemporaryDir m_dir;
};

void TstUserMenu::initTestCase()
{
    // Language files are looked up beside the test binary. If the switch fails, the run stops
    // before any slot that reads picture names.
    SetLanguageFileMask(TestBinDir() + QStringLiteral("/OTLv5_%d.lng"));
    QVERIFY(SwitchLanguage(1033));
    QVERIFY(m_dir.isValid());
}

void TstUserMenu::init()
{
    m_bus = std::make_unique<TSimBus>();
    // Only the instrument at kAddr has user menus; loadRefusedLeavesMenu relies on the one at
    // kAddr + 1 refusing.
    m_bus->Add(kAddr, [](otlsim::Instrument& i) { i.userMenus = true; });
    m_bus->Add(kAddr + 1, [](otlsim::Instrument& i) { i.userMenus = false; });
    // Creates the global link that CommLink() returns in every slot; cleanup destroys it again.
    CreateCommLink(Serial1());
    // CharTimeout is global, so it is set here for each test and restored to 2500 in cleanup. The
    // lower value shortens the wait whenever a fault leaves a command unanswered.
    CharTimeout = 2000;
}

void TstUserMenu::cleanup()
{
    // The link is destroyed before the bus, the reverse of the order in init.
    DestroyCommLink();
    m_bus.reset();
    CharTimeout = 2500;
}

void TstUserMenu::catalogue()
{
    int functions = 0;
    for (int row = 0; row < CatalogueRows; ++row)
        functions += IsFunctionRow(row) ? 1 : 0;
    // Exactly 46 of the CatalogueRows rows are functions. Rows 40, 41 and 48 and a negative row
    // are not.
    QCOMPARE(functions, 46);
    QVERIFY(!IsFunctionRow(40) && !IsFunctionRow(41) && !IsFunctionRow(48) && !IsFunctionRow(-1));
    // Row 47 carries number 99, the same value a saved file uses for it (L6=99 in fileRoundTrip).
    QCOMPARE(CatalogueEntry(47).number, 99);
    QCOMPARE(CatalogueEntry(TitleRow).picture, 100);
    // The picture name depends on the language number. 1033 and 1043 give an E prefix and 1036 an
    // F prefix, while picture 100 under 1031 is B100.
    QCOMPARE(PictureName(5, 1033), QStringLiteral("EB05"));
    QCOMPARE(PictureName(100, 1031), QStringLiteral("B100"));
    QCOMPARE(PictureName(7, 1036), QStringLiteral("FB07"));
    QCOMPARE(PictureName(7, 1043), QStringLiteral("EB07"));
}

void TstUserMenu::edits_data()
{
    QTest::addColumn<TUserMenu>("menu");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("row");
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<int>("selected");

    // Every display line holds the one-line function with the same number, 0 to 12. The insert and
    // move cases start from this full menu.
    QList<int> full;
    TUserMenu fullMenu;
    for (int i = 0; i < DisplayLines; ++i) {
        fullMenu.Replace(i, i);
        full << i;
    }
    // Taller functions use up display lines, so LineCount shrinks. Function 35 alone leaves one
    // line, 16 and 34 together leave 10, and clearing the 16 gives room back for 12.
    QTest::newRow("function 35 leaves one line") << TUserMenu() << "replace" << 0 << 35 << QList<int>{35} << 0;
    QTest::newRow("16 and 34 give 10 lines") << Built({{0, 16}}) << "replace" << 1 << 34
                                             << Filled({16, 34}, 10) << 1;
    QTest::newRow("removing 16 gives 12 lines") << Built({{0, 16}, {1, 34}}) << "clear" << 0 << -1
                                                << Filled({-1, 34}, 12) << 0;
    QTest::newRow("35 below the first line leaves an empty page")
        << TUserMenu() << "replace" << 5 << 35 << Filled({}, 13) << 5;
    QTest::newRow("17 drops the 16 it pushes out, then gives room back")
        << Built({{10, 16}}) << "replace" << 0 << 17 << Filled({17}, 7) << 0;
    QTest::newRow("add moves to the next line") << TUserMenu() << "add" << 3 << 5 << Filled({-1, -1, -1, 5}, 13) << 4;
    QTest::newRow("add on the last line wraps") << TUserMenu() << "add" << 12 << 5 << Filled({}, 12) + QList<int>{5} << 0;
    QTest::newRow("add on a one-line menu stays") << TUserMenu() << "add" << 0 << 35 << QList<int>{35} << 0;
    // Row 40 is not a function row, so Replace leaves the 13 empty lines as they were.
    QTest::newRow("hidden row is not put") << TUserMenu() << "replace" << 0 << 40 << Filled({}, 13) << 0;
    QTest::newRow("insert on a full menu loses the last line")
        << fullMenu << "insert" << 3 << 20 << QList<int>{0, 1, 2, 20, 3, 4, 5, 6, 7, 8, 9, 10, 11} << 3;
    // Moving past either end wraps around: the first and last lines swap, and the selection
    // follows the moved function.
    QTest::newRow("down on the last line swaps with the first")
        << fullMenu << "down" << 12 << -1 << QList<int>{12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0} << 0;
    QTest::newRow("up on the first line swaps with the last")
        << fullMenu << "up" << 0 << -1 << QList<int>{12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0} << 12;
    QTest::newRow("down in the middle") << fullMenu << "down" << 4 << -1
                                        << QList<int>{0, 1, 2, 3, 5, 4, 6, 7, 8, 9, 10, 11, 12} << 5;
}

void TstUserMenu::edits()
{
    QFETCH(TUserMenu, menu);
    QFETCH(QString, edit);
    QFETCH(int, line);
    QFETCH(int, row);
    QFETCH(QList<int>, rows);
    QFETCH(int, selected);
    // Stays -1 if the edit name matches none of the branches.
    int after = -1;
    if (edit == "replace")
        after = menu.Replace(line, row);
    else if (edit == "add")
        after = menu.Add(line, row);
    else if (edit == "insert")
        after = menu.Insert(line, row);
    else if (edit == "clear")
        after = menu.Clear(line);
    else if (edit == "up")
        after = menu.MoveUp(line);
    else if (edit == "down")
        after = menu.MoveDown(line);
    // Rows() lists the catalogue row of each line, with -1 for an empty line.
    QCOMPARE(menu.Rows(), rows);
    QCOMPARE(after, selected);
    // A line's height is 16 for each catalogue line its function takes, and an empty line still
    // takes 16.
    for (int i = 0; i < menu.LineCount(); ++i)
        QCOMPARE(menu.LineHeightOf(i), rows[i] < 0 ? 16 : CatalogueEntry(rows[i]).lines * 16);
}

void TstUserMenu::parsePrintout_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("menuIndex");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QList<int>>("rows");
    // Each answer is the header, a blank line, "Un:title" and then "NN:number" lines ending in
    // ETX. On U3, number 41 comes back as row 39, the same title row that sendCommands sends as
    // o41.
    QTest::newRow("title of U3 read back as row 39") << QByteArray("P20\r\n\r\nU3:Drei\r\n00:41\r\n01:05\r\n\x03") << 2
                                                     << "Drei" << Filled({39, 5}, 13, 30);
    QTest::newRow("U1 title, 16 keeps its place") << QByteArray("P20\r\n\r\nU1:Wetter\r\n00:39\r\n01:16\r\n02:37\r\n\x03")
                                                  << 0 << "Wetter" << Filled({39, 16, 37}, 13, 30);
    QTest::newRow("empty title") << QByteArray("P20\r\n\r\nU2:\r\n00:01\r\n\x03") << 1 << "" << Filled({1}, 13, 30);
    // Reading stops at the first line whose number is not numeric, so 02:05 after it is ignored
    // and the rest stay 30.
    QTest::newRow("non-number stops, rest stay 30")
        << QByteArray("P20\r\n\r\nU1:T\r\n00:12\r\n01:ab\r\n02:05\r\n\x03") << 0 << "T" << Filled({12}, 13, 30);
    QTest::newRow("answer ends early") << QByteArray("P20\r\n\r\nU1:T\r\n00:12\r\n01:") << 0 << "T" << Filled({12}, 13, 30);
    // 99 becomes EndMarkerRow, while 40 and 48, which are not function rows, load as empty lines.
    QTest::newRow("99 is the end marker, a hidden row an empty line")
        << QByteArray("P20\r\n\r\nU1:T\r\n00:99\r\n01:40\r\n02:07\r\n03:48\r\n\x03") << 0 << "T"
        << Filled({EndMarkerRow, -1, 7, -1}, 13, 30);
    // A title that ends at ETX without CR LF is still taken whole, and no lines follow it.
    QTest::newRow("title cut at the end of the answer") << QByteArray("P20\r\n\r\nU1:Halle\x03") << 0 << "Halle"
                                                        << Filled({}, 13, 30);
}

void TstUserMenu::parsePrintout()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, menuIndex);
    QFETCH(QString, title);
    QFETCH(QList<int>, rows);
    TTextParser parser;
    parser.Append(answer);
    TUserMenu menu;
    // The old title is set first, so every case shows the printout overwrites it, the empty title
    // included.
    menu.SetText(TitleRow, QStringLiteral("old"));
    ParseMenuPrintout(parser, menuIndex, menu);
    QCOMPARE(menu.Title(), title);
    QCOMPARE(menu.Rows(), rows);
}

void TstUserMenu::sendCommands_data()
{
    QTest::addColumn<TUserMenu>("menu");
    QTest::addColumn<int>("menuIndex");
    QTest::addColumn<QStringList>("expected");   // the log after the selection and title

    // Each line goes out as three commands: iNN with the two-digit line, fN with N = menuIndex +
    // 1, and oNN with the function number. Here line i holds function i + 1.
    TUserMenu thirteen;
    QStringList lines13;
    for (int i = 0; i < DisplayLines; ++i) {
        thirteen.Replace(i, i + 1);
        lines13 << QStringLiteral("i%1").arg(i, 2, 10, QLatin1Char('0')) << "f1" << QStringLiteral("o%1").arg(i + 1, 2, 10, QLatin1Char('0'));
    }
    // All 13 lines are used, so no o99 follows the last one.
    QTest::newRow("13 one-line functions: no end marker") << thirteen << 0 << lines13;

    TUserMenu ten = Built({{0, 16}, {1, 34}});
    QStringList lines10{"i00", "f2", "o16", "i01", "f2", "o34"};
    // Lines the menu leaves empty go out as o30. The first line past the menu gets o99; with 10
    // lines that is i10.
    for (int i = 2; i < 10; ++i)
        lines10 << QStringLiteral("i%1").arg(i, 2, 10, QLatin1Char('0')) << "f2" << "o30";
    lines10 << "i10" << "f2" << "o99";
    QTest::newRow("10 lines: o99 for line 10") << ten << 1 << lines10;

    QTest::newRow("full page in U3") << Built({{0, 35}}) << 2 << QStringList{"i00", "f3", "o35", "i01", "f3", "o99"};
    QStringList titleLines{"i00", "f3", "o41"};
    for (int i = 1; i < 13; ++i)
        titleLines << QStringLiteral("i%1").arg(i, 2, 10, QLatin1Char('0')) << "f3" << "o30";
    // On U3 the title row is sent as o41. The other twelve lines are empty and go out as o30.
    QTest::newRow("title in U3 sent as o41") << Built({{0, TitleRow}}) << 2 << titleLines;

    TUserMenu comments = Built({{0, 17}, {1, Comment2Row}, {2, Comment1Row}});
    comments.SetText(Comment1Row, QStringLiteral("Halle Ost"));
    comments.SetText(Comment2Row, QStringLiteral("Tel 0711"));
    // A comment row is followed by its text: Comment2Row (o38) sends f6 and its text, and
    // Comment1Row (o37) sends f5 and its text.
    QStringList commentLines{"i00", "f1", "o17", "i01", "f1", "o38", "f6", "$Tel 0711", "i02", "f1", "o37", "f5", "$Halle Ost"};
    for (int i = 3; i < 7; ++i)
        commentLines << QStringLiteral("i%1").arg(i, 2, 10, QLatin1Char('0')) << "f1" << "o30";
    commentLines << "i07" << "f1" << "o99";
    QTest::newRow("comments follow their lines") << comments << 0 << commentLines;
}

void TstUserMenu::sendCommands()
{
    QFETCH(TUserMenu, menu);
    QFETCH(int, menuIndex);
    QFETCH(QStringList, expected);
    // The same title, Kessel, is used in every case, so the shared head below can be built once.
    menu.SetText(TitleRow, QStringLiteral("Kessel"));
    m_bus->host.ClearLog();
    QCOMPARE(SendMenu(menu, menuIndex, TDeviceContext(kAddr), *CommLink()), 0);
    // Every send starts with the selection G04 for kAddr 4, then f(7 + menuIndex) and the title.
    // For example, U3 with index 2 gives f9.
    const QStringList head{"G04", QStringLiteral("f%1").arg(7 + menuIndex), "$Kessel"};
    QCOMPARE(m_bus->host.Log(), head + expected);
}

void TstUserMenu::sendStepCodes_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("lastSent");
    // SendMenu returns 0 on success or the step that failed: 1 for selection or title, 2 for a
    // menu line, 3 for the end marker, 4 for a comment.
    QTest::newRow("title unanswered") << int(otlsim::Fault::NoEtx) << "$Kessel" << 1 << "$Kessel";
    QTest::newRow("selection unanswered") << int(otlsim::Fault::SilentAddress) << "G04" << 1 << "G04";
    QTest::newRow("a line unanswered") << int(otlsim::Fault::NoEtx) << "o16" << 2 << "o16";
    QTest::newRow("a line refused") << int(otlsim::Fault::Refuse) << "o16" << 2 << "o16";
    QTest::newRow("a comment unanswered") << int(otlsim::Fault::NoEtx) << "$Ost" << 4 << "$Ost";
    QTest::newRow("a comment refused") << int(otlsim::Fault::Refuse) << "$Ost" << 4 << "$Ost";
    QTest::newRow("end marker refused") << int(otlsim::Fault::Refuse) << "o99" << 3 << "o99";
    QTest::newRow("end marker unanswered") << int(otlsim::Fault::NoEtx) << "o99" << 3 << "o99";
}

void TstUserMenu::sendStepCodes()
{
    QFETCH(int, kind);
    QFETCH(QString, command);
    QFETCH(int, step);
    QFETCH(QString, lastSent);
    // The title and the comment each become a command of their own ($Kessel, $Ost), so a fault can
    // hit either one.
    TUserMenu menu = Built({{0, 16}, {1, Comment1Row}});
    menu.SetText(TitleRow, QStringLiteral("Kessel"));
    menu.SetText(Comment1Row, QStringLiteral("Ost"));
    // The fault is bound to one address and one command text, so only that command meets it.
    m_bus->host.SetFault(MakeFault(otlsim::Fault::Kind(kind), kAddr, command));
    m_bus->host.ClearLog();
    QCOMPARE(SendMenu(menu, 0, TDeviceContext(kAddr), *CommLink()), step);
    // Nothing after the failed list is sent.
    QCOMPARE(m_bus->host.Log().last(), lastSent);
}

// The title goes out in the echo, so only the lines after it tell a refusal.
void TstUserMenu::refusalReadAfterTheEcho_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<int>("step");
    QTest::newRow("two words refused") << "Two Words" << true << 1;
    QTest::newRow("ERROR in an accepted title") << "Kessel ERROR" << false << 0;
    QTest::newRow("ERROR alone as the title") << "ERROR" << false << 0;
}

void TstUserMenu::refusalReadAfterTheEcho()
{
    QFETCH(QString, title);
    QFETCH(bool, refuse);
    QFETCH(int, step);
    TUserMenu menu = Built({{0, 16}});
    menu.SetText(TitleRow, title);
    // Only the first case makes the simulator refuse the title command.
    if (refuse)
        m_bus->host.SetFault(MakeFault(otlsim::Fault::Refuse, kAddr, QStringLiteral("$") + title));
    m_bus->host.ClearLog();
    QCOMPARE(SendMenu(menu, 0, TDeviceContext(kAddr), *CommLink()), step);
    // Sent() is the traffic as the instrument received it. There an fN and the command after it
    // arrive as one entry, such as "f7$Two Words" or "f1o99".
    const QStringList sent = m_bus->Sent();
    if (refuse) {
        // Nothing after the refused line.
        QCOMPARE(sent, (QStringList{"G04", QStringLiteral("f7$") + title}));
        // RefusedLine holds the refused command as it went out, with its trailing CR.
        QCOMPARE(CommLink()->RefusedLine(), QStringLiteral("$") + title + QLatin1Char('\r'));
    } else {
        // Two entries for selection and title, two per menu line, and two for the end marker. With
        // 11 lines that gives 2 + 22 + 2 = 26.
        QCOMPARE(sent.size(), 2 + menu.LineCount() * 2 + 2);
        QCOMPARE(sent.last(), QStringLiteral("f1o99"));
        // The simulator's model is read only between Lock and Unlock, since the bus shares it.
        m_bus->host.Lock();
        // The accepted title, ERROR in it or not, is stored on the instrument unchanged.
        const QString held = m_bus->host.Model().Device(kAddr)->menus[0].title;
        m_bus->host.Unlock();
        QCOMPARE(held, title);
    }
}

// The end marker ends the menu where the user put it, in a file and on the
// instrument.
void TstUserMenu::endMarkerThroughFileAndSend()
{
    TUserMenu menu = Built({{0, 16}, {1, EndMarkerRow}, {2, 5}});
    menu.SetText(TitleRow, QStringLiteral("Ende"));
    const QString path = m_dir.filePath(QStringLiteral("end.mvb"));
    QString error;
    QVERIFY2(SaveMenuFile(menu, path, &error), qPrintable(error));
    QCOMPARE(TIniFile(path).ReadString("UX", "L1", ""), QStringLiteral("99"));
    TUserMenu loaded;
    QVERIFY2(LoadMenuFile(loaded, path, &error), qPrintable(error));
    QCOMPARE(loaded.Row(1), EndMarkerRow);
    // After the file round trip the loaded menu has the same numbers on every line, the function
    // after the marker included.
    QCOMPARE(Numbers(loaded), Numbers(menu));

    m_bus->host.ClearLog();
    // Menu index 1 makes the title go out as f8.
    QCOMPARE(SendMenu(loaded, 1, TDeviceContext(kAddr), *CommLink()), 0);
    // Line 2 would extend the menu over its end again: it is not sent.
    QCOMPARE(m_bus->Sent(), (QStringList{"G04", "f8$Ende", "i00", "f2o16", "i01", "f2o99"}));
    m_bus->host.Lock();
    const QList<int> held = m_bus->host.Model().Device(kAddr)->menus[1].functions;
    m_bus->host.Unlock();
    // The instrument keeps only the function before the marker.
    QCOMPARE(held, QList<int>{16});
}

void TstUserMenu::sentAndLoadedBackEqual_data()
{
    QTest::addColumn<TUserMenu>("menu");
    QTest::addColumn<int>("menuIndex");
    // The title row, a function, both comment rows and function 46 in one menu, with empty lines
    // between them.
    TUserMenu a = Built({{0, TitleRow}, {1, 16}, {2, Comment1Row}, {4, 46}, {5, Comment2Row}});
    a.SetText(Comment1Row, QStringLiteral("Station Nord"));
    a.SetText(Comment2Row, QStringLiteral("Kälte °C"));
    QTest::newRow("U1 with comments") << a << 0;
    QTest::newRow("U3 with the title") << a << 2;
    QTest::newRow("U2 full page") << Built({{0, 35}}) << 1;
    TUserMenu full;
    for (int i = 0; i < DisplayLines; ++i)
        full.Replace(i, 42 + i % 5);
    QTest::newRow("U2 thirteen lines") << full << 1;
}

void TstUserMenu::sentAndLoadedBackEqual()
{
    QFETCH(TUserMenu, menu);
    QFETCH(int, menuIndex);
    menu.SetText(TitleRow, QStringLiteral("Halle 3"));
    // The instrument held a longer menu before.
    m_bus->host.Lock();
    // Thirteen entries of function 5 on the instrument, which the send must overwrite down to the
    // new length.
    m_bus->host.Model().Device(kAddr)->menus[size_t(menuIndex)].functions = QList<int>(13, 5);
    m_bus->host.Unlock();
    QCOMPARE(SendMenu(menu, menuIndex, TDeviceContext(kAddr), *CommLink()), 0);
    TUserMenu loaded;
    // Reads the same menu back from the instrument over the same link.
    QVERIFY(LoadMenu(loaded, menuIndex, TDeviceContext(kAddr), *CommLink()));
    QCOMPARE(Numbers(loaded), Numbers(menu));
    QCOMPARE(loaded.Title(), menu.Title());
    QCOMPARE(loaded.Text(Comment1Row), menu.Text(Comment1Row));
    QCOMPARE(loaded.Text(Comment2Row), menu.Text(Comment2Row));
    // The instrument holds what was sent, and nothing of its longer menu.
    m_bus->host.Lock();
    const otlsim::Instrument::Menu held = m_bus->host.Model().Device(kAddr)->menus[size_t(menuIndex)];
    m_bus->host.Unlock();
    QCOMPARE(held.functions.size(), menu.LineCount());
    QCOMPARE(held.title, QStringLiteral("Halle 3"));
}

void TstUserMenu::loadRefusedLeavesMenu()
{
    TUserMenu menu = Built({{0, 16}});
    menu.SetText(TitleRow, QStringLiteral("bleibt"));
    // kAddr + 1 has no user menus, so the load fails and must leave the rows and the title as they
    // were.
    QVERIFY(!LoadMenu(menu, 0, TDeviceContext(kAddr + 1), *CommLink()));
    QCOMPARE(menu.Rows(), Filled({16}, 11));
    QCOMPARE(menu.Title(), QStringLiteral("bleibt"));
    // Sending to it fails at the title.
    QCOMPARE(SendMenu(menu, 0, TDeviceContext(kAddr + 1), *CommLink()), 1);
    // A load from the menu-capable instrument whose P20 answer never ends also fails and keeps the
    // title.
    m_bus->host.SetFault(MakeFault(otlsim::Fault::NoEtx, kAddr, QStringLiteral("P20")));
    QVERIFY(!LoadMenu(menu, 0, TDeviceContext(kAddr), *CommLink()));
    QCOMPARE(menu.Title(), QStringLiteral("bleibt"));
}

void TstUserMenu::commentThatCannotBeReadKeepsText()
{
    m_bus->host.Lock();
    otlsim::Instrument* dev = m_bus->host.Model().Device(kAddr);
    // The instrument's first menu holds title Nord and the rows 37 and 38, which sendCommands
    // sends for the two comments.
    dev->menus[0] = {QStringLiteral("Nord"), {37, 38}};
    dev->menuComments = {QStringLiteral("neu eins"), QStringLiteral("neu zwei")};
    m_bus->host.Unlock();
    // With the f6P20 exchange unanswered, the load still succeeds. Comment 1 takes the
    // instrument's text and comment 2 keeps the old one.
    m_bus->host.SetFault(MakeFault(otlsim::Fault::NoEtx, kAddr, QStringLiteral("f6P20")));
    TUserMenu menu;
    menu.SetText(Comment1Row, QStringLiteral("alt eins"));
    menu.SetText(Comment2Row, QStringLiteral("alt zwei"));
    QVERIFY(LoadMenu(menu, 0, TDeviceContext(kAddr), *CommLink()));
    QCOMPARE(menu.Text(Comment1Row), QStringLiteral("neu eins"));
    QCOMPARE(menu.Text(Comment2Row), QStringLiteral("alt zwei"));
    // Lines after the two the instrument holds are filled with 30.
    QCOMPARE(menu.Rows(), Filled({37, 38}, 13, 30));
}

void TstUserMenu::fileRoundTrip()
{
    const QString path = m_dir.filePath(QStringLiteral("round.mvb"));
    TUserMenu menu = Built({{0, TitleRow}, {1, 17}, {2, Comment2Row}, {6, 47}});
    menu.SetText(TitleRow, QStringLiteral("Kälteraum"));
    menu.SetText(Comment1Row, QStringLiteral("eins"));
    menu.SetText(Comment2Row, QStringLiteral("zwei; drei"));
    QString error;
    QVERIFY2(SaveMenuFile(menu, path, &error), qPrintable(error));
    const TIniFile ini(path);
    // Saved under [UX]: Titel and one Lx key per line. The title row saves as 39, an empty line as
    // 30 and row 47 as 99.
    QCOMPARE(ini.ReadString("UX", "Titel", ""), QStringLiteral("Kälteraum"));
    QCOMPARE(ini.ReadString("UX", "L0", ""), QStringLiteral("39"));
    QCOMPARE(ini.ReadString("UX", "L4", ""), QStringLiteral("30"));
    QCOMPARE(ini.ReadString("UX", "L6", ""), QStringLiteral("99"));
    // One Titel key plus one key per line; the comment texts are not written as keys of [UX].
    QCOMPARE(ini.ReadSection("UX").size(), 1 + menu.LineCount());
    // The format's code page: one byte for the umlaut, as other
    // installations read it.
    QFile raw(path);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    QVERIFY2(bytes.contains("Titel=K\xE4lteraum\r\n") || bytes.contains("Titel=K\xE4lteraum\n"), bytes.constData());
    // The two-byte UTF-8 form of the umlaut must not appear anywhere in the file.
    QVERIFY(!bytes.contains("\xC3\xA4"));
    TUserMenu loaded;
    QVERIFY(LoadMenuFile(loaded, path, &error));
    // Empty lines come back as function 30, the end marker as itself.
    QList<int> expected = menu.Rows();
    QList<int> got = loaded.Rows();
    // Only lines that were empty before saving may come back as EmptyLineRow; any other difference
    // still fails the compare.
    for (int i = 0; i < got.size(); ++i)
        if (expected[i] < 0 && got[i] == EmptyLineRow)
            got[i] = -1;
    QCOMPARE(got, expected);
    QCOMPARE(loaded.Title(), menu.Title());
    QCOMPARE(loaded.Text(Comment1Row), menu.Text(Comment1Row));
    QCOMPARE(loaded.Text(Comment2Row), menu.Text(Comment2Row));
}

void TstUserMenu::fileSaveRemovesStaleLineKeys()
{
    const QString path = m_dir.filePath(QStringLiteral("stale.mvb"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // An old file with a comment line, 13 line keys, a foreign key Notiz and a [Comments] section.
    QByteArray text = "; Kesselhaus\r\n[UX]\r\nTitel=alt\r\n";
    for (int i = 0; i < 13; ++i)
        text += "L" + QByteArray::number(i) + "=5\r\n";
    text += "Notiz=bleibt\r\n[Comments]\r\nK1=a\r\nK2=b\r\n";
    f.write(text);
    f.close();
    const TUserMenu menu = Built({{0, 16}, {1, 34}});
    QString error;
    QVERIFY(SaveMenuFile(menu, path, &error));
    const TIniFile ini(path);
    QStringList keys = ini.ReadSection("UX");
    // The new menu has 10 lines, so L10 to L12 from the old file are removed, while the foreign
    // key Notiz stays.
    QCOMPARE(keys, (QStringList{"Titel", "L0", "L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8", "L9", "Notiz"}));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray after = f.readAll();
    // The leading comment and the section header survive the save unchanged.
    QVERIFY(after.startsWith("; Kesselhaus\r\n[UX]\r\n"));
    // Starting from a different menu shows the load replaces every line.
    TUserMenu loaded = Built({{0, 5}});
    QVERIFY(LoadMenuFile(loaded, path, &error));
    QCOMPARE(Numbers(loaded), Numbers(menu));
    // No temporary file is left beside it.
    QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("stale*")}, QDir::Files), QStringList{"stale.mvb"});
}

void TstUserMenu::fileLoadValues_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<QString>("k1");
    QTest::newRow("L = 99 loads the end marker") << QByteArray("[UX]\nL0=99\nL1=3\n") << Filled({EndMarkerRow, 3}, 13, 30)
                                                << "keep";
    // Comment text stored as UTF-8 is still decoded correctly.
    QTest::newRow("a UTF-8 file still loads") << QByteArray("[UX]\nL0=3\n[Comments]\nK1=S\xC3\xBC" "d\n")
                                             << Filled({3}, 13, 30) << QString::fromUtf8("S\xC3\xBC" "d");
    // Keys missing before and after L2 load as 30, and a file without [Comments] leaves K1 as it
    // was.
    QTest::newRow("missing keys are 30, K1 kept") << QByteArray("[UX]\nL2=7\n") << Filled({30, 30, 7}, 13, 30) << "keep";
    // 40, a non-number and a negative value each load as an empty line.
    QTest::newRow("hidden row and garbage are empty") << QByteArray("[UX]\nL0=40\nL1=x\nL2=-3\n[Comments]\nK1=neu\n")
                                                      << Filled({-1, -1, -1}, 13, 30) << "neu";
    // 35 fills the page, so L1 is dropped and only one line is left.
    QTest::newRow("too many lines for the page") << QByteArray("[UX]\nL0=35\nL1=17\n") << QList<int>{35} << "keep";
}

void TstUserMenu::fileLoadValues()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<int>, rows);
    QFETCH(QString, k1);
    const QString path = m_dir.filePath(QStringLiteral("values.mvb"));
    QFile f(path);
    // Truncate is needed because every data row writes the same values.mvb.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    f.close();
    TUserMenu menu;
    // K1 is set first, so cases without [Comments] show it is kept.
    menu.SetText(Comment1Row, QStringLiteral("keep"));
    QString error;
    QVERIFY(LoadMenuFile(menu, path, &error));
    QCOMPARE(menu.Rows(), rows);
    QCOMPARE(menu.Text(Comment1Row), k1);
}

void TstUserMenu::fileErrors()
{
    TUserMenu menu = Built({{0, 16}});
    QString error;
    // The error names the missing file, and the menu keeps its rows.
    QVERIFY(!LoadMenuFile(menu, m_dir.filePath(QStringLiteral("none.mvb")), &error));
    QVERIFY(error.contains(QStringLiteral("none.mvb")));
    QCOMPARE(menu.Rows(), Filled({16}, 11));
    // A file in a folder that does not exist cannot be written.
    error.clear();
    QVERIFY(!SaveMenuFile(menu, m_dir.filePath(QStringLiteral("no/such/dir/x.mvb")), &error));
    // The save reports its failure through the error text instead of writing the file.
    QVERIFY2(error.startsWith(QStringLiteral("The menu file")), qPrintable(error));
}

// Runs the slots under a QCoreApplication; no widgets are needed.
QTEST_GUILESS_MAIN(TstUserMenu)
#include "tst_usermenu.moc"
