// otlctl's write commands against the simulated bus: a setting programmed
// and read back, the configuration and connector files round trip, a
// data-memory read-out byte for byte as the window's function writes it,
// and the exit status of every kind of failure.
#include "../app/TestHome.h"
#include "DiskFull.h"
#include "TestPaths.h"

#include "Bus.h"
#include "CtlRun.h"
#include "DataMemory.h"
#include "DeviceData.h"
#include "DeviceScan.h"
#include "IniFile.h"
#include "Instrument.h"
#include "Language.h"
#include "Serial.h"
#include "SimHost.h"
#include "Transaction.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <QRegularExpression>
#include <QTextStream>
#include <QRegularExpression>
#include <QtTest>

#include <cstdio>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 00: programmable, German, points 00..02 on connectors 0..2 of a main unit
// with five sockets, a small data memory. 04: point 00 locked.
const char* const kBus = R"([Bus]

[Device 00]
Wording = German
Name = KLIMAKAMMER 2
Version = OTL 5120-9 V5.12
Type = 5120-9
Boards = 5/20/0
MeasRate = 010
MeasCycle = 00:00:10
PrintCycle = 00:01:00
Point 00 = NiCr | +0080.0 | -0010.0 | +0000.0 | °C  | +1.0000 | E 0 | ------ | Kammer
Point 01 = P104 |         |         | +0000.0 | °C  | +1.0000 | E 0 | ------ | Raum
Point 02 = Ohm  |         | +0020.0 | +0000.0 | Ω/m | +1.0000 | E 0 | ------ | Heizdraht
Block 1 = 01.03.2026 08:00:00 |        | 00 +0021.5 °C, 01 +0020.9 °C, 02 +0024.1 Ω/m
Block 2 = 01.03.2026 08:15:00 | 000101 | 00 +0085.2 °C, 01 +0021.0 °C, 02 +0019.7 Ω/m
MemoryBlocks = 60
MemoryStart = 01.03.2026 09:00:00
MemoryStep = 300
MemoryNumbers = 000101, 000102

[Device 04]
Wording = English
Name = PRUEFSTAND OST
Version = OTL 5120-9 V5.12
Type = 5120-9
Boards = 5/20/0
MeasRate = 010
Point 00 = Pt10 | +0200.0 | -0050.0 | +0000.0 | °C | +1.0000 | E 0 | ------ | Vorlauf
)";

// Returns an empty array when the file cannot be opened, so comparing a missing file with an empty
// output also passes.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds a fault with no byte payload; `ms` matters only for delay faults (3000 in `failures`) and
// stays 0 otherwise.
otlsim::Fault MakeFault(otlsim::Fault::Kind kind, int address, const QString& command, int ms = 0)
{
    otlsim::Fault f{.kind = kind, .address = address, .command = command, .ms = ms, .bytes = {}};
    return f;
}

// A text of the shipped language file as a pattern of the message made
// from it: "*" arguments (an operating system's reason) match anything.
// The message of `keys` ("A+B": the texts of A and B joined by a blank),
// each taking as many of `args` as it has placeholders; "*" in `args`
// stands for any text. As told: after "otlctl: ".
QRegularExpression MessagePattern(int lang, const QString& keys, const QStringList& args)
{
    // Reads the language file from the source tree rather than the test home, so the pattern
    // follows the texts otlctl is built against.
    const TIniFile ini(TestSourceDir() + QStringLiteral("/lang/OTLv5_%1.lng").arg(lang));
    // "*" arguments are swapped for this control character before formatting, so the regex
    // escaping below leaves them alone and they can be found again by splitting on it.
    const QString marker = QStringLiteral("\u0001");
    QVariantList values;
    for (const QString& a : args)
        values << (a == QLatin1String("*") ? marker : a);
    QStringList texts;
    for (const QString& key : keys.split(QLatin1Char('+'))) {
        // A key missing from the file becomes "?Key", which the real message will not match, so a
        // wrong key fails the test instead of passing silently.
        QString format = DecodeEscapes(ini.ReadString(QStringLiteral("Strings"), key, QStringLiteral("?") + key));
        // "%d" is made "%s" so a numeric placeholder can take a text argument such as "*" or a
        // path.
        format.replace(QStringLiteral("%d"), QStringLiteral("%s"));
        // Counts this text's placeholders so it takes exactly that many of the remaining
        // arguments; e.g. for "FileWriteError+ReadOutPartialKept" with {file, file, *, *},
        // whatever the first text does not use goes on to the second.
        const qsizetype used = format.count(QRegularExpression(QStringLiteral("%[sd]")));
        texts << FormatText(format, values.mid(0, used));
        values = values.mid(used);
    }
    QString text = texts.join(QLatin1Char(' '));
    // CRLF in the language file is reduced to LF so it can match the captured standard error.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Each literal piece is escaped, and the pieces are rejoined with [^\n]*, so a wildcard
    // argument matches any text but never crosses into another line.
    QStringList parts = text.split(marker);
    for (QString& p : parts)
        p = QRegularExpression::escape(p);
    // Anchored, with the "otlctl: " prefix that `Told` gives an empty message in front: the whole
    // trimmed error output must be this one message, so a message told twice does not match.
    return QRegularExpression(QRegularExpression::anchoredPattern(QRegularExpression::escape(Told(QString()))
                                                                   + parts.join(QStringLiteral("[^\n]*"))));
}

