// The protocol trace: what it records of the link's exchanges with the
// simulator, how it shows bytes, the ring of the last exchanges, and the
// trace file, written as it happens and given up when the disk fails.
#include "COMMLink.h"
#include "DeviceScan.h"
#include "DiskFull.h"
#include "Language.h"
#include "SimHost.h"
#include "TestPaths.h"
#include "Trace.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// A device-row sink that drops everything, so that ScanBus can run without any grid.
class TNoRows : public TDeviceRowSink {
public:
    void ClearRows() override {}
    void SetHeadings() override {}
    void SetCell(int, int, const QString&) override {}
};

// Concatenates, in ring order, the bytes of every Sent entry, so the result can be compared with
// everything the simulator logged as received.
QByteArray Sent(const TProtocolTrace& t)
{
    QByteArray all;
    for (int i = 0; i < t.Count(); ++i)
        if (t.At(i).Direction == TTraceDirection::Sent)
            all += t.At(i).Bytes;
    return all;
}

// Returns an empty list if the file cannot be opened. The empty piece after the final '\n' is
// dropped, so the count equals the number of lines written.
QList<QByteArray> FileLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = f.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

// Checks the protocol trace against a simulator that each test starts through OpenSim. init and
// cleanup reset timeouts, the trace and the port, so no test inherits another's ring, file or
// failure hook.
class TstTrace : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // Recreated by each OpenSim and released in cleanup, after Serial1 has been closed.
    std::unique_ptr<otlsim::SimHost> m_sim;

    // Maps COM port 1 to the simulator's link path and probes the ports. Serial1 is closed before
    // it is moved to port 1 and opened, because it may still be open from a previous test.
    void OpenSim(const QString& scenario)
    {
        m_sim = std::make_unique<otlsim::SimHost>();
        QVERIFY(m_sim->LoadScenarioText(scenario));
        QVERIFY(m_sim->Start());
        SetPortPath(1, m_sim->LinkPath());
        ProbePorts();
        Serial1().Close();
        Serial1().SetCOMPort(1);
        QVERIFY(Serial1().Open());
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("OTL_HOME", m_home.path().toLocal8Bit());
        QVERIFY(QFile::copy(TestSourceDir() + "/lang/OTLv5_1033.lng", m_home.filePath("OTLv5_1033.lng")));
        SetLanguageFileMask(m_home.filePath("OTLv5_%d.lng"));
        QVERIFY(SwitchLanguage(1033));
        // One comm link serves every test. It is destroyed in cleanupTestCase, after all ports
        // have been closed.
        CreateCommLink(Serial1());
    }

    void cleanupTestCase()
    {
        DestroyCommLink();
        CloseLanguage();
    }

    void init()
    {
        // Resets the timeouts to 2000 and puts the trace into a known state: file closed, ring
        // emptied, failure hook removed, recording switched on.
        EtxTime = 2000;
        TimeOutTimer()->setInterval(2000);
        CharTimeout = 2000;
        ProtocolTrace().CloseFile();
        ProtocolTrace().Clear();
        ProtocolTrace().OnFileFailed = nullptr;
        ProtocolTrace().SetActive(true);
    }

    void cleanup()
    {
        // Recording is switched off before the file and the port are closed. The port path is then
        // cleared, so that no later test reaches a simulator that is gone.
        ProtocolTrace().SetActive(false);
        ProtocolTrace().CloseFile();
        Serial1().Close();
        m_sim.reset();
        SetPortPath(1, QString());
    }

    // Printable ASCII is shown as it is, named control bytes as <NAME>, and other bytes as <0xHH>.
    // A literal '<' is itself escaped, so the bytes "<CR>" cannot be mistaken for a real CR.
    void text_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("plain text") << QByteArray("P15 Ofen +21.5") << QByteArray("P15 Ofen +21.5");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("CR LF") << QByteArray("G01\r\n") << QByteArray("G01<CR><LF>");
        QTest::newRow("ETX") << QByteArray("\x03") << QByteArray("<ETX>");
        QTest::newRow("ohm sign") << QByteArray("12.5\xEA") << QByteArray("12.5<0xEA>");
        QTest::newRow("degree sign, highest byte") << QByteArray("\xF8\xFF") << QByteArray("<0xF8><0xFF>");
        QTest::newRow("NUL, tab, DEL") << QByteArray("a\0\t\x7F", 4) << QByteArray("a<NUL><HT><0x7F>");
        QTest::newRow("a literal angle bracket") << QByteArray("<CR>") << QByteArray("<0x3C>CR>");
    }
    void text()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, text);
        QCOMPARE(TraceText(bytes), text);
    }

    // Every command of a bus scan in the order it went out, each followed by
    // what came back and the transaction's result.
    void scanHoldsEveryExchangeInOrder()
    {
        OpenSim(QString::fromUtf8(R"([Bus]
[Device 00]
Name = PRUEFSTAND 3
Point 00 = NiCr | +0500.0 | -0010.0 | +0000.0 | °C | +1.0000 | E 0 | ------ | Ofen
)"));
        TNoRows rows;
        // The scenario describes one instrument, at address 00, so the scan reports one device.
        QCOMPARE(ScanBus(rows), 1);
        const TProtocolTrace& t = ProtocolTrace();

        // Nothing more and nothing less than the simulator heard.
        QCOMPARE(Sent(t), m_sim->Log().join(QString()).toLatin1());

        QList<QByteArray> commands;
        QList<int> results;
        qint64 lastTime = 0;
        // Timestamps must never go backwards. Each Sent entry must be followed at once by a
        // Received entry that has the same Command, a result and a non-negative elapsed time.
        for (int i = 0; i < t.Count(); ++i) {
            const TTraceEntry& e = t.At(i);
            QVERIFY2(e.TimeUs >= lastTime, qPrintable(QString::number(i)));
            lastTime = e.TimeUs;
            if (e.Direction == TTraceDirection::Sent) {
                QVERIFY(i + 1 < t.Count());
                const TTraceEntry& answer = t.At(i + 1);
                QCOMPARE(answer.Direction, TTraceDirection::Received);
                QCOMPARE(answer.Command, e.Command);
                QVERIFY(answer.HasResult);
                QVERIFY(answer.ElapsedUs >= 0);
                commands << e.Command;
                results << answer.Result;
            }
        }
        // The scan begins with G00, X, f1 and P20 and ends by addressing 01 to 04. Only the first
        // exchange is expected to complete; those last four time out.
        QCOMPARE(commands.mid(0, 4), (QList<QByteArray>{"G00", "X", "f1", "P20"}));
        QCOMPARE(commands.mid(commands.size() - 4), (QList<QByteArray>{"G01", "G02", "G03", "G04"}));
        QCOMPARE(results.mid(results.size() - 4), (QList<int>{rcTimedOut, rcTimedOut, rcTimedOut, rcTimedOut}));
        QCOMPARE(results.first(), rcComplete);
        // The instrument's echo belongs to the answer as it came.
        QCOMPARE(t.At(1).Bytes, QByteArray("G00\r\n\x03"));
    }

    // A printout that never ends: the transaction's own answer comes before
    // the stop it needed, which shows as an exchange of its own.
    void stoppedPrintoutFollowsItsCommand()
    {
        OpenSim(QStringLiteral("[Bus]\n[Device 01]\n"));
        QByteArray answer;
        // G01 selects the instrument before the fault is set. The ring is cleared after it, so
        // that index 0 is the P15 exchange.
        QCOMPARE(RunCommand("G01", answer, 100), 0);
        otlsim::Fault f;
        f.kind = otlsim::Fault::EndlessNoLf;
        m_sim->SetFault(f);
        ProtocolTrace().Clear();
        // The endless printout gives rcCancelledOrFull. The ring then holds four entries: P15
        // sent, its answer with the result, X sent, and a Received entry with no result.
        QCOMPARE(RunCommand("P15", answer, 100), rcCancelledOrFull);
        const TProtocolTrace& t = ProtocolTrace();
        QCOMPARE(t.Count(), 4);
        QCOMPARE(t.At(0).Bytes, QByteArray("P15"));
        QCOMPARE(t.At(1).Result, rcCancelledOrFull);
        QVERIFY2(t.At(1).Bytes.startsWith("P15\r"), t.At(1).Bytes.left(40).constData());
        // The answer entry holds the printout as far as it was read, which is more than 100 bytes.
        QVERIFY(t.At(1).Bytes.size() > 100);
        QCOMPARE(t.At(2).Bytes, QByteArray("X"));
        QCOMPARE(t.At(3).Direction, TTraceDirection::Received);
        QVERIFY(!t.At(3).HasResult);
    }

    void offRecordsNothing()
    {
        OpenSim(QStringLiteral("[Bus]\n[Device 01]\n"));
        const QString path = m_home.filePath("off.trace");
        QVERIFY(ProtocolTrace().SetFile(path));
        // With the file set but recording off, ActiveTrace() is null. RunCommand, RunLines and
        // SendText must then leave both the ring and the file empty.
        ProtocolTrace().SetActive(false);
        QCOMPARE(ActiveTrace(), nullptr);
        QByteArray answer;
        QCOMPARE(RunCommand("G01", answer, 100), 0);
        QVERIFY(CommLink()->RunLines({"f1", "P15"}));
        SendText("X");
        QCOMPARE(ProtocolTrace().Count(), 0);
        QCOMPARE(QFileInfo(path).size(), 0);
    }

    void ringKeepsTheLast10000()
    {
        TProtocolTrace& t = ProtocolTrace();
        // Capacity is 10000, and filling it keeps entries 0 to 9999 in order.
        for (int i = 0; i < TProtocolTrace::Capacity; ++i)
            t.RecordSent("G01", QByteArray::number(i));
        QCOMPARE(t.Count(), 10000);
        QCOMPARE(t.At(0).Bytes, QByteArray("0"));
        QCOMPARE(t.At(9999).Bytes, QByteArray("9999"));
        // After 25003 records the ring keeps only the newest 10000, so the oldest kept is 25003 -
        // 10000 = 15003. Total still counts all 25003.
        for (int i = 10000; i < 25003; ++i)
            t.RecordSent("G01", QByteArray::number(i));
        QCOMPARE(t.Count(), 10000);
        QCOMPARE(t.Total(), quint64(25003));
        QCOMPARE(t.At(0).Bytes, QByteArray("15003"));
        QCOMPARE(t.At(9999).Bytes, QByteArray("25002"));
        // After Clear, the next record lands at index 0.
        t.Clear();
        QCOMPARE(t.Count(), 0);
        t.RecordSent("G02", "G02");
        QCOMPARE(t.At(0).Bytes, QByteArray("G02"));
    }

    // Each exchange is in the file as soon as it happened, behind what the
    // file held before.
    void fileIsWrittenLineByLine()
    {
        OpenSim(QStringLiteral("[Bus]\n[Device 01]\n"));
        const QString path = m_home.filePath("line.trace");
        {
            // A file with earlier content shows that SetFile appends to it rather than replacing
            // it.
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("earlier session\n");
        }
        QVERIFY(ProtocolTrace().SetFile(path));
        QByteArray answer;
        QCOMPARE(RunCommand("G01", answer, 100), 0);
        QList<QByteArray> lines = FileLines(path);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QByteArray("earlier session"));
        // A local timestamp with microseconds, for example 2000-01-01 12:00:00.000000, checked by
        // pattern only.
        const QRegularExpression time(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{6}$"));
        // A sent line has three tab-separated fields: time, "->" and the trace text of the
        // command.
        const QList<QByteArray> sent = lines[1].split('\t');
        QCOMPARE(sent.size(), 3);
        QVERIFY2(time.match(QString::fromLatin1(sent[0])).hasMatch(), sent[0].constData());
        QCOMPARE(sent.mid(1), (QList<QByteArray>{"->", "G01"}));
        // A received line has five fields: time, "<-", the trace text of the answer, the result,
        // and a non-negative elapsed time.
        const QList<QByteArray> got = lines[2].split('\t');
        QCOMPARE(got.size(), 5);
        QCOMPARE(got.mid(1, 3), (QList<QByteArray>{"<-", "G01<CR><LF><ETX>", "0"}));
        QVERIFY(got[4].toDouble() >= 0);

        // A timed-out command adds its own pair of lines, and the result field carries -2.
        QCOMPARE(RunCommand("G07", answer, 100), rcTimedOut);
        lines = FileLines(path);
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[4].split('\t').mid(1, 1), QList<QByteArray>{"<-"});
        QCOMPARE(lines[4].split('\t').value(3), QByteArray("-2"));
    }

    void unopenableFile()
    {
        const QString path = m_home.filePath("no/such/dir/x.trace");
        // A path in a directory that does not exist: SetFile fails, the file stays closed, and
        // FileError names the path.
        QVERIFY(!ProtocolTrace().SetFile(path));
        QVERIFY(!ProtocolTrace().FileOpen());
        QVERIFY2(ProtocolTrace().FileError().contains(path), qPrintable(ProtocolTrace().FileError()));
        QVERIFY(!ProtocolTrace().FileError().contains("Text not Found"));
    }

    // A disk that fails stops the file, once and with its name, and never the
    // transaction; the window's record goes on.
    void failingDiskStopsOnlyTheFile_data()
    {
        // The first row writes to the /dev/full device. The second writes to a plain file while
        // TDiskFull is given a limit of 40.
        QTest::addColumn<bool>("devFull");
        QTest::newRow("/dev/full") << true;
        QTest::newRow("file size limit") << false;
    }
    void failingDiskStopsOnlyTheFile()
    {
        QFETCH(bool, devFull);
        OpenSim(QStringLiteral("[Bus]\n[Device 01]\n"));
        const QString path = devFull ? QStringLiteral("/dev/full") : m_home.filePath("full.trace");
        if (devFull && !QFileInfo(path).exists())
            QSKIP("this system has no /dev/full");
        if (devFull)
            QVERIFY2(!QFileInfo(path).isFile(), "/dev/full is a plain file here");
        if (!devFull)   // never the device node: as root that would delete it
            QFile::remove(path);
        QStringList messages;
        ProtocolTrace().OnFileFailed = [&](const QString& m) { messages << m; };
        QVERIFY(ProtocolTrace().SetFile(path));
        QByteArray answer;
        {
            // TDiskFull gets RLIM_INFINITY for the device row and 40 for the file row. Its scope
            // ends before the checks below.
            TDiskFull full(devFull ? RLIM_INFINITY : 40);
            QVERIFY(full.Active());
            // Both commands still succeed while the file fails under them.
            QCOMPARE(RunCommand("G01", answer, 100), 0);
            QCOMPARE(RunCommand("P15", answer, 20480), 0);
        }
        // Two exchanges fail to write, yet OnFileFailed reports only once. Its message equals
        // FileError and names the path.
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].contains(path), qPrintable(messages[0]));
        QVERIFY(!messages[0].contains("Text not Found"));
        QCOMPARE(ProtocolTrace().FileError(), messages[0]);
        QVERIFY(!ProtocolTrace().FileOpen());
        // The ring still holds all four entries after the file has stopped.
        QCOMPARE(ProtocolTrace().Count(), 4);
        if (!devFull) {
            // What the disk took ends with a whole line.
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray kept = f.readAll();
            // The plain file holds at most the 40 bytes allowed. Anything kept ends with a
            // complete line.
            QVERIFY(kept.size() <= 40);
            QVERIFY(kept.isEmpty() || kept.endsWith('\n'));
        }
    }
};

QTEST_GUILESS_MAIN(TstTrace)
#include "tst_trace.moc"
