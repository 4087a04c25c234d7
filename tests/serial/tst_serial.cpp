// The serial port: setter invariants, the closed port, and the real termios
// path on a pseudo-terminal served by the simulator.
#include "Serial.h"
#include "SimHost.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Saves the process-wide port table and restores it after a test.
struct TPortTableState {
    bool avail[5];
    bool any;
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

void SetTable(bool c1, bool c2, bool c3, bool c4)
{
    PortAvailable[1] = c1;
    PortAvailable[2] = c2;
    PortAvailable[3] = c3;
    PortAvailable[4] = c4;
    AnyPortAvailable = c1 || c2 || c3 || c4;
}

const char* kScenario = "[Bus]\n[Device 01]\n";

} // namespace

class TstSerial : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup()
    {
        for (int n = 1; n <= 4; ++n)
            SetPortPath(n, QString());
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
        QCOMPARE(BaudrateValue(br_000050), 50);
        QCOMPARE(BaudrateValue(br_921600), 921600);
        QCOMPARE(ParityNames, QStringList({"none", "odd", "even", "mark", "space"}));
        QCOMPARE(StopBitNames, QStringList({"1", "1,5", "2"}));
    }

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
        QVERIFY(0 <= s.XOnLimit() && s.XOnLimit() < s.XOffLimit() && s.XOffLimit() <= s.BufSizeRec());
    }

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

        SetTable(false, false, true, true);
        TSerial lowest;
        QCOMPARE(lowest.COMPort(), 3);
    }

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
        sim.Stop();
        ProbePorts();
        QVERIFY(!PortAvailable[1]);
    }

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
        QVERIFY(fcntl(fd, F_GETFL) & O_NONBLOCK);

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
        while (!got.contains('\x03') && wait.elapsed() < 3000) {
            QByteArray chunk;
            s.ReadString(chunk);
            got += chunk;
            QTest::qWait(5);
        }
        QCOMPARE(got, QByteArray("G01\r\n\x03"));
        QCOMPARE(sim.Log(), QStringList({"G01"}));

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
        if (kind == "file") {
            path = dir.filePath("plain");
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (kind == "null") {
            path = "/dev/null";
        } else if (kind == "missing") {
            path = dir.filePath("nothing");
        } else {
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
        SetTable(true, false, false, false);   // force the attempt
        TSerial s;
        s.SetCOMPort(1);
        QVERIFY(!s.Open());
        QVERIFY(!s.Active());
        QCOMPARE(s.Handle(), -1);
        QCOMPARE(int(ClassifyOpenError(s.LastOpenError())), failure);
        QCOMPARE(s.Write("x", 1), 0);

        // A later attempt on a port that does not exist reports no device
        // error, not the stale one.
        SetTable(false, false, false, false);
        s.SetCOMPort(1);
        QVERIFY(!s.Open());
        QCOMPARE(s.LastOpenError(), 0);
    }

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

    void exclusiveOpen()
    {
        if (geteuid() == 0)
            QSKIP("TIOCEXCL does not stop root");
        otlsim::SimHost sim;
        QVERIFY(sim.LoadScenarioText(kScenario));
        QVERIFY(sim.Start());
        SetPortPath(1, sim.LinkPath());
        ProbePorts();
        TSerial a, b;
        a.SetCOMPort(1);
        b.SetCOMPort(1);
        QVERIFY(a.Open());
        QVERIFY(!b.Open());
        QCOMPARE(int(ClassifyOpenError(b.LastOpenError())), int(TOpenFailure::Busy));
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
        s.OnVanished = [&] { ++told; };
        QVERIFY(s.Open());
        if (withData) {
            s.Write("G01", 3);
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
        QVERIFY(QByteArray("G01\r\n\x03").startsWith(got));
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
        TSerial& s = Serial1();
        QCOMPARE(&s, &Serial1());
        QCOMPARE(s.BufSizeRec(), 204800);
        QCOMPARE(s.XOffLimit(), 1600);
        QVERIFY(s.RTSActive() && s.DTRActive());
        QCOMPARE(s.ThreadPriority(), QThread::HighPriority);
        QCOMPARE(s.COMPort(), PortAvailable[1] ? 1 : 0);
        QVERIFY(!s.Active());
    }
};

QTEST_GUILESS_MAIN(TstSerial)
#include "tst_serial.moc"