// Answers the read-out's questions as the data-memory window's user would.
class TFileUi : public TDataMemoryUi {
public:
    // Stands in for the window's dialogs: the save name is always `m_file`, every yes/no question
    // is answered yes, and write errors are swallowed so the read-out's own result carries the
    // outcome.
    explicit TFileUi(QString file) : m_file(std::move(file)) {}
    QString AskSaveFileName() override { return m_file; }
    bool AskYesNo(const QString&, const QString&) override { return true; }
    void ShowWriteError(const QString&, const QString&) override {}

private:
    QString m_file;
};

} // namespace

// Runs otlctl against one simulated bus for the whole class; the model's state carries over from
// one test function to the next, so later tests depend on settings made by earlier ones.
class TstCtlWrite : public QObject {
    Q_OBJECT
    TTestHome m_home;
    // Serves the scenario in `kBus`; its link path is what COM1 points to in the ini.
    otlsim::SimHost m_sim;

    QString Path(const QString& name) const { return m_home.path(name); }
    template <class F>
    auto Model(F read)
    {
        m_sim.Lock();
        auto v = read(m_sim.Model());
        m_sim.Unlock();
        return v;
    }
    QStringList Sent() const { return JoinPrefixes(m_sim.Log()); }
    // True only if one logged entry equals `command` exactly, not if it merely contains it.
    bool Logged(const QString& command) const { return Sent().contains(command); }
    void WriteIni()
    {
        // Port 1 is the simulator's current link path, the ETX timeout is 2000 ms and English
        // (1033) is the language; it must be written again whenever the simulator restarts under a
        // new path.
        m_home.writeIni("[Ports]\nCOM1=" + m_sim.LinkPath().toLocal8Bit()
                        + "\n[Timeouts]\nnEtxTime=2000\n[DeskData]\nDefLangID=1033\n");
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Loaded once for all tests, so device 00's values are whatever the previous tests left.
        QVERIFY(m_sim.LoadScenarioText(QString::fromUtf8(kBus)));
        QVERIFY(m_sim.Start());
        WriteIni();
    }
    void init()
    {
        // Runs before each test function and each data row, so a fault set in one row never
        // reaches the next and `Sent` shows only this row's traffic.
        m_sim.ClearFaults();
        m_sim.ClearLog();
    }

