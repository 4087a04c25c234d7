// The data memory sequences against the in-process simulator's fixture
// printouts, and the byte rules of a read-out on fixed streams.
#include "TestPaths.h"
#include "DiskFull.h"
#include "DataMemory.h"
#include "DeviceData.h"
#include "DeviceScan.h"
#include "Language.h"
#include "LinkUi.h"
#include "OtlError.h"
#include "Serial.h"
#include "../devices/SimBus.h"
#include "Transaction.h"

#include <poll.h>

#include <QElapsedTimer>
#include "Cp437.h"

#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>
#include <QtTest>

namespace {

// Every sequence runs against the one instrument at this address; Sent drops its selection "G03"
// from the log.
constexpr int kAddr = 3;

// Installed as the link UI for the whole run: counts beeps and keeps every progress text; the
// window flag makes ProgressWindowExists answer what Open and Close last did. init resets beeps
// and texts, not the window flag.
class TBeepUi : public TLinkUi {
public:
    int beeps = 0;
    QStringList texts;
    bool window = false;
    void Beep() override { ++beeps; }
    void OpenProgressWindow(const QString&, bool, bool) override { window = true; }
    void CloseProgressWindow() override { window = false; }
    bool ProgressWindowExists() const override { return window; }
    void SetProgressWindowText(const QString& t) override { texts << t; }
};
// A global, so the pointer handed to SetLinkUi stays valid for every test function.
TBeepUi g_ui;

// Records what the read-out and the clearing asked.
class TAskUi : public TDataMemoryUi {
public:
    // What the save dialog returns; left empty it stands for a cancelled dialog.
    QString fileName;
    // The answer given to every yes/no question.
    bool yes = true;
    // In order: "save" for each file question, "caption|text" for each yes/no question.
    QStringList asked;
    // Each write error shown, as "caption|text"; tests compare it against exactly one entry.
    QStringList writeErrors;
    QString AskSaveFileName() override
    {
        asked << QStringLiteral("save");
        return fileName;
    }
    bool AskYesNo(const QString& caption, const QString& text) override
    {
        asked << caption + QLatin1Char('|') + text;
        return yes;
    }
    void ShowWriteError(const QString& caption, const QString& text) override
    {
        writeErrors << caption + QLatin1Char('|') + text;
    }
};

// A file that cannot be opened reads as "<unreadable>", so a missing file never equals an expected
// content, not even an empty one.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// QVERIFY and QCOMPARE return only from this helper; the failure is still recorded, but the
// calling test goes on.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The commands after the selection, as the simulator framed them.
QStringList Sent(otlsim::SimHost& host)
{
    // Every "G03" is removed, wherever it stands; the rest is each command as logged, a prefix
    // such as "f3" apart from its command, e.g. "f3", "P13".
    QStringList log = host.Log();
    log.removeAll(QStringLiteral("G03"));
    return log;
}

} // namespace

// Each test function gets a new simulated bus from init, so replies, faults, log and memory blocks
// set by one never reach the next; the temporary folder is shared, so file names differ per test.
class TstDataMemory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    void streamRules_data();
    void streamRules();
    void streamKeepsLineAfterFailedWrite();
    void parseField_data();
    void parseField();
    void parseNumberList_data();
    void parseNumberList();

    void prepareReadsTimes();
    void prepareErrors();
    void programField_data();
    void programField();
    void readNumberListUsesMemoryTimeOut();
    void clearMemory_data();
    void clearMemory();

    void readOut_data();
    void readOut();
    void readOutSendsNothingWhenDialogCancelled();
    void readOutEnds_data();
    void readOutEnds();
    void readOutBoundedAndTruthful_data();
    void readOutBoundedAndTruthful();
    void emptyMemoryIsTold();
    void completeReadOutReplacesTheOldFile();
    void readOutWriteFailureStopsFirstTellsOnce_data();
    void readOutWriteFailureStopsFirstTellsOnce();
    void readOutFileCannotBeCreated();
    void secondReadOutIntoTheSameFileRefused();
    void readOutLargeMemoryByteForByte();
    void readOutOfTheInstrumentsOwnMemory();

private:
    std::unique_ptr<TSimBus> m_bus;
    QTemporaryDir m_dir;
    // The context for kAddr; prepareErrors uses a default TDeviceContext to mean no device
    // selected.
    const TDeviceContext m_device{kAddr};
};

void TstDataMemory::initTestCase()
{
    SetLinkUi(&g_ui);
    // The language files are looked up in the build folder; switching to 1033 must succeed, since
    // tests compare against LangText.
    SetLanguageFileMask(TestBinDir() + QStringLiteral("/OTLv5_%d.lng"));
    QVERIFY(SwitchLanguage(1033));
    // Several tests check the timer interval is back at EtxTime after a sequence, so any temporary
    // change to it has to be undone.
    EtxTime = 4000;
    TimeOutTimer()->setInterval(EtxTime);
    QVERIFY(m_dir.isValid());
}

void TstDataMemory::init()
{
    // The old bus is destroyed before the new one is built, so the two never exist at once.
    m_bus.reset();
    m_bus = std::make_unique<TSimBus>();
    // An instrument with the simulator's default settings; tests add replies, faults or memory
    // blocks themselves.
    m_bus->Add(kAddr, [](otlsim::Instrument&) {});
    SelectedDevice = kAddr;
    DeviceTable()[kAddr] = TDeviceData();
    DeviceTable()[kAddr].Format = 1;
    QByteArray answer;
    // A real selection, so the instrument is selected before each test; the log is cleared right
    // after, and Sent hides any later "G03".
    QCOMPARE(RunCommand(QStringLiteral("G03"), answer, 100), 0);
    m_bus->host.ClearLog();
    g_ui.beeps = 0;
    g_ui.texts.clear();
    // The default for each test; readOutEnds and readOutBoundedAndTruthful lower it, and init puts
    // it back.
    ReadOutSilenceMs = 10000;
}

// ---- the byte rules ----------------------------------------------------------

