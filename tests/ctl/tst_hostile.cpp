// Misbehaving instruments against every operation that talks to them: each
// operation ends within its bound, tells the truth in its status and message,
// keeps what a file already held, and leaves the bus answering the next
// command (sent to another instrument while the faulty one keeps its fault).
#include "../app/TestHome.h"
#include "TestPaths.h"

#include "Bus.h"
#include "Ctl.h"
#include "CtlRun.h"
#include "DataMemory.h"
#include "IniFile.h"
#include "Language.h"
#include "SimHost.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

namespace {

// 00 is the healthy neighbour; 01 gets the faults. Both keep a small memory.
const char* const kBus = R"([Bus]

[Device 00]
Wording = German
Name = KESSELHAUS WEST
Version = OTL 5120-9 V5.12
Type = 5120-9
Boards = 5/20/0
Point 00 = NiCr | +0500.0 | -0010.0 | +0000.0 | °C | +1.0000 | E 0 | ------ | Ofen

[Device 01]
Wording = English
Name = TEST BENCH 3
Version = OTL 5120-9 V5.12
Type = 5120-9
Boards = 5/20/0
MeasRate = 010
MeasCycle = 00:00:10
PrintCycle = 00:01:00
Point 00 = Pt10 | +0200.0 | -0050.0 | +0000.0 | °C | +1.0000 | E 0 | ------ | Chamber
Point 01 = P104 |         |         | +0000.0 | °C | +1.0000 | E 0 | ------ | Return
MemoryBlocks = 40
MemoryStart = 01.03.2026 09:00:00
MemoryStep = 300
)";

const QByteArray kOldReadOut("the read-out of last night\r\n");

// A text of the shipped language file up to its first placeholder: what a
// message made from it starts with.
QString TextStart(const QString& key)
{
    const TIniFile ini(TestSourceDir() + QStringLiteral("/lang/OTLv5_1033.lng"));
    const QString text = ini.ReadString(QStringLiteral("Strings"), key, QStringLiteral("?") + key);
    return text.left(text.indexOf(QLatin1Char('%'))).trimmed();
}

otlsim::Fault FaultOn(otlsim::Fault::Kind kind, const QString& command, int ms)
{
    otlsim::Fault f{.kind = kind, .address = 1, .command = command, .ms = ms, .bytes = {}};
    return f;
}

} // namespace

class TstHostile : public QObject {
    Q_OBJECT
    TTestHome m_home;
    otlsim::SimHost m_sim;

