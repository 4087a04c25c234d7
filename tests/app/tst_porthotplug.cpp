// The program on a simulator whose adapter is pulled and plugged in again:
// the main window's status says so once per event, the port reopens by
// itself and a scan works; the interface window lists the adapters.
#include "App.h"
#include "ComWahl.h"
#include "DeviceForm.h"
#include "IniFile.h"
#include "Language.h"
#include "MainForm.h"
#include "Serial.h"
#include "Settings.h"
#include "SimProcess.h"
#include "TestHome.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

// The recording UI, the temporary home and the simulator are shared by every slot. QtTest runs the
// slots in declaration order after initTestCase, so statusFollowsThePlug runs on the program
// exactly as start-up left it, and the adapter test runs after it.
class TestPortHotplug : public QObject {
    Q_OBJECT
    TRecordingUi ui;
    TTestHome home;
    // This is a pointer so that the simulator can be built only after its scenario file has been
    // read. It is reset last in cleanupTestCase, after the port has been closed.
    std::unique_ptr<TSimProcess> sim;

    // Both helpers read Forms() on each call, so they only hold valid windows between StartProgram
    // and DestroyForms.
    TMainForm* main() const { return Forms().MainForm; }
    TDeviceForm* devices() const { return Forms().DeviceForm; }

private Q_SLOTS:
    void initTestCase()
    {
        QFile demo(TestSourceDir() + QStringLiteral("/sim/scenarios/demo.ini"));
        QVERIFY(demo.open(QIODevice::ReadOnly));
        sim = std::make_unique<TSimProcess>(QString::fromUtf8(demo.readAll()));
        QVERIFY(sim->Started());
        // COM1 is mapped to the simulator's link. Language 1033 makes the status strings compared
        // below English.
        home.writeIni("[Ports]\nCOM1=" + sim->Link().toLocal8Bit()
                      + "\n[Timeouts]\nnEtxTime=2000\n[DeskData]\nDefLangID=1033\n");
        SetLinkUi(&ui);
        QVERIFY(StartProgram({QStringLiteral("otl-control")}));
        // The start-up scan has filled the device list. The same count of three is checked again
        // after the replug.
        QCOMPARE(devices()->RowCount(), 3);
    }
    void cleanupTestCase()
    {
        // Teardown runs in reverse order of set-up. The windows go first, then the settings and
        // the port, and the simulator is stopped only after Serial1 is closed.
        DestroyForms();
        CloseSettingsFile();
        Serial1().Close();
        SetLinkUi(nullptr);
        SetSystemRoot(QString());
        sim.reset();
    }

    void statusFollowsThePlug()
    {
        const QString link = sim->Link();
        QCOMPARE(main()->PortStatusText(), "COM1 → " + link + ", 9600 bit/s");
        QCOMPARE(main()->PortStatus->toolTip(), main()->PortStatusText());
        QVERIFY(main()->PortStatus->isVisible());
        // Each entry of the spy is one emission. The expression said.at(n).at(0) is the first
        // argument of emission n.
        QSignalSpy said(main(), &TMainForm::PortStatusChanged);

        sim->Unplug();
        QTRY_COMPARE(said.size(), 1);
        QCOMPARE(said.at(0).at(0).toString(), "COM1 → " + link + ": unplugged, waiting for it to return");
        // Once the link file has really gone, a further 100 ms must pass with no second emission.
        // So while the device stays missing, the status is not sent again.
        QTRY_VERIFY(!QFileInfo::exists(link));
        QTest::qWait(100);
        QCOMPARE(said.size(), 1);
        // Nothing ran: the status tells it, no box interrupts the user.
        QVERIFY(ui.errors.isEmpty());
        QVERIFY(ui.messages.isEmpty());
        // Scanning is disabled while there is no port to scan on.
        QVERIFY(!devices()->ReadDevList->isEnabled());

        sim->Replug();
        QTRY_COMPARE(said.size(), 2);
        QCOMPARE(said.at(1).at(0).toString(), "COM1 → " + link + ", 9600 bit/s (connected again)");
        QVERIFY(Serial1().IsOpen());
        QVERIFY(devices()->ReadDevList->isEnabled());
        // After the replug, a new scan finds the same three devices. It raises no error and emits
        // no third status.
        devices()->InitDeviceList();
        QCOMPARE(devices()->RowCount(), 3);
        QVERIFY(ui.errors.isEmpty());
        QCOMPARE(said.size(), 2);
    }