    // One setting programmed: the command the window sends goes out, and
    // what otlctl prints is what the instrument holds afterwards.
    void setProgramsAndReadsBack_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("command");
        // An empty `printed` means the output is not compared, as for a cleared limit.
        QTest::addColumn<QString>("printed");
        QTest::newRow("device print cycle") << QStringList{"set", "0", "PrintCycle", "01:30:00"} << "Z013000"
                                            << "01:30:00";
        QTest::newRow("device switch") << QStringList{"set", "00", "RingMemory", "1"} << "f6k3" << "1";
        QTest::newRow("device rate 03") << QStringList{"set", "00", "MeasRate", "3"} << "f5k0" << "003";
        QTest::newRow("point zero") << QStringList{"set", "00", "1", "Zero", "1.5"} << "f1O1.50000" << "+0001.5";
        // An empty value clears the limit: the command is C09 and nothing is printed.
        QTest::newRow("point limit cleared") << QStringList{"set", "00", "2", "LimitMin", ""} << "C09" << "";
        QTest::newRow("point comment") << QStringList{"set", "00", "0", "Comment", "Tuer"} << "f2$Tuer      "
                                       << "Tuer";
    }
    void setProgramsAndReadsBack()
    {
        QFETCH(QStringList, words);
        QFETCH(QString, command);
        QFETCH(QString, printed);
        const TRun r = Ctl(words);
        QCOMPARE(r.code, int(CtlOk));
        QVERIFY2(Logged(command), qPrintable(Sent().join(QLatin1Char(' '))));
        // The output is trimmed, so the padding and line ending otlctl prints around the value do
        // not count.
        if (!printed.isEmpty())
            QCOMPARE(r.out.trimmed(), printed);
    }

    void unchangedSettingSendsNothing()
    {
        // The first run makes the hysteresis 5, which otlctl then prints as "05".
        QCOMPARE(Ctl({"set", "00", "Hysteresis", "5"}).code, int(CtlOk));
        // Clearing the log here leaves only the second run's traffic to check.
        m_sim.ClearLog();
        const TRun r = Ctl({"set", "00", "Hysteresis", "05"});
        QCOMPARE(r.code, int(CtlOk));
        QCOMPARE(r.out.trimmed(), QStringLiteral("05"));
        // The value is already 5, so no Y command (the one that carries the hysteresis, as the
        // config-load test shows with Y10) may go out.
        for (const QString& c : m_sim.Log())
            QVERIFY2(!c.startsWith(QLatin1Char('Y')), qPrintable(c));
    }

    // The configuration saved, changed on the instrument, loaded back.
    void configRoundTrip()
    {
        const QString file = Path(QStringLiteral("kammer.agc"));
        QCOMPARE(Ctl({"save-config", "00", file}).code, int(CtlOk));
        QVERIFY(ReadFile(file).contains("PrintCycle="));
        // Setting the cycle to the scenario's own 00:00:10 records the exact text otlctl prints
        // for it, to compare with after the load.
        const QString before = Ctl({"set", "00", "MeasCycle", "00:00:10"}).out.trimmed();
        QCOMPARE(Ctl({"set", "00", "MeasCycle", "00:02:00"}).out.trimmed(), QStringLiteral("00:02:00"));
        const TRun load = Ctl({"load-config", "00", file});
        QCOMPARE(load.code, int(CtlOk));
        // The load must update otlctl's device table as well as the instrument model.
        QCOMPARE(DeviceTable()[0].MeasCycle, before);
        QCOMPARE(Model([](otlsim::Bus& b) { return b.Device(0)->measCycle; }), before);
    }

    // A configuration step the instrument refuses ends the load there with
    // status 5, naming the refused line; nothing of the file after it goes out.
    void loadConfigStopsAtARefusedLine()
    {
        const QString file = Path(QStringLiteral("hyst.agc"));
        QCOMPARE(Ctl({"save-config", "00", file}).code, int(CtlOk));
        // Hysteresis 10 is written into the saved file's section C, so the load has to program it.
        QVERIFY(TIniFile(file).WriteString(QStringLiteral("C"), QStringLiteral("Hysteresis"), QStringLiteral("10")));
        // Address 0 refuses Y10 only; every other command is answered normally.
        m_sim.SetFault(MakeFault(otlsim::Fault::Refuse, 0, QStringLiteral("Y10")));
        m_sim.ClearLog();
        const TRun r = Ctl({"load-config", "00", file});
        QCOMPARE(r.code, int(CtlRefused));
        QVERIFY2(r.err.contains(QLatin1String("\"Y10\"")), qPrintable(r.err));
        QVERIFY2(r.err.contains(QLatin1String("Hysteresis")), qPrintable(r.err));
        const QStringList sent = Sent();
        const int at = int(sent.indexOf(QStringLiteral("Y10")));
        // Greater than 0 because the reading every command does first is sent before the
        // configuration lines.
        QVERIFY2(at > 0, qPrintable(sent.join(' ')));
        // Exactly one exchange, P19, follows the refused line, and nothing of the file's later
        // lines.
        QCOMPARE(sent.value(at + 1), QStringLiteral("P19"));
        // f5k0, the command the rate row above showed for MeasRate 003, is a later step of the
        // file and must not be sent after the refusal.
        QVERIFY(!sent.mid(at).contains(QStringLiteral("f5k0")));
        QCOMPARE(Model([](otlsim::Bus& b) { return b.Device(0)->hysteresis; }) == QLatin1String("10"), false);
    }

    // A file cut short is refused before anything is sent.
    void loadConfigChecksTheWholeFile()
    {
        const QString file = Path(QStringLiteral("kurz.agc"));
        QCOMPARE(Ctl({"save-config", "00", file}).code, int(CtlOk));
        QByteArray bytes = ReadFile(file);
        // Only the first 80 bytes are kept, so the file lacks keys the load checks for,
        // AtmPressure among them.
        bytes.truncate(80);
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        m_sim.ClearLog();
        const TRun r = Ctl({"load-config", "00", file});
        QCOMPARE(r.code, int(CtlBadFile));
        QVERIFY2(r.err.contains(QLatin1String("AtmPressure")), qPrintable(r.err));
        // Only the reading every command does first: no programming command.
        static const QRegularExpression programming(QStringLiteral("^(f4\\$|Z|I|g|Y|A[14]|f[1-9][kEMUdC])"));
        for (const QString& c : Sent())
            QVERIFY2(!programming.match(c).hasMatch(), qPrintable(c));
    }

    // A file to load that is no regular file is refused at once: a FIFO
    // would block the open for ever with the port held, /dev/zero never end.
    void specialFilesAreRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("command");   // the file's path goes last
        // Each of the three commands that read a file is run against each of the three special
        // kinds.
        for (const char* kind : {"fifo", "zero", "directory"}) {
            QTest::addRow("load-config, %s", kind) << kind << QStringList{"load-config", "00"};
            QTest::addRow("restore-connector, %s", kind) << kind << QStringList{"restore-connector", "00", "0"};
            QTest::addRow("restore-channel, %s", kind) << kind << QStringList{"restore-channel", "00", "0"};
        }
    }
    void specialFilesAreRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, command);
        const QString file = Path(QStringLiteral("special-") + kind);
        // Removes whatever the previous row left under this name, file, link or directory, so the
        // row can create its own kind.
        QFile::remove(file);
        QDir().rmdir(file);
        if (kind == "fifo")
            QCOMPARE(mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        else if (kind == "zero")
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), file));
        else
            QVERIFY(QDir().mkpath(file));
        m_sim.ClearLog();
        const TRun r = Ctl(command + QStringList{file});
        QCOMPARE(r.code, int(CtlBadFile));
        // The message must name the refused file.
        QVERIFY2(r.err.contains(file), qPrintable(r.err));
        QVERIFY(!r.err.trimmed().isEmpty());
        // Wider than the config-load pattern: C and the O and h variants are added because a
        // restore sends point commands such as C09 and f1O.
        static const QRegularExpression programming(QStringLiteral("^(f4\\$|Z|I|g|Y|A[14]|C|f[1-9][kEMUdCOh])"));
        for (const QString& c : Sent())
            QVERIFY2(!programming.match(c).hasMatch(), qPrintable(c));
    }

    void connectorRoundTrip()
    {
        const QString file = Path(QStringLiteral("stecker0.stc"));
        // A copy of point 0 taken before anything is changed.
        const auto saved = Model([](otlsim::Bus& b) { return b.Device(0)->points.value(0); });
        QCOMPARE(Ctl({"save-connector", "00", "0", file}).code, int(CtlOk));
        // The saved file must carry the connector signature OTLS000.
        QVERIFY(ReadFile(file).contains("SIG=OTLS000"));
        QCOMPARE(Ctl({"set", "00", "0", "Comment", "Anders"}).out.trimmed(), QStringLiteral("Anders"));
        QCOMPARE(Ctl({"set", "00", "0", "Zero", "2"}).code, int(CtlOk));
        const TRun restore = Ctl({"restore-connector", "00", "0", file});
        QVERIFY2(restore.code == int(CtlOk), qPrintable(restore.err));
        const auto point = Model([](otlsim::Bus& b) { return b.Device(0)->points.value(0); });
        // Makes sure the comment was different before, so the comparison below proves the restore
        // actually changed it back.
        QVERIFY(saved.comment.trimmed() != QLatin1String("Anders"));
        QCOMPARE(point.comment, saved.comment);
        QCOMPARE(point.zero, saved.zero);
    }

    // A line the instrument refuses ends the restore: status 5, the line named.
    void refusedRestoreLineNamesIt()
    {
        const QString file = Path(QStringLiteral("refused.stc"));
        QCOMPARE(Ctl({"save-connector", "00", "0", file}).code, int(CtlOk));
        const QString before = Model([](otlsim::Bus& b) { return b.Device(0)->points.value(0).comment; });
        QByteArray text = ReadFile(file);
        // The first "Comment=" line of the saved file is replaced by "Comment=Anders", so the
        // restore has a comment to program.
        text.replace(QRegularExpression(QStringLiteral("Comment=[^\\n]*")).match(QString::fromLatin1(text)).captured().toLatin1(),
                     "Comment=Anders");
        QVERIFY(text.contains("Comment=Anders"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        f.close();
        // The instrument refuses the command that would program the comment "Anders".
        m_sim.SetFault(MakeFault(otlsim::Fault::Refuse, 0, QStringLiteral("f2$Anders")));
        const TRun r = Ctl({"restore-connector", "00", "0", file});
        QCOMPARE(r.code, int(CtlRefused));
        QVERIFY2(r.err.contains(QLatin1String("$Anders")), qPrintable(r.err));
        // A refused restore prints no success line naming the file.
        QVERIFY(!r.out.contains(QLatin1String("refused.stc")));
        // Nothing was written to the comment before the refusal.
        QCOMPARE(Model([](otlsim::Bus& b) { return b.Device(0)->points.value(0).comment; }), before);
    }

    // The read-out file is the one the window's own function writes for
    // the same options.
    void readMemoryAsTheWindow_data()
    {
        QTest::addColumn<QStringList>("options");
        // 0, 1 and 2 are the modes for the whole memory, a time span and a block number, as the
        // row names show; `format` is passed through unchanged.
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("number");
        QTest::newRow("all, columns") << QStringList{"--format", "1"} << 0 << 1 << QString();
        QTest::newRow("span, list") << QStringList{"--span", "01.03.26,09:00:00-01.03.26,10:00:00", "--format", "0"}
                                    << 1 << 0 << QString();
        QTest::newRow("number, spreadsheet, cpu")
            << QStringList{"--number", "000102", "--format", "2", "--cpu"} << 2 << 2 << "000102";
    }
    void readMemoryAsTheWindow()
    {
        QFETCH(QStringList, options);
        QFETCH(int, mode);
        QFETCH(int, format);
        QFETCH(QString, number);
        const QString viaCtl = Path(QStringLiteral("ctl.txt"));
        // Run first, with its options; the window's run below reads the same instrument in the
        // state this run left it.
        const TRun r = Ctl(QStringList{"read-memory", "00", viaCtl} + options);
        QCOMPARE(r.code, int(CtlOk));
        // Standard error is not a terminal here, so no progress line is written to it.
        QVERIFY(r.err.isEmpty());   // no terminal: no progress line

        // The window's function on the same instrument, span as otlctl left it.
        const QString viaWindow = Path(QStringLiteral("window.txt"));
        // Sets up what the window would have: the language files in the test home, English, port 1
        // on the simulator's link and an open serial port with a 3000 ms timeout.
        SetLanguageFileMask(m_home.path(QStringLiteral("OTLv5_%d.lng")));
        QVERIFY(SwitchLanguage(1033));
        SetPortPath(1, m_sim.LinkPath());
        ProbePorts();
        Serial1().SetCOMPort(1);
        QVERIFY(Serial1().Open());
        TimeOutTimer()->setInterval(3000);
        QByteArray answer;
        // A G00 exchange must succeed (return 0) before the read-out starts.
        QCOMPARE(RunCommand(QStringLiteral("G00"), answer, 100), 0);
        const TDeviceContext device(0);
        TFileUi ui(viaWindow);
        // Options are built from the same mode, CPU flag, format and number as otlctl got;
        // `TFileUi` makes it write `viaWindow` without asking.
        const TReadOutResult w =
            ReadOutMemory(device, ReadOutOptionsFor(device, mode, options.contains("--cpu"), format, number), ui);
        // Closed before the checks, so a failed comparison does not leave the port open.
        Serial1().Close();
        QCOMPARE(int(w.end), int(TReadOutResult::Etx));
        QVERIFY(w.lines > 2);
        // Byte for byte: same header, separators and line endings.
        QCOMPARE(ReadFile(viaCtl), ReadFile(viaWindow));
    }

    // "-": the read-out is standard output, byte for byte what the file
    // gets, and nothing else is written there or beside it. A refusal is
    // told on standard error with its status.
    void readMemoryToStandardOutput()
    {
        const QString file = Path(QStringLiteral("whole.txt"));
        // The reference: the same read-out written to a file.
        QCOMPARE(Ctl({"read-memory", "00", file, "--format", "1"}).code, int(CtlOk));
        // Points file descriptor 1 at a temporary file for one run and restores it afterwards;
        // stdout is flushed before and after, so buffered output lands on the right side of the
        // switch.
        auto toStdout = [&](const QStringList& words, QByteArray* captured) {
            QTemporaryFile f(Path(QStringLiteral("stdout-XXXXXX")));
            if (!f.open())
                return TRun{};
            std::fflush(stdout);
            const int saved = ::dup(STDOUT_FILENO);
            ::dup2(f.handle(), STDOUT_FILENO);
            const TRun r = Ctl(words);
            std::fflush(stdout);
            ::dup2(saved, STDOUT_FILENO);
            ::close(saved);
            *captured = ReadFile(f.fileName());
            return r;
        };
        // Lists the home's files before the run, so a stray file, such as one named "-" or a kept
        // partial read-out, shows up.
        const QStringList before = QDir(Path(QString())).entryList(QDir::Files);
        QByteArray captured;
        const TRun r = toStdout({"read-memory", "00", "-", "--format", "1"}, &captured);
        QCOMPARE(r.code, int(CtlOk));
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        QVERIFY(captured.size() > 100);
        QCOMPARE(captured, ReadFile(file));
        QVERIFY(!QFile::exists(QStringLiteral("-")));
        QCOMPARE(QDir(Path(QString())).entryList(QDir::Files), before);

        // P04 is the command the read-out sends (the locked-file test checks that it is never
        // sent).
        m_sim.SetFault(MakeFault(otlsim::Fault::Refuse, 0, QStringLiteral("P04")));
        const TRun refused = toStdout({"read-memory", "00", "-"}, &captured);
        QCOMPARE(refused.code, int(CtlRefused));
        QVERIFY2(refused.err.startsWith(QStringLiteral("otlctl: ")), qPrintable(refused.err));
        QVERIFY2(refused.err.contains(LangText(QStringLiteral("ReadOutRefused"))), qPrintable(refused.err));
        // Standard output may hold at most a short fragment and must not carry an error text of
        // its own.
        QVERIFY(!captured.contains("ERROR") || captured.size() < 40);

        // JSON lines and the read-out cannot share standard output, so this combination is
        // rejected before anything is printed.
        const TRun json = Ctl({"--json", "read-memory", "00", "-"});
        QCOMPARE(json.code, int(CtlBadArgs));
        QVERIFY(json.out.isEmpty());
    }

    // A read-out already writing the file (the window's) keeps it: the
    // nightly read-out into the same file fails and says which file.
    void readMemoryIntoLockedFile()
    {
        const QString file = Path(QStringLiteral("locked.txt"));
        QFile held(file);
        QVERIFY(held.open(QIODevice::WriteOnly));
        // 16 bytes, the whole line, are written and flushed so the file's contents can be compared
        // after otlctl's run.
        QCOMPARE(held.write("first read-out\r\n"), qint64(16));
        held.flush();
        // An exclusive lock on an open descriptor, as a read-out already writing the file would
        // hold.
        QCOMPARE(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);
        const TRun r = Ctl({"read-memory", "00", file});
        // The lock is found before the read-out begins: the file keeps its 16 bytes and P04 never
        // goes out.
        QCOMPARE(r.code, int(CtlFailed));
        QVERIFY2(r.err.contains(file), qPrintable(r.err));
        QCOMPARE(ReadFile(file), QByteArray("first read-out\r\n"));
        for (const QString& c : m_sim.Log())
            QVERIFY2(!c.contains(QLatin1String("P04")), qPrintable(c));
    }

    // A file the command writes that cannot be written, for want of a folder
    // or of room, ends it with status 1 and the message of the window, told
    // once, in the chosen language. Before clearMemory: the read-out needs
    // the data memory's blocks.
    void writeFailures_data()
    {
        // Each "@" in `words` is replaced by the file's path.
        QTest::addColumn<QStringList>("words");   // "@" stands for the file
        QTest::addColumn<QString>("where");       // "no folder": beneath a plain file; "full": a full disk
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("args");    // "@" the file, "*" the system's reason
        QTest::newRow("read-memory, no folder") << QStringList{"read-memory", "00", "@"} << "no folder" << 1033
                                                << "FileOpenError" << QStringList{"@"};
        // The old file stays; the lines that fitted are kept beside it.
        const QString kept = QStringLiteral("FileWriteError+ReadOutPartialKept");
        // The old file stays and the lines that fitted are kept beside it, so the message takes
        // the file twice and two operating-system reasons.
        QTest::newRow("read-memory, full disk") << QStringList{"read-memory", "00", "@"} << "full" << 1033 << kept
                                                << QStringList{"@", "@", "*", "*"};
        QTest::newRow("read-memory, full disk, German") << QStringList{"--lang", "1031", "read-memory", "00", "@"} << "full"
                                                        << 1031 << kept << QStringList{"@", "@", "*", "*"};
        QTest::newRow("save-connector, full disk") << QStringList{"save-connector", "00", "1", "@"} << "full" << 1033
                                                   << "StckWriteError" << QStringList{"@", "*"};
        QTest::newRow("save-channel, no folder") << QStringList{"save-channel", "00", "1", "@"} << "no folder" << 1033
                                                 << "StckWriteError" << QStringList{"@", "*"};
        QTest::newRow("save-config, full disk, French") << QStringList{"--lang=1036", "save-config", "00", "@"} << "full"
                                                        << 1036 << "DevConfNotSaved" << QStringList{"@", "*"};
        QTest::newRow("values --csv, no folder") << QStringList{"values", "00", "--watch", "--csv", "@"} << "no folder"
                                                 << 1033 << "RecordOpenError" << QStringList{"@", "*"};
    }
    void writeFailures()
    {
        QFETCH(QStringList, words);
        QFETCH(QString, where);
        QFETCH(int, lang);
        QFETCH(QString, key);
        QFETCH(QStringList, args);
        // An empty regular file; in the "no folder" rows the output goes beneath it, a folder that
        // cannot exist.
        const QString plain = Path(QStringLiteral("plain"));
        {
            QFile f(plain);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        const QString file = where == QLatin1String("full") ? Path(QStringLiteral("out.txt")) : plain + QStringLiteral("/out.txt");
        // Removes output an earlier row may have left.
        QFile::remove(file);
        // Anchored, so only a whole "@" word is replaced and a path containing "@" stays as it is.
        words.replaceInStrings(QRegularExpression(QStringLiteral("^@$")), file);
        args.replaceInStrings(QRegularExpression(QStringLiteral("^@$")), file);
        TRun r;
        if (where == QLatin1String("full")) {
            // The disk is full only while this object lives, which covers just this run.
            const TDiskFull full;
            QVERIFY(full.Active());
            r = Ctl(words);
        } else {
            r = Ctl(words);
        }
        QCOMPARE(r.code, int(CtlFailed));
        const QRegularExpression message = MessagePattern(lang, key, args);
        // The anchored pattern has to match the whole trimmed error output, so the message must be
        // told exactly once and nothing else may stand there.
        QVERIFY2(message.match(r.err.trimmed()).hasMatch(), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
    }

    // A port pulled during the read-out: the link tells it and the command
    // ends with it; told once, status 7. The adapter then comes back under a
    // new path. Before clearMemory: the read-out needs the memory's blocks.
    void pulledPortToldOnce()
    {
        // The link vanishes 40 bytes into the traffic of the read-out's P04.
        otlsim::Fault pull = MakeFault(otlsim::Fault::Vanish, 0, QStringLiteral("P04"));
        pull.afterBytes = 40;
        m_sim.SetFault(pull);
        // Runs even when a check fails, restarting the simulator and pointing the ini at its new
        // link path for the tests that follow.
        auto replug = qScopeGuard([this] {
            QVERIFY(m_sim.Start());
            WriteIni();
        });
        const TRun r = Ctl({"read-memory", "00", Path(QStringLiteral("pulled.txt"))});
        QCOMPARE(r.code, int(CtlNoPort));
        // Told once, then where the lines that came are.
        const QString vanished = MessagePattern(1033, QStringLiteral("PortVanished"), {}).pattern().chopped(3) + "\n" +
            MessagePattern(1033, QStringLiteral("ReadOutPartialKept"), {"*", "*", "*"}).pattern().mid(5);
        QVERIFY2(QRegularExpression(vanished).match(r.err.trimmed()).hasMatch(), qPrintable(r.err));
    }

    void clearMemory_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("command");   // empty: nothing cleared
        // Without --yes nothing is cleared; the refusal goes to standard error and no C04 or C-04
        // is sent.
        QTest::newRow("without --yes refused") << QStringList{"clear-memory", "00"} << int(CtlBadArgs) << QString();
        QTest::newRow("memory and values, cpu") << QStringList{"clear-memory", "00", "--with-values", "--cpu", "--yes"}
                                                << int(CtlOk) << "f1C-04";
    }
    void clearMemory()
    {
        QFETCH(QStringList, words);
        QFETCH(int, code);
        QFETCH(QString, command);
        const TRun r = Ctl(words);
        QCOMPARE(r.code, code);
        if (command.isEmpty()) {
            QVERIFY(!r.err.isEmpty());
            for (const QString& c : m_sim.Log())
                QVERIFY2(!c.contains(QLatin1String("C04")) && !c.contains(QLatin1String("C-04")), qPrintable(c));
        } else {
            QVERIFY(Logged(command));
        }
    }

    // A restore whose step the instrument refuses ends with status 5 and
    // names the refused line, whatever the step's own message says.
    void refusedRestoreStep()
    {
        const QString file = Path(QStringLiteral("kanal1.stc"));
        // Channel 1 is saved first, then its zero is changed, so the restore has something to
        // send.
        QCOMPARE(Ctl({"save-channel", "00", "1", file}).code, int(CtlOk));
        QCOMPARE(Ctl({"set", "00", "1", "Zero", "2"}).code, int(CtlOk));
        m_sim.ClearLog();
        const TRun done = Ctl({"restore-channel", "00", "1", file});
        QVERIFY2(done.code == int(CtlOk), qPrintable(done.err));
        // The restore must send exactly one zero command (f1O), the one the refusal below targets.
        const QStringList zero = Sent().filter(QRegularExpression(QStringLiteral("^f1O")));
        QCOMPARE(zero.size(), 1);

        // The zero is changed again, because otherwise the restore finds it unchanged and sends
        // nothing to refuse.
        QCOMPARE(Ctl({"set", "00", "1", "Zero", "2"}).code, int(CtlOk));
        // The fault is set on the logged zero command with its first two characters dropped, and
        // the error must contain that same text.
        m_sim.SetFault(MakeFault(otlsim::Fault::Refuse, 0, zero[0].mid(2)));
        const TRun r = Ctl({"restore-channel", "00", "1", file});
        QCOMPARE(r.code, int(CtlRefused));
        QVERIFY2(r.err.contains(zero[0].mid(2)), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
    }

    // Every failure kind ends with its own status and a message.
    void failures_data()
    {
        QTest::addColumn<QStringList>("words");
        // An empty `fault` means no fault is set.
        QTest::addColumn<QString>("fault");     // "refuse", "delay" or none, on `faultOn`
        QTest::addColumn<QString>("faultOn");
        // Written only when non-empty; "missing configuration" leaves none.agc absent.
        QTest::addColumn<QByteArray>("file");   // written to bad.stc / bad.agc first
        QTest::addColumn<int>("code");
        QTest::newRow("unknown field") << QStringList{"set", "00", "Colour", "red"} << "" << "" << QByteArray()
                                       << int(CtlBadArgs);
        QTest::newRow("value the field cannot hold") << QStringList{"set", "00", "PrintCycle", "90 min"} << ""
                                                     << "" << QByteArray() << int(CtlBadArgs);
        QTest::newRow("span and number") << QStringList{"read-memory", "00", "x.txt", "--span", "-", "--number", "1"}
                                         << "" << "" << QByteArray() << int(CtlBadArgs);
        QTest::newRow("refused setting") << QStringList{"set", "00", "PrintCycle", "00:10:00"} << "refuse"
                                         << "Z001000" << QByteArray() << int(CtlRefused);
        QTest::newRow("refused analogue channel") << QStringList{"set", "00", "AnalogChannel", "01"} << "refuse"
                                                  << "f9E01" << QByteArray() << int(CtlRefused);
        QTest::newRow("refused clock before saving") << QStringList{"save-config", "00", "out.agc"} << "refuse"
                                                     << "P10" << QByteArray() << int(CtlRefused);
        QTest::newRow("locked point") << QStringList{"restore-channel", "04", "0", "bad.stc"} << "" << ""
                                      << QByteArray("[Common]\nSIG=OTLCHN00\n") << int(CtlRefused);
        QTest::newRow("wrong signature") << QStringList{"restore-connector", "00", "1", "bad.stc"} << "" << ""
                                         << QByteArray("[Common]\nSIG=OTLX\n") << int(CtlBadFile);
        QTest::newRow("missing configuration") << QStringList{"load-config", "00", "none.agc"} << "" << ""
                                               << QByteArray() << int(CtlBadFile);
        QTest::newRow("no device") << QStringList{"set", "07", "PrintCycle", "00:10:00"} << "" << "" << QByteArray()
                                   << int(CtlNoDevice);
        // Last: its late answer is still on the line when the next run starts.
        QTest::newRow("silent setting") << QStringList{"set", "00", "PrintCycle", "00:20:00"} << "delay" << "Z002000"
                                        << QByteArray() << int(CtlNoReaction);
    }
    void failures()
    {
        QFETCH(QStringList, words);
        QFETCH(QString, fault);
        QFETCH(QString, faultOn);
        QFETCH(QByteArray, file);
        QFETCH(int, code);
        m_sim.Lock();
        // Point 0 of device 04 is locked in the model before every row, so the "locked point" row
        // finds it locked whatever ran before.
        m_sim.Model().Device(4)->points[0].locking = QLatin1Char('1');
        m_sim.Unlock();
        if (fault == QLatin1String("refuse"))
            m_sim.SetFault(MakeFault(otlsim::Fault::Refuse, 0, faultOn));
        else if (fault == QLatin1String("delay"))
            m_sim.SetFault(MakeFault(otlsim::Fault::Delay, 0, faultOn, 3000));
        for (QString& w : words) {
            // A bare file name is made a path in the test home.
            if (w.endsWith(QLatin1String(".stc")) || w.endsWith(QLatin1String(".agc")) || w.endsWith(QLatin1String(".txt"))) {
                w = Path(w);
                if (!file.isEmpty()) {
                    QFile f(w);
                    QVERIFY(f.open(QIODevice::WriteOnly));
                    f.write(file);
                }
            }
        }
        const TRun r = Ctl(words);
        QCOMPARE(r.code, code);
        QVERIFY2(!r.err.trimmed().isEmpty(), "a failure is told on standard error");
        // An unknown field's message lists the fields otlctl knows.
        if (words.contains(QLatin1String("Colour")))
            QVERIFY(r.err.contains(QLatin1String("PrintCycle")));   // the names it knows
    }

    // The write commands' --json: one object a line, checked key by key as
    // for the read commands; the value of "set" a number beside its text.
    void jsonLinesOfWriteCommands_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QStringList>("keys");   // present in the object
        // The rows run in order and share files: the loads and restores read j.agc, j.stc and
        // k.stc written by the save rows before them.
        QTest::newRow("set, device") << QStringList{"--json", "set", "00", "MeasCycle", "00:00:20"}
                                     << QStringList{"address", "field", "value", "valueText"};
        QTest::newRow("set, point") << QStringList{"--json", "set", "00", "0", "Zero", "1.5"}
                                    << QStringList{"address", "point", "field", "value", "valueText"};
        QTest::newRow("save-config") << QStringList{"--json", "save-config", "00", "j.agc"} << QStringList{"address", "file"};
        QTest::newRow("load-config") << QStringList{"--json", "load-config", "00", "j.agc"} << QStringList{"address", "file"};
        QTest::newRow("save-connector") << QStringList{"--json", "save-connector", "00", "0", "j.stc"}
                                        << QStringList{"address", "point", "file"};
        QTest::newRow("restore-connector") << QStringList{"--json", "restore-connector", "00", "0", "j.stc"}
                                           << QStringList{"address", "point", "file"};
        QTest::newRow("save-channel") << QStringList{"--json", "save-channel", "00", "1", "k.stc"}
                                      << QStringList{"address", "point", "file"};
        QTest::newRow("restore-channel") << QStringList{"--json", "restore-channel", "00", "1", "k.stc"}
                                         << QStringList{"address", "point", "file"};
        QTest::newRow("read-memory") << QStringList{"--json", "read-memory", "00", "j.txt"}
                                     << QStringList{"address", "file", "lines", "bytes", "empty"};
        QTest::newRow("clear-memory") << QStringList{"--json", "clear-memory", "00", "--yes"} << QStringList{"address", "cleared"};
    }
    void jsonLinesOfWriteCommands()
    {
        QFETCH(QStringList, words);
        QFETCH(QStringList, keys);
        for (QString& w : words)
            if (w.endsWith(QLatin1String(".agc")) || w.endsWith(QLatin1String(".stc")) || w.endsWith(QLatin1String(".txt")))
                w = Path(w);
        const TRun r = Ctl(words);
        // The status is checked first, so a failure shows its error text.
        QVERIFY2(r.code == CtlOk, qPrintable(r.err));
        QList<QJsonObject> objects;
        // An empty return means every line parsed as one JSON object; the objects are collected in
        // `objects`.
        const QString fault = JsonLines(r.out, &objects);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(objects.size(), 1);
        for (const QString& k : keys)
            QVERIFY2(objects[0].contains(k), qPrintable(k + QLatin1Char(' ') + r.out));
        if (words.contains(QLatin1String("Zero"))) {
            // A point's zero is a number, so "value" is 1.5 and "valueText" holds its printed
            // form.
            QCOMPARE(objects[0][QStringLiteral("value")].toDouble(), 1.5);
            QVERIFY(objects[0][QStringLiteral("valueText")].toString().contains(QLatin1String("1.5")));
        }
        if (words.contains(QLatin1String("MeasCycle"))) {
            // A time has no numeric value: "value" is null and the text is carried in "valueText".
            QVERIFY(objects[0][QStringLiteral("value")].isNull());
            QCOMPARE(objects[0][QStringLiteral("valueText")].toString(), QStringLiteral("00:00:20"));
        }
    }
};

// No GUI application object is created; the tests run headless.
QTEST_GUILESS_MAIN(TstCtlWrite)
#include "tst_ctlwrite.moc"