    QString Path(const QString& name) const { return m_home.path(name); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_sim.LoadScenarioText(QString::fromUtf8(kBus)));
        QVERIFY(m_sim.Start());
        m_home.writeIni("[Ports]\nCOM1=" + m_sim.LinkPath().toLocal8Bit()
                        + "\n[Timeouts]\nnEtxTime=2000\n[DeskData]\nDefLangID=1033\n");
        // The files the restoring operations load, saved from the healthy
        // instrument 01.
        QCOMPARE(Ctl({"save-config", "01", Path(QStringLiteral("bench.agc"))}).code, int(CtlOk));
        QCOMPARE(Ctl({"save-connector", "01", "0", Path(QStringLiteral("bench.stc"))}).code, int(CtlOk));
    }
    void init()
    {
        m_sim.ClearFaults();
        m_sim.ClearLog();
    }

    void operations_data()
    {
        QTest::addColumn<QStringList>("words");   // "@" stands for the operation's file
        QTest::addColumn<QStringList>("setup");   // makes the instrument differ from the file
        QTest::addColumn<QString>("command");     // the command the fault hits; "!": the first one programmed
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("key");         // what the message says, or empty: nothing
        using F = otlsim::Fault;

        const QStringList scan{"scan"};
        QTest::newRow("scan, endless printout") << scan << QStringList() << "G01" << int(F::EndlessPrintout) << int(CtlNoReaction)
                                                << "AddrAnswerTooLong";
        QTest::newRow("scan, endless line") << scan << QStringList() << "G01" << int(F::EndlessNoLf)
                                            << int(CtlNoReaction) << "AddrAnswerTooLong";
        QTest::newRow("scan, no ETX") << scan << QStringList() << "G01" << int(F::NoEtx) << int(CtlNoReaction)
                                      << "AddrAnswerUnfinished";
        QTest::newRow("scan, refused") << scan << QStringList() << "G01" << int(F::Refuse) << int(CtlNoReaction) << "AddrAnswerRefused";
        // A late answer looks like an empty address, and must not make a
        // phantom instrument of the next one.
        QTest::newRow("scan, late answer") << scan << QStringList() << "G01" << int(F::Delay) << int(CtlOk) << QString();

        const QStringList points{"points", "01"};
        QTest::newRow("points, endless printout") << points << QStringList() << "P15" << int(F::EndlessPrintout) << int(CtlNoReaction)
                                                  << "AnswerTooLongStopped";
        QTest::newRow("points, endless line") << points << QStringList() << "P15" << int(F::EndlessNoLf)
                                              << int(CtlNoReaction) << "AnswerTooLongStopped";
        QTest::newRow("points, no ETX") << points << QStringList() << "P15" << int(F::NoEtx) << int(CtlNoReaction) << "NoReaction";
        QTest::newRow("points, refused") << points << QStringList() << "P15" << int(F::Refuse) << int(CtlRefused) << QString();
        QTest::newRow("points, late answer") << points << QStringList() << "P15" << int(F::Delay) << int(CtlNoReaction)
                                             << "NoReaction";
        QTest::newRow("points, selection endless") << points << QStringList() << "G01" << int(F::EndlessPrintout)
                                                   << int(CtlNoReaction) << "AddrAnswerTooLong";

        const QStringList values{"values", "01"};
        QTest::newRow("values, endless printout") << values << QStringList() << "P18" << int(F::EndlessPrintout) << int(CtlNoReaction)
                                                  << "AnswerTooLongStopped";
        QTest::newRow("values, no ETX") << values << QStringList() << "P18" << int(F::NoEtx) << int(CtlNoReaction) << "NoReaction";
        QTest::newRow("values, refused") << values << QStringList() << "P18" << int(F::Refuse) << int(CtlRefused) << QString();

        const QStringList memory{"read-memory", "01", "@memory.txt", "--format", "2"};
        QTest::newRow("read-memory, endless line") << memory << QStringList() << "P04" << int(F::EndlessNoLf) << int(CtlNoReaction)
                                                   << "ReadOutLineTooLong";
        QTest::newRow("read-memory, no ETX") << memory << QStringList() << "P04" << int(F::NoEtx) << int(CtlNoReaction)
                                             << "ReadOutSilence";
        QTest::newRow("read-memory, refused") << memory << QStringList() << "P04" << int(F::Refuse) << int(CtlRefused)
                                              << "ReadOutRefused";
        QTest::newRow("read-memory, format refused") << memory << QStringList() << "N2" << int(F::Refuse) << int(CtlRefused)
                                                     << "CommandRefusedLine";

        const QStringList config{"load-config", "01", "@bench.agc"};
        // A load sends every value; the print cycle's is the one that fails.
        QTest::newRow("load-config, refused") << config << QStringList() << "Z000100" << int(F::Refuse) << int(CtlRefused) << QString();
        QTest::newRow("load-config, no ETX") << config << QStringList() << "Z000100" << int(F::NoEtx) << int(CtlNoReaction)
                                             << "NoReaction";
        QTest::newRow("load-config, endless printout") << config << QStringList() << "Z000100" << int(F::EndlessPrintout)
                                                       << int(CtlNoReaction) << QString();

        const QStringList connector{"restore-connector", "01", "0", "@bench.stc"};
        const QStringList limit{"set", "01", "0", "LimitMax", "150"};
        QTest::newRow("restore-connector, refused") << connector << limit << "!" << int(F::Refuse) << int(CtlRefused)
                                                    << QString();
        QTest::newRow("restore-connector, no ETX") << connector << limit << "!" << int(F::NoEtx) << int(CtlNoReaction)
                                                   << "NoReaction";
        QTest::newRow("restore-connector, endless printout") << connector << limit << "!" << int(F::EndlessPrintout)
                                                             << int(CtlNoReaction) << QString();
    }
    void operations()
    {
        QFETCH(QStringList, words);
        QFETCH(QStringList, setup);
        QFETCH(QString, command);
        QFETCH(int, fault);
        QFETCH(int, code);
        QFETCH(QString, key);
        for (QString& w : words)
            if (w.startsWith(QLatin1Char('@')))
                w = Path(w.mid(1));
        const QString memoryFile = Path(QStringLiteral("memory.txt"));
        QFile::remove(PartialReadOutName(memoryFile));
        {
            QFile f(memoryFile);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(kOldReadOut);
        }
        if (command == QLatin1String("!")) {
            // What a load sends when the instrument differs from the file,
            // and a second load, with nothing left to change, does not.
            QCOMPARE(Ctl(setup).code, int(CtlOk));
            m_sim.ClearLog();
            QCOMPARE(Ctl(words).code, int(CtlOk));
            const QStringList changing = m_sim.Log();
            m_sim.ClearLog();
            QCOMPARE(Ctl(words).code, int(CtlOk));
            const QStringList same = m_sim.Log();
            command.clear();
            for (const QString& c : changing)
                if (!same.contains(c)) {
                    command = c;
                    break;
                }
            QVERIFY2(!command.isEmpty(), qPrintable(changing.join(QLatin1Char(' '))));
            QCOMPARE(Ctl(setup).code, int(CtlOk));
            m_sim.ClearLog();
        }
        // A late answer comes a second after the 2 s time-out, while the
        // next command waits for its own.
        m_sim.SetFault(FaultOn(otlsim::Fault::Kind(fault), command, fault == otlsim::Fault::Delay ? 3000 : 0));

        QElapsedTimer clock;
        clock.start();
        const TRun r = Ctl(words);
        const qint64 took = clock.elapsed();
        QVERIFY2(r.code == code, qPrintable(QStringLiteral("status %1, stderr: %2").arg(r.code).arg(r.err)));
        // Bounded: the longest wait is the read-out's silence (10 s) or an
        // answer's total deadline, not a stream that runs for ever.
        QVERIFY2(took < 40000, qPrintable(QString::number(took)));
        if (!key.isEmpty())
            QVERIFY2(r.err.contains(TextStart(key)), qPrintable(r.err));
        if (code != CtlOk)
            QVERIFY2(!r.err.trimmed().isEmpty(), "a failure without a message");
        QVERIFY2(!r.err.contains(QLatin1String("otl.")), qPrintable(r.err));

        if (words.first() == QLatin1String("scan")) {
            // 00 is listed, no phantom at 02.
            QVERIFY2(r.out.contains(QLatin1String("KESSELHAUS WEST")), qPrintable(r.out));
            const QStringList rows = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            for (const QString& row : rows)
                QVERIFY2(!row.startsWith(QLatin1String("2 ")), qPrintable(r.out));
        }
        if (words.first() == QLatin1String("read-memory")) {
            QFile old(memoryFile);
            QVERIFY(old.open(QIODevice::ReadOnly));
            QCOMPARE(old.readAll(), kOldReadOut);
            QFile partial(PartialReadOutName(memoryFile));
            if (partial.open(QIODevice::ReadOnly)) {
                const QByteArray kept = partial.readAll();
                QVERIFY(kept.isEmpty() || kept.endsWith("\r\n"));
            }
        }
        // The bus answers the next command: the faulty instrument was
        // stopped, its neighbour is heard.
        const TRun next = Ctl({"info", "00"});
        QVERIFY2(next.code == CtlOk, qPrintable(next.err));
        QVERIFY(next.out.contains(QLatin1String("KESSELHAUS WEST")));
    }
};

QTEST_GUILESS_MAIN(TstHostile)
#include "tst_hostile.moc"