void TstDataMemory::streamRules_data()
{
    QTest::addColumn<int>("skip");
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("lines");

    // Skip 5 drops exactly the echo "P04\r\n"; the lone data line is written with its CRLF.
    QTest::newRow("skip drops the echo") << 5 << QByteArray("P04\r\nA;1\r\n\x03") << QByteArray("A;1\r\n")
                                         << int(TReadOutStream::Complete) << 1;
    // Byte 0xEA becomes the letters "Ohm".
    QTest::newRow("ohm sign spelled out") << 0 << QByteArray("12.5 \xEA/m\r\n\x03")
                                          << QByteArray("12.5 Ohm/m\r\n") << int(TReadOutStream::Complete) << 1;
    // Byte 0xF8 becomes the two-byte UTF-8 degree sign, and a bare LF is written as CRLF.
    QTest::newRow("degree sign as UTF-8") << 0 << QByteArray("21.0\xF8" "C\n\x03")
                                          << QByteArray("21.0\xC2\xB0" "C\r\n") << int(TReadOutStream::Complete) << 1;
    // "half" has no LF before the ETX, so it is never written and not counted.
    QTest::newRow("text after last LF dropped") << 0 << QByteArray("a\r\nhalf\x03")
                                                << QByteArray("a\r\n") << int(TReadOutStream::Complete) << 1;
    // An empty line is kept and counted: three lines.
    QTest::newRow("empty line kept") << 0 << QByteArray("a\n\nb\n\x03") << QByteArray("a\r\n\r\nb\r\n")
                                     << int(TReadOutStream::Complete) << 3;
    // CR, 0x01, tab and ESC are dropped; 0x7F is kept.
    QTest::newRow("CR and control bytes dropped") << 0 << QByteArray("a\r\r\x01\tb\x1b\x7f\r\n\x03")
                                                  << QByteArray("ab\x7f\r\n") << int(TReadOutStream::Complete) << 1;
    // With skip 2 both ETX bytes fall in the echo; "x\n" is written, and with no ETX after the
    // skip the stream asks for more.
    QTest::newRow("ETX inside the skip is echo") << 2 << QByteArray("\x03\x03x\n") << QByteArray("x\r\n")
                                                 << int(TReadOutStream::More) << 1;
    // In the whole-block pass Feed gets "b\n" in the same call after the ETX and must not write
    // it.
    QTest::newRow("bytes after ETX ignored") << 0 << QByteArray("a\n\x03" "b\n") << QByteArray("a\r\n")
                                             << int(TReadOutStream::Complete) << 1;
}

void TstDataMemory::streamRules()
{
    QFETCH(int, skip);
    QFETCH(QByteArray, stream);
    QFETCH(QByteArray, file);
    QFETCH(int, outcome);
    QFETCH(int, lines);
    // One block, and the same bytes a byte at a time: a block boundary
    // changes nothing.
    for (int step : {int(stream.size()), 1}) {
        QTemporaryFile f;
        QVERIFY(f.open());
        TReadOutStream s(f, skip);
        int got = TReadOutStream::More;
        // Feeding stops at the first result other than More, so in the byte pass nothing after the
        // ETX is fed at all.
        for (int i = 0; i < stream.size() && got == TReadOutStream::More; i += step)
            got = s.Feed(stream.constData() + i, std::min<int>(step, int(stream.size()) - i));
        // Closed before reading, so everything written is on disk.
        f.close();
        QCOMPARE(got, outcome);
        QCOMPARE(s.Lines(), qint64(lines));
        QCOMPARE(ReadAll(f.fileName()), file);
    }
}

void TstDataMemory::streamKeepsLineAfterFailedWrite()
{
    // Opening /dev/full works, but every write to it fails; Unbuffered makes the failure show at
    // the write itself.
    QFile full(QStringLiteral("/dev/full"));
    if (!full.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        QSKIP("no /dev/full here");
    TReadOutStream s(full, 0);
    const QByteArray block("one\ntwo\n");
    // The first line already fails to write.
    QCOMPARE(s.Feed(block.constData(), int(block.size())), TReadOutStream::WriteFailed);
    // The rest of the block is dropped; the line waits for the next LF.
    QCOMPARE(s.PendingLine(), QByteArray("one"));
    // A line that failed is not counted.
    QCOMPARE(s.Lines(), qint64(0));
    QVERIFY(!s.Ended());
    // An ETX behind the failed line still ends the stream.
    const QByteArray stop("X\r\n\x03");
    // The ETX still ends the stream, though the result stays WriteFailed.
    QCOMPARE(s.Feed(stop.constData(), int(stop.size())), TReadOutStream::WriteFailed);
    QVERIFY(s.Ended());
}

void TstDataMemory::parseField_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("field");
    QTest::addColumn<bool>("year4");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("found");

    // German keywords (ANFANGSZEIT, ENDEDATUM) are read as well as English ones.
    QTest::newRow("german time") << QByteArray("ANFANGSZEIT: 08:15:00\r\n\x03") << int(TMemoryField::StartTime)
                                 << false << QStringLiteral("08:15:00") << true;
    QTest::newRow("english stop time") << QByteArray("END TIME:  17:00:30\r\n\x03") << int(TMemoryField::StopTime)
                                       << false << QStringLiteral("17:00:30") << true;
    // An unset time, printed "- - -", gives the blank template "  :  :  ".
    QTest::newRow("unset time") << QByteArray("START TIME: - - -\r\n\x03") << int(TMemoryField::StartTime) << false
                                << QStringLiteral("  :  :  ") << true;
    // With a 4-digit year expected, 2003 is cut to "03".
    QTest::newRow("4-digit year") << QByteArray("START DATE: 24.12.2003\r\n\x03") << int(TMemoryField::StartDate)
                                  << true << QStringLiteral("24.12.03") << true;
    QTest::newRow("2-digit year") << QByteArray("ENDEDATUM: 01.02.04\r\n\x03") << int(TMemoryField::StopDate)
                                  << false << QStringLiteral("01.02.04") << true;
    QTest::newRow("unset date, 4 digits") << QByteArray("END DATE: - - -\r\n\x03") << int(TMemoryField::StopDate)
                                          << true << QStringLiteral("  .  .  ") << true;
    // Not found, the result is still overwritten with the blank date template; the "untouched"
    // start value shows it.
    QTest::newRow("no keyword") << QByteArray("ERROR\r\n\x03") << int(TMemoryField::StartDate) << false
                                << QStringLiteral("  .  .  ") << false;
}

