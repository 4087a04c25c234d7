// The program's windows on a screen of real size: where they open, that
// they open big enough for their controls and column titles in every
// language, and what they show in the user's language.
#include "TestPaths.h"
#include "App.h"
#include "ChanScal.h"
#include "ChanSwitch.h"
#include "ComWahl.h"
#include "DevConf.h"
#include "DevTestFrm.h"
#include "DeviceForm.h"
#include "Funktion.h"
#include "ITTFrm.h"
#include "Language.h"
#include "MainForm.h"
#include "Output.h"
#include "Serial.h"
#include "Settings.h"
#include "SetupForm.h"
#include "ShowHelp.h"
#include "SimHost.h"
#include "TTFrm.h"
#include "Terminal.h"
#include "TestHome.h"
#include "TraceWin.h"
#include "TxtEdit.h"
#include "ValStore.h"
#include "Channel.h"
#include "ChanConf.h"
#include "ChanMeas.h"
#include "IntEdit.h"
#include "WindowDesk.h"
#include "Msgbox.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QMenu>
#include <iterator>
#include <QtTest>

namespace {
// The primary screen's usable area. Under the configuration main writes, that screen is 1600x1000
// at 0,0.
QRect Screen() { return QGuiApplication::primaryScreen()->availableGeometry(); }
QString Describe(const QRect& r)
{
    // For example, QRect(10, 20, 300, 400) gives "10,20 300x400".
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Pairs a row name with a getter. The table is built before any form exists, so the window is
// looked up through Forms() only when a row runs.
struct TNamedWindow {
    const char* name;
    QWidget* (*get)();
};

// Every window a user opens from the strip or the device list.
const TNamedWindow kWindows[] = {
    {"DeviceForm", [] { return static_cast<QWidget*>(Forms().DeviceForm); }},
    {"ComWahlForm", [] { return static_cast<QWidget*>(Forms().ComWahlForm); }},
    {"SetupForm", [] { return static_cast<QWidget*>(Forms().SetupForm); }},
    {"ValStoreForm", [] { return static_cast<QWidget*>(Forms().ValStoreForm); }},
    {"TxtEditForm", [] { return static_cast<QWidget*>(Forms().TxtEditForm); }},
    {"HelpForm", [] { return static_cast<QWidget*>(Forms().HelpForm); }},
    {"TTFrm", [] { return static_cast<QWidget*>(Forms().TTFrm); }},
    {"ITTFrm", [] { return static_cast<QWidget*>(Forms().ITTFrm); }},
    {"ChanConfForm", [] { return static_cast<QWidget*>(Forms().ChanConfForm); }},
    {"DevConfForm", [] { return static_cast<QWidget*>(Forms().DevConfForm); }},
    {"ChanScalForm", [] { return static_cast<QWidget*>(Forms().ChanScalForm); }},
    {"ChannelForm", [] { return static_cast<QWidget*>(Forms().ChannelForm); }},
    {"ChanSwitchForm", [] { return static_cast<QWidget*>(Forms().ChanSwitchForm); }},
    {"ChanMeasForm", [] { return static_cast<QWidget*>(Forms().ChanMeasForm); }},
    {"TerminalForm", [] { return static_cast<QWidget*>(Forms().TerminalForm); }},
    {"OutputForm", [] { return static_cast<QWidget*>(Forms().OutputForm); }},
    {"FunctForm", [] { return static_cast<QWidget*>(Forms().FunctForm); }},
    {"FrmDevTest", [] { return static_cast<QWidget*>(Forms().FrmDevTest); }},
    {"TraceForm", [] { return static_cast<QWidget*>(Forms().TraceForm); }},
};
} // namespace

// Starts the whole program against one simulated host on a fixed-size screen. Each test then
// checks where windows open, how big they are and what text they show.
class TestDesk : public QObject {
    Q_OBJECT
    TRecordingUi ui;
    otlsim::SimHost sim;
    TTestHome home;

