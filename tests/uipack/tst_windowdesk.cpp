// Where windows open: kept inside the screen, centred over their owner,
// their places remembered in a file of their own and brought back onto the
// screen when it has changed.
#include "IntEdit.h"
#include "FileDialogTexts.h"
#include "WindowDesk.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// Dialog with a given object name and a label and button in a layout, so it has a real minimum
// size hint; the tests find its stored place under that object name, as the ListWindow test does
// when it reads the place back by the same name.
class TNamedDialog : public QDialog {
public:
    explicit TNamedDialog(const char* name, QWidget* parent = nullptr) : QDialog(parent)
    {
        // The name the desk files the window under: a later dialog built with the same name gets
        // the earlier one's remembered place and size.
        setObjectName(QLatin1String(name));
        // The layout gives the dialog a minimumSizeHint larger than a tiny stored place, and
        // windowShowsItsTitle reaches it through layout() to fix the size.
        auto* l = new QVBoxLayout(this);
        l->addWidget(new QLabel(QStringLiteral("A label of some length"), this));
        l->addWidget(new QPushButton(QStringLiteral("OK"), this));
    }
};

// Gives an empty array when the file cannot be opened, so a later contains() check fails rather
// than the test stopping.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// Tests that show real windows place them relative to screen(), the primary screen's available
// area, so they hold on any desktop; the pure geometry tests pass their own 800x600 area instead.
class TestWindowDesk : public QObject {
    Q_OBJECT
    QRect screen() const { return QGuiApplication::primaryScreen()->availableGeometry(); }

private Q_SLOTS:
    // Each row is a frame and where KeepInside puts it on an 800x600 screen: a frame that fits
    // keeps its size and only moves, and a larger one is cut to the screen.
    void keepInside_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("inside stays") << QRect(10, 20, 100, 50) << QRect(10, 20, 100, 50);
        // y -20 becomes 0, so the title bar is on the screen; x and size stay as they were.
        QTest::newRow("title above the edge") << QRect(0, -20, 100, 50) << QRect(0, 0, 100, 50);
        // x 2000 is pulled back to 800 - 100 = 700, so the right edge meets the screen's.
        QTest::newRow("off to the right") << QRect(2000, 100, 100, 50) << QRect(700, 100, 100, 50);
        // Both axes at once: x -500 goes to 0 and y 900 to 600 - 50 = 550.
        QTest::newRow("off to the left and below") << QRect(-500, 900, 100, 50) << QRect(0, 550, 100, 50);
        // 1000x700 does not fit 800x600, so the result is the whole screen at the origin rather
        // than a moved frame.
        QTest::newRow("larger than the screen") << QRect(-10, -10, 1000, 700) << QRect(0, 0, 800, 600);
    }
    void keepInside()
    {
        QFETCH(QRect, frame);
        QFETCH(QRect, expected);
        // The screen rectangle is fixed, so the results do not depend on the machine running the
        // test.
        QCOMPARE(KeepInside(frame, QRect(0, 0, 800, 600)), expected);
    }

    void centredOver_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("owner");
        QTest::addColumn<QRect>("expected");
        // Owner centre (300, 250) minus half of 200x100 gives (200, 200); in the next row the
        // 600x25 owner's centre x 300 gives x 200, and y starts at the strip's bottom, 25.
        QTest::newRow("over a window") << QSize(200, 100) << QRect(100, 100, 400, 300) << QRect(200, 200, 200, 100);
        // A strip lower than the dialog: below it, never over its menus.
        QTest::newRow("under the strip") << QSize(200, 100) << QRect(0, 0, 600, 25) << QRect(200, 25, 200, 100);
        // Centring on the owner's centre (0, 600) would give (-150, 500); kept inside 800x600 that
        // becomes x 0 and y 600 - 200 = 400.
        QTest::newRow("owner at the edge") << QSize(300, 200) << QRect(-100, 500, 200, 200) << QRect(0, 400, 300, 200);
    }
    void centredOver()
    {
        QFETCH(QSize, size);
        QFETCH(QRect, owner);
        QFETCH(QRect, expected);
        // CentredOver gets only a size, so the owner and the screen alone decide the position.
        QCOMPARE(CentredOver(size, owner, QRect(0, 0, 800, 600)), expected);
    }

    // Area 800x600 from y 25 (under a strip); a list at the top left.
    void besideOf_data()
    {
        // size is the wanted size and least the smallest it may be narrowed to; list is the window
        // to stay beside, others the windows already open, and the area runs from y 25 to 625.
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("least");
        QTest::addColumn<QRect>("list");
        QTest::addColumn<QList<QRect>>("others");
        QTest::addColumn<QRect>("expected");
        const QList<QRect> none;
        // Right of the list 400 by 600 is free; 300x200 fits there whole, and right wins over
        // below when both fit whole.
        QTest::newRow("right of it") << QSize(300, 200) << QSize(200, 100) << QRect(0, 25, 400, 300) << none
                                     << QRect(400, 25, 300, 200);
        // Whole below beats narrowed to the right.
        QTest::newRow("below whole, not narrowed right")
            << QSize(450, 200) << QSize(350, 100) << QRect(0, 25, 400, 300) << none << QRect(0, 325, 450, 200);
        // 450x350 is too wide for the 400 pixels on the right (cut to 400, still above the least
        // 350) and too high for the 300 below (625 - 325), so the narrowed right place is taken.
        QTest::newRow("right, narrowed where nothing is whole")
            << QSize(450, 350) << QSize(350, 100) << QRect(0, 25, 400, 300) << none << QRect(400, 25, 400, 350);
        // The least width 500 exceeds the 400 free on the right, so the window goes below, its
        // height cut from 400 to the 300 left there, still above the least 200.
        QTest::newRow("below, too wide for the right") << QSize(500, 400) << QSize(500, 200)
                                                       << QRect(0, 25, 400, 300) << none << QRect(0, 325, 500, 300);
        // The list fills the right side and leaves only 25 pixels below it, so the window goes to
        // its left, flush against it at x 500 - 300 = 200.
        QTest::newRow("left of a list at the right") << QSize(300, 200) << QSize(300, 100)
                                                     << QRect(500, 25, 300, 575) << none << QRect(200, 25, 300, 200);
        // A window already right of the list is not covered: below it.
        QTest::newRow("right, under the window there")
            << QSize(300, 200) << QSize(200, 100) << QRect(0, 25, 400, 300) << QList<QRect>{QRect(400, 25, 350, 150)}
            << QRect(400, 175, 300, 200);
        // The only other window fills the whole right side, so the place below, free and whole, is
        // taken.
        QTest::newRow("below, the right taken whole")
            << QSize(300, 200) << QSize(200, 100) << QRect(0, 25, 400, 300) << QList<QRect>{QRect(400, 25, 400, 600)}
            << QRect(0, 325, 300, 200);
        // Everything is taken: whole, over as little as can be.
        QTest::newRow("least covered when all is taken")
            << QSize(300, 200) << QSize(300, 200) << QRect(0, 25, 400, 300)
            << QList<QRect>{QRect(400, 25, 400, 400), QRect(0, 325, 400, 300), QRect(400, 425, 400, 100)}
            << QRect(400, 425, 300, 200);
        // A point list below the list and no room right: the values slide to
        // the screen's edge, over only the end of the point list.
        QTest::newRow("slid to the edge, over little")
            << QSize(500, 250) << QSize(500, 250) << QRect(0, 25, 400, 300) << QList<QRect>{QRect(0, 325, 450, 200)}
            << QRect(300, 325, 500, 250);
        // No side has room: the far corner, covering as little as it can.
        QTest::newRow("no room anywhere") << QSize(700, 500) << QSize(700, 500) << QRect(0, 25, 400, 300) << none
                                          << QRect(100, 125, 700, 500);
    }
    // Besides the exact rectangle, every result must lie inside the area and may cover the list
    // only where the expected place does too, which among these rows is only the no-room case,
    // where (100, 125) overlaps the list by 300 by 200.
    void besideOf()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, least);
        QFETCH(QRect, list);
        QFETCH(QList<QRect>, others);
        QFETCH(QRect, expected);
        const QRect area(0, 25, 800, 600);
        // In the all-taken row the result at (400, 425) overlaps only the third window, 300 by
        // 100; in the slid row moving from x 0 to x 300 cuts the overlap with the point list from
        // 450 by 200 to 150 by 200.
        const QRect got = BesideOf(size, least, list, area, others);
        QCOMPARE(got, expected);
        QVERIFY(area.contains(got));
        QVERIFY(!got.intersects(list) || expected.intersects(list));
    }

    void placesRoundTripAndKeepOtherLines()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("windows.ini"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Written by hand: a comment line, a key the places do not use (Note), and a section
            // with a non-numeric Left and no other keys.
            f.write("; kept by hand\n[DeviceForm]\nLeft=5\nTop=40\nWidth=620\nHeight=300\nNote=mine\n[Broken]\nLeft=x\n");
        }
        TWindowPlaces places(path);
        // Load succeeds even with the unreadable Broken section in the file.
        QVERIFY(places.Load());
        // The section is DeviceForm but the lookup says deviceform, so names match regardless of
        // case.
        QCOMPARE(places.Place(QStringLiteral("deviceform")), QRect(5, 40, 620, 300));
        // A section with a non-numeric Left and nothing else yields no place at all.
        QVERIFY(!places.Has(QStringLiteral("Broken")));
        QVERIFY(!places.Has(QStringLiteral("Nowhere")));
        // Overwrites the loaded place and adds a new one; a negative x such as -3 is stored as
        // given.
        places.Remember(QStringLiteral("DeviceForm"), QRect(7, 50, 700, 320));
        places.Remember(QStringLiteral("FunctForm"), QRect(-3, 0, 560, 520));
        // Saving rewrites the file yet keeps the comment, the unknown key and the broken section
        // untouched.
        QVERIFY(places.Save());
        const QByteArray text = ReadAll(path);
        QVERIFY(text.contains("; kept by hand"));
        QVERIFY(text.contains("Note=mine"));
        QVERIFY(text.contains("Left=x"));
        // A fresh object shows the values came back from the file, not from memory.
        TWindowPlaces again(path);
        QVERIFY(again.Load());
        QCOMPARE(again.Place(QStringLiteral("DeviceForm")), QRect(7, 50, 700, 320));
        QCOMPARE(again.Place(QStringLiteral("FunctForm")), QRect(-3, 0, 560, 520));
        // No temporary file is left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("windows.ini")});
    }

    // The folder a kind of file was last chosen in outlives the run, in the
    // same state file, which keeps its places.
    void dialogFolderOutlivesTheRun()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("windows.ini"));
        const QString site = dir.filePath(QStringLiteral("site"));
        QVERIFY(QDir().mkpath(site));
        // The second argument is null here; only the strip test passes a window.
        InstallWindowDesk(path, nullptr);
        // Stores the folder for the kind stc under the section FileFolders of the desk's state
        // file.
        QVERIFY(SetDeskValue(QStringLiteral("FileFolders"), QStringLiteral("stc"), site));
        // Removing the desk writes the state file, so the section is on disk afterwards.
        RemoveWindowDesk();
        QVERIFY(ReadAll(path).contains("[FileFolders]"));
        // Without the desk nothing of it is known to this run.
        QCOMPARE(DialogStartFolder(QStringLiteral("stc")), DialogStartFolder(QStringLiteral("none")));
        InstallWindowDesk(path, nullptr);
        // Installing again from the same file brings the folder back.
        QCOMPARE(DialogStartFolder(QStringLiteral("stc")), site);
        RemoveWindowDesk();
    }

    void unwritableFolderFailsWithoutTouchingTheOld()
    {
        // The folder does not exist: Load still reports success, as for a file not yet written,
        // but Save must fail.
        TWindowPlaces places(QStringLiteral("/nonexistent-folder/windows.ini"));
        QVERIFY(places.Load());
        places.Remember(QStringLiteral("A"), QRect(0, 0, 10, 10));
        QVERIFY(!places.Save());
    }

    void windowComesBackWhereItWasAndOntoTheScreen()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("windows.ini"));
        const QRect s = screen();
        {
            InstallWindowDesk(path, nullptr);
            TNamedDialog d("ListWindow");
            d.resize(420, 260);
            // First position and size, set before showing.
            d.move(s.left() + 30, s.top() + 40);
            d.show();
            QVERIFY(QTest::qWaitForWindowExposed(&d));
            // Changed while shown, so only these later values should be the ones kept.
            d.resize(450, 280);
            d.move(s.left() + 60, s.top() + 70);
            d.hide();   // remembered when it closes
            RemoveWindowDesk();
        }
        TWindowPlaces places(path);
        QVERIFY(places.Load());
        // The stored rectangle pairs the frame's top-left, set by move(), with the inner size set
        // by resize(); the restore below checks the same two.
        QCOMPARE(places.Place(QStringLiteral("ListWindow")), QRect(s.left() + 60, s.top() + 70, 450, 280));

        // The next run restores it.
        {
            InstallWindowDesk(path, nullptr);
            TNamedDialog d("ListWindow");
            d.show();
            QVERIFY(QTest::qWaitForWindowExposed(&d));
            QCOMPARE(d.size(), QSize(450, 280));
            QCOMPARE(d.frameGeometry().topLeft(), QPoint(s.left() + 60, s.top() + 70));
            RemoveWindowDesk();
        }

        // A screen that went away: the window opens on the one there is.
        places.Remember(QStringLiteral("ListWindow"), QRect(s.right() + 900, s.bottom() + 500, 450, 280));
        // The place now lies beyond the screen's bottom-right, as if saved on a screen that is
        // gone, and is written with no desk installed.
        QVERIFY(places.Save());
        {
            InstallWindowDesk(path, nullptr);
            TNamedDialog d("ListWindow");
            d.show();
            QVERIFY(QTest::qWaitForWindowExposed(&d));
            // QTRY because the desk may move the window after it is first exposed; only the
            // position changes, the size stays 450x280.
            QTRY_VERIFY(s.contains(d.frameGeometry()));
            QCOMPARE(d.size(), QSize(450, 280));
            RemoveWindowDesk();
        }
    }

    void remembersAtLeastWhatTheLayoutNeeds()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("windows.ini"));
        TWindowPlaces places(path);
        // 20x15 is smaller than the label and button need.
        places.Remember(QStringLiteral("Tiny"), QRect(10, 10, 20, 15));
        QVERIFY(places.Save());
        InstallWindowDesk(path, nullptr);
        TNamedDialog d("Tiny");
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // The layout's minimumSizeHint wins over the stored size in both directions.
        QVERIFY(d.width() >= d.minimumSizeHint().width());
        QVERIFY(d.height() >= d.minimumSizeHint().height());
        RemoveWindowDesk();
    }

    void dialogKeepsItsSizeAndCentresOverItsOwner()
    {
        QTemporaryDir dir;
        InstallWindowDesk(dir.filePath(QStringLiteral("windows.ini")), nullptr);
        const QRect s = screen();
        TNamedDialog owner("Owner");
        owner.resize(600, 400);
        owner.move(s.left() + 50, s.top() + 60);
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        TNamedDialog d("Child", &owner);
        d.resize(360, 240);   // larger than its layout needs: kept
        // Placement is asked for before show(), with the size the dialog was given.
        PlaceWindowOver(&d, &owner);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCOMPARE(d.size(), QSize(360, 240));
        // One pixel of slack lets an odd difference between the two frames be halved.
        QVERIFY(qAbs(d.frameGeometry().center().x() - owner.frameGeometry().center().x()) <= 1);
        QVERIFY(qAbs(d.frameGeometry().center().y() - owner.frameGeometry().center().y()) <= 1);
        RemoveWindowDesk();
    }

    // A dialog of the strip opened while the user works in another window
    // opens over that window, not under the strip.
    void stripDialogOpensOverTheWindowInUse()
    {
        QTemporaryDir dir;
        const QRect s = screen();
        TNamedDialog strip("Strip");
        strip.resize(600, 25);
        strip.move(s.topLeft());
        // The strip given to the desk here is what both cases below are measured against.
        InstallWindowDesk(dir.filePath(QStringLiteral("windows.ini")), &strip);
        strip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
        TNamedDialog work("Work");
        work.resize(500, 400);
        work.move(s.left() + 250, s.top() + 150);
        work.show();
        work.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&work));
        // No placement call: the desk places the dialog when it is shown, here over the active
        // window rather than its owner.
        TNamedDialog d("Scaling", &strip);
        d.resize(300, 150);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // QTRY since the placement may land after the first expose.
        QTRY_VERIFY(qAbs(d.frameGeometry().center().x() - work.frameGeometry().center().x()) <= 1);
        QVERIFY(qAbs(d.frameGeometry().center().y() - work.frameGeometry().center().y()) <= 1);
        d.hide();
        // With the strip itself in use, it opens under the strip as before.
        strip.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&strip));
        TNamedDialog e("Interface", &strip);
        e.resize(300, 150);
        e.show();
        QVERIFY(QTest::qWaitForWindowExposed(&e));
        // With the strip active the dialog lies below it, not over it, and is centred on it
        // horizontally, as in CentredOver's under-the-strip row.
        QTRY_VERIFY(!e.frameGeometry().intersects(strip.frameGeometry()));
        QVERIFY(qAbs(e.frameGeometry().center().x() - strip.frameGeometry().center().x()) <= 1);
        RemoveWindowDesk();
    }

    // Where the room beside the list is a slit, a window opens whole over
    // a little of another window rather than shrunk to the slit.
    void noSlitBesideAFullScreen()
    {
        QTemporaryDir dir;
        InstallWindowDesk(dir.filePath(QStringLiteral("windows.ini")), nullptr);
        const QRect s = screen();
        TNamedDialog list("List");
        // The list takes the left half and all but 100 pixels of the height.
        list.setGeometry(QRect(s.topLeft(), QSize(s.width() / 2, s.height() - 100)));
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        TNamedDialog other("Other");
        // The other window starts 10 pixels right of the list, leaving a 10-pixel slit, and ends
        // 120 pixels above the bottom.
        other.setGeometry(QRect(s.left() + s.width() / 2 + 10, s.top(), s.width() / 2 - 10, s.height() - 120));
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        TNamedDialog w("Programming");
        w.resize(s.width() / 3, s.height() / 2);
        // A third of the width and half the height fit neither the slit nor the 100-pixel band
        // below the list on any screen over 200 pixels high, so the window must overlap the other
        // window instead.
        PlaceWindowBeside(&w, &list);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The size is kept whole, not shrunk to the slit.
        QCOMPARE(w.size(), QSize(s.width() / 3, s.height() / 2));
        QVERIFY(!w.frameGeometry().intersects(list.frameGeometry()));
        QVERIFY(s.contains(w.frameGeometry()));
        RemoveWindowDesk();
    }

    void windowShowsItsTitle()
    {
        QTemporaryDir dir;
        InstallWindowDesk(dir.filePath(QStringLiteral("windows.ini")), nullptr);
        // A layout that fixes the size still widens for a long title.
        TNamedDialog d("Fixed");
        // A fixed size would otherwise hold the dialog at its layout's width.
        d.layout()->setSizeConstraint(QLayout::SetFixedSize);
        d.setWindowTitle(QStringLiteral("Schnittstelle und Übertragungsgeschwindigkeit wählen"));
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QFont bold = QApplication::font();
        bold.setBold(true);
        // The title is measured in the application font made bold; QTRY because the widening may
        // come after showing.
        QTRY_VERIFY(d.width() > QFontMetrics(bold).horizontalAdvance(d.windowTitle()));
        RemoveWindowDesk();
    }

    void secondsShowTheLanguagesDecimalPoint()
    {
        TIntEdit e;
        e.SetDecimals(3);
        // With 3 decimals the integer 1000 shows as 1.000.
        e.SetValue(1000);
        QCOMPARE(e.text(), QStringLiteral("1.000"));
        // Changing the point redraws the text; the stored value stays 1000.
        e.SetDecimalPoint(QLatin1Char(','));
        QCOMPARE(e.text(), QStringLiteral("1,000"));
        QCOMPARE(e.Value(), 1000);
        // A '.' is still read after the point became ',', and 2.5 with three decimals gives 2500.
        e.setText(QStringLiteral("2.5"));
        QCOMPARE(e.Value(), 2500);
        e.SetValue(12345);
        // The point splits off the last three digits: 12345 shows as 12,345.
        QCOMPARE(e.text(), QStringLiteral("12,345"));
    }
};

QTEST_MAIN(TestWindowDesk)
#include "tst_windowdesk.moc"