void TstDataMemory::parseField()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, field);
    QFETCH(bool, year4);
    QFETCH(QString, text);
    QFETCH(bool, found);
    // A start value no case returns, so the test sees that the output is always written.
    QString got = QStringLiteral("untouched");
    QCOMPARE(ParseMemoryField(answer, TMemoryField(field), year4, got), found);
    QCOMPARE(got, text);
}

void TstDataMemory::parseNumberList_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("numbers");

    // Text after the number on its line ("x") is dropped.
    QTest::newRow("two blocks") << QByteArray("NUMMER:\r\n000012 x\r\n000345\r\n\x03")
                                << QStringList{"000012", "000345"};
    // Extra CRs before a number are ignored.
    QTest::newRow("extra CRs") << QByteArray("NUMBER:\r\n\r\r\r000007\r\n\x03") << QStringList{"000007"};
    QTest::newRow("empty list") << QByteArray("NUMBER:\r\n\x03") << QStringList{};
    // An answer without the keyword gives an empty list, as a list without numbers does.
    QTest::newRow("no keyword") << QByteArray("ERROR\r\n\x03") << QStringList{};
    QByteArray longList("NUMBER:\r\n");
    QStringList all;
    for (int i = 0; i < 200; ++i) {
        longList += QByteArray::number(100000 + i) + "\r\n";
        all << QString::number(100000 + i);
    }
    // 200 six-digit numbers with CRLF are 8 bytes each, 1600 in all; every one must come back.
    QTest::newRow("1600 bytes, every number") << longList + "\x03" << all;
}

void TstDataMemory::parseNumberList()
{
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, numbers);
    QCOMPARE(ParseNumberList(answer), numbers);
}

// ---- sequences against the simulator -------------------------------------

void TstDataMemory::prepareReadsTimes()
{
    otlsim::SimHost& h = m_bus->host;
    // The reply carries 2003, which must come out as "03".
    DeviceTable()[kAddr].Year4Digit = true;
    // Replies are keyed by prefix and command together, e.g. "f3P13", though the log shows them as
    // two entries.
    h.SetReply(kAddr, "f3P13", "START DATE: 24.12.2003\r\n");
    h.SetReply(kAddr, "f4P13", "END DATE: - - -\r\n");
    h.SetReply(kAddr, "f3P10", "START TIME: 08:00:00\r\n");
    h.SetReply(kAddr, "f4P10", "END TIME: - - -\r\n");
    TMemoryTimes t;
    // A stale value must be replaced by the blank template, not kept.
    t.StopTime = QStringLiteral("stale");
    QCOMPARE(PrepareDataMemory(m_device, t), kAddr);
    QCOMPARE(t.StartDate, QStringLiteral("24.12.03"));
    QCOMPARE(t.StopDate, QStringLiteral("  .  .  "));
    QCOMPARE(t.StartTime, QStringLiteral("08:00:00"));
    QCOMPARE(t.StopTime, QStringLiteral("  :  :  "));
    // Start and stop date first, then start and stop time, each as prefix followed by its print
    // command.
    QCOMPARE(Sent(h), (QStringList{"f3", "P13", "f4", "P13", "f3", "P10", "f4", "P10"}));
}

void TstDataMemory::prepareErrors()
{
    TMemoryTimes t;
    try {
        // A default context has no device: an error before anything is sent.
        PrepareDataMemory(TDeviceContext(), t);
        QFAIL("no error without a device");
    } catch (const EOtlError& e) {
        QCOMPARE(e.Text(), LangText(QStringLiteral("NoDevSelect")));
    }
    QVERIFY(m_bus->host.Log().isEmpty());
    // An instrument that refuses the time-span printout.
    m_bus->host.SetFault(MakeFault(otlsim::Fault::Refuse, kAddr, QStringLiteral("P13")));
    try {
        PrepareDataMemory(m_device, t);
        QFAIL("no error on a refused read");
    } catch (const EOtlError& e) {
        QCOMPARE(e.Text(), LangText(QStringLiteral("NoReaction")));
    }
}

void TstDataMemory::programField_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("readBack");
    QTest::addColumn<QString>("stored");

    QTest::newRow("start time") << int(TMemoryField::StartTime) << "09:30:00" << "f3U09:30:00" << "f3P10"
                                << "09:30:00";
    // A blank time is cleared with "C10" instead of being set with "U".
    QTest::newRow("clear stop time") << int(TMemoryField::StopTime) << "  :  :  " << "f4C10" << "f4P10"
                                     << "  :  :  ";
    QTest::newRow("stop date") << int(TMemoryField::StopDate) << "31.12.03" << "f4d31.12.03" << "f4P13"
                               << "31.12.03";
    // No read-back and no reply configured for the command; the expected result is rcRefused with
    // the old value kept.
    QTest::newRow("refused keeps old") << int(TMemoryField::StartDate) << "99.99.99" << "f3d99.99.99" << ""
                                       << "old";
}

void TstDataMemory::programField()
{
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(QString, command);
    QFETCH(QString, readBack);
    QFETCH(QString, stored);
    otlsim::SimHost& h = m_bus->host;
    // "f3" or "f4", logged as its own entry.
    const QString prefix = command.left(2);
    if (!readBack.isEmpty()) {
        // An empty reply accepts the programming command.
        h.SetReply(kAddr, command, QByteArray());
        // StopTime's read-back is in German, so the parse after programming reads either language.
        const char* key = field == int(TMemoryField::StartTime)  ? "START TIME: "
                          : field == int(TMemoryField::StopTime) ? "ENDEZEIT: "
                          : field == int(TMemoryField::StartDate) ? "START DATE: "
                                                                  : "END DATE: ";
        // A blank time template, trimmed ":  :", is shown as the instrument prints an unset time,
        // "- - -".
        const QByteArray shown = text.trimmed() == QLatin1String(":  :") ? "- - -" : text.toLatin1();
        h.SetReply(kAddr, readBack, QByteArray(key) + shown + "\r\n");
    }
    TMemoryTimes t;
    t.StartTime = t.StopTime = t.StartDate = t.StopDate = QStringLiteral("old");
    const int rc = ProgramMemoryField(m_device, TMemoryField(field), text, t);
    // The field's numeric value, 0 to 3, picks StartTime, StopTime, StartDate or StopDate.
    const QString got = field == 0 ? t.StartTime : field == 1 ? t.StopTime : field == 2 ? t.StartDate : t.StopDate;
    QCOMPARE(got, stored);
    if (readBack.isEmpty()) {
        QCOMPARE(rc, int(rcRefused));
        // Refused: only the prefix and the command went out, no read-back.
        QCOMPARE(Sent(h), (QStringList{prefix, command.mid(2)}));
    } else {
        QCOMPARE(rc, 0);
        // Accepted: the command, then its read-back with its own prefix.
        QCOMPARE(Sent(h), (QStringList{prefix, command.mid(2), readBack.left(2), readBack.mid(2)}));
    }
}