    TMainForm* main() const { return Forms().MainForm; }

private Q_SLOTS:
    void initTestCase()
    {
        // The demo scenario gives the device list rows, which later tests click.
        QVERIFY(sim.LoadScenarioFile(TestSourceDir() + QStringLiteral("/sim/scenarios/demo.ini")));
        QVERIFY(sim.Start());
        // COM1 reaches the host. nEtxTime=2000 is the value the seconds test expects to see as
        // 2,000 or 2.000.
        home.writeIni("[Ports]\nCOM1=" + sim.LinkPath().toLocal8Bit() + "\n[Timeouts]\nnEtxTime=2000\n");
        SetLinkUi(&ui);
        // Forms() is usable only after this call.
        QVERIFY(StartProgram({QStringLiteral("otl-control")}));
        QVERIFY(QTest::qWaitForWindowExposed(main()));
    }
    void cleanupTestCase()
    {
        // Forms go first while the settings file is still open, then the file, the link and the UI
        // hook.
        DestroyForms();
        CloseSettingsFile();
        Serial1().Close();
        SetLinkUi(nullptr);
    }

    void stripAndDeviceListLieOnScreenApart()
    {
        const QRect s = Screen();
        QTRY_VERIFY(Forms().DeviceForm->isVisible());
        // QTRY_VERIFY waits because placement can settle after the first expose.
        QTRY_VERIFY2(s.contains(main()->frameGeometry()), qPrintable(QStringLiteral("strip at %1,%2")
                                                                    .arg(main()->frameGeometry().x())
                                                                    .arg(main()->frameGeometry().y())));
        // The title bar of the device list leaves the strip's menus free.
        QTRY_VERIFY(!Forms().DeviceForm->frameGeometry().intersects(main()->frameGeometry()));
        QTRY_VERIFY(s.contains(Forms().DeviceForm->frameGeometry()));
    }

    // Opened from the device list's menu, the measured values open beside
    // or below the list, not over it, and as wide as all their columns.
    void valuesOpenBesideTheDeviceList_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("English") << 1033;
        QTest::newRow("French") << 1036;
        QTest::newRow("German") << 1031;
    }
    void valuesOpenBesideTheDeviceList()
    {
        QFETCH(int, language);
        QVERIFY(SwitchLanguage(language));
        TDeviceForm* dev = Forms().DeviceForm;
        dev->show();
        QVERIFY(QTest::qWaitForWindowExposed(dev));
        QVERIFY(dev->DeviceList->rowCount() > 0);
        // A device row is selected first, because the menu's MeasValListe item is then expected to
        // be enabled.
        QTest::mouseClick(dev->DeviceList->viewport(), Qt::LeftButton, Qt::NoModifier,
                          dev->DeviceList->visualRect(dev->DeviceList->model()->index(0, 0)).center());
        // The menu is opened by clicking its title's spot in the bar, and the item is clicked at
        // its place in the menu, as a user would.
        QTest::mouseClick(dev->menuBar(), Qt::LeftButton, Qt::NoModifier,
                          dev->menuBar()->actionGeometry(dev->Bearbeiten1->menuAction()).center());
        QTRY_VERIFY(dev->Bearbeiten1->isVisible());
        QVERIFY(dev->MeasValListe->isEnabled());
        QTest::mouseClick(dev->Bearbeiten1, Qt::LeftButton, Qt::NoModifier,
                          dev->Bearbeiten1->actionGeometry(dev->MeasValListe).center());
        TChanMeasForm* values = Forms().ChanMeasForm;
        QTRY_VERIFY(values->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(values));
        QVERIFY(values->ChanMeasList->rowCount() > 0);
        QTRY_VERIFY(Screen().contains(values->frameGeometry()));
        QVERIFY2(!values->frameGeometry().intersects(dev->frameGeometry()),
                 qPrintable(QStringLiteral("values at %1,%2 %3x%4, device list at %5,%6 %7x%8")
                                .arg(values->frameGeometry().x()).arg(values->frameGeometry().y())
                                .arg(values->frameGeometry().width()).arg(values->frameGeometry().height())
                                .arg(dev->frameGeometry().x()).arg(dev->frameGeometry().y())
                                .arg(dev->frameGeometry().width()).arg(dev->frameGeometry().height())));
        QVERIFY(!values->frameGeometry().intersects(main()->frameGeometry()));
        // No horizontal scroll bar may show. Each column must be at least its size hint, and the
        // widths must fit the viewport: columns of 120, 80 and 200 need a viewport of at least
        // 400.
        QVERIFY(!values->ChanMeasList->horizontalScrollBar()->isVisible());
        QHeaderView* header = values->ChanMeasList->horizontalHeader();
        int used = 0;
        for (int c = 0; c < header->count(); ++c) {
            QVERIFY2(header->sectionSize(c) >= header->sectionSizeHint(c), qPrintable(QString::number(c)));
            used += header->sectionSize(c);
        }
        QVERIFY(used <= values->ChanMeasList->viewport()->width());
        // Closed so the next language row opens the window anew and places it again.
        values->close();
    }

