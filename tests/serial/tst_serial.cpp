// The serial port: setter invariants, the closed port, and the real termios
// path on a pseudo-terminal served by the simulator.
#include "LockHolder.h"
#include "Serial.h"
#include "SimHost.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Saves the process-wide port table and restores it after a test.
struct TPortTableState {
    // All five entries are copied, index 0 included, although SetTable only touches 1 to 4.
    bool avail[5];
    bool any;
    // The snapshot is taken in the constructor and written back in the destructor. A test that
    // returns early through a failed QVERIFY therefore still restores the process-wide table.
    TPortTableState()
    {
        std::copy(PortAvailable, PortAvailable + 5, avail);
        any = AnyPortAvailable;
    }
    ~TPortTableState()
    {
        std::copy(avail, avail + 5, PortAvailable);
        AnyPortAvailable = any;
    }
};

// AnyPortAvailable is kept as the OR of the four ports, the same relation a probe leaves behind.
void SetTable(bool c1, bool c2, bool c3, bool c4)
{
    PortAvailable[1] = c1;
    PortAvailable[2] = c2;
    PortAvailable[3] = c3;
    PortAvailable[4] = c4;
    AnyPortAvailable = c1 || c2 || c3 || c4;
}

// Minimal scenario: one device, 01, whose answer to G01 the tests read.
const char* kScenario = "[Bus]\n[Device 01]\n";

// A sysfs and /dev tree in a temporary directory, built from short descriptions:
//   "c:ttyS0:4"  sys/class/tty/ttyS0 with a device link and UART type 4
//   "c:ttyUSB0"  sys/class/tty/ttyUSB0 with a device link, no type file
//   "n:tty1"     sys/class/tty/tty1 without a device (a virtual terminal)
//   "d:ttyS0"    the node dev/ttyS0 (a plain file: nothing may open it)
//   "l:a>b"      dev/a is a symbolic link to b
struct TFakeSystem {
    QTemporaryDir dir;
    QString root() const { return dir.path(); }
    QString path(const QString& rel) const { return dir.filePath(rel); }
    // Each item is "kind:rest"; section(':', 1) keeps any further colons. "c:ttyS0:4" gives name
    // ttyS0 and type "4", while "c:ttyUSB0" leaves the type empty, so no type file is written. The
    // first failure, or an unknown kind, returns false so the calling QVERIFY fails.
    bool build(const QStringList& items) const
    {
        QDir top(root());
        for (const QString& item : items) {
            const QString kind = item.section(':', 0, 0);
            const QString arg = item.section(':', 1);
            if (kind == "c" || kind == "n") {
                const QString name = arg.section(':', 0, 0);
                const QString entry = "sys/class/tty/" + name;
                if (!top.mkpath(entry))
                    return false;
                if (kind == "c") {
                    const QString device = "sys/devices/fake/" + name;
                    // The device link gets an absolute target, unlike the relative by-id links of
                    // the "l" items.
                    if (!top.mkpath(device) || !QFile::link(path(device), path(entry + "/device")))
                        return false;
                }
                const QString type = arg.section(':', 1);
                if (!type.isEmpty() && !write(entry + "/type", type.toLatin1() + "\n"))
                    return false;
            } else if (kind == "d") {
                // The node is an empty plain file: it exists, but it is no character device.
                if (!top.mkpath("dev") || !write("dev/" + arg, QByteArray()))
                    return false;
            } else if (kind == "l") {
                // The parent folder is made relative to the root before mkpath. With root /tmp/x
                // and link dev/serial/by-id/a, mid() yields "dev/serial/by-id". The target after
                // '>' is used unchanged, so "../../ttyUSB1" resolves from the link's folder to
                // dev/ttyUSB1.
                const QString link = "dev/" + arg.section('>', 0, 0);
                if (!top.mkpath(QFileInfo(path(link)).path().mid(root().size() + 1))
                    || !QFile::link(arg.section('>', 1), path(link)))
                    return false;
            } else {
                return false;
            }
        }
        return true;
    }
    // True only if the file opened and every byte was written; empty data gives an empty file.
    bool write(const QString& rel, const QByteArray& data) const
    {
        QFile f(path(rel));
        return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
    }
};


// The terminal's exclusive-mode flag (TIOCEXCL) as the kernel holds it, read
// through a fresh descriptor; -1 when it cannot be read.
int ExclusiveMode(const QString& device)
{
    // O_NONBLOCK keeps the open from waiting on the line and O_NOCTTY keeps the terminal from
    // becoming this process's controlling terminal. For a non-root caller the open itself is
    // refused while exclusive mode is set, which gives -1.
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    int on = -1;
    // TIOCGEXCL stores the flag into on, nonzero when exclusive mode is set.
    if (::ioctl(fd, TIOCGEXCL, &on) != 0)
        on = -1;
    ::close(fd);
    return on;
}

} // namespace