void TstDataMemory::readNumberListUsesMemoryTimeOut()
{
    otlsim::SimHost& h = m_bus->host;
    // The answer comes later than the answer time-out, within OutOpMemory.
    h.SetReply(kAddr, "f1P05", "NUMBER:\r\n000042\r\n000043\r\n");
    // A delay of EtxTime + 500, 4500 ms, is past the 4000 ms answer time-out but within
    // OutOpMemory.
    h.SetFault(MakeFault(otlsim::Fault::Delay, kAddr, QStringLiteral("P05"), EtxTime + 500));
    const int saved = OutOpMemory;
    OutOpMemory = EtxTime + 3000;
    QStringList numbers{"kept"};
    const int rc = ReadNumberList(m_device, numbers);
    // Restored before any check, so a failing check cannot leave it changed.
    OutOpMemory = saved;
    QCOMPARE(rc, 0);
    QCOMPARE(numbers, (QStringList{"000042", "000043"}));
    // After the long wait the timer is back at EtxTime and no busy state is left.
    QCOMPARE(TimeOutTimer()->interval(), EtxTime);
    QCOMPARE(BusyDepth(), 0);

    h.ClearFaults();
    h.SetFault(MakeFault(otlsim::Fault::Refuse, kAddr, QStringLiteral("P05")));
    numbers = QStringList{"kept"};
    QCOMPARE(ReadNumberList(m_device, numbers), int(rcRefused));
    // A refused read leaves the list as it was, with one beep.
    QCOMPARE(numbers, QStringList{"kept"});
    QCOMPARE(g_ui.beeps, 1);
}

void TstDataMemory::clearMemory_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("withCPU");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("promptKey");
    QTest::addColumn<QStringList>("sent");

    // Mode 3 clears the store; mode 4 also the values, with "f1" sent first; withCPU sends "C-04"
    // instead of "C04".
    QTest::newRow("memory") << 3 << false << true << "ClearStore" << QStringList{"C04"};
    QTest::newRow("memory, CPU") << 3 << true << true << "ClearStore" << QStringList{"C-04"};
    QTest::newRow("and values, CPU") << 4 << true << true << "ClearStoreAndValues" << QStringList{"f1", "C-04"};
    QTest::newRow("and values") << 4 << false << true << "ClearStoreAndValues" << QStringList{"f1", "C04"};
    // Answered no, nothing is sent, but the question was still asked once and the beep still
    // sounded.
    QTest::newRow("No sends nothing") << 4 << true << false << "ClearStoreAndValues" << QStringList{};
}

void TstDataMemory::clearMemory()
{
    QFETCH(int, mode);
    QFETCH(bool, withCPU);
    QFETCH(bool, yes);
    QFETCH(QString, promptKey);
    QFETCH(QStringList, sent);
    otlsim::SimHost& h = m_bus->host;
    // All four forms are accepted, so the log shows which one was chosen.
    for (const char* c : {"C04", "C-04", "f1C04", "f1C-04"})
        h.SetReply(kAddr, QString::fromLatin1(c), QByteArray());
    TAskUi ui;
    ui.yes = yes;
    ClearMemory(m_device, mode, withCPU, ui);
    QCOMPARE(ui.asked, QStringList{LangText("ClearStore_Cap") + "|" + LangText(promptKey)});
    // One beep per clearing, whatever the answer.
    QCOMPARE(g_ui.beeps, 1);
    QCOMPARE(Sent(h), sent);
    QCOMPARE(TimeOutTimer()->interval(), EtxTime);
}

// ---- the read-out ----------------------------------------------------------

namespace {
// The reply after the echo: a leading line end, a header, a data line with 0xEA, an empty line, a
// line with 0xF8, and "half" without LF before the ETX.
const QByteArray kPrintout("\r\nDATUM ZEIT  WERT\r\n24.12.03 08:00:00 +12.5\xEA/m\r\n\r\n21.0\xF8" "C\r\nhalf\x03");
// kPrintout after the byte rules: four lines, the leading line end and "half" gone, "Ohm" and the
// UTF-8 degree sign in place.
const QByteArray kFile("DATUM ZEIT  WERT\r\n24.12.03 08:00:00 +12.5Ohm/m\r\n\r\n21.0\xC2\xB0" "C\r\n");
}

void TstDataMemory::readOut_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("withCPU");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QStringList>("sent");

    // Options format 2 and device format 1 frame each sequence as "N2" first and "N1" last; with
    // default options readOutEnds sees "N0" both times.
    QTest::newRow("all, skip 5") << 0 << false << "" << QStringList{"N2", "P04", "X", "N1"};
    QTest::newRow("all with CPU, skip 6") << 0 << true << "" << QStringList{"N2", "P-04", "X", "N1"};
    QTest::newRow("span, skip 10") << 1 << false << "" << QStringList{"N2", "f3", "P04", "X", "N1"};
    QTest::newRow("span with CPU, skip 11") << 1 << true << "" << QStringList{"N2", "f3", "P-04", "X", "N1"};
    // Number mode sends the number with "f3$" before the print command.
    QTest::newRow("number") << 2 << false << "000012" << QStringList{"N2", "f3", "$000012", "P04", "X", "N1"};
    // A blank number is sent as six spaces.
    QTest::newRow("blank number") << 2 << true << "  " << QStringList{"N2", "f3", "$      ", "P-04", "X", "N1"};
}