    // With the point list and the measured values both open from the
    // device list, no window covers another and the point list shows whole.
    void pointListAndValuesOpenApart()
    {
        // The device list as wide as German needs (it grew in French).
        TDeviceForm* dev = Forms().DeviceForm;
        dev->show();
        QVERIFY(QTest::qWaitForWindowExposed(dev));
        // The form is narrowed to 300 and switched away and back to German, so its width comes
        // from that switch and not from what an earlier row left.
        dev->resize(300, dev->height());
        QVERIFY(SwitchLanguage(1033));
        QVERIFY(SwitchLanguage(1031));
        QTest::mouseClick(dev->DeviceList->viewport(), Qt::LeftButton, Qt::NoModifier,
                          dev->DeviceList->visualRect(dev->DeviceList->model()->index(0, 0)).center());
        // The menu is reopened for each pick, since it closes once an item is chosen.
        auto pick = [dev](QAction* item) {
            QTest::mouseClick(dev->menuBar(), Qt::LeftButton, Qt::NoModifier,
                              dev->menuBar()->actionGeometry(dev->Bearbeiten1->menuAction()).center());
            QTRY_VERIFY(dev->Bearbeiten1->isVisible());
            QVERIFY(item->isEnabled());
            QTest::mouseClick(dev->Bearbeiten1, Qt::LeftButton, Qt::NoModifier,
                              dev->Bearbeiten1->actionGeometry(item).center());
        };
        pick(dev->KanalListe);
        TChannelForm* points = Forms().ChannelForm;
        QTRY_VERIFY(points->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(points));
        pick(dev->MeasValListe);
        TChanMeasForm* values = Forms().ChanMeasForm;
        QTRY_VERIFY(values->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(values));
        const QList<QWidget*> open{main(), dev, points, values};
        // Checks every pair of the four windows, six pairs in all, for overlapping frames.
        auto apart = [&open] {
            for (int i = 0; i < open.size(); ++i)
                for (int j = i + 1; j < open.size(); ++j)
                    if (open[i]->frameGeometry().intersects(open[j]->frameGeometry()))
                        return false;
            return true;
        };
        // The last placement waits for the window manager's frame.
        QTest::qWait(1500);
        QVERIFY2(apart(), qPrintable(QStringLiteral("devices %1, points %2, values %3")
                                         .arg(Describe(dev->frameGeometry()), Describe(points->frameGeometry()),
                                              Describe(values->frameGeometry()))));
        for (QWidget* w : open)
            QVERIFY(Screen().contains(w->frameGeometry()));
        // The point list must show all its columns without scrolling once the windows are placed
        // apart.
        QVERIFY2(!points->ChannelList->horizontalScrollBar()->isVisible(),
                 qPrintable(QStringLiteral("devices %1, points %2, columns %3 wide in %4")
                                .arg(Describe(dev->frameGeometry()), Describe(points->frameGeometry()))
                                .arg(points->ChannelList->horizontalHeader()->length())
                                .arg(points->ChannelList->viewport()->width())));
        values->close();
        points->close();
    }

    void stripKeepsItsWidthWhileThePortComesAndGoes()
    {
        const int before = main()->width();
        // Closing the port must change the status text.
        const QString text = main()->PortStatus->text();
        Serial1().Close();
        main()->SyncPortStatus();
        QVERIFY(main()->PortStatus->text() != text);
        // The strip's width must not change with it.
        QCOMPARE(main()->width(), before);
        // All of the status shows.
        QVERIFY(main()->PortStatus->width() >= main()->PortStatus->fontMetrics().horizontalAdvance(main()->PortStatus->text()));
        // The label's geometry is relative to the menu bar, so it is shifted by the bar's position
        // to be compared with the strip's rect.
        QVERIFY(main()->rect().contains(main()->PortStatus->geometry().translated(main()->menuBar()->pos())));
        // Reopened, so later tests have a live link again.
        QVERIFY(Serial1().Open());
        main()->SyncPortStatus();
        QCOMPARE(main()->width(), before);
    }

