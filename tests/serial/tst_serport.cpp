// The modem-line port: inverted outputs and inputs, polling mode and the
// line-watch thread over a fake line interface; what a pseudo-terminal
// allows; the settings holders of the port dialogs.
#include "SerDialogs.h"
#include "SerPort.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSignalSpy>
#include <QWaitCondition>
#include <QtTest>

#include <atomic>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Lines held as the electrical state; every call is recorded as text.
class TFakeLines : public TModemLineIo {
public:
    // Shared by the fake and the test. The mutex guards lines, generation, interrupted, waitFails
    // and calls; waits and gets are atomic so the test can read them while the watch thread runs.
    // generation grows with each ChangeLines, which lets WaitChange tell a line change from a
    // spurious wakeup.
    struct TState {
        QMutex mutex;
        QWaitCondition changed;
        int lines = 0;
        int generation = 0;
        bool interrupted = false;
        bool waitFails = false;
        QStringList calls;
        std::atomic<int> waits{0};
        std::atomic<int> gets{0};
    };
    // Keeps only a reference: the port owns the fake, so each test declares its TState before the
    // port, and the state outlives the port and any thread it runs.
    explicit TFakeLines(TState& s) : m_s(s) {}

    // Every open succeeds with the fixed handle 7 and is recorded; the path is ignored.
    int Open(const QString&, int& err) override
    {
        record(QStringLiteral("open"));
        err = 0;
        return 7;
    }
    void Close(int) override { record(QStringLiteral("close")); }
    // Reports the whole line word, outputs set by SetLines included, and counts the call so tests
    // can tell a read that reached the port from one served elsewhere.
    bool GetStatus(int, int& lines) override
    {
        QMutexLocker l(&m_s.mutex);
        ++m_s.gets;
        lines = m_s.lines;
        return true;
    }
    // Adds the bits and records "on" with the line name; ClearLines below removes them and records
    // "off".
    bool SetLines(int, int lines) override
    {
        QMutexLocker l(&m_s.mutex);
        m_s.calls << QStringLiteral("on ") + Name(lines);
        m_s.lines |= lines;
        return true;
    }
    bool ClearLines(int, int lines) override
    {
        QMutexLocker l(&m_s.mutex);
        m_s.calls << QStringLiteral("off ") + Name(lines);
        m_s.lines &= ~lines;
        return true;
    }
    // The call is counted before anything else, so a failing wait counts too. Otherwise it blocks
    // until ChangeLines moves generation on or Interrupt sets interrupted; an interrupt yields
    // false and is reset, so one Interrupt ends one wait only. An Interrupt that comes before the
    // wait makes it return false at once.
    bool WaitChange(int, int) override
    {
        QMutexLocker l(&m_s.mutex);
        ++m_s.waits;
        if (m_s.waitFails)
            return false;
        const int gen = m_s.generation;
        while (gen == m_s.generation && !m_s.interrupted)
            m_s.changed.wait(&m_s.mutex);
        const bool ok = !m_s.interrupted;
        m_s.interrupted = false;
        return ok;
    }
    // Wakes every waiter; the thread handle is not used.
    void Interrupt(Qt::HANDLE) override
    {
        QMutexLocker l(&m_s.mutex);
        m_s.interrupted = true;
        m_s.changed.wakeAll();
    }

    // Names a single DTR or RTS bit; any other value, such as both together, is written as its
    // number.
    static QString Name(int lines)
    {
        return lines == TIOCM_DTR ? QStringLiteral("DTR") : lines == TIOCM_RTS ? QStringLiteral("RTS") : QString::number(lines);
    }

private:
    void record(const QString& c)
    {
        QMutexLocker l(&m_s.mutex);
        m_s.calls << c;
    }
    TState& m_s;
};

// Sets the electrical input lines and wakes the watch thread, as a line
// change would.
void ChangeLines(TFakeLines::TState& s, int lines)
{
    // Keeps the output bits and replaces all input bits: with DTR|RTS|CTS held, passing TIOCM_CAR
    // leaves DTR|RTS|CAR, so CTS goes off.
    QMutexLocker l(&s.mutex);
    s.lines = (s.lines & (TIOCM_DTR | TIOCM_RTS)) | lines;
    ++s.generation;
    s.changed.wakeAll();
}

// Returns a copy taken under the lock, since the watch thread may record at the same time.
QStringList Calls(TFakeLines::TState& s)
{
    QMutexLocker l(&s.mutex);
    return s.calls;
}

} // namespace