void TstDataMemory::readOut()
{
    QFETCH(int, mode);
    QFETCH(bool, withCPU);
    QFETCH(QString, number);
    QFETCH(QStringList, sent);
    otlsim::SimHost& h = m_bus->host;
    // The request this mode sends, used as the key of the raw reply, so the printout comes back
    // whichever request the mode chose.
    const QString request = OutputRequest(mode, withCPU, nullptr);
    h.SetRawReply(kAddr, request, kPrintout);
    // The reply that accepts the number, six spaces when it is blank.
    h.SetReply(kAddr, QStringLiteral("f3$") + (number.trimmed().isEmpty() ? QString(6, ' ') : number), QByteArray());

    TAskUi ui;
    ui.fileName = m_dir.filePath(QStringLiteral("out.txt"));
    // Removed so the previous row's file cannot pass the check.
    QFile::remove(ui.fileName);
    TReadOutOptions o;
    o.mode = mode;
    o.withCPU = withCPU;
    o.format = 2;
    o.number = number;
    o.deviceFormat = 1;
    const TReadOutResult r = ReadOutMemory(m_device, o, ui);
    QCOMPARE(r.end, TReadOutResult::Etx);
    QCOMPARE(r.lines, qint64(4));
    QCOMPARE(ReadAll(ui.fileName), kFile);
    QCOMPARE(Sent(h), sent);
    QCOMPARE(TimeOutTimer()->interval(), EtxTime);
    QCOMPARE(BusyDepth(), 0);
    QCOMPARE(ProgressDepth(), 0);
}

void TstDataMemory::readOutSendsNothingWhenDialogCancelled()
{
    TAskUi ui;   // no file name: the dialog was cancelled
    TReadOutOptions o;
    const TReadOutResult r = ReadOutMemory(m_device, o, ui);
    QCOMPARE(r.end, TReadOutResult::NotStarted);
    QCOMPARE(ui.asked, QStringList{"save"});
    // Gives anything queued time to reach the simulator before its log is checked empty.
    QTest::qWait(50);
    QVERIFY(m_bus->host.Log().isEmpty());
}

void TstDataMemory::readOutEnds_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<int>("end");
    QTest::newRow("silence") << false << int(TReadOutResult::Silence);
    QTest::newRow("cancel") << true << int(TReadOutResult::Cancelled);
}

void TstDataMemory::readOutEnds()
{
    QFETCH(bool, cancel);
    QFETCH(int, end);
    otlsim::SimHost& h = m_bus->host;
    // A printout that stops before its ETX.
    h.SetRawReply(kAddr, QStringLiteral("P04"), QByteArray("\r\nline 1\r\nline 2\r\nline"));
    // Without cancel, half a second of silence ends it; with cancel, 60 s of silence cannot come
    // before the cancel at 700 ms.
    ReadOutSilenceMs = cancel ? 60000 : 500;
    if (cancel)
        QTimer::singleShot(700, [] { CancelRequested = true; });
    TAskUi ui;
    ui.fileName = m_dir.filePath(QStringLiteral("ends.txt"));
    // An old read-out in the chosen file, which must survive.
    WriteFile(ui.fileName, "yesterday's read-out\r\n");
    TReadOutOptions o;
    QElapsedTimer clock;
    clock.start();
    const TReadOutResult r = ReadOutMemory(m_device, o, ui);
    QCOMPARE(int(r.end), end);
    QVERIFY(!r.Complete());
    QVERIFY(clock.elapsed() < 20000);
    // The old file stays; every complete line is in the partial file, the
    // unfinished one is not.
    QCOMPARE(ReadAll(ui.fileName), QByteArray("yesterday's read-out\r\n"));
    // The partial file sits beside the chosen one: "ends.txt" gives "ends.partial.txt".
    QCOMPARE(r.file, m_dir.filePath(QStringLiteral("ends.partial.txt")));
    QCOMPARE(ReadAll(r.file), QByteArray("line 1\r\nline 2\r\n"));
    QVERIFY(ReadOutReport(r).contains(r.file));
    // "X" went out even though the printout never ended, then the format was set back.
    QCOMPARE(Sent(h), (QStringList{"N0", "P04", "X", "N0"}));
}

// Instruments that answer the output request wrongly or never stop: each
// read-out ends within its bound with "X" sent, the old file stays, the
// lines received are kept beside it, and the bus answers the next command.
void TstDataMemory::readOutBoundedAndTruthful_data()
{
    QTest::addColumn<QByteArray>("raw");       // the answer after the echo, or empty
    QTest::addColumn<int>("fault");            // a fault on "P04", or -1
    QTest::addColumn<int>("end");
    QTest::addColumn<QByteArray>("kept");      // the partial file; empty: none is left, "*": whole lines

    const QByteArray none;
    // The refusal's answer is kept as it came.
    QTest::newRow("refused") << none << int(otlsim::Fault::Refuse) << int(TReadOutResult::Refused)
                             << QByteArray("ERROR\r\n");
    // An ETX right where the echo should be: no echo, and no partial file left.
    QTest::newRow("stray ETX in the echo") << QByteArray("\x03line\r\n") << -1 << int(TReadOutResult::NoEcho)
                                           << none;
    // One line without end: stopped as too long, nothing kept.
    QTest::newRow("endless line") << none << int(otlsim::Fault::EndlessNoLf) << int(TReadOutResult::LineTooLong)
                                  << none;
    // A printout that never ends: stopped at the size limit, whole lines kept.
    QTest::newRow("endless printout") << none << int(otlsim::Fault::EndlessPrintout)
                                      << int(TReadOutResult::TooLarge) << QByteArray("*");
}