    void windowsOpenBigEnough_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("window");
        // Three languages times the 19 windows in kWindows make 57 rows, named like "1031
        // DeviceForm".
        for (int language : {1031, 1033, 1036})
            for (int i = 0; i < int(std::size(kWindows)); ++i)
                QTest::addRow("%d %s", language, kWindows[i].name) << language << i;
    }
    void windowsOpenBigEnough()
    {
        QFETCH(int, language);
        QFETCH(int, window);
        QVERIFY(SwitchLanguage(language));
        QWidget* w = kWindows[window].get();
        QVERIFY(w);
        // Placed relative to main before it shows, as the program does when opening it.
        PlaceOverOwner(w, main());
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // minimumSizeHint is the size the window's layout needs to show all its controls
        // unclipped.
        const QSize need = w->minimumSizeHint();
        QVERIFY2(w->width() >= need.width() && w->height() >= need.height(),
                 qPrintable(QStringLiteral("%1x%2 open, %3x%4 needed").arg(w->width()).arg(w->height())
                                .arg(need.width()).arg(need.height())));
        QTRY_VERIFY(Screen().contains(w->frameGeometry()));
        QVERIFY(!w->frameGeometry().intersects(main()->frameGeometry()));
        // No column title is cut.
        for (QHeaderView* h : w->findChildren<QHeaderView*>()) {
            // Vertical headers, hidden headers and headers without a model are skipped.
            if (!h->isVisible() || h->orientation() != Qt::Horizontal || !h->model())
                continue;
            const QFontMetrics fm(h->font());
            for (int c = 0; c < h->count(); ++c) {
                if (h->isSectionHidden(c))
                    continue;
                const QString title = h->model()->headerData(c, Qt::Horizontal).toString();
                // The text width of each visible title is compared with its column. A title 96
                // pixels wide fails in a column 90 wide.
                QVERIFY2(h->sectionSize(c) >= fm.horizontalAdvance(title),
                         qPrintable(QStringLiteral("column %1 \"%2\" %3 wide").arg(c).arg(title).arg(h->sectionSize(c))));
            }
        }
        w->hide();
    }

    void functionsShowTheirSetsWithoutScrolling()
    {
        for (int language : {1031, 1033, 1036}) {
            QVERIFY(SwitchLanguage(language));
            TFunctForm* f = Forms().FunctForm;
            PlaceOverOwner(f, main());
            f->show();
            QVERIFY(QTest::qWaitForWindowExposed(f));
            // Every visible view in the functions window is checked in each language for a
            // horizontal scroll bar.
            for (QAbstractItemView* v : f->findChildren<QAbstractItemView*>())
                if (v->isVisible())
                    QVERIFY2(!v->horizontalScrollBar()->isVisible(), qPrintable(v->objectName()));
            f->hide();
        }
    }

    void dialogsCentreOverTheWindowTheyBelongTo()
    {
        TDeviceForm* dev = Forms().DeviceForm;
        dev->show();
        QVERIFY(QTest::qWaitForWindowExposed(dev));
        TFrmDevTest* test = Forms().FrmDevTest;
        PlaceOverOwner(test, dev);
        test->show();
        QVERIFY(QTest::qWaitForWindowExposed(test));
        const QRect d = dev->frameGeometry();
        const QRect t = test->frameGeometry();
        // Centred, or as near as the screen allows.
        if (Screen().contains(QRect(QPoint(0, 0), t.size()).translated(d.center() - t.center() + t.topLeft())))
            QVERIFY(qAbs(t.center().x() - d.center().x()) <= 1 && qAbs(t.center().y() - d.center().y()) <= 1);
        QVERIFY(Screen().contains(t));
        test->hide();

        // Over the strip: below it, never on its menus.
        TComWahlForm* com = Forms().ComWahlForm;
        PlaceOverOwner(com, main());
        com->show();
        QVERIFY(QTest::qWaitForWindowExposed(com));
        QVERIFY(!com->frameGeometry().intersects(main()->frameGeometry()));
        // Below the strip, either centred on it or pushed against a screen edge where centring
        // would overflow.
        QVERIFY(qAbs(com->frameGeometry().center().x() - main()->frameGeometry().center().x()) <= 1
                || com->frameGeometry().left() == Screen().left() || com->frameGeometry().right() == Screen().right());
        com->hide();
    }

    void secondsShowTheDecimalSeparatorOfTheLanguage_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("shown");
        // German and French show a comma, English a point. The 2000 ms from the ini shows as
        // seconds with three decimals.
        QTest::newRow("German") << 1031 << QStringLiteral("2,000");
        QTest::newRow("English") << 1033 << QStringLiteral("2.000");
        QTest::newRow("French") << 1036 << QStringLiteral("2,000");
    }
    void secondsShowTheDecimalSeparatorOfTheLanguage()
    {
        QFETCH(int, language);
        QFETCH(QString, shown);
        QVERIFY(SwitchLanguage(language));
        TSetupForm* setup = Forms().SetupForm;
        setup->show();
        QVERIFY(QTest::qWaitForWindowExposed(setup));
        QCOMPARE(setup->I_TmEtx->text(), shown);
        // Typed either way, it reads the same; the settings keep their format.
        setup->I_TmEtx->selectAll();
        QTest::keyClicks(setup->I_TmEtx, QStringLiteral("2.5"));
        QTest::mouseClick(setup->OkBtn, Qt::LeftButton);
        // "2.5" is read as 2.5 s, which is 2500 ms. The value is set back to 2000 so the next row
        // shows the same text.
        QCOMPARE(nEtxTime, 2500);
        nEtxTime = 2000;
        setup->hide();
    }

    void titlesKeepTheBlankBeforeTheAddress()
    {
        for (int language : {1031, 1033, 1036}) {
            QVERIFY(SwitchLanguage(language));
            const QString cap = LangText(QStringLiteral("DefChannelForm_Cap"));
            // The caption must end in exactly one blank, since the address is joined right after
            // it.
            QVERIFY2(cap.endsWith(QLatin1Char(' ')), qPrintable(cap));
            QVERIFY(!cap.endsWith(QStringLiteral("  ")));
        }
        Forms().DeviceForm->OnOpenPointList();
        TChannelForm* points = Forms().ChannelForm;
        QTRY_VERIFY(points->isVisible());
        // Matches a non-digit, one blank and two digits in the point list's title.
        const QRegularExpression spaced(QStringLiteral("\\D \\d\\d"));
        QVERIFY2(spaced.match(points->windowTitle()).hasMatch(), qPrintable(points->windowTitle()));
        points->hide();
    }

    void placesAreRememberedBesideTheSettings()
    {
        TDeviceForm* dev = Forms().DeviceForm;
        dev->show();
        QVERIFY(QTest::qWaitForWindowExposed(dev));
        // Resized by 30 by 20 pixels and then hidden. The new size must be saved in windows.ini in
        // the test home, not in the settings ini.
        dev->resize(dev->width() + 30, dev->height() + 20);
        const QSize size = dev->size();
        dev->hide();
        TWindowPlaces places(home.path(QStringLiteral("windows.ini")));
        QVERIFY(places.Load());
        QCOMPARE(places.Place(QStringLiteral("DeviceForm")).size(), size);
        QVERIFY(!home.readIni().contains("DeviceForm"));
    }
};

// Runs on Qt's offscreen platform with a configuration file that gives one 1600x1000 screen at 96
// dpi with frame margins. frameGeometry then includes frames, as it would under a window manager.
int main(int argc, char** argv)
{
    // A screen of the size a technician's desk has, with window frames.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    QFile f(config);
    // If the file cannot be written, the platform starts with its default screen.
    if (f.open(QIODevice::WriteOnly))
        f.write(R"({"windowFrameMargins": true, "screens": [{"name": "desk", "x": 0, "y": 0, "width": 1600, "height": 1000, "logicalDpi": 96}]})");
    f.close();
    // Must be set before the QApplication is constructed, because the platform plugin is chosen
    // then.
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
    QApplication app(argc, argv);
    TestDesk test;
    // A main written by hand has to do what QTEST_MAIN would do, including recording this source's
    // path for test data lookup.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desk.moc"