class TstSerPort : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Port 1 must exist for the port to open; the fake never touches it.
        SetPortPath(1, QStringLiteral("/dev/null"));
        // PortAvailable is read only after ProbePorts, which has to follow the path change.
        ProbePorts();
        QVERIFY(PortAvailable[1]);
    }
    void cleanupTestCase()
    {
        // An empty path and a new probe leave port 1 without a path again.
        SetPortPath(1, QString());
        ProbePorts();
    }

    // A true output flag drives its line off and a false one on; in every row the expected calls
    // come in the order open, DTR, RTS.
    void outputsAreInvertedAtOpen_data()
    {
        QTest::addColumn<bool>("dtr");
        QTest::addColumn<bool>("rts");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("both false: lines on") << false << false << QStringList{"open", "on DTR", "on RTS"};
        QTest::newRow("DTR true: DTR off") << true << false << QStringList{"open", "off DTR", "on RTS"};
        QTest::newRow("RTS true: RTS off") << false << true << QStringList{"open", "on DTR", "off RTS"};
    }
    void outputsAreInvertedAtOpen()
    {
        QFETCH(bool, dtr);
        QFETCH(bool, rts);
        QFETCH(QStringList, calls);
        TFakeLines::TState s;
        TSerPort port(std::make_unique<TFakeLines>(s));
        port.SetCOMPort(1);
        // Polling mode keeps the watch thread out, so only the port's own calls appear in the
        // list.
        port.SetPollingMode(true);
        port.SetOut_DTR(dtr);
        port.SetOut_RTS(rts);
        QVERIFY(Calls(s).isEmpty());   // inactive: nothing is driven
        // Activation opens the device and then drives both outputs from the flags set while
        // inactive.
        port.SetActive(true);
        QVERIFY(port.Active());
        QCOMPARE(Calls(s), calls);
    }

    void outputChangedWhileActiveIsDrivenAtOnce()
    {
        TFakeLines::TState s;
        TSerPort port(std::make_unique<TFakeLines>(s));
        port.SetCOMPort(1);
        port.SetPollingMode(true);
        port.SetActive(true);
        // In polling mode no watch thread runs, so s.lines is read here without the mutex.
        QVERIFY(s.lines & TIOCM_DTR);
        port.SetOut_DTR(true);
        QVERIFY(!(s.lines & TIOCM_DTR));
        QCOMPARE(Calls(s).last(), QStringLiteral("off DTR"));
        port.SetOut_RTS(true);
        port.SetOut_RTS(false);
        // Each setter drives its line once, in order: true clears RTS, false sets it again.
        QCOMPARE(Calls(s).mid(Calls(s).size() - 2), (QStringList{"off RTS", "on RTS"}));
        port.SetActive(true);   // a second activation opens nothing
        QCOMPARE(Calls(s).count(QStringLiteral("open")), 1);
        port.SetActive(false);
        QCOMPARE(Calls(s).last(), QStringLiteral("close"));
        // Once closed, setting an output must add no call.
        const int n = int(Calls(s).size());
        port.SetOut_DTR(false);
        QCOMPARE(Calls(s).size(), n);
    }

    void noPortNoOpen()
    {
        TFakeLines::TState s;
        TSerPort port(std::make_unique<TFakeLines>(s));
        // With port number 0 activation fails and Open is never called.
        port.SetCOMPort(0);
        port.SetActive(true);
        QVERIFY(!port.Active());
        QVERIFY(Calls(s).isEmpty());
    }

    // Each input reads true when its line is off and false when it is on; the rows cover none,
    // each alone and all four.
    void inputsAreInvertedAndPolled_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("dcd");
        QTest::addColumn<bool>("dsr");
        QTest::addColumn<bool>("cts");
        QTest::addColumn<bool>("ri");
        QTest::newRow("all off") << 0 << true << true << true << true;
        QTest::newRow("carrier on") << int(TIOCM_CAR) << false << true << true << true;
        QTest::newRow("DSR on") << int(TIOCM_DSR) << true << false << true << true;
        QTest::newRow("CTS on") << int(TIOCM_CTS) << true << true << false << true;
        QTest::newRow("ring on") << int(TIOCM_RNG) << true << true << true << false;
        QTest::newRow("all on") << int(TIOCM_CAR | TIOCM_DSR | TIOCM_CTS | TIOCM_RNG) << false << false << false << false;
    }
    void inputsAreInvertedAndPolled()
    {
        QFETCH(int, lines);
        QFETCH(bool, dcd);
        QFETCH(bool, dsr);
        QFETCH(bool, cts);
        QFETCH(bool, ri);
        TFakeLines::TState s;
        TSerPort port(std::make_unique<TFakeLines>(s));
        port.SetCOMPort(1);
        port.SetPollingMode(true);
        port.SetActive(true);
        QVERIFY(!port.ThreadRunning());
        // Lines change after opening; in polling mode nothing waits on them, so the reads alone
        // must see the new state.
        ChangeLines(s, lines);
        // Taken after activation, so status reads made while opening are not counted.
        const int before = s.gets;
        QCOMPARE(port.In_DCD(), dcd);
        QCOMPARE(port.In_DSR(), dsr);
        QCOMPARE(port.In_CTS(), cts);
        QCOMPARE(port.In_RI(), ri);
        QCOMPARE(s.gets - before, 4);   // every read asks the port
        // Polling never calls WaitChange.
        QCOMPARE(s.waits.load(), 0);
    }

    // The polling flag is read when the port opens: changing it while open keeps the watch thread,
    // and only the next opening goes without it.
    void pollingModeIsTakenAtOpen()
    {
        TFakeLines::TState s;
        TSerPort port(std::make_unique<TFakeLines>(s));
        port.SetCOMPort(1);
        port.SetActive(true);
        QVERIFY(port.ThreadRunning());
        port.SetPollingMode(true);   // too late for this opening
        // Waits until the watch thread has read the lines once, so later counts reflect only the
        // reads below.
        QTRY_VERIFY(s.gets >= 1);
        const int before = s.gets;
        port.In_CTS();
        port.In_DCD();
        // With the watch thread running, these In_ reads come from its cached lines and do not
        // call GetStatus.
        QCOMPARE(s.gets.load(), before);
        port.SetActive(false);
        port.SetActive(true);
        QVERIFY(!port.ThreadRunning());
    }

    void watchThreadCachesLinesAndRaisesEvents()
    {
        TFakeLines::TState s;
        TSerPort port(std::make_unique<TFakeLines>(s));
        QMutex m;
        QStringList events;
        // Builds one handler per name; the handlers append under m since they may run on the watch
        // thread, and what points to a string literal, so capturing the pointer by value holds.
        auto note = [&](const char* what) {
            return [&m, &events, what] {
                QMutexLocker l(&m);
                events << QLatin1String(what);
            };
        };
        port.OnCts = note("cts");
        port.OnDsr = note("dsr");
        port.OnRing = note("ring");
        port.OnDcd = note("dcd");
        port.SetCOMPort(1);
        port.SetActive(true);
        QVERIFY(port.ThreadRunning());
        // The first pass reads the lines without waiting and reports nothing.
        QTRY_COMPARE(s.waits.load(), 1);
        // No input line is on yet, so CTS reads as its inverted true.
        QVERIFY(port.In_CTS());
        QVERIFY(events.isEmpty());

        // CTS and carrier go on together; only the changed lines raise events, cts before dcd, and
        // DSR still reads true.
        ChangeLines(s, TIOCM_CTS | TIOCM_CAR);
        // The second wait means the thread handled the change and is blocked again.
        QTRY_COMPARE(s.waits.load(), 2);
        QTRY_VERIFY(!port.In_CTS());
        QVERIFY(!port.In_DCD());
        QVERIFY(port.In_DSR());
        {
            QMutexLocker l(&m);
            QCOMPARE(events, (QStringList{"cts", "dcd"}));
            events.clear();
        }
        // CTS stays on, DSR and ring go on and carrier goes off: three events, none for the
        // unchanged CTS.
        ChangeLines(s, TIOCM_CTS | TIOCM_DSR | TIOCM_RNG);
        QTRY_COMPARE(s.waits.load(), 3);
        QTRY_VERIFY(!port.In_RI());
        QMutexLocker l(&m);
        QCOMPARE(events, (QStringList{"dsr", "ring", "dcd"}));
    }

    // The watch thread is either blocked in WaitChange or getting failures back at once; closing
    // must end it both ways.
    void closeEndsTheWatchThread_data()
    {
        QTest::addColumn<bool>("waitFails");
        QTest::newRow("blocked in its wait") << false;
        QTest::newRow("wait fails at once") << true;
    }
    void closeEndsTheWatchThread()
    {
        QFETCH(bool, waitFails);
        TFakeLines::TState s;
        s.waitFails = waitFails;
        TSerPort port(std::make_unique<TFakeLines>(s));
        port.SetCOMPort(1);
        port.SetActive(true);
        // The thread has entered its first wait before the timing checks start.
        QTRY_VERIFY(s.waits >= 1);
        // A failing wait is repeated after a pause, never in a tight loop.
        QTest::qWait(300);
        // At most five waits in 300 ms: a retry loop with no pause would call many times more.
        QVERIFY2(s.waits <= 5, qPrintable(QString::number(s.waits)));
        QElapsedTimer t;
        t.start();
        port.SetActive(false);
        // Closing within a second means it interrupts a blocked wait rather than waiting for a
        // line change.
        QVERIFY(t.elapsed() < 1000);
        QVERIFY(!port.ThreadRunning());
        QVERIFY(!port.Active());
        QCOMPARE(Calls(s).last(), QStringLiteral("close"));
    }

    // A pseudo-terminal opens like a port, but has no modem lines: the line
    // calls fail, the inputs keep their defaults and close still ends the
    // watch thread.
    void pseudoTerminal()
    {
        int master = -1, slave = -1;
        char name[128] = {};
        // openpty writes the slave's device path into name; the slave is closed at once, while the
        // master kept open keeps the path usable.
        QVERIFY(openpty(&master, &slave, name, nullptr, nullptr) == 0);
        ::close(slave);
        int lines = 0;
        {
            const int fd = ::open(name, O_RDWR | O_NOCTTY);
            QVERIFY(fd >= 0);
            // The modem-line ioctl fails on this device, so the port runs against a terminal
            // without modem lines.
            QVERIFY(ioctl(fd, TIOCMGET, &lines) != 0);
            ::close(fd);
        }
        SetPortPath(2, QString::fromLocal8Bit(name));
        ProbePorts();
        for (bool polling : {false, true}) {
            // No fake is passed here, so the port drives the pseudo-terminal itself.
            TSerPort port;
            port.SetCOMPort(2);
            QCOMPARE(port.COMPort(), 2);
            port.SetPollingMode(polling);
            port.SetActive(true);
            QVERIFY(port.Active());
            // The watch thread runs only without polling mode.
            QCOMPARE(port.ThreadRunning(), !polling);
            port.SetOut_DTR(true);
            // Driving an output on this device leaves the port open, and all four inputs read
            // false.
            QVERIFY(!port.In_DCD() && !port.In_DSR() && !port.In_CTS() && !port.In_RI());
            // Gives the watch thread time to reach its wait or its first failure before closing.
            QTest::qWait(50);
            QElapsedTimer t;
            t.start();
            port.SetActive(false);
            QVERIFY(t.elapsed() < 1000);
            // The thread is gone as soon as SetActive returns.
            QVERIFY(!port.ThreadRunning());
            // Closed cleanly: the device can be opened exclusively again.
            port.SetActive(true);
            QVERIFY(port.Active());
        }
        // Port 2 goes back to having no path before the master end is closed.
        SetPortPath(2, QString());
        ProbePorts();
        ::close(master);
    }

    // Each row: the text, whether it parses, and the text built back from the result, which in
    // each accepted row lists baud, parity, data and stop in that order, with single spaces and an
    // upper-case parity letter.
    void lineSettings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("back");
        QTest::newRow("default") << QString::fromLatin1(DefaultLineSettingsText) << true
                                 << QStringLiteral("baud=9600 parity=N data=8 stop=1");
        QTest::newRow("any order and case") << QStringLiteral("Stop=2  PARITY=e baud=1200 data=7") << true
                                            << QStringLiteral("baud=1200 parity=E data=7 stop=2");
        QTest::newRow("one and a half stop bits") << QStringLiteral("baud=300 parity=M data=5 stop=1.5") << true
                                                  << QStringLiteral("baud=300 parity=M data=5 stop=1.5");
        // An unknown key, a bad or missing value or an empty text refuses the whole text.
        QTest::newRow("unknown key") << QStringLiteral("baud=9600 flow=x") << false << QString();
        QTest::newRow("bad parity") << QStringLiteral("parity=Q") << false << QString();
        QTest::newRow("nine data bits") << QStringLiteral("data=9") << false << QString();
        QTest::newRow("no value") << QStringLiteral("baud=") << false << QString();
        QTest::newRow("empty") << QString() << false << QString();
    }
    void lineSettings()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QString, back);
        TLineSettings s;
        // A copy to show that a refused text leaves the settings as they were.
        const TLineSettings before = s;
        QCOMPARE(BuildLineSettings(text, s), ok);
        if (ok)
            QCOMPARE(LineSettingsText(s), back);
        else
            QVERIFY(s == before);
    }

    void dialogHoldersStartWithTheDefaultSettings()
    {
        TSerial serial;
        TSerStdDlg std;
        TSerExtDlg ext;
        TSerSel sel;
        // Each holder starts without a serial object and with 9600 baud, 8 data bits, no parity
        // and one stop bit; the extended dialog also starts at its designed position at 0, 0.
        QVERIFY(!std.Serial && !ext.Serial && !sel.Serial);
        for (const TLineSettings* s : {&std.Settings, &ext.Settings}) {
            QCOMPARE(s->baud, 9600);
            QCOMPARE(s->dataBits, 8);
            QVERIFY(s->parity == TParityBit::none);
            QCOMPARE(s->stopBits, sb_1);
        }
        QVERIFY(ext.PositionDlg == TDlgPosition::Designed);
        QCOMPARE(ext.LeftDlg, 0);
        QCOMPARE(ext.TopDlg, 0);
    }
};

QTEST_GUILESS_MAIN(TstSerPort)
#include "tst_serport.moc"
