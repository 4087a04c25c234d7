// Command transactions, the command link, progress nesting and Delay,
// against the simulator on a real pseudo-terminal.
#include "TestPaths.h"
#include "COMMLink.h"
#include "Language.h"
#include "Bus.h"
#include "SimHost.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Records each call from the link as a string, so a slot can compare the exact order of busy,
// progress and error calls.
class TRecordingUi : public TLinkUi {
public:
    QStringList calls;
    QStringList errors;
    // Tracks the window's state so ProgressWindowExists() answers as a real progress window would.
    bool window = false;
    int beeps = 0;

    void SetBusyCursor(bool busy) override { calls << (busy ? "busy" : "idle"); }
    void OpenProgressWindow(const QString& text, bool showBar, bool showCancel) override
    {
        window = true;
        // The two flags appear as 1 and 0, as the expected "open:first:1:1" shows.
        calls << QStringLiteral("open:%1:%2:%3").arg(text).arg(showBar).arg(showCancel);
    }
    void CloseProgressWindow() override
    {
        window = false;
        calls << "close";
    }
    bool ProgressWindowExists() const override { return window; }
    void SetProgressWindowMax(int n) override { calls << QStringLiteral("max:%1").arg(n); }
    void SetProgressWindowPosition(int n) override { calls << QStringLiteral("pos:%1").arg(n); }
    void SetProgressWindowText(const QString& text) override { calls << "text:" + text; }
    void Beep() override { ++beeps; }
    void ShowError(const QString& text) override { errors << text; }
};

// One bus with one instrument, at address 01; no other address answers.
const char* kScenario = "[Bus]\n[Device 01]\n";

// Builds a fault aimed at device 1; without a command the command is left empty.
otlsim::Fault MakeFault(otlsim::Fault::Kind kind, const QString& command = QString())
{
    otlsim::Fault f;
    f.kind = kind;
    f.address = 1;
    f.command = command;
    return f;
}
// Two lines, each ending in CR LF; a complete answer is this body followed by ETX, 9 bytes in all.
const QByteArray kBody("L1\r\nL2\r\n");

// Pulls the simulated port after `ms` unless released first: a transaction
// that would never end then fails its test instead of hanging it.
class TWatchdog {
public:
    TWatchdog(otlsim::SimHost& sim, int ms)
        : m_thread([this, &sim, ms] {
            // The predicate covers a release that happens before the wait starts and any spurious
            // wake-up; on a time-out the port is made to vanish, which ends any read still waiting
            // on it.
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_released; }))
                sim.Vanish();
        })
    {
    }
    // The flag is set under the mutex before notifying, so the thread cannot miss it; join() keeps
    // the thread from outliving the simulator it refers to.
    ~TWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_released = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_released = false;
    // Declared last on purpose: members are built in declaration order and the thread uses the
    // mutex, condition variable and flag as soon as it starts.
    std::thread m_thread;
};

// Adds user and system CPU time of the calling thread, in milliseconds; RUSAGE_THREAD is
// Linux-specific, and if the call fails the zeroed struct gives 0.
double ThreadCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// Write end of the socket pair set up by runLinesHonoursStopSignal().
int g_stopSignalFd = -1;
void OnStopSignal(int)
{
    const char c = 1;
    // write() may be called from a signal handler; the single byte wakes the notifier on the other
    // end.
    [[maybe_unused]] auto n = ::write(g_stopSignalFd, &c, 1);
}

} // namespace