void TstDataMemory::readOutBoundedAndTruthful()
{
    QFETCH(QByteArray, raw);
    QFETCH(int, fault);
    QFETCH(int, end);
    QFETCH(QByteArray, kept);
    otlsim::SimHost& h = m_bus->host;
    // 30 bytes with its CRLF.
    const QByteArray line("01.03.26 08:00:00 00 +0021.5\r\n");
    if (!raw.isEmpty())
        h.SetRawReply(kAddr, QStringLiteral("P04"), raw);
    else
        h.SetReply(kAddr, QStringLiteral("P04"), line);
    if (fault >= 0)
        h.SetFault(MakeFault(otlsim::Fault::Kind(fault), kAddr, QStringLiteral("P04")));
    const qint64 limitBefore = ReadOutLimitBytes;
    // Small enough for a quick test.
    if (kept == "*")
        ReadOutLimitBytes = 20000;
    ReadOutSilenceMs = 3000;

    TAskUi ui;
    ui.fileName = m_dir.filePath(QStringLiteral("hostile.txt"));
    WriteFile(ui.fileName, "yesterday's read-out\r\n");
    // A partial file from an earlier row would spoil the check below.
    QFile::remove(PartialReadOutName(ui.fileName));
    QElapsedTimer clock;
    clock.start();
    const TReadOutResult r = ReadOutMemory(m_device, TReadOutOptions(), ui);
    // Restored right after the read-out, before any check can return.
    ReadOutLimitBytes = limitBefore;
    QCOMPARE(int(r.end), end);
    QVERIFY(!r.Complete());
    QVERIFY(clock.elapsed() < 15000);
    QCOMPARE(ReadAll(ui.fileName), QByteArray("yesterday's read-out\r\n"));
    const QString partial = PartialReadOutName(ui.fileName);
    if (kept.isEmpty()) {
        QVERIFY(!QFile::exists(partial));
    } else if (kept == "*") {
        // Only whole lines, as many as came before the limit.
        const QByteArray got = ReadAll(partial);
        QCOMPARE(r.file, partial);
        QVERIFY(r.lines > 100);
        // Only whole copies of the line, no cut-off piece of the next.
        QCOMPARE(got, line.repeated(int(r.lines)));
        QVERIFY(got.size() <= 20000);
    } else {
        QCOMPARE(ReadAll(partial), kept);
    }
    // Only the first three commands are checked.
    QCOMPARE(Sent(h).mid(0, 3), (QStringList{"N0", "P04", "X"}));
    QVERIFY(ReadOutReport(r).contains(ui.fileName));
    // The bus is usable at once.
    QByteArray answer;
    // The bus answers a selection right away.
    QCOMPARE(RunCommand(QStringLiteral("G03"), answer, 100), 0);
}

// An empty memory (echo, line end, ETX) is a complete read-out told as
// empty; it writes no file: no empty one is made, and one there from
// before stays as it was.
void TstDataMemory::emptyMemoryIsTold()
{
    // The echo, a line end and the ETX: no data.
    m_bus->host.SetRawReply(kAddr, QStringLiteral("P04"), QByteArray("\r\n\x03"));
    TAskUi ui;
    ui.fileName = m_dir.filePath(QStringLiteral("empty.txt"));
    TReadOutResult r = ReadOutMemory(m_device, TReadOutOptions(), ui);
    QVERIFY(r.Complete());
    QVERIFY(r.empty);
    QVERIFY(!QFile::exists(ui.fileName));
    // Neither the chosen file nor a partial one is made.
    QVERIFY(!QFile::exists(PartialReadOutName(ui.fileName)));

    WriteFile(ui.fileName, "yesterday's read-out\r\n");
    r = ReadOutMemory(m_device, TReadOutOptions(), ui);
    QVERIFY(r.empty);
    // An existing file stays as it was.
    QCOMPARE(ReadAll(ui.fileName), QByteArray("yesterday's read-out\r\n"));
    QVERIFY(!QFile::exists(PartialReadOutName(ui.fileName)));
    QCOMPARE(ReadOutReport(r), FormatText(LangText(QStringLiteral("ReadOutEmpty")), {ui.fileName}));
}

// A complete read-out takes the old file's place and leaves nothing beside
// it; the report names lines, bytes and file.
void TstDataMemory::completeReadOutReplacesTheOldFile()
{
    m_bus->host.SetRawReply(kAddr, QStringLiteral("P04"), kPrintout);
    TAskUi ui;
    ui.fileName = m_dir.filePath(QStringLiteral("replace.txt"));
    // Fifty copies of a longer line: the file must match kFile exactly, so no tail of the old
    // contents may remain.
    WriteFile(ui.fileName, QByteArray("an old read-out, longer than the new one\r\n").repeated(50));
    // A leftover partial file, which a complete read-out removes.
    WriteFile(PartialReadOutName(ui.fileName), "an earlier attempt\r\n");
    TReadOutOptions o;
    o.format = 2;
    o.deviceFormat = 1;
    const TReadOutResult r = ReadOutMemory(m_device, o, ui);
    QVERIFY(r.Complete());
    QVERIFY(!r.empty);
    QCOMPARE(ReadAll(ui.fileName), kFile);
    QVERIFY(!QFile::exists(PartialReadOutName(ui.fileName)));
    QCOMPARE(r.file, ui.fileName);
    // The report names lines, bytes and the file.
    QCOMPARE(ReadOutReport(r), FormatText(LangText(QStringLiteral("ReadOutDone")), {r.lines, r.bytes, ui.fileName}));
}

void TstDataMemory::readOutWriteFailureStopsFirstTellsOnce_data()
{
    QTest::addColumn<bool>("devFull");
    QTest::newRow("onto /dev/full") << true;
    QTest::newRow("disk full after the first lines") << false;
}