    // Each row gives a language ID and the vendor column header expected in that language.
    void interfaceWindowListsTheAdapters_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("vendorTitle");
        QTest::newRow("German") << 1031 << "Hersteller";
        QTest::newRow("English") << 1033 << "Vendor";
        QTest::newRow("French") << 1036 << "Fabricant";
    }

    void interfaceWindowListsTheAdapters()
    {
        QFETCH(int, lang);
        QFETCH(QString, vendorTitle);
        QTemporaryDir root;
        // This helper creates the parent directories and writes the text with a trailing newline,
        // the way sysfs attribute files read.
        auto file = [&](const QString& rel, const QByteArray& text) {
            QDir().mkpath(QFileInfo(root.filePath(rel)).path());
            QFile f(root.filePath(rel));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text + '\n');
        };
        const QString usb = "sys/devices/pci0000:00/usb1/1-2";
        file(usb + "/idVendor", "0403");
        file(usb + "/idProduct", "6001");
        file(usb + "/manufacturer", "Nordlicht Messtechnik");
        file(usb + "/product", "NL-232 Wandler");
        file(usb + "/serial", "NL4711");
        QVERIFY(QDir().mkpath(root.filePath(usb + "/1-2:1.0/ttyUSB0")));
        file("dev/ttyUSB0", "");
        QVERIFY(QDir().mkpath(root.filePath("sys/class/tty/ttyUSB0")));
        // The link sits in sys/class/tty/ttyUSB0. Going up three levels reaches sys, so the link
        // resolves to the interface directory whose parent 1-2 holds idVendor, product and serial.
        QVERIFY(QFile::link("../../../devices/pci0000:00/usb1/1-2/1-2:1.0/ttyUSB0",
                            root.filePath("sys/class/tty/ttyUSB0/device")));
        const QString name = "usb-Nordlicht_Messtechnik_NL-232_Wandler_NL4711-if00-port0";
        QVERIFY(QDir().mkpath(root.filePath("dev/serial/by-id")));
        // The link sits in dev/serial/by-id, so ../../ttyUSB0 resolves to dev/ttyUSB0.
        QVERIFY(QFile::link("../../ttyUSB0", root.filePath("dev/serial/by-id/" + name)));
        SetSystemRoot(root.path());
        // Mapping COM2 to the by-id path is what makes the list item read "COM2 → name".
        SettingsFile()->WriteString("Ports", "COM2", root.filePath("dev/serial/by-id/" + name));

        QVERIFY(SwitchLanguage(lang));
        TComWahlForm* form = Forms().ComWahlForm;
        form->show();
        // Events are processed so that the shown window has laid out its list before any geometry
        // is measured.
        QCoreApplication::processEvents();
        QTreeWidget* list = form->UsbDevices;
        QVERIFY(list->isVisible());
        QCOMPARE(form->UsbDevicesLabel->buddy(), list);
        QCOMPARE(form->UsbDevicesLabel->text(), LangText("ComDevTitle"));
        QCOMPARE(list->headerItem()->text(0), vendorTitle);
        QCOMPARE(list->topLevelItemCount(), 1);
        const QTreeWidgetItem* adapter = list->topLevelItem(0);
        QCOMPARE(adapter->text(0), "COM2 → " + name);
        QCOMPARE(adapter->childCount(), 1);
        const QTreeWidgetItem* details = adapter->child(0);
        // The detail row pairs manufacturer with idVendor and product with idProduct, and puts the
        // serial number last.
        QCOMPARE(QStringList({details->text(0), details->text(1), details->text(2)}),
                 QStringList({"Nordlicht Messtechnik (0403)", "NL-232 Wandler (6001)", "NL4711"}));
        // The name and every column in full, and the window fits a small screen.
        const QFontMetrics fm = list->fontMetrics();
        QVERIFY(list->visualItemRect(details).isValid());
        QVERIFY2(list->viewport()->width() >= fm.horizontalAdvance(adapter->text(0)),
                 qPrintable(QString::number(list->viewport()->width())));
        for (int c = 0; c < list->columnCount(); ++c) {
            // Each column must be at least as wide as both its header's size hint and its detail
            // text, so neither is cut off.
            const int need = std::max(list->header()->sectionSizeHint(c), fm.horizontalAdvance(details->text(c)));
            QVERIFY2(list->columnWidth(c) >= need, qPrintable(QString::number(c)));
        }
        // The whole header fits in the viewport, so no horizontal scrolling is needed.
        QVERIFY2(list->viewport()->width() >= list->header()->length(),
                 qPrintable(QStringLiteral("%1 < %2").arg(list->viewport()->width()).arg(list->header()->length())));
        QVERIFY(form->width() <= 1024);
        form->hide();
        // These steps undo the COM2 key, the system root and the language, so the next data row
        // starts from the same state.
        SettingsFile()->DeleteKey("Ports", "COM2");
        SetSystemRoot(QString());
        QVERIFY(SwitchLanguage(1033));
    }
};

QTEST_MAIN(TestPortHotplug)
#include "tst_porthotplug.moc"