class TstLink : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // The object installed with SetLinkUi(); init() assigns a fresh recorder into it, so the
    // pointer the link holds stays valid.
    TRecordingUi m_ui;
    std::unique_ptr<otlsim::SimHost> m_sim;

    void OpenLink()
    {
        // Each slot gets a new simulator, and COM port 1 is pointed at its pseudo-terminal. The
        // port is closed before SetCOMPort() and Open() so that they pick up the new path.
        m_sim = std::make_unique<otlsim::SimHost>();
        QVERIFY(m_sim->LoadScenarioText(kScenario));
        QVERIFY(m_sim->Start());
        SetPortPath(1, m_sim->LinkPath());
        ProbePorts();
        Serial1().Close();
        Serial1().SetCOMPort(1);
        QVERIFY(Serial1().Open());
    }

    // Selects instrument 01 and forgets what that left behind.
    void Select()
    {
        // The selection is answered: time to spare on a busy machine.
        const int interval = TimeOutTimer()->interval();
        TimeOutTimer()->setInterval(3000);
        QByteArray answer;
        const int rc = RunCommand("G01", answer, 100);
        TimeOutTimer()->setInterval(interval);
        QCOMPARE(rc, 0);
        QCOMPARE(answer, QByteArray("\x03"));
        // Clearing the log and the recorded calls makes each slot compare only what its own
        // commands caused.
        m_sim->ClearLog();
        m_ui.calls.clear();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Language files are looked up under this temporary home; "%d" in the mask is replaced by
        // the language ID.
        qputenv("OTL_HOME", m_home.path().toLocal8Bit());
        const QString lng = TestSourceDir() + "/lang/OTLv5_1033.lng";
        QVERIFY(QFile::copy(lng, m_home.filePath("OTLv5_1033.lng")));
        SetLanguageFileMask(m_home.filePath("OTLv5_%d.lng"));
        QVERIFY(SwitchLanguage(1033));
        // LangText() returns a "Text not Found" text for unknown keys, so this confirms the copied
        // file provides the texts compared later.
        QVERIFY(!LangText("PortVanished").startsWith("Text not Found"));
        SetLinkUi(&m_ui);
        CreateCommLink(Serial1());
    }

    void cleanupTestCase()
    {
        // Once the link is destroyed, CommLink() returns null.
        DestroyCommLink();
        QCOMPARE(CommLink(), nullptr);
        SetLinkUi(nullptr);
        CloseLanguage();
    }

    // The simulator paces its output at `simBaud` (0: as fast as it goes);
    // the port is set to a fast rate so the line time adds little to the
    // total deadline.
    void ReopenAt(int simBaud)
    {
        Serial1().Close();
        // The simulator is restarted at the new rate and may then offer a new path, so the path is
        // set and the ports probed again before reopening.
        QVERIFY(m_sim->Start(simBaud));
        SetPortPath(1, m_sim->LinkPath());
        ProbePorts();
        Serial1().SetBaudrate(br_921600);
        QVERIFY(Serial1().Open());
    }

    void init()
    {
        // Short default time-outs keep failing rows fast; slots that need more time raise them
        // themselves.
        TimeOutTimer()->setInterval(300);
        CharTimeout = 300;
        TotalTimeFactor = 10;
        CancelRequested = false;
        // Assigning into m_ui keeps the address the link was given in initTestCase().
        m_ui = TRecordingUi();
        OpenLink();
    }

    void cleanup()
    {
        Serial1().Close();
        // Restores the rate ReopenAt() may have changed, so the next slot opens at 9600.
        Serial1().SetBaudrate(br_009600);
        m_sim.reset();
        SetPortPath(1, QString());
    }

    void transaction_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("capacity");
        QTest::addColumn<bool>("paced");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("answer");

        // The expected answers include ETX; result 0 is a complete answer, -1 a full buffer or
        // Cancel, -2 a time-out and -3 a refused command.
        const QByteArray full = kBody + "\x03";
        // 148 bytes plus CR LF make 150, so capacity 100 stops after exactly the first 100 bytes.
        const QByteArray long150 = QByteArray(148, 'x') + "\r\n";
        for (bool paced : {false, true}) {
            const char* tag = paced ? " paced" : "";
            QTest::addRow("plain%s", tag) << "reply" << "P15" << 1000 << paced << 0 << full;
            QTest::addRow("f command%s", tag) << "reply" << "f1P15" << 1000 << paced << 0 << full;
            QTest::addRow("ERROR%s", tag) << "refuse" << "P15" << 1000 << paced << -3 << QByteArray("ERROR\r\n\x03");
            QTest::addRow("capacity 100 of 150%s", tag) << "long" << "P15" << 100 << paced << -1 << long150.left(100);
            // For an f command (sent as two lines) ETX must still come; without it the wait ends
            // in the time-out and the answer stays at the body.
            QTest::addRow("one ETX for f%s", tag) << "noetx" << "f1P15" << 1000 << paced << -2 << kBody;
        }
        // Only upper-case ERROR counts as a refusal, but it counts anywhere in the answer, so "NO
        // ERRORS" is refused.
        QTest::newRow("lower-case error") << "lower error" << "P15" << 1000 << false << 0 << QByteArray("error\r\n\x03");
        QTest::newRow("ERROR anywhere") << "error inside" << "P15" << 1000 << false << -3 << QByteArray("NO ERRORS\r\n\x03");
        QTest::newRow("ETX before LF") << "raw etx" << "P15" << 1000 << false << 0 << QByteArray();
        // kBody plus ETX is 9 bytes: capacity 9 gives a complete answer, capacity 8 fills with the
        // body and returns -1.
        QTest::newRow("capacity exact") << "reply" << "P15" << int(full.size()) << false << 0 << full;
        QTest::newRow("capacity one short") << "reply" << "P15" << int(full.size() - 1) << false << -1 << kBody;
        // Delay 100 ms is inside the 3000 ms time-out this row gets; 700 ms exceeds the 300 ms
        // time-out of a row expected to time out.
        QTest::newRow("delay within time-out") << "delay 100" << "P15" << 1000 << false << 0 << full;
        QTest::newRow("delay beyond time-out") << "delay 700" << "P15" << 1000 << false << -2 << QByteArray();
        QTest::newRow("garbage on echo line") << "garbage" << "P15" << 1000 << false << 0 << full;
        // Garbage without an LF leaves the answer as usual; with "zz\n" the answer gains a leading
        // CR LF.
        QTest::newRow("garbage with LF") << "garbage lf" << "P15" << 1000 << false << 0 << QByteArray("\r\n") + full;
        QTest::newRow("stalled stream") << "stall" << "P15" << 1000 << false << -2 << QByteArray("L1\r");
        QTest::newRow("silent") << "silent" << "P15" << 1000 << false << -2 << QByteArray();
    }

    void transaction()
    {
        QFETCH(QString, setup);
        QFETCH(QString, command);
        QFETCH(int, capacity);
        QFETCH(bool, paced);
        QFETCH(int, result);
        Select();
        // A row that ends in the time-out waits for it; every other row gets
        // time to spare, so that a busy machine cannot turn it into one.
        TimeOutTimer()->setInterval(result == rcTimedOut ? 300 : 3000);
        otlsim::SimHost& sim = *m_sim;
        const QString fixture = command;
        // Faults are keyed to "P15" even for "f1P15", since the simulator receives and logs that
        // command as the two lines "f1" and "P15".
        auto fault = [](otlsim::Fault::Kind kind) { return MakeFault(kind, "P15"); };
        sim.SetReply(1, fixture, kBody);
        if (setup == "refuse") {
            sim.SetFault(fault(otlsim::Fault::Refuse));
        } else if (setup == "long") {
            sim.SetReply(1, fixture, QByteArray(148, 'x') + "\r\n");
        } else if (setup == "noetx") {
            sim.SetFault(fault(otlsim::Fault::NoEtx));
        } else if (setup == "lower error") {
            sim.SetReply(1, fixture, "error\r\n");
        } else if (setup == "error inside") {
            sim.SetReply(1, fixture, "NO ERRORS\r\n");
        } else if (setup == "raw etx") {
            sim.SetRawReply(1, fixture, "\x03");
        } else if (setup.startsWith("delay")) {
            auto f = fault(otlsim::Fault::Delay);
            f.ms = setup.section(' ', 1).toInt();
            sim.SetFault(f);
        } else if (setup.startsWith("garbage")) {
            auto f = fault(otlsim::Fault::Garbage);
            f.bytes = setup == "garbage" ? QByteArray("\x7F#\xFF") : QByteArray("zz\n");
            sim.SetFault(f);
        } else if (setup == "stall") {
            auto f = fault(otlsim::Fault::Stall);
            f.afterBytes = 5;
            sim.SetFault(f);
        } else if (setup == "silent") {
            sim.SetFault(fault(otlsim::Fault::SilentAddress));
        }

        // Pre-filled so the check proves the answer is replaced, not appended to.
        QByteArray answer("left over");
        const int rc = paced ? RunCommandPaced(command, answer, capacity) : RunCommand(command, answer, capacity);
        QTEST(rc, "result");
        QTEST(answer, "answer");
        QVERIFY(answer.size() <= capacity);
        // The answer is terminated right at its size, so no byte of "left over" or of the overflow
        // remains after it.
        QCOMPARE(answer.constData()[answer.size()], '\0');
        QVERIFY(!TimeOutTimer()->isActive());
        // Each transaction reports busy once and idle once, whatever its result.
        QCOMPARE(m_ui.calls, QStringList({"busy", "idle"}));
        QCOMPARE(BusyDepth(), 0);
        QStringList expectLog = command.startsWith('f') ? QStringList{"f1", "P15"} : QStringList{"P15"};
        // An answer that does not fit is stopped: it might never end.
        if (rc == rcCancelledOrFull)
            expectLog << "X";
        QCOMPARE(sim.Log(), expectLog);
        QVERIFY(m_ui.errors.isEmpty());
    }

    void nextTransactionPurges()
    {
        Select();
        // The 150-byte printout overflows a 10-byte buffer, so the rest arrives after the call has
        // already returned -1.
        m_sim->SetReply(1, "P15", QByteArray(148, 'x') + "\r\n");
        QByteArray answer;
        QCOMPARE(RunCommand("P15", answer, 10), -1);
        // The rest of the printout arrives meanwhile: all of it sent, then a
        // moment for the pseudo-terminal to hand it on.
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            m_sim->Lock();
            const bool sending = m_sim->Model().HasOutput();
            m_sim->Unlock();
            return !sending;
        }(), 10000);
        QTest::qWait(100);
        m_sim->SetReply(1, "P20", "next\r\n");
        // The next command still gets only its own answer, so the leftover printout was purged
        // before it was sent.
        QCOMPARE(RunCommand("P20", answer, 100), 0);
        QCOMPARE(answer, QByteArray("next\r\n\x03"));
    }

    // An answer that comes after its command timed out belongs to that
    // command: the next command must not take it for its own.
    void lateAnswerIsNotTheNextOnes_data()
    {
        QTest::addColumn<QString>("api");
        QTest::addColumn<QString>("late");
        QTest::addColumn<QString>("next");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QByteArray>("answer");   // RunLines: the parser's text
        // Only instrument 01 exists, so "G02" never gets an answer of its own and must time out
        // instead of taking G01's late one.
        QTest::newRow("selection of an absent instrument") << "RunCommand" << "G01" << "G02" << false << QByteArray();
        QTest::newRow("printout") << "RunCommand" << "P15" << "P20" << true << QByteArray("next\r\n\x03");
        QTest::newRow("f command") << "RunCommand" << "f1P15" << "P20" << true << QByteArray("next\r\n\x03");
        // RunLines keeps the echo line, so the parser's text begins with "P20\r\n".
        QTest::newRow("line of the link") << "RunLines" << "P15" << "P20" << true
                                          << QByteArray("P20\r\nnext\r\n\x03");
    }
    void lateAnswerIsNotTheNextOnes()
    {
        QFETCH(QString, api);
        QFETCH(QString, late);
        QFETCH(QString, next);
        QFETCH(bool, answered);
        QFETCH(QByteArray, answer);
        Select();
        m_sim->SetReply(1, "P15", kBody);
        m_sim->SetReply(1, "f1P15", kBody);
        m_sim->SetReply(1, "P20", "next\r\n");
        otlsim::Fault f = MakeFault(otlsim::Fault::Delay, late.startsWith("f1") ? QString("P15") : late);
        // A single 900 ms delay outlasts the 300 ms time-out, so the first command gives up before
        // its answer arrives.
        f.ms = 900;
        f.count = 1;
        m_sim->SetFault(f);
        QByteArray got;
        if (api == "RunLines") {
            QVERIFY(!CommLink()->RunLines({late}));
            CharTimeout = 2500;
            QCOMPARE(CommLink()->RunLines({next}), answered);
            got = CommLink()->Parser()->Text();
        } else {
            // The late command times out; the next one then gets 2500 ms, in which the late answer
            // arrives and must be passed over.
            QCOMPARE(RunCommand(late, got, 1000), int(rcTimedOut));
            TimeOutTimer()->setInterval(2500);
            QCOMPARE(RunCommand(next, got, 1000), answered ? int(rcComplete) : int(rcTimedOut));
        }
        QCOMPARE(got, answer);
    }

    // An answer too long for its buffer may be a printout that never ends:
    // it is stopped, the line is quiet for the next command, and the user
    // learns why it failed.
    void answerTooLongIsStopped()
    {
        TimeOutTimer()->setInterval(2500);
        Select();
        m_sim->SetReply(1, "P15", kBody);
        otlsim::Fault f = MakeFault(otlsim::Fault::EndlessPrintout, "P15");
        f.count = 1;
        m_sim->SetFault(f);
        QByteArray answer;
        // Fault count 1 makes only this printout endless; the buffer fills, the printout is
        // stopped and the flag is set.
        QCOMPARE(RunCommand("P15", answer, 100), int(rcCancelledOrFull));
        QVERIFY(LastAnswerTooLong());
        QCOMPARE(NoAnswerText(), LangText("AnswerTooLongStopped"));
        // The next command succeeds and clears the flag, but NoAnswerText() still names the
        // stopped printout.
        QCOMPARE(RunCommand("N1", answer, 100), int(rcComplete));
        QVERIFY(!LastAnswerTooLong());
        // A sequence that gives up after further steps still tells why.
        QCOMPARE(NoAnswerText(), LangText("AnswerTooLongStopped"));
        // "X" is the stop sent between the two commands.
        QCOMPARE(m_sim->Log(), QStringList({"P15", "X", "N1"}));
    }

    // A line answered "ERROR" after its echo ends the batch; the word in the
    // echo (a title, a name) does not count.
    void runLinesRefusedLine()
    {
        CharTimeout = 2500;   // "qERRORS" is framed by a quiet gap: no hurry
        TimeOutTimer()->setInterval(2500);
        Select();
        m_sim->SetReply(1, "P15", kBody);
        m_sim->SetReply(1, "P20", kBody);
        m_sim->SetReply(1, "qERRORS", kBody);
        TCOMMLink& link = *CommLink();
        // The echo "qERRORS" contains ERROR but is only the echo, so the batch succeeds and no
        // line is refused.
        QVERIFY(link.RunLines({"qERRORS", "P15"}));
        QVERIFY(link.RefusedLine().isEmpty());
        m_sim->ClearLog();

        m_sim->SetFault(MakeFault(otlsim::Fault::Refuse, "P20"));
        // The batch stops at the refused line: N1 is never sent and RefusedLine() names P20.
        QVERIFY(!link.RunLines({"P15", "P20", "N1"}));
        QCOMPARE(link.RefusedLine(), QString("P20"));
        QCOMPARE(m_sim->Log(), QStringList({"P15", "P20"}));
        try {
            // The checked form throws the given text together with the refused line.
            link.RunLinesChecked({"P20", "N1"}, "step 4 failed");
            QFAIL("no error raised");
        } catch (const ERefusedError& e) {
            QCOMPARE(e.Text(), QString("step 4 failed"));
            QCOMPARE(e.Line(), QString("P20"));
        }
        try {
            // The paced form puts the refused line into its error text.
            link.RunLinesPaced({"P20"});
            QFAIL("no error raised");
        } catch (const ERefusedError& e) {
            QVERIFY(e.Text().contains("P20"));
        }
        QVERIFY(!m_sim->Log().contains("N1"));
        // The first line is the echo and never counts; "ERROR" refuses only as a later line of its
        // own, so "ERROR1" is accepted.
        QVERIFY(!AnswerRefused("ERROR1\r\n\x03"));
        QVERIFY(AnswerRefused("K1\r\nERROR\r\n\x03"));
    }

    void timerProperties()
    {
        QTimer* t = TimeOutTimer();
        QCOMPARE(t, TimeOutTimer());
        // A repeating precise timer; its handler sets TimedOut, and RestartTimeOut() clears
        // TimedOut and starts it again.
        QCOMPARE(t->timerType(), Qt::PreciseTimer);
        QVERIFY(!t->isSingleShot());
        TimedOut = false;
        TimeOutTimerTimer();
        QVERIFY(TimedOut);
        CancelRequested = true;
        RestartTimeOut();
        QVERIFY(!TimedOut);
        QVERIFY(CancelRequested);   // a byte arriving never takes back the user's Cancel
        QVERIFY(t->isActive());
        t->stop();
        CancelRequested = false;
    }

    void cancelWhileSilent()
    {
        Select();
        otlsim::Fault f = MakeFault(otlsim::Fault::SilentAddress);
        m_sim->SetFault(f);
        TimeOutTimer()->setInterval(5000);
        // Cancel arrives at 100 ms, well before the 5000 ms time-out, so the result is -1 with
        // TimedOut still false.
        QTimer::singleShot(100, [] { CancelRequested = true; });
        QByteArray answer;
        QCOMPARE(RunCommand("P15", answer, 100), -1);
        QVERIFY(!TimedOut);
        QVERIFY(answer.isEmpty());
    }

    void cancelKeepsPartialAnswer()
    {
        Select();
        auto f = MakeFault(otlsim::Fault::Stall);
        f.afterBytes = 6;
        m_sim->SetFault(f);
        m_sim->SetReply(1, "P15", "abcdef\r\n");
        TimeOutTimer()->setInterval(5000);
        // Cancel after the stream stalls keeps the bytes already received, "abcd", in the answer.
        QTimer::singleShot(500, [] { CancelRequested = true; });
        QByteArray answer;
        QCOMPARE(RunCommand("P15", answer, 100), -1);
        QCOMPARE(answer, QByteArray("abcd"));
    }

    void closedPortTimesOut()
    {
        Serial1().Close();
        QByteArray answer;
        // A closed port times out with -2 without sending anything, and unlike a vanished port it
        // shows no error.
        QCOMPARE(RunCommand("P15", answer, 100), -2);
        QVERIFY(TimedOut);
        QCOMPARE(RunCommandPaced("P15", answer, 100), -2);
        QVERIFY(m_sim->Log().isEmpty());
        QVERIFY(m_ui.errors.isEmpty());
    }

    void vanishedPort_data()
    {
        QTest::addColumn<bool>("paced");
        QTest::addColumn<int>("afterBytes");
        QTest::newRow("mid answer") << false << 4;
        QTest::newRow("before answer") << false << 0;
        QTest::newRow("paced") << true << 4;
    }

    void vanishedPort()
    {
        QFETCH(bool, paced);
        QFETCH(int, afterBytes);
        Select();
        m_sim->SetReply(1, "P15", kBody);
        otlsim::Fault f = MakeFault(otlsim::Fault::Vanish);
        // afterBytes 0 makes the port vanish before any answer, 4 in the middle of it.
        f.afterBytes = afterBytes;
        m_sim->SetFault(f);
        TimeOutTimer()->setInterval(3000);
        QByteArray answer;
        const int rc = paced ? RunCommandPaced("P15", answer, 100) : RunCommand("P15", answer, 100);
        // Either -2 or -1 is accepted, but the wait must end through the vanished port rather than
        // the time-out.
        QVERIFY(rc == -2 || rc == -1);
        QVERIFY(!TimedOut);   // ended by the vanished port, not by waiting out the time-out
        QVERIFY(!Serial1().IsOpen());
        QVERIFY(Serial1().Vanished());
        // The loss is reported once; later calls end at once and add no further error.
        QCOMPARE(m_ui.errors, QStringList({LangText("PortVanished")}));
        // Later transactions end at once and tell nobody again.
        QCOMPARE(RunCommand("P15", answer, 100), -2);
        QVERIFY(!TimedOut);
        QVERIFY(!CommLink()->RunLines({"P15"}));
        QCOMPARE(m_ui.errors.size(), 1);
        QCOMPARE(BusyDepth(), 0);
    }

    void pacedSendsCharacterByCharacter()
    {
        Select();
        m_sim->SetReply(1, "P15", kBody);
        QElapsedTimer t;
        t.start();
        QByteArray answer;
        QCOMPARE(RunCommandPaced("P15", answer, 1000), 0);
        // The paced send takes at least 150 ms, so elapsed time shows the command went out a
        // character at a time.
        QVERIFY(t.elapsed() >= 150);   // three Delay(50) before the answer can end
        QCOMPARE(answer, kBody + "\x03");
    }

    // The instrument answers before the paced command is fully sent: the
    // waiting bytes must not run past the capacity.
    void pacedOverflowWhileSending()
    {
        Select();
        const QByteArray body = QByteArray(148, 'x') + "\r\n";
        m_sim->SetReply(1, "P15", body);
        QByteArray answer;
        // The simulator answers "P15" as soon as it has it, while "00" is still being sent; the
        // answer is still cut at 100 bytes and terminated.
        QCOMPARE(RunCommandPaced("P1500", answer, 100), -1);
        QCOMPARE(answer, body.left(100));
        QCOMPARE(answer.constData()[100], '\0');
    }

    void sendText()
    {
        Select();
        SendText(QString::fromUtf8("N1"));
        QTRY_COMPARE(m_sim->Log(), QStringList({"N1"}));
        // SendText() only sends and reads nothing back.
        QTRY_COMPARE(Serial1().InQueue(), 5);   // echo, CR LF, ETX: nothing consumed
    }


    // ---- instruments that never stop sending ----

    void runawayStreams_data()
    {
        QTest::addColumn<QString>("api");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("lines");   // the command, or the lines of a run
        QTest::addColumn<int>("capacity");
        QTest::addColumn<int>("simBaud");
        QTest::addColumn<int>("factor");
        QTest::addColumn<int>("cancelAtMs");      // -1: no Cancel
        QTest::addColumn<int>("result");          // RunLines: 1 true, 0 false
        QTest::addColumn<int>("minMs");
        QTest::addColumn<int>("maxMs");

        const int noLf = otlsim::Fault::EndlessNoLf;
        const int endless = otlsim::Fault::EndlessPrintout;
        const QStringList p15{"P15"};
        // 300 ms answer time-out: with factor 3 the total deadline is 900 ms
        // plus the line time of the capacity at 921600 baud.
        QTest::newRow("RunCommand: no LF ever, ends past capacity") << "RunCommand" << noLf << p15 << 100 << 0 << 10
                                                                    << -1 << -1 << 0 << 2000;
        QTest::newRow("RunCommandPaced: no LF ever") << "RunCommandPaced" << noLf << p15 << 100 << 0 << 10 << -1
                                                     << -1 << 0 << 2000;
        // At 2400 baud a 20480-byte buffer never fills in time, so the total deadline ends the
        // call with -2 no earlier than 1050 ms.
        QTest::newRow("RunCommand: slow endless printout, total deadline")
            << "RunCommand" << endless << p15 << 20480 << 2400 << 3 << -1 << -2 << 1050 << 2600;
        // Cancel at 300 ms ends the slow stream with -1; the window 250 to 1500 ms shows Cancel
        // was acted on, not a deadline.
        QTest::newRow("RunCommand: slow stream, Cancel kept") << "RunCommand" << noLf << p15 << 20480 << 2400 << 10
                                                               << 300 << -1 << 250 << 1500;
        // The fault is on "f1", the prefix line, which is the only line logged before the stop.
        QTest::newRow("RunLines: endless printout of the prefix line")
            << "RunLines" << endless << QStringList{"f1", "P20"} << 0 << 0 << 10 << -1 << 0 << 0 << 3000;
        QTest::newRow("RunLines: no LF ever") << "RunLines" << noLf << QStringList{"P20"} << 0 << 0 << 10 << -1 << 0
                                              << 0 << 3000;
        QTest::newRow("RunLines: slow endless printout, total deadline")
            << "RunLines" << endless << QStringList{"P20"} << 0 << 2400 << 3 << -1 << 0 << 1500 << 3200;
        QTest::newRow("RunLines: Cancel in the progress window")
            << "RunLines" << endless << QStringList{"P20"} << 0 << 2400 << 10 << 300 << 0 << 250 << 1500;
    }

    void runawayStreams()
    {
        QFETCH(QString, api);
        QFETCH(int, kind);
        QFETCH(QStringList, lines);
        QFETCH(int, capacity);
        QFETCH(int, simBaud);
        QFETCH(int, factor);
        QFETCH(int, cancelAtMs);
        QFETCH(int, result);
        QFETCH(int, minMs);
        QFETCH(int, maxMs);
        ReopenAt(simBaud);
        Select();
        m_sim->SetReply(1, "P15", kBody);
        m_sim->SetReply(1, "P20", kBody);
        // Count 1 makes only the first line misbehave, so the later N1 is answered normally.
        otlsim::Fault f = MakeFault(otlsim::Fault::Kind(kind), lines.first());
        f.count = 1;
        m_sim->SetFault(f);
        TotalTimeFactor = factor;
        // Only RunLines rows with Cancel open a progress window, mirroring the window in which a
        // user would press Cancel.
        const bool progress = api == "RunLines" && cancelAtMs >= 0;
        if (progress)
            ShowProgress("Searching", false, true);
        if (cancelAtMs >= 0)
            QTimer::singleShot(cancelAtMs, [] { CancelRequested = true; });

        QElapsedTimer t;
        t.start();
        int rc = 0;
        QByteArray answer;
        {
            // The watchdog's scope closes before the clock is read, and its destructor joins the
            // thread.
            TWatchdog watchdog(*m_sim, 6000);
            if (api == "RunLines")
                rc = CommLink()->RunLines(lines) ? 1 : 0;
            else if (api == "RunCommand")
                rc = RunCommand(lines.first(), answer, capacity);
            else
                rc = RunCommandPaced(lines.first(), answer, capacity);
        }
        const qint64 ms = t.elapsed();
        if (progress)
            HideProgress();
        QCOMPARE(rc, result);
        QVERIFY2(ms >= minMs && ms <= maxMs, QByteArray::number(ms).constData());
        QVERIFY(answer.size() <= capacity);
        // Even an endless stream never grows the parser beyond its maximum.
        QVERIFY(CommLink()->Parser()->Length() <= TTextParser::MaxLength);
        QVERIFY(m_ui.errors.isEmpty());
        QCOMPARE(BusyDepth(), 0);

        // The printout was stopped with "X", and the line is quiet again: the
        // next command gets its own answer.
        CancelRequested = false;
        QCOMPARE(RunCommand("N1", answer, 100), 0);
        QCOMPARE(answer, QByteArray("\x03"));
        // The log holds the first line, the stop "X" and N1: for the prefix row "P20" was never
        // sent.
        QStringList log = lines.mid(0, 1);
        log << "X" << "N1";
        QCOMPARE(m_sim->Log(), log);
    }

    // The program's handler for SIGTERM runs while a run waits (and reads
    // the signal's byte), and the run ends all the same.
    void runLinesHonoursStopSignal()
    {
        ReopenAt(2400);
        Select();
        m_sim->SetReply(1, "P20", kBody);
        otlsim::Fault f = MakeFault(otlsim::Fault::EndlessPrintout, "P20");
        m_sim->SetFault(f);
        int pair[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        g_stopSignalFd = pair[1];
        bool handled = false;
        // The notifier reads the byte in the event loop; that it fires during the run shows the
        // wait still runs event handlers.
        QSocketNotifier notifier(pair[0], QSocketNotifier::Read);
        connect(&notifier, &QSocketNotifier::activated, this, [&] {
            char c;
            [[maybe_unused]] auto n = ::read(pair[0], &c, 1);
            handled = true;
        });
        auto previous = std::signal(SIGTERM, OnStopSignal);
        // QuitRequestFd tells the link which descriptor to watch as a request to quit.
        QuitRequestFd = pair[0];
        // A separate thread sends SIGTERM after 300 ms, while RunLines is waiting on the endless
        // printout.
        std::thread sender([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ::kill(::getpid(), SIGTERM);
        });
        QElapsedTimer t;
        t.start();
        bool ran = true;
        {
            TWatchdog watchdog(*m_sim, 6000);
            ran = CommLink()->RunLines({"P20"});
        }
        const qint64 ms = t.elapsed();
        sender.join();
        QuitRequestFd = -1;
        // The previous handler is restored and both ends closed before anything is checked, so a
        // failed check leaves no handler behind.
        std::signal(SIGTERM, previous);
        ::close(pair[0]);
        ::close(pair[1]);
        QVERIFY(!ran);
        QVERIFY(handled);
        // The run returns false well under 2 s, long before the 6 s watchdog.
        QVERIFY2(ms < 2000, QByteArray::number(ms).constData());
    }

    // The program ends from an event handler while a run waits (the window
    // closed during a scan): the link is destroyed and the port closed under
    // the run, which ends as unanswered on an object that is still whole
    // (the sanitizer build sees any use of a freed one).
    void linkDestroyedWhileItsRunWaits()
    {
        ReopenAt(0);
        TCOMMLink* link = CommLink();
        QVERIFY(link);
        // After 300 ms the link is destroyed and the port closed while RunLinesChecked() is still
        // waiting inside that link.
        QTimer::singleShot(300, this, [] {
            DestroyCommLink();
            Serial1().Close();
        });
        bool threw = false;
        try {
            link->RunLinesChecked({"G42"});   // nobody at 42: the run waits
        } catch (const EOtlError&) {
            threw = true;
        }
        QVERIFY(threw);
        // The old object is still usable after the run: it reports no refused line, and CommLink()
        // is already null.
        QVERIFY(link->RefusedLine().isEmpty());
        QCOMPARE(CommLink(), nullptr);
        // A new link replaces it; the old one is freed now that no run waits.
        CreateCommLink(Serial1());
        QVERIFY(CommLink());
        // The port is reopened so later slots find it open again.
        ReopenAt(0);
    }

    // Waiting for a silent instrument blocks: the CPU time spent stays a
    // small share of the wait (well under 1 % in practice; the bound here is
    // loose so a busy machine cannot fail it).
    void waitingDoesNotSpin_data()
    {
        QTest::addColumn<QString>("api");
        QTest::addColumn<bool>("progress");
        QTest::newRow("RunCommand") << "RunCommand" << false;
        QTest::newRow("RunLines") << "RunLines" << false;
        QTest::newRow("RunLines with progress window") << "RunLines" << true;
    }

    void waitingDoesNotSpin()
    {
        QFETCH(QString, api);
        QFETCH(bool, progress);
        Select();
        m_sim->SetFault(MakeFault(otlsim::Fault::SilentAddress));
        // Both time-outs are 1500 ms, so each call waits at least that long for the silent
        // instrument.
        TimeOutTimer()->setInterval(1500);
        CharTimeout = 1500;
        if (progress)
            ShowProgress("Waiting", false, true);
        QElapsedTimer t;
        t.start();
        const double cpu0 = ThreadCpuMs();
        QByteArray answer;
        if (api == "RunCommand")
            QCOMPARE(RunCommand("P15", answer, 100), -2);
        else
            QVERIFY(!CommLink()->RunLines({"P15"}));
        const double cpu = ThreadCpuMs() - cpu0;
        const qint64 ms = t.elapsed();
        if (progress)
            HideProgress();
        QVERIFY(ms >= 1500);
        // Spending less than 5 % of the wall time on the CPU shows the wait blocks instead of
        // polling.
        QVERIFY2(cpu < 0.05 * ms, qPrintable(QStringLiteral("%1 ms CPU in %2 ms").arg(cpu).arg(ms)));
    }

    // ---- command link ----

    void runLinesPrefixLine()
    {
        Select();
        // The simulator keys the reply by the whole "f1P20" command.
        m_sim->SetReply(1, "f1P20", "body\r\n");
        TCOMMLink* link = CommLink();
        QVERIFY(link);
        QVERIFY(link->RunLines({"f1", "P20"}));
        // The parser holds the echo of the second line, not of "f1", then the body and ETX.
        QCOMPARE(link->Parser()->Text(), QByteArray("P20\r\nbody\r\n\x03"));
        QCOMPARE(m_sim->Log(), QStringList({"f1", "P20"}));
        // The whole batch reports busy and idle once.
        QCOMPARE(m_ui.calls, QStringList({"busy", "idle"}));
    }

    void runLinesNoEtx()
    {
        Select();
        m_sim->SetReply(1, "P20", "body\r\n");
        otlsim::Fault f = MakeFault(otlsim::Fault::NoEtx);
        f.command = "P20";
        m_sim->SetFault(f);
        QElapsedTimer t;
        t.start();
        // Without ETX the batch fails after at least CharTimeout and P15 is never sent.
        QVERIFY(!CommLink()->RunLines({"P20", "P15"}));
        QVERIFY(t.elapsed() >= CharTimeout);
        QCOMPARE(m_sim->Log(), QStringList({"P20"}));
        // The parser keeps what arrived before the failure, without ETX.
        QCOMPARE(CommLink()->Parser()->Text(), QByteArray("P20\r\nbody\r\n"));
        QVERIFY_THROWS_EXCEPTION(EOtlError, CommLink()->RunLinesChecked({"P20"}));
        try {
            CommLink()->RunLinesPaced({"P20"});
            QFAIL("no error raised");
        } catch (const EOtlError& e) {
            // The paced form throws the NoReaction text.
            QCOMPARE(e.Text(), LangText("NoReaction"));
        }
    }

    void runLinesLineLimit()
    {
        Select();
        QByteArray body;
        for (int i = 1; i <= 20; ++i)
            body += QByteArray("line ") + QByteArray::number(i) + "\r\n";
        m_sim->SetReply(1, "P20", body);
        TCOMMLink* link = CommLink();
        // LineLimit counts CRs and is reset to 0 after the run, which stops the printout with "X".
        link->LineLimit = 12;
        QVERIFY(link->RunLines({"P20"}));
        QCOMPARE(link->LineLimit, 0);
        // The echo line is the first CR: the 12th is the end of "line 11".
        QCOMPARE(link->Parser()->Text(), "P20\r\n" + body.left(body.indexOf("line 11") + 8));
        QTRY_VERIFY(m_sim->Log().contains("X"));
    }

    void runLinesEmptyLines()
    {
        Select();
        m_sim->SetReply(1, "P20", "body\r\n");
        TCOMMLink* link = CommLink();
        // Runs with only empty lines, or none at all, fail without sending anything.
        QVERIFY(!link->RunLines({"", ""}));
        QVERIFY(!link->RunLines({}));
        QVERIFY(m_sim->Log().isEmpty());
        // Empty lines are skipped: only P20 is sent, and the run still succeeds.
        QVERIFY(link->RunLines({"", "P20", ""}));
        QCOMPARE(link->Parser()->Length(), 0);   // the trailing empty line reset it
        QCOMPARE(m_sim->Log(), QStringList({"P20"}));
        QVERIFY(link->RunLines({"P20"}));
        QCOMPARE(link->Parser()->Text(), QByteArray("P20\r\nbody\r\n\x03"));
        link->RunLinesPaced({"P20"});
    }

    void runLinesClosedPort()
    {
        Serial1().Close();
        QElapsedTimer t;
        t.start();
        QVERIFY(!CommLink()->RunLines({"G01", "P20"}));
        // A closed port fails at once, well under CharTimeout, and a link with no port fails too.
        QVERIFY(t.elapsed() < CharTimeout);
        QVERIFY(m_sim->Log().isEmpty());
        TCOMMLink noPort(nullptr);
        QVERIFY(!noPort.RunLines({"P20"}));
    }

    void drainInput()
    {
        Select();
        m_sim->SetReply(1, "P20", "body\r\n");
        SendText("P20");
        // "P20\r\n" (5 bytes) plus "body\r\n" (6) plus ETX gives 12 bytes waiting.
        QTRY_COMPARE(Serial1().InQueue(), 12);
        CommLink()->DrainInput();
        QCOMPARE(Serial1().InQueue(), 0);
        // Draining discards all waiting input and beeps once.
        QCOMPARE(m_ui.beeps, 1);
    }

    void waitAndDiscard()
    {
        Select();
        // Nothing arrives: the measured-value window's stop ends the wait.
        MeasStopRequested = true;   // cleared on entry
        QTimer::singleShot(100, [] { MeasStopRequested = true; });
        CommLink()->WaitAndDiscard();
        QVERIFY(MeasStopRequested);

        m_sim->SetReply(1, "P20", "body\r\n");
        SendText("P20");
        CommLink()->WaitAndDiscard();
        QTest::qWait(50);
        QCOMPARE(Serial1().InQueue(), 0);

        // A block of a hundred measured values is gone as soon as it ended,
        // not a byte per pause later.
        m_sim->SetReply(1, "P18", QByteArray(4600, 'v') + "\r\n");
        QElapsedTimer clock;
        clock.start();
        SendText("P18");
        CommLink()->WaitAndDiscard();
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QTest::qWait(50);
        QCOMPARE(Serial1().InQueue(), 0);
    }

    // ---- busy cursor, progress, Delay ----

    void busyNesting()
    {
        BeginBusy();
        // The second BeginBusy() only deepens the nesting: busy is reported once.
        BeginBusy();
        EndBusy();
        QCOMPARE(m_ui.calls, QStringList({"busy"}));
        EndBusy();
        // The extra EndBusy() reports idle again, but the depth never falls below 0.
        EndBusy();
        QCOMPARE(BusyDepth(), 0);
        QCOMPARE(m_ui.calls, QStringList({"busy", "idle", "idle"}));
        {
            // The guard holds one level for its scope.
            TBusyGuard guard;
            QCOMPARE(BusyDepth(), 1);
        }
        QCOMPARE(BusyDepth(), 0);
    }

    void progressNesting()
    {
        CancelRequested = true;
        // Opening the outermost window clears a pending Cancel.
        ShowProgress("first", true, true);
        QVERIFY(!CancelRequested);
        // A nested ShowProgress() opens no second window, and its own flags are ignored.
        ShowProgress("second", false, false);
        QCOMPARE(ProgressDepth(), 2);
        SetProgressText("step");
        SetProgressMax(7);
        SetProgressPosition(3);
        // Closing the inner level keeps the window; the outer close removes it and clears Cancel
        // again.
        HideProgress();
        QVERIFY(m_ui.window);
        CancelRequested = true;
        HideProgress();
        QVERIFY(!m_ui.window);
        QVERIFY(!CancelRequested);
        QCOMPARE(m_ui.calls, QStringList({"open:first:1:1", "text:step", "max:7", "pos:3", "close"}));

        // Without a window: only the depth falls, never below 0.
        m_ui.calls.clear();
        HideProgress();
        // With no window, extra hides only bring the depth down to 0, and the setters forward
        // nothing.
        HideProgress();
        QCOMPARE(ProgressDepth(), 0);
        SetProgressText("x");
        SetProgressMax(1);
        SetProgressPosition(1);
        QVERIFY(m_ui.calls.isEmpty());
        ShowProgress("again", false, true);
        QCOMPARE(m_ui.calls, QStringList({"open:again:0:1"}));
        HideProgress();

        // Suppressed during start-up.
        m_ui.calls.clear();
        // While suppressed, no window opens and the depth still ends at 0.
        ProgressSuppressed = true;
        ShowProgress("start", true, true);
        HideProgress();
        ProgressSuppressed = false;
        QVERIFY(m_ui.calls.isEmpty());
        QCOMPARE(ProgressDepth(), 0);

        {
            // The guard opens the window and closes it when it goes out of scope, leaving no busy
            // level behind.
            TProgressGuard guard("guarded", false, true);
            QVERIFY(m_ui.window);
        }
        QVERIFY(!m_ui.window);
        QCOMPARE(BusyDepth(), 0);
    }

    void delay()
    {
        bool fired = false;
        QTimer::singleShot(0, [&] { fired = true; });
        // Delay(0) returns at once without processing events, so the zero-time timer has not yet
        // fired.
        Delay(0);
        QVERIFY(!fired);   // returned at once, without processing events
        QElapsedTimer t;
        t.start();
        // Delay(50) runs the event loop while it waits, so the timer fires during it.
        Delay(50);
        QVERIFY(t.elapsed() > 50);
        QVERIFY(fired);    // the user interface stayed alive meanwhile
    }
};

// No widgets are created here; TRecordingUi stands in for every window the link would open.
QTEST_GUILESS_MAIN(TstLink)
#include "tst_link.moc"