// An instrument that streams on until "X" into a file that stops taking
// lines: the printout is stopped before the user is told, and the user is
// told once, however many blocks still arrive.
void TstDataMemory::readOutWriteFailureStopsFirstTellsOnce()
{
    QFETCH(bool, devFull);
    if (devFull && !QFile::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full here");
    otlsim::SimHost& h = m_bus->host;
    h.SetReply(kAddr, QStringLiteral("P04"), QByteArray("01.03.26 08:00:00 00 +0021.5\r\n"));
    h.SetFault(MakeFault(otlsim::Fault::EndlessPrintout, kAddr, QStringLiteral("P04")));
    TAskUi ui;
    ui.fileName = devFull ? QStringLiteral("/dev/full") : m_dir.filePath(QStringLiteral("full.txt"));
    QStringList sentWhenTold;
    // Records the log at the moment the error is shown, to prove "X" was already sent.
    struct TTellUi : TAskUi {
        std::function<void()> told;
        void ShowWriteError(const QString& caption, const QString& text) override
        {
            TAskUi::ShowWriteError(caption, text);
            told();
        }
    } tell;
    // tell is the UI the read-out uses; ui only supplies the file name.
    tell.fileName = ui.fileName;
    tell.told = [&] { sentWhenTold = Sent(h); };
    std::unique_ptr<TDiskFull> full;
    if (!devFull) {
        // Later the partial file must hold exactly 100 bytes, the point at which its writes stop
        // taking data.
        full = std::make_unique<TDiskFull>(100);
        // If the disk limit is not in force, the row would prove nothing.
        QVERIFY(full->Active());
    }
    TReadOutOptions o;
    const TReadOutResult r = ReadOutMemory(m_device, o, tell);
    // Lifted before the checks, so a failed check cannot leave it in force.
    full.reset();
    // Writes may fail many times, but the user is told once, with the text cut to 128 characters.
    QVERIFY(r.writeFailures >= 1);
    const QString text = FormatText(LangText(QStringLiteral("FileWriteError")), {ui.fileName}).left(128);
    QCOMPARE(tell.writeErrors, QStringList{LangText(QStringLiteral("DataMem_Cap")) + "|" + text});
    QCOMPARE(sentWhenTold.mid(0, 3), (QStringList{"N0", "P04", "X"}));
    // One beep for the one message.
    QCOMPARE(g_ui.beeps, 1);
    // The stop ended the printout, then the read-out ended as always.
    QCOMPARE(r.end, TReadOutResult::Etx);
    QCOMPARE(Sent(h).last(), QStringLiteral("N0"));
    if (!devFull) {
        // The lines that fitted stay; of the next one, what fitted.
        const QByteArray line("01.03.26 08:00:00 00 +0021.5\r\n");
        QCOMPARE(r.file, PartialReadOutName(ui.fileName));
        // The chosen file was never created.
        QVERIFY(!QFile::exists(ui.fileName));
        const QByteArray kept = ReadAll(r.file);
        QVERIFY(r.lines >= 1);
        QCOMPARE(kept.left(line.size() * r.lines), line.repeated(int(r.lines)));
        QVERIFY(line.startsWith(kept.mid(line.size() * r.lines)));
        QCOMPARE(kept.size(), 100);
    }
    // The program goes on: the next command works.
    QByteArray answer;
    // The bus answers "X" after the read-out.
    QCOMPARE(RunCommand(QStringLiteral("X"), answer, 100), 0);
}

void TstDataMemory::readOutFileCannotBeCreated()
{
    TAskUi ui;
    // The folders in the path do not exist.
    ui.fileName = m_dir.filePath(QStringLiteral("no/such/dir/out.txt"));
    TReadOutOptions o;
    try {
        ReadOutMemory(m_device, o, ui);
        QFAIL("no error on a file that cannot be created");
    } catch (const EOtlError& e) {
        QVERIFY(e.Text().contains(ui.fileName));
    }
    // One beep, nothing sent, no busy state left and the timer at EtxTime: the failure comes
    // before the bus is touched.
    QCOMPARE(g_ui.beeps, 1);
    QTest::qWait(50);
    QVERIFY(m_bus->host.Log().isEmpty());
    QCOMPARE(BusyDepth(), 0);
    QCOMPARE(TimeOutTimer()->interval(), EtxTime);
}

// A read-out runs into a file (the window's); another read-out into the same
// file (otlctl's at night) is refused with the file named, sends nothing,
// and the first one's file comes out whole.
void TstDataMemory::secondReadOutIntoTheSameFileRefused()
{
    otlsim::SimHost& h = m_bus->host;
    h.Lock();
    // 20 blocks a quarter of an hour apart, point 0 rising from "+00200.5".
    for (int k = 0; k < 20; ++k) {
        otlsim::MemoryBlock b;
        b.number = QByteArray(6, ' ');
        b.date = QDate(2026, 3, 1);
        b.time = QTime(8, 0).addSecs(k * 900);
        b.values = {{0, '+' + QByteArray::number(200 + k).rightJustified(5, '0') + ".5", "\xF8" "C"}};
        h.Model().Device(kAddr)->memory.blocks << b;
    }
    h.Unlock();
    // The first read-out's stream pauses a while after its first bytes.
    otlsim::Fault stall = MakeFault(otlsim::Fault::Stall, kAddr, QStringLiteral("P04"), 800);
    stall.afterBytes = 60;
    stall.count = 1;
    h.SetFault(stall);
    const QString path = m_dir.filePath(QStringLiteral("nightly.txt"));
    QString refused;
    QStringList sentByTheSecond;
    QTimer::singleShot(300, this, [&] {
        // Log entries so far, so the second read-out's own commands can be cut out.
        const qsizetype before = Sent(h).size();
        TAskUi second;
        second.fileName = path;
        try {
            ReadOutMemory(m_device, TReadOutOptions(), second);
        } catch (const EOtlError& e) {
            refused = e.Text();
        }
        // Whatever the second read-out added to the log.
        sentByTheSecond = Sent(h).mid(before);
    });
    TAskUi first;
    first.fileName = path;
    TReadOutOptions o;
    o.format = 2;
    o.deviceFormat = 1;
    const TReadOutResult r = ReadOutMemory(m_device, o, first);
    QCOMPARE(refused, FormatText(LangText(QStringLiteral("FileLocked")), {path}));
    QVERIFY(sentByTheSecond.isEmpty());
    QCOMPARE(r.end, TReadOutResult::Etx);
    // Only the first read-out's commands.
    QCOMPARE(Sent(h), (QStringList{"N2", "P04", "X", "N1"}));
    QCOMPARE(BusyDepth(), 0);
    // The file is the printout whole, as a read-out without the second one
    // writes it; and once the first is over, the file is free again.
    TAskUi again;
    again.fileName = m_dir.filePath(QStringLiteral("reference.txt"));
    // The same options into another file, with no second read-out in between.
    QCOMPARE(ReadOutMemory(m_device, o, again).end, TReadOutResult::Etx);
    QVERIFY(r.lines >= 20);
    // Equal files show the second read-out left the first one's file untouched.
    QCOMPARE(ReadAll(path), ReadAll(again.fileName));
    TAskUi third;
    third.fileName = path;
    // The file is free again once the first read-out is over.
    QCOMPARE(ReadOutMemory(m_device, o, third).end, TReadOutResult::Etx);
}

void TstDataMemory::readOutLargeMemoryByteForByte()
{
    // Lines of every byte value but ETX, LF and CR in a rolling order, so
    // that block boundaries fall on every kind of byte.
    QByteArray body("\r\n");
    QByteArray expected;
    // The expected UTF-8 of each byte from 0x20 up: ASCII as itself, higher bytes through CP437,
    // 0xEA as "Ohm". Bytes below 0x20 keep empty entries.
    const auto& table = [] {
        std::array<QByteArray, 256> t;
        for (int b = 0x20; b < 256; ++b) {
            const char32_t u = b < 0x80 ? char32_t(b) : Cp437ToUnicode(static_cast<unsigned char>(b));
            t[size_t(b)] = b == 0xEA ? QByteArray("Ohm") : QString::fromUcs4(&u, 1).toUtf8();
        }
        return t;
    }();
    int v = 0;
    int lines = 0;
    // About 400 KiB, many blocks long.
    while (body.size() < 400 * 1024) {
        QByteArray line;
        // Line lengths of 0 to 89 steps; skipped bytes still count as steps.
        const int len = (v * 7) % 90;
        // 13 is odd, so stepping by 13 modulo 256 reaches all 256 byte values.
        for (int i = 0; i < len; ++i, v = (v + 13) % 256) {
            // ETX would end the stream and LF the line. CR and the other control bytes do go into
            // the body; their empty table entries add nothing to expected.
            if (v == 0x03 || v == 0x0A)
                continue;
            body += char(v);
            line += table[size_t(v)];
        }
        body += "\r\n";
        expected += line + "\r\n";
        ++lines;
        // Shifts the next line's first byte.
        ++v;
    }
    body += '\x03';
    m_bus->host.SetRawReply(kAddr, QStringLiteral("P04"), body);
    TAskUi ui;
    ui.fileName = m_dir.filePath(QStringLiteral("large.txt"));
    TReadOutOptions o;
    const TReadOutResult r = ReadOutMemory(m_device, o, ui);
    QCOMPARE(r.end, TReadOutResult::Etx);
    QCOMPARE(r.lines, qint64(lines));
    const QByteArray got = ReadAll(ui.fileName);
    QCOMPARE(got.size(), expected.size());
    QVERIFY(got == expected);
    // Progress texts were set during the long read-out.
    QVERIFY(!g_ui.texts.isEmpty());
}

// The instrument's own memory, printed by the simulator from its model: the
// file holds what the byte rules make of the very stream the instrument
// sends when asked again by hand.
void TstDataMemory::readOutOfTheInstrumentsOwnMemory()
{
    m_bus->host.Lock();
    otlsim::MemoryBlock proto;
    proto.number = QByteArray(6, ' ');
    // 3000 blocks, 96 a day at 15-minute steps, with point 0 in degrees and point 1 with 0xEA.
    for (int k = 0; k < 3000; ++k) {
        otlsim::MemoryBlock b = proto;
        b.date = QDate(2026, 3, 1).addDays(k / 96);
        b.time = QTime(0, 0).addSecs((k % 96) * 900);
        b.values = {{0, '+' + QByteArray::number(k % 1000).rightJustified(7, '0'), "\xF8" "C"},
                    {1, "+0012.5", "\xEA"}};
        m_bus->host.Model().Device(kAddr)->memory.blocks << b;
    }
    m_bus->host.Unlock();

    TAskUi ui;
    ui.fileName = m_dir.filePath(QStringLiteral("own.txt"));
    TReadOutOptions o;
    o.deviceFormat = 1;
    const TReadOutResult r = ReadOutMemory(m_device, o, ui);
    QCOMPARE(r.end, TReadOutResult::Etx);

    // The same request by hand, every byte up to the ETX.
    SendText(QStringLiteral("N0"));
    QByteArray raw;
    // Waits up to 200 ms per round for input, then drains it, until etxCount ETX bytes have come
    // or 20 s have passed.
    auto readUntilEtx = [&raw](int etxCount) {
        QElapsedTimer t;
        t.start();
        while (raw.count('\x03') < etxCount && t.elapsed() < 20000) {
            pollfd p{Serial1().Handle(), POLLIN, 0};
            ::poll(&p, 1, 200);
            char buf[4096];
            while (Serial1().HasInput()) {
                // Reads what the queue holds, at most a buffer, or 1 byte when the queue size is
                // not known.
                const int n = Serial1().Read(buf, std::min(int(sizeof buf), Serial1().InQueue() > 0 ? Serial1().InQueue() : 1));
                if (n <= 0)
                    break;
                raw.append(buf, n);
            }
        }
    };
    // The answer to "N0" is read and dropped.
    readUntilEtx(1);
    raw.clear();
    SendText(QStringLiteral("P04"));
    readUntilEtx(1);
    QVERIFY(raw.startsWith("P04\r\n"));
    // The bytes between the echo "P04\r\n" and the first ETX.
    const QByteArray body = raw.mid(5, raw.indexOf('\x03') - 5);
    QVERIFY(body.size() > 100 * 1024);

    // The byte rules by hand: LF as CRLF, 0xEA as "Ohm", higher bytes through CP437 to UTF-8,
    // printable ASCII kept, CR and control bytes dropped.
    QByteArray expected;
    for (char c : body) {
        const auto b = static_cast<unsigned char>(c);
        if (b == '\n')
            expected += "\r\n";
        else if (b == 0xEA)
            expected += "Ohm";
        else if (b >= 0x80) {
            const char32_t u = Cp437ToUnicode(b);
            expected += QString::fromUcs4(&u, 1).toUtf8();
        } else if (b >= 0x20)
            expected += char(b);
    }
    const QByteArray got = ReadAll(ui.fileName);
    QCOMPARE(got.size(), expected.size());
    QVERIFY(got == expected);
    // Both conversions occur in the file.
    QVERIFY(got.contains("\xC2\xB0" "C") && got.contains("Ohm"));
}

QTEST_MAIN(TstDataMemory)
#include "tst_datamemory.moc"