class TstSerial : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Unmaps all four ports and resets the system root, so no test inherits another's mapping or
    // fake tree.
    void cleanup()
    {
        for (int n = 1; n <= 4; ++n)
            SetPortPath(n, QString());
        SetSystemRoot(QString());
    }

    void defaults()
    {
        TSerial s;
        QCOMPARE(s.Baudrate(), br_009600);
        QCOMPARE(s.DataBits(), db_8);
        QCOMPARE(s.ParityBit(), TParityBit::none);
        QCOMPARE(s.StopBits(), sb_1);
        QCOMPARE(s.BufSizeTrm(), 2048);
        QCOMPARE(s.BufSizeRec(), 2048);
        QCOMPARE(s.XOffLimit(), 1600);
        QCOMPARE(s.XOnLimit(), 400);
        QCOMPARE(s.XOnChar(), char(0x11));
        QCOMPARE(s.XOffChar(), char(0x13));
        QCOMPARE(s.ErrorChar(), '?');
        QCOMPARE(s.EofChar(), char(0x1A));
        QCOMPARE(s.EventChar(), char(0x0D));
        QVERIFY(!s.RTSActive() && !s.DTRActive() && !s.ParityCheck());
        QVERIFY(s.EnableEvents() && !s.SyncEventHandling());
        QVERIFY(!s.Active() && !s.IsOpen());
        QCOMPARE(s.Handle(), -1);
        // The two ends of the rate list map to their rates in bits per second.
        QCOMPARE(BaudrateValue(br_000050), 50);
        QCOMPARE(BaudrateValue(br_921600), 921600);
        QCOMPARE(ParityNames, QStringList({"none", "odd", "even", "mark", "space"}));
        QCOMPARE(StopBitNames, QStringList({"1", "1,5", "2"}));
    }

    // Each row runs setters in order and expects the clamped result. "rec 300 lowers both": XOff
    // 1600 is capped to 300, then XOn 400 drops to 299 to stay below it. "rec below 16": 5 becomes
    // 16, with XOff 16 and XOn 15. "xoff below xon": 100 is raised to 401, one above XOn.
    void limits_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("bufRec");
        QTest::addColumn<int>("xoff");
        QTest::addColumn<int>("xon");
        QTest::addColumn<int>("bufTrm");
        QTest::newRow("rec 1000 lowers xoff") << "BufSizeRec=1000" << 1000 << 1000 << 400 << 2048;
        QTest::newRow("rec 300 lowers both") << "BufSizeRec=1000;BufSizeRec=300" << 300 << 300 << 299 << 2048;
        QTest::newRow("rec below 16") << "BufSizeRec=5" << 16 << 16 << 15 << 2048;
        QTest::newRow("rec up keeps limits") << "BufSizeRec=100000" << 100000 << 1600 << 400 << 2048;
        QTest::newRow("xon above xoff") << "XOnLimit=5000" << 2048 << 1600 << 1599 << 2048;
        QTest::newRow("xon negative") << "XOnLimit=-7" << 2048 << 1600 << 0 << 2048;
        QTest::newRow("xoff below xon") << "XOffLimit=100" << 2048 << 401 << 400 << 2048;
        QTest::newRow("xoff above rec") << "XOffLimit=5000" << 2048 << 2048 << 400 << 2048;
        QTest::newRow("xoff capped at small rec") << "BufSizeRec=300;XOffLimit=5000" << 300 << 300 << 299 << 2048;
        QTest::newRow("trm below 16") << "BufSizeTrm=3" << 2048 << 1600 << 400 << 16;
        QTest::newRow("trm plain") << "BufSizeTrm=4096" << 2048 << 1600 << 400 << 4096;
    }

    // Steps apply in order, so a later setter is clamped against the values the earlier ones left.
    void limits()
    {
        QFETCH(QString, script);
        TSerial s;
        for (const QString& step : script.split(';')) {
            const QString name = step.section('=', 0, 0);
            const int v = step.section('=', 1).toInt();
            if (name == "BufSizeRec")
                s.SetBufSizeRec(v);
            else if (name == "BufSizeTrm")
                s.SetBufSizeTrm(v);
            else if (name == "XOnLimit")
                s.SetXOnLimit(v);
            else if (name == "XOffLimit")
                s.SetXOffLimit(v);
            else
                QFAIL("unknown step");
        }
        QTEST(s.BufSizeRec(), "bufRec");
        QTEST(s.XOffLimit(), "xoff");
        QTEST(s.XOnLimit(), "xon");
        QTEST(s.BufSizeTrm(), "bufTrm");
        // Whatever the order of calls, 0 <= XOn < XOff <= receive buffer holds.
        QVERIFY(0 <= s.XOnLimit() && s.XOnLimit() < s.XOffLimit() && s.XOffLimit() <= s.BufSizeRec());
    }

    // Negative time-outs clamp to 0. ParityCheck follows the parity setting: every parity other
    // than none turns it on, and none turns it off.
    void plainSetters()
    {
        TSerial s;
        s.SetRecTimeOut(-5);
        s.SetTrmTimeOut(-1);
        QCOMPARE(s.RecTimeOut(), 0);
        QCOMPARE(s.TrmTimeOut(), 0);
        s.SetRecTimeOut(250);
        QCOMPARE(s.RecTimeOut(), 250);
        s.SetParityBit(TParityBit::odd);
        QVERIFY(s.ParityCheck());
        s.SetParityBit(TParityBit::space);
        QVERIFY(s.ParityCheck());
        s.SetParityBit(TParityBit::none);
        QVERIFY(!s.ParityCheck());
    }

    // Slower rates give larger multipliers. At 9600 and above the result is 1, and the row name
    // shows that a value below 1 is raised to 1.
    void timeoutMultiplier_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("mult");
        QTest::newRow("50") << 50 << 200;
        QTest::newRow("110") << 110 << 90;
        QTest::newRow("1200") << 1200 << 8;
        QTest::newRow("9600") << 9600 << 1;
        QTest::newRow("19200 raised to 1") << 19200 << 1;
        QTest::newRow("921600") << 921600 << 1;
    }

    void timeoutMultiplier()
    {
        QFETCH(int, rate);
        QTEST(TimeoutMultiplier(rate), "mult");
    }

    // With only COM1 and COM2 available, a new port picks 1. Out-of-range numbers 7 and -1 are
    // ignored, while the unavailable but in-range 3 sets 0, after which Open fails.
    void comPortSetter()
    {
        TPortTableState keep;
        SetTable(true, true, false, false);
        TSerial s;
        QCOMPARE(s.COMPort(), 1);
        QCOMPARE(s.Ports(), QStringList({"COM1", "COM2"}));
        s.SetCOMPort(2);
        QCOMPARE(s.COMPort(), 2);
        s.SetCOMPort(7);
        QCOMPARE(s.COMPort(), 2);
        s.SetCOMPort(-1);
        QCOMPARE(s.COMPort(), 2);
        s.SetCOMPort(3);
        QCOMPARE(s.COMPort(), 0);
        QVERIFY(!s.Open());

        // With only 3 and 4 available, a new port picks the lowest available number.
        SetTable(false, false, true, true);
        TSerial lowest;
        QCOMPARE(lowest.COMPort(), 3);
    }

    // With no port available, a new port has number 0, selection and activation are refused, and
    // no device is touched, so there is no error code.
    void noPortAtAll()
    {
        TPortTableState keep;
        SetTable(false, false, false, false);
        TSerial s;
        QVERIFY(s.Ports().isEmpty());
        QCOMPARE(s.COMPort(), 0);
        s.SetCOMPort(1);
        QCOMPARE(s.COMPort(), 0);
        QVERIFY(!s.Open());
        s.SetActive(true);
        QVERIFY(!s.Active());
        QCOMPARE(s.LastOpenError(), 0);   // no device was touched
    }

    // Every call on a closed port returns at once with zero or empty output. ReadString even
    // clears its argument. The timer checks that none of them waits out a time-out.
    void closedPort()
    {
        TSerial s;
        char buf[8] = {};
        QElapsedTimer t;
        t.start();
        QCOMPARE(s.Read(buf, 8), 0);
        QCOMPARE(s.Write("abc", 3), 0);
        QCOMPARE(s.InQueue(), 0);
        QByteArray str("x");
        s.ReadString(str);
        QVERIFY(str.isEmpty());
        QCOMPARE(s.WriteString("abc"), 0);
        int rx = -1, tx = -1;
        s.QueueStatus(rx, tx);
        QCOMPARE(rx, 0);
        QCOMPARE(tx, 0);
        s.Purge();
        s.Close();
        QVERIFY(t.elapsed() < 1000);
        QVERIFY(!s.Vanished());
    }

    // Only the simulator's link counts as available. A plain file and a missing path do not, but
    // the mapping is kept as configured.
    void mappingAndProbe()
    {
        otlsim::SimHost sim;
        QVERIFY(sim.LoadScenarioText(kScenario));
        QVERIFY(sim.Start());
        QTemporaryDir dir;
        const QString plain = dir.filePath("plain.txt");
        QFile f(plain);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        SetPortPath(1, sim.LinkPath());
        SetPortPath(2, plain);
        SetPortPath(3, dir.filePath("missing"));
        ProbePorts();
        QCOMPARE(PortPath(1), sim.LinkPath());
        QCOMPARE(PortPath(3), dir.filePath("missing"));
        QVERIFY(PortAvailable[1]);
        QVERIFY(!PortAvailable[2]);
        QVERIFY(!PortAvailable[3]);
        QVERIFY(AnyPortAvailable);

        // A port this process holds open stays available to a new probe.
        TSerial s;
        s.SetCOMPort(1);
        QVERIFY(s.Open());
        ProbePorts();
        QVERIFY(PortAvailable[1]);
        s.Close();
        // Once the simulator stops, its link is gone and the probe marks port 1 unavailable.
        sim.Stop();
        ProbePorts();
        QVERIFY(!PortAvailable[1]);
    }

    // expectSpeed 0 skips the speed check for rates that termios has no constant for.
    void openOnPseudoTerminal_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("expectSpeed");   // termios constant, 0: non-standard rate
        QTest::newRow("9600") << int(br_009600) << int(B9600);
        QTest::newRow("115200") << int(br_115200) << int(B115200);
        QTest::newRow("14400 via termios2") << int(br_014400) << 0;
    }

    void openOnPseudoTerminal()
    {
        QFETCH(int, baud);
        QFETCH(int, expectSpeed);
        otlsim::SimHost sim;
        QVERIFY(sim.LoadScenarioText(kScenario));
        QVERIFY(sim.Start());
        SetPortPath(1, sim.LinkPath());
        ProbePorts();
        TSerial s;
        // RTS, DTR, port and rate are all set before SetActive, which opens with them.
        s.SetRTSActive(true);
        s.SetDTRActive(true);
        s.SetCOMPort(1);
        s.SetBaudrate(TBaudrate(baud));
        s.SetActive(true);
        QVERIFY(s.Active());
        QVERIFY(s.IsOpen());
        const int fd = s.Handle();
        QVERIFY(fd >= 0);
        QCOMPARE(s.LastOpenError(), 0);
        QCOMPARE(s.DevicePath(), sim.LinkPath());
        // The handle is non-blocking, so reads poll instead of waiting on the line.
        QVERIFY(fcntl(fd, F_GETFL) & O_NONBLOCK);

        // Raw 8N1 is expected: 8 data bits, no parity, one stop bit, no hardware or software flow
        // control, no canonical mode or echo, no CR translation, no output processing.
        termios t;
        QVERIFY(tcgetattr(fd, &t) == 0);
        QCOMPARE(int(t.c_cflag & CSIZE), int(CS8));
        QVERIFY(!(t.c_cflag & PARENB));
        QVERIFY(!(t.c_cflag & CSTOPB));
        QVERIFY(!(t.c_cflag & CRTSCTS));
        QVERIFY(!(t.c_lflag & (ICANON | ECHO)));
        QVERIFY(!(t.c_iflag & (IXON | ICRNL)));
        QVERIFY(!(t.c_oflag & OPOST));
        if (expectSpeed)
            QCOMPARE(int(cfgetospeed(&t)), expectSpeed);

        // Opening twice does nothing.
        s.SetActive(true);
        QCOMPARE(s.Handle(), fd);
        QVERIFY(!s.Open());

        // Bytes go out unchanged and the instrument's answer comes back.
        QCOMPARE(s.Write("G01", 3), 3);
        QElapsedTimer wait;
        wait.start();
        QByteArray got;
        // Polls in 5 ms steps until the 0x03 byte that ends the simulator's answer arrives, or 3 s
        // pass.
        while (!got.contains('\x03') && wait.elapsed() < 3000) {
            QByteArray chunk;
            s.ReadString(chunk);
            got += chunk;
            QTest::qWait(5);
        }
        QCOMPARE(got, QByteArray("G01\r\n\x03"));
        // The simulator logged exactly the command written, so the bytes went out unchanged.
        QCOMPARE(sim.Log(), QStringList({"G01"}));

        // Deactivating closes the port: the handle is -1 and reads return 0.
        s.SetActive(false);
        QVERIFY(!s.IsOpen());
        QCOMPARE(s.Handle(), -1);
        QCOMPARE(s.Read(got.data(), 1), 0);
    }

    void readWaitsForTimeOut()
    {
        otlsim::SimHost sim;
        QVERIFY(sim.LoadScenarioText(kScenario));
        QVERIFY(sim.Start());
        SetPortPath(1, sim.LinkPath());
        ProbePorts();
        TSerial s;
        s.SetCOMPort(1);
        s.SetRecTimeOut(100);
        QVERIFY(s.Open());
        QCOMPARE(s.Write("G01", 3), 3);
        // The answer has 6 bytes; asking for 50 ends at the time-out with 6.
        char buf[50];
        // Read keeps waiting for more until RecTimeOut of 100 runs out, then returns the 6 bytes
        // it has. A short read leaves the port open.
        QCOMPARE(s.Read(buf, 50), 6);
        QCOMPARE(QByteArray(buf, 6), QByteArray("G01\r\n\x03"));
        QVERIFY(s.IsOpen());
    }

    void openFailures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("failure");
        QTest::newRow("regular file") << "file" << int(TOpenFailure::NotSerial);
        QTest::newRow("/dev/null") << "null" << int(TOpenFailure::NotSerial);
        QTest::newRow("missing") << "missing" << int(TOpenFailure::Missing);
        QTest::newRow("no permission") << "noperm" << int(TOpenFailure::NoPermission);
    }

    void openFailures()
    {
        QFETCH(QString, kind);
        QFETCH(int, failure);
        QTemporaryDir dir;
        otlsim::SimHost sim;
        QString path;
        // Each kind yields a path that fails in a different way.
        if (kind == "file") {
            path = dir.filePath("plain");
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (kind == "null") {
            path = "/dev/null";
        } else if (kind == "missing") {
            path = dir.filePath("nothing");
        } else {
            // The "noperm" case gets a link to the simulator's terminal. chmod follows the link
            // and clears the terminal's mode, so the open through the link is refused.
            if (geteuid() == 0)
                QSKIP("root opens any device whatever its mode");
            QVERIFY(sim.LoadScenarioText(kScenario));
            QVERIFY(sim.Start());
            const QString link = dir.filePath("link");
            QVERIFY(QFile::link(sim.LinkPath(), link));
            QVERIFY(::chmod(QFile::encodeName(sim.LinkPath()).constData(), 0) == 0);
            path = link;
        }
        SetPortPath(1, path);
        TPortTableState keep;
        // No probe runs here, so port 1 is marked available by hand to make Open really try the
        // path.
        SetTable(true, false, false, false);   // force the attempt
        TSerial s;
        s.SetCOMPort(1);
        QVERIFY(!s.Open());
        QVERIFY(!s.Active());
        QCOMPARE(s.Handle(), -1);
        QCOMPARE(int(ClassifyOpenError(s.LastOpenError())), failure);
        // Writing to a port that failed to open returns 0.
        QCOMPARE(s.Write("x", 1), 0);

        // A later attempt on a port that does not exist reports no device
        // error, not the stale one.
        SetTable(false, false, false, false);
        s.SetCOMPort(1);
        QVERIFY(!s.Open());
        QCOMPARE(s.LastOpenError(), 0);
    }

    // EACCES and EPERM map to NoPermission, ENOENT and ENXIO to Missing, EBUSY to Busy and ENOTTY
    // to NotSerial. Any other code, such as EIO, maps to Other, and 0 maps to None.
    void classifyErrors_data()
    {
        QTest::addColumn<int>("err");
        QTest::addColumn<int>("failure");
        QTest::newRow("ok") << 0 << int(TOpenFailure::None);
        QTest::newRow("EACCES") << EACCES << int(TOpenFailure::NoPermission);
        QTest::newRow("EPERM") << EPERM << int(TOpenFailure::NoPermission);
        QTest::newRow("ENOENT") << ENOENT << int(TOpenFailure::Missing);
        QTest::newRow("ENXIO") << ENXIO << int(TOpenFailure::Missing);
        QTest::newRow("EBUSY") << EBUSY << int(TOpenFailure::Busy);
        QTest::newRow("ENOTTY") << ENOTTY << int(TOpenFailure::NotSerial);
        QTest::newRow("EIO") << EIO << int(TOpenFailure::Other);
    }

    void classifyErrors()
    {
        QFETCH(int, err);
        QTEST(int(ClassifyOpenError(err)), "failure");
    }

    // A second holder of the port, in this process or another one, must fail
    // with "in use" whoever we run as: TIOCEXCL alone does not stop root.
    void exclusiveOpen_data()
    {
        QTest::addColumn<bool>("otherProcess");
        QTest::newRow("second port object") << false;
        QTest::newRow("another process holds the lock") << true;
    }

    void exclusiveOpen()
    {
        QFETCH(bool, otherProcess);
        otlsim::SimHost sim;
        QVERIFY(sim.LoadScenarioText(kScenario));
        QVERIFY(sim.Start());
        QTemporaryDir dir;
        // The configured port is a link, while the holder in the other-process row locks the
        // terminal's own path. So the lock must be recognised through the link.
        const QString link = dir.filePath("link");   // configured ports are often links
        QVERIFY(QFile::link(sim.LinkPath(), link));
        SetPortPath(1, link);
        ProbePorts();

        TSerial first, second;
        first.SetCOMPort(1);
        second.SetCOMPort(1);
        TLockHolder holder;
        if (otherProcess)
            QVERIFY(holder.start(sim.LinkPath()));
        else
            QVERIFY(first.Open());

        QVERIFY(!second.Open());
        QVERIFY(!second.IsOpen());
        QCOMPARE(int(ClassifyOpenError(second.LastOpenError())), int(TOpenFailure::Busy));
        // PortHolders names the other process by its pid. For a holder inside this process the
        // list stays empty.
        const QList<TPortHolder> holders = PortHolders(link);
        if (otherProcess) {
            QCOMPARE(holders.size(), 1);
            QCOMPARE(holders.first().pid, qint64(holder.pid));
        } else {
            QVERIFY(holders.isEmpty());   // this process is not named
        }

        // Once the holder lets go, the port opens, and closing it hands the
        // line back without exclusive mode: the simulator keeps the terminal
        // alive, so the flag would otherwise lock out every later user.
        holder.stop();
        first.Close();
        QVERIFY(second.Open());
        // Now the second object holds the port, so the first is refused in turn.
        QVERIFY(!first.Open());
        // While second holds the port, a fresh open is either refused (-1) or sees the flag set
        // (1); either way it is not 0.
        QVERIFY(ExclusiveMode(sim.LinkPath()) != 0);   // -1: refused, as it should be
        second.Close();
        // After close, exclusive mode is cleared on the terminal the simulator keeps alive.
        QCOMPARE(ExclusiveMode(sim.LinkPath()), 0);
    }

    // The lock file other serial programs honour: one of a live process keeps
    // us off the port, one of a dead process or with garbage in it is taken
    // over, ours goes when the port closes; without a writable folder the
    // port still opens on its own locks.
    void uucpLockFile_data()
    {
        QTest::addColumn<QString>("content");     // "@live", "@dead", "" = no file, else the bytes
        QTest::addColumn<bool>("folderWritable");
        QTest::addColumn<bool>("opens");
        QTest::newRow("none") << "" << true << true;
        QTest::newRow("live PID") << "@live" << true << false;
        QTest::newRow("dead PID") << "@dead" << true << true;
        QTest::newRow("garbage") << "\x01\x02modem\xff\n" << true << true;
        QTest::newRow("unwritable folder") << "" << false << true;
        QTest::newRow("unwritable folder, live PID") << "@live" << false << false;
    }
    void uucpLockFile()
    {
        QFETCH(QString, content);
        QFETCH(bool, folderWritable);
        QFETCH(bool, opens);
        otlsim::SimHost sim;
        QVERIFY(sim.LoadScenarioText(kScenario));
        QVERIFY(sim.Start());
        QTemporaryDir dir;
        const QString lockDir = dir.filePath("lock");
        QVERIFY(QDir().mkpath(lockDir));
        // Root may write anywhere: a folder below a plain file is what no
        // one can write to.
        const QString blocked = dir.filePath("file");
        QVERIFY(QFile(blocked).open(QIODevice::WriteOnly));
        // OTL_LOCK_DIR redirects LockFilePath. The lock name starts with "LCK.." and sits directly
        // in that folder, with no slash left in the part after it.
        qputenv("OTL_LOCK_DIR", QFile::encodeName(lockDir));
        const QString lockFile = LockFilePath(sim.LinkPath());
        QVERIFY2(lockFile.startsWith(lockDir + "/LCK.."), qPrintable(lockFile));
        QVERIFY(!lockFile.mid(lockDir.size() + 1).contains('/'));

        // A live child pauses until killed. A dead child exits and is reaped, so its pid names no
        // running process.
        pid_t other = -1;
        if (content == "@live" || content == "@dead") {
            other = ::fork();
            if (other == 0) {
                if (content == "@live")
                    ::pause();
                ::_exit(0);
            }
            QVERIFY(other > 0);
            if (content == "@dead")
                QCOMPARE(::waitpid(other, nullptr, 0), other);
        }
        // A pid is written right-justified in 10 characters plus a newline, e.g. pid 4242 gives "
        // 4242\n". Other rows take the raw content, and an empty content writes no file.
        const QByteArray before = other > 0 ? QByteArray::number(other).rightJustified(10, ' ') + '\n'
                                            : content.toLatin1();
        if (!before.isEmpty()) {
            QFile f(lockFile);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(before);
        }
        if (!folderWritable) {
            // The existing file is still looked at where the folder is named.
            if (!before.isEmpty()) {
                QVERIFY(QFile::remove(lockFile));
                QVERIFY(QFile::remove(blocked));
                QVERIFY(QDir().mkpath(blocked));
                QFile f(blocked + "/" + QFileInfo(lockFile).fileName());
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(before);
                f.close();
                QVERIFY(::chmod(QFile::encodeName(blocked).constData(), 0555) == 0);
            }
            qputenv("OTL_LOCK_DIR", QFile::encodeName(before.isEmpty() ? blocked + "/sub" : blocked));
        }
        // Runs on every exit, including failed checks. It kills a live child and restores the
        // folder's mode so the temporary folder can be removed, then drops the variable.
        auto killOther = qScopeGuard([&] {
            if (content == "@live" && other > 0) {
                ::kill(other, SIGKILL);
                ::waitpid(other, nullptr, 0);
            }
            ::chmod(QFile::encodeName(blocked).constData(), 0755);
            qunsetenv("OTL_LOCK_DIR");
        });
        // Computed after the variable changed, so it names the lock in whichever folder is now in
        // force.
        const QString activeLock = LockFilePath(sim.LinkPath());

        SetPortPath(1, sim.LinkPath());
        ProbePorts();
        TSerial port;
        port.SetCOMPort(1);
        QCOMPARE(port.Open(), opens);
        // On refusal the port reports Busy, the lock's owner appears among the holders and as
        // LockFileOwner, and the file keeps its bytes.
        if (!opens) {
            QCOMPARE(int(ClassifyOpenError(port.LastOpenError())), int(TOpenFailure::Busy));
            bool named = false;
            for (const TPortHolder& h : PortHolders(sim.LinkPath()))
                named = named || h.pid == other;
            QVERIFY2(named, "the lock's owner is named");
            QCOMPARE(LockFileOwner(sim.LinkPath()), qint64(other));
            // Not ours: it stays as it was.
            QFile f(activeLock);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), before);
            return;
        }
        if (folderWritable) {
            QFile f(activeLock);
            QVERIFY(f.open(QIODevice::ReadOnly));
            // A dead or garbage lock is replaced by one holding this process's pid in the same
            // 10-character form. The file count shows it was written without leaving a temporary
            // file behind.
            QCOMPARE(f.readAll(), QByteArray::number(::getpid()).rightJustified(10, ' ') + '\n');
            QCOMPARE(QDir(lockDir).entryList(QDir::Files).size(), 1);   // no temporary left beside it
        } else {
            // With no writable folder, no lock file is made, yet the port opens.
            QVERIFY(!QFileInfo::exists(activeLock));
        }
        // Another copy of us sees the lock file (or, without one, the port's
        // own lock) and stays off.
        TSerial second;
        second.SetCOMPort(1);
        QVERIFY(!second.Open());
        QCOMPARE(int(ClassifyOpenError(second.LastOpenError())), int(TOpenFailure::Busy));
        QVERIFY(port.IsOpen());
        port.Close();
        // Closing removes our lock file, after which the second object opens.
        QVERIFY(!QFileInfo::exists(activeLock));
        QVERIFY(second.Open());
        second.Close();
    }

    void findSerialDevices_data()
    {
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("empty machine") << QStringList() << QStringList();
        // The by-id link comes first, followed by ttyUSB, ttyACM and ttyS lines. ttyUSB1, reached
        // through the link, is not listed again under its own name.
        QTest::newRow("by-id, then USB, ACM, UARTs")
            << QStringList{"c:ttyS0:4", "d:ttyS0", "c:ttyACM0", "d:ttyACM0", "c:ttyUSB1", "d:ttyUSB1",
                           "c:ttyUSB0", "d:ttyUSB0", "l:serial/by-id/usb-Acme_Bridge-if00>../../ttyUSB1"}
            << QStringList{"dev/serial/by-id/usb-Acme_Bridge-if00", "dev/ttyUSB0", "dev/ttyACM0", "dev/ttyS0"};
        QTest::newRow("UART type 0 has no hardware")
            << QStringList{"c:ttyS0:0", "d:ttyS0", "c:ttyS1:0", "d:ttyS1", "c:ttyS2:4", "d:ttyS2"}
            << QStringList{"dev/ttyS2"};
        // Within a kind, lines are ordered by number, so 9 comes before 11 and 2 before 10.
        QTest::newRow("numbers, not letters, order")
            << QStringList{"c:ttyS10:4", "d:ttyS10", "c:ttyS2:4", "d:ttyS2", "c:ttyUSB11", "d:ttyUSB11", "c:ttyUSB9", "d:ttyUSB9"}
            << QStringList{"dev/ttyUSB9", "dev/ttyUSB11", "dev/ttyS2", "dev/ttyS10"};
        QTest::newRow("no device behind the line") << QStringList{"n:ttyS0:4", "d:ttyS0", "n:ttyUSB0", "d:ttyUSB0"}
                                                   << QStringList();
        QTest::newRow("sysfs entry without node") << QStringList{"c:ttyUSB0", "c:ttyACM0", "d:ttyACM0"}
                                                  << QStringList{"dev/ttyACM0"};
        QTest::newRow("dangling by-id link")
            << QStringList{"l:serial/by-id/usb-Gone-if00>../../ttyUSB4", "c:ttyUSB0", "d:ttyUSB0"}
            << QStringList{"dev/ttyUSB0"};
        QTest::newRow("other lines ignored")
            << QStringList{"c:ttyAMA0", "d:ttyAMA0", "n:tty1", "d:tty1", "c:ttyUSBx", "d:ttyUSBx", "c:ttyS", "d:ttyS"}
            << QStringList();
    }

    // The rows give paths relative to the fake root; here they become the absolute paths the
    // search returns.
    void findSerialDevices()
    {
        QFETCH(QStringList, tree);
        QFETCH(QStringList, found);
        TFakeSystem sys;
        QVERIFY(sys.build(tree));
        QStringList expected;
        for (const QString& rel : found)
            expected << sys.path(rel);
        QCOMPARE(FindSerialDevices(sys.root()), expected);
    }

    // The probe maps ports to devices and tells which exist without opening
    // any of them, also the ones that a configured port names.
    void probeTouchesNoDevice()
    {
        otlsim::SimHost sim;
        QVERIFY(sim.LoadScenarioText(kScenario));
        QVERIFY(sim.Start());
        TFakeSystem sys;
        QVERIFY(sys.build({"c:ttyUSB0", "l:ttyUSB0>" + sim.LinkPath(), "c:ttyUSB1", "d:ttyUSB1", "c:ttyACM0",
                           "d:ttyACM0", "c:ttyS0:4", "d:ttyS0", "c:ttyS1:0", "d:ttyS1"}));

        // inotify with IN_OPEN reports any open of the watched terminal and of files inside the
        // watched dev folder. Reading from the non-blocking descriptor below fails with -1 when no
        // event came.
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        for (const QString& p : {sys.path("dev"), sim.LinkPath()})
            QVERIFY(inotify_add_watch(watch, QFile::encodeName(p).constData(), IN_OPEN) >= 0);

        SetSystemRoot(sys.root());
        // Port 2 keeps its configured path. Found devices fill the other ports in search order: 1
        // gets ttyUSB0, 3 gets ttyACM0 and 4 gets ttyS0, while ttyS1 with UART type 0 is never
        // found.
        SetPortPath(2, sys.path("dev/ttyUSB1"));   // configured: not handed out again
        ProbePorts();
        TSerial s;   // the constructor probes too

        char events[4096];
        const ssize_t opened = ::read(watch, events, sizeof events);
        ::close(watch);
        QCOMPARE(opened, ssize_t(-1));

        QCOMPARE(SerialDevices(), FindSerialDevices(sys.root()));
        QCOMPARE(PortPath(1), sys.path("dev/ttyUSB0"));
        QCOMPARE(PortPath(2), sys.path("dev/ttyUSB1"));
        QCOMPARE(PortPath(3), sys.path("dev/ttyACM0"));
        QCOMPARE(PortPath(4), sys.path("dev/ttyS0"));
        // Available means: the path is a character device. The plain files
        // standing in for the other nodes are not.
        QCOMPARE((QList<bool>{PortAvailable[1], PortAvailable[2], PortAvailable[3], PortAvailable[4]}),
                 (QList<bool>{true, false, false, false}));
        // The constructor's probe leaves port 1 as the lowest available, so the new port picks it.
        QCOMPARE(s.COMPort(), 1);
    }

    void portPathFailure_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("failure");
        QTest::newRow("nothing mapped") << QString() << int(TOpenFailure::NoDevice);
        QTest::newRow("missing") << "nothing-here" << int(TOpenFailure::Missing);
        QTest::newRow("plain file") << "plain" << int(TOpenFailure::NotSerial);
        QTest::newRow("character device") << "/dev/null" << int(TOpenFailure::None);
    }

    void portPathFailure()
    {
        QFETCH(QString, path);
        QTemporaryDir dir;
        QVERIFY(QFile(dir.filePath("plain")).open(QIODevice::WriteOnly));
        // Relative names are placed in the temporary folder, while /dev/null stays absolute. As a
        // character device it passes here, though opening it fails as NotSerial.
        if (!path.isEmpty() && !path.startsWith('/'))
            path = dir.filePath(path);
        QTEST(int(PortPathFailure(path)), "failure");
    }

    void vanishWhileOpen_data()
    {
        QTest::addColumn<bool>("withData");
        QTest::newRow("quiet line") << false;
        QTest::newRow("answer pending") << true;
    }

    void vanishWhileOpen()
    {
        QFETCH(bool, withData);
        otlsim::SimHost sim;
        QVERIFY(sim.LoadScenarioText(kScenario));
        QVERIFY(sim.Start());
        SetPortPath(1, sim.LinkPath());
        ProbePorts();
        TSerial s;
        s.SetCOMPort(1);
        int told = 0;
        // Counts how often the port reports its loss, which must be exactly once.
        s.OnVanished = [&] { ++told; };
        QVERIFY(s.Open());
        if (withData) {
            s.Write("G01", 3);
            // Wait until the 6-byte answer is queued, so the hang-up meets unread input.
            QTRY_VERIFY(s.InQueue() >= 6);
        }
        sim.Vanish();
        // The kernel throws away the unread input of a hung-up terminal, so
        // whatever is read here, the port must notice and close.
        QByteArray got;
        QElapsedTimer t;
        t.start();
        while (s.IsOpen() && t.elapsed() < 3000) {
            QByteArray chunk;
            s.ReadString(chunk);
            got += chunk;
            QTest::qWait(5);
        }
        QVERIFY(!s.IsOpen());
        QVERIFY(s.Vanished());
        QCOMPARE(told, 1);
        // Whatever was read before the close is a prefix of the answer, possibly empty.
        QVERIFY(QByteArray("G01\r\n\x03").startsWith(got));
        // After the loss the port reports no input, writes nothing, and does not notify a second
        // time.
        QCOMPARE(s.InQueue(), 0);
        QCOMPARE(s.Write("x", 1), 0);
        QCOMPARE(told, 1);

        // A new open clears the flag.
        QVERIFY(sim.Start());
        SetPortPath(1, sim.LinkPath());
        QVERIFY(s.Open());
        QVERIFY(!s.Vanished());
    }

    void serial1Values()
    {
        // Every call returns the same object.
        TSerial& s = Serial1();
        QCOMPARE(&s, &Serial1());
        // Serial1 has a far larger receive buffer than a default port, yet XOff stays at 1600,
        // because raising the buffer keeps the limits. RTS, DTR and thread priority also differ
        // from the defaults.
        QCOMPARE(s.BufSizeRec(), 204800);
        QCOMPARE(s.XOffLimit(), 1600);
        QVERIFY(s.RTSActive() && s.DTRActive());
        QCOMPARE(s.ThreadPriority(), QThread::HighPriority);
        // The port number depends on whether port 1 is available when this runs: 1 if so, else 0.
        QCOMPARE(s.COMPort(), PortAvailable[1] ? 1 : 0);
        QVERIFY(!s.Active());
    }
};

QTEST_GUILESS_MAIN(TstSerial)
#include "tst_serial.moc"
