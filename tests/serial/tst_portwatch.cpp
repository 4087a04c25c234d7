// A port that comes and goes: the watch on a real otl-sim whose adapter is
// pulled and plugged in again, a transaction caught by the pull, and the
// by-id listing read from a made-up sysfs tree.
#include "LinkUi.h"
#include "PortWatch.h"
#include "Serial.h"
#include "SimProcess.h"
#include "Transaction.h"
#include "UsbInfo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>


namespace {

// Collects every text handed to ShowError, so a test can count the link's notices. initTestCase
// installs it for the whole run, and init empties it before each test.
class TCountingUi : public TLinkUi {
public:
    QStringList errors;
    void ShowError(const QString& text) override { errors << text; }
};

// Scenario for the simulator: a single device 05. The t0 answer is later checked to contain this
// version string, which shows that a reopened port really reaches the simulator.
const char* kBus = "[Bus]\n[Device 05]\nWording = German\nVersion = OTL 5120-9 V5.12\n";

using States = QList<TPortWatch::TState>;

// Takes the first argument of each StateChanged emission, in the order they were emitted. A whole
// sequence can then be compared at once, which also catches doubled or missing signals.
States Recorded(const QSignalSpy& spy)
{
    States out;
    for (const QList<QVariant>& args : spy)
        out << args.at(0).value<TPortWatch::TState>();
    return out;
}

// A little sysfs: a USB converter behind ttyUSB0, a modem-class device whose
// line hangs directly off its interface, an adapter without a serial
// number, an on-board line with no USB above it, and a link left over.
struct TFakeSystem {
    QTemporaryDir dir;
    QString root() const { return dir.path(); }

    // Creates the missing parent folders, then writes the text followed by a newline, as sysfs
    // attribute files hold it.
    void file(const QString& rel, const QByteArray& text) const
    {
        QDir().mkpath(QFileInfo(dir.filePath(rel)).path());
        QFile f(dir.filePath(rel));
        f.open(QIODevice::WriteOnly);
        f.write(text + '\n');
    }
    // The target is taken as given, so a relative target resolves from the link's own folder, not
    // from the root.
    void link(const QString& target, const QString& rel) const
    {
        QDir().mkpath(QFileInfo(dir.filePath(rel)).path());
        QFile::link(target, dir.filePath(rel));
    }
    // Writes the attribute files of a USB device folder. Manufacturer and serial are skipped when
    // empty, which is how the adapter "without a serial number" gets no files for them.
    void usb(const QString& devDir, const QByteArray& vid, const QByteArray& pid, const QByteArray& maker,
             const QByteArray& product, const QByteArray& serial) const
    {
        const QString at = "sys/" + devDir;
        file(at + "/idVendor", vid);
        file(at + "/idProduct", pid);
        if (!maker.isEmpty())
            file(at + "/manufacturer", maker);
        file(at + "/product", product);
        if (!serial.isEmpty())
            file(at + "/serial", serial);
    }
    // Builds three things for one line: the node under dev as an empty plain file, its device
    // folder under sys, and two relative links. The class link climbs three levels from
    // sys/class/tty/<tty> to sys before descending into the device path. The by-id link climbs two
    // levels from dev/serial/by-id to dev, so it names dev/<tty>.
    void line(const QString& tty, const QString& sysDevice, const QString& byId) const
    {
        file("dev/" + tty, "");
        QDir().mkpath(dir.filePath("sys/" + sysDevice));
        link("../../../" + sysDevice, "sys/class/tty/" + tty + "/device");
        link("../../" + tty, "dev/serial/by-id/" + byId);
    }

    // ttyUSB0's device folder is a child of the USB interface, while ttyACM0's device is the
    // interface 1-3:1.0 itself. Each therefore sits at a different depth below the USB device
    // folder that holds idVendor.
    TFakeSystem()
    {
        const QString hub = "devices/pci0000:00/0000:00:14.0/usb1";
        usb(hub + "/1-2", "0403", "6001", "Nordlicht Messtechnik", "NL-232 Wandler", "NL4711");
        line("ttyUSB0", hub + "/1-2/1-2:1.0/ttyUSB0", "usb-Nordlicht_NL-232-if00-port0");
        usb(hub + "/1-3", "2e8a", "000a", "Kesselwerk", "KW Logger-Link", "E66138935F1E");
        line("ttyACM0", hub + "/1-3/1-3:1.0", "usb-Kesselwerk_KW_Logger-Link_E66138935F1E-if00");
        usb(hub + "/1-4", "1a86", "7523", "", "Seriell-Adapter", "");
        line("ttyUSB1", hub + "/1-4/1-4:1.0/ttyUSB1", "usb-1a86_Seriell-Adapter-if00-port0");
        line("ttyS4", "devices/platform/serial8250/tty/ttyS4", "pnp-Platz_A-port0");
        // The link points at dev/ttyUSB9, which is never created, so it dangles.
        link("../../ttyUSB9", "dev/serial/by-id/usb-Ausgesteckt-if00-port0");
    }
};

} // namespace

// The ui member lives as long as the test object and is the link UI for every test function.
class TestPortWatch : public QObject {
    Q_OBJECT
    TCountingUi ui;

private Q_SLOTS:
    // The vanish notice is installed on Serial1 once for the whole run. That is why ui.errors
    // grows by exactly one per lost port in the tests below.
    void initTestCase()
    {
        SetLinkUi(&ui);
        InstallVanishNotice(Serial1());
    }
    void cleanupTestCase() { SetLinkUi(nullptr); }
    void init() { ui.errors.clear(); }
    // Closes the shared Serial1, unmaps COM1 and probes again. The next test then starts with port
    // 1 neither open nor available.
    void cleanup()
    {
        Serial1().Close();
        SetPortPath(1, QString());
        ProbePorts();
    }

    // vendor and product hold what DescribeUsbId makes of a name and its id. With no manufacturer
    // file only the bare id is left: "1a86" instead of "Maker (1a86)".
    void byIdListing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tty");
        QTest::addColumn<QString>("vendor");
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("serial");

        QTest::newRow("usb converter") << "usb-Nordlicht_NL-232-if00-port0" << "ttyUSB0"
                                       << "Nordlicht Messtechnik (0403)" << "NL-232 Wandler (6001)" << "NL4711";
        QTest::newRow("modem class, line on the interface")
            << "usb-Kesselwerk_KW_Logger-Link_E66138935F1E-if00" << "ttyACM0" << "Kesselwerk (2e8a)"
            << "KW Logger-Link (000a)" << "E66138935F1E";
        QTest::newRow("no maker, no serial number")
            << "usb-1a86_Seriell-Adapter-if00-port0" << "ttyUSB1" << "1a86" << "Seriell-Adapter (7523)" << "";
        QTest::newRow("on-board line, nothing of usb") << "pnp-Platz_A-port0" << "ttyS4" << "" << "" << "";
    }

    void byIdListing()
    {
        QFETCH(QString, name);
        // Static, so the tree is built on the first row and reused by every later row. The
        // temporary folder goes away at program exit.
        static TFakeSystem sys;
        const QList<TByIdDevice> list = ListByIdDevices(sys.root());
        QStringList names;
        for (const TByIdDevice& d : list)
            names << d.name;
        // Sorted by name; the link whose device is gone is not offered.
        QCOMPARE(names, QStringList({"pnp-Platz_A-port0", "usb-1a86_Seriell-Adapter-if00-port0",
                                     "usb-Kesselwerk_KW_Logger-Link_E66138935F1E-if00",
                                     "usb-Nordlicht_NL-232-if00-port0"}));
        // Safe to index because the comparison above already proved that every row's name is in
        // the list.
        const TByIdDevice d = list.at(names.indexOf(name));
        // The path is the by-id link itself under the fake root, not the tty it points to.
        QCOMPARE(d.path, sys.root() + "/dev/serial/by-id/" + name);
        QTEST(d.tty, "tty");
        QTEST(DescribeUsbId(d.vendor, d.vendorId), "vendor");
        QTEST(DescribeUsbId(d.product, d.productId), "product");
        QTEST(d.serial, "serial");
    }

    void unplugAndReplugReopens()
    {
        TSimProcess sim(QString::fromLatin1(kBus));
        QVERIFY(sim.Started());
        // The probe marks port 1 available; without it SetCOMPort(1) would fall back to 0 and Open
        // would fail.
        SetPortPath(1, sim.Link());
        ProbePorts();
        TSerial& port = Serial1();
        port.SetCOMPort(1);
        QVERIFY(port.Open());

        // Watch is started on a port that is already open, so the first state is Open and nothing
        // is emitted for it.
        TPortWatch watch(port);
        QSignalSpy spy(&watch, &TPortWatch::StateChanged);
        watch.Watch(1);
        QCOMPARE(watch.State(), TPortWatch::Open);
        // The watched folder is the one holding the simulator's link.
        QCOMPARE(watch.WatchedDir(), QFileInfo(sim.Link()).absolutePath());
        QVERIFY(spy.isEmpty());   // the caller's own act: it shows it itself

        // Two rounds show that the watch re-arms after a return and keeps reporting later losses.
        for (int round = 1; round <= 2; ++round) {
            // Idle: no transaction reads the port, the hang-up alone tells.
            sim.Unplug();
            QTRY_VERIFY(!port.IsOpen());
            QTRY_VERIFY(!QFileInfo::exists(sim.Link()));
            // Waiting after the link is gone lets any late folder events arrive. If they produced
            // extra signals, the count check at the end of the round would see them.
            QTest::qWait(100);   // the link's removal comes after the hang-up
            QCOMPARE(watch.State(), TPortWatch::Gone);

            sim.Replug();
            QTRY_VERIFY(port.IsOpen());
            QCOMPARE(watch.State(), TPortWatch::Back);
            QCOMPARE(port.DevicePath(), sim.Link());
            QByteArray answer;
            // Both commands must complete on the reopened handle. The t0 answer is then checked
            // against the scenario's version string.
            QCOMPARE(RunCommand("G05", answer, 100), int(rcComplete));
            QCOMPARE(RunCommand("t0", answer, 100), int(rcComplete));
            QVERIFY2(answer.contains("OTL 5120-9 V5.12"), answer.constData());
            // After round n there are exactly 2n signals: one Gone and one Back per round, e.g. 4
            // after the second.
            QCOMPARE(Recorded(spy).size(), 2 * round);
        }
        // Said once per event, however many directory events each brought.
        QCOMPARE(Recorded(spy), States({TPortWatch::Gone, TPortWatch::Back, TPortWatch::Gone, TPortWatch::Back}));
        // The link's own notice speaks once per loss too.
        QCOMPARE(ui.errors.size(), 2);
    }

    // Each fault holds back the t0 answer, either wholly or after 8 bytes, for 3000 ms. That is
    // longer than the 2500 ms the test allows, so only the loss of the port can end the
    // transaction in time.
    void transactionEndsWhenThePortGoes_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("nothing received yet") << "Fault = Delay t0 ms=3000";
        QTest::newRow("mid-answer") << "Fault = Stall t0 after=8 ms=3000";
    }

    void transactionEndsWhenThePortGoes()
    {
        QFETCH(QString, fault);
        TSimProcess sim(QString::fromLatin1(kBus) + fault + QLatin1Char('\n'));
        QVERIFY(sim.Started());
        SetPortPath(1, sim.Link());
        ProbePorts();
        TSerial& port = Serial1();
        port.SetCOMPort(1);
        QVERIFY(port.Open());
        TPortWatch watch(port);
        QSignalSpy spy(&watch, &TPortWatch::StateChanged);
        watch.Watch(1);

        QByteArray answer;
        // The first command runs before any fault takes effect and has to complete normally.
        QCOMPARE(RunCommand("G05", answer, 100), int(rcComplete));
        // The shared time-out timer is raised to 5000 so it cannot be what ends the transaction.
        // It is restored before any check can return early.
        const int savedTimeout = TimeOutTimer()->interval();
        TimeOutTimer()->setInterval(5000);
        // The lambda can only fire while RunCommand keeps the event loop running during its wait.
        // The unplug then comes about 300 ms into the t0 transaction.
        QTimer::singleShot(300, [&] { sim.Unplug(); });
        QElapsedTimer clock;
        clock.start();
        const int rc = RunCommand("t0", answer, 2000);
        const qint64 took = clock.elapsed();
        TimeOutTimer()->setInterval(savedTimeout);

        // The caller's "no reaction" path, long before the answer time-out.
        QCOMPARE(rc, int(rcTimedOut));
        // Between the 300 ms unplug and the 3000 ms the simulator would hold the answer, so the
        // port loss ended the wait.
        QVERIFY2(took < 2500, qPrintable(QString::number(took)));
        QVERIFY(!port.IsOpen());
        // One notice for the one loss, even though a transaction was running when it happened.
        QCOMPARE(ui.errors.size(), 1);
        QTRY_VERIFY(!QFileInfo::exists(sim.Link()));
        QTest::qWait(100);
        QCOMPARE(Recorded(spy), States({TPortWatch::Gone}));

        // Once back, the same command goes through again.
        sim.Replug();
        // QTRY is needed because Back arrives asynchronously once the link reappears.
        QTRY_COMPARE(watch.State(), TPortWatch::Back);
        QCOMPARE(RunCommand("G05", answer, 100), int(rcComplete));
    }

    void watchesTheNearestDirectoryThatExists()
    {
        // by-id goes away with the last adapter: the watch climbs up and
        // comes down again as the directories return.
        QTemporaryDir dir;
        // Neither serial nor by-id exists yet, so the nearest existing ancestor of the path is the
        // temporary folder itself.
        SetPortPath(1, dir.filePath("serial/by-id/usb-Nordlicht-if00"));
        ProbePorts();
        // A fresh, never-opened port, so the state stays Closed however the folders change.
        TSerial port;
        TPortWatch watch(port);
        watch.Watch(1);
        QCOMPARE(watch.State(), TPortWatch::Closed);
        QCOMPARE(watch.WatchedDir(), dir.path());
        QVERIFY(QDir(dir.path()).mkpath("serial/by-id"));
        // Once by-id exists, the watch descends to the link's own folder.
        QTRY_COMPARE(watch.WatchedDir(), dir.filePath("serial/by-id"));
        QVERIFY(QDir(dir.filePath("serial")).removeRecursively());
        // Removing the tree sends it back up to the nearest folder that still exists.
        QTRY_COMPARE(watch.WatchedDir(), dir.path());
        QCOMPARE(watch.State(), TPortWatch::Closed);
        // Port 0 ends watching, leaving no folder.
        watch.Watch(0);
        QCOMPARE(watch.WatchedDir(), QString());
    }
};

QTEST_MAIN(TestPortWatch)
#include "tst_portwatch.moc"
