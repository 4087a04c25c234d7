// The terminal's widget-free rules: received bytes into lines, the capture
// file, "Terminal.Ini", the title column, the hex view and the history.
#include "CaptureFile.h"
#include "CommandHistory.h"
#include "DiskFull.h"
#include "HexDump.h"
#include "IniFile.h"
#include "Language.h"
#include "TerminalButtons.h"
#include "TerminalReceiver.h"

#include <QFile>
#include <algorithm>
#include <QSet>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

class TVectorConsole : public TConsoleLines {
public:
    QStringList lines;
    int Count() const override { return int(lines.size()); }
    QString Line(int i) const override { return lines.at(i); }
    void SetLine(int i, const QString& text) override { lines[i] = text; }
    void Append(const QString& text) override { lines << text; }
    void SetWrapped(int i) override { wrapped.insert(i); }
    bool Wrapped(int i) const override { return wrapped.contains(i); }
    QSet<int> wrapped;
};

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

class TstTerminalLogic : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    // Each row gives the console's lines before, the bytes of one Receive call, whether stamps are
    // on, and the lines after. Receive always writes into the last line, and each line end opens a
    // new empty line, which is why most rows end in "".
    void receive_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("stamps");
        QTest::addColumn<QStringList>("after");
        // The CR is dropped and only the LF ends the line, so "AB" is complete and "C" stays open
        // in the new last line.
        QTest::newRow("AB CR LF C in one tick") << QStringList{""} << QByteArray("AB\r\nC") << false
                                              << QStringList{"AB", "C"};
        QTest::newRow("open line goes on") << QStringList{"x", "ab"} << QByteArray("c\n") << false
                                           << QStringList{"x", "abc", ""};
        // With no line at all, Receive first appends one to write into.
        QTest::newRow("empty console gets a line") << QStringList{} << QByteArray("A") << false << QStringList{"A"};
        QTest::newRow("234 is Ohm") << QStringList{""} << QByteArray("R +0100.0\xEA\r\n") << false
                                    << QStringList{"R +0100.0Ohm", ""};
        // The length 7 is passed so the embedded NUL and the Y after it are part of the data.
        QTest::newRow("ETX, STX, NUL, CR dropped") << QStringList{""} << QByteArray("\x02P\rX\x03\0Y", 7) << false
                                                   << QStringList{"PXY"};
        QTest::newRow("code page 437") << QStringList{""} << QByteArray("+21.5\xF8" "C \x81") << false
                                       << QStringList{QString::fromUtf8("+21.5°C ü")};
        // The stamp comes with a line's first kept character, and the LF of an empty line counts
        // as one, so the middle line holds "T " alone.
        QTest::newRow("stamp with the first character") << QStringList{""} << QByteArray("A\r\n\r\nB") << true
                                                        << QStringList{"T A", "T ", "T B"};
        QTest::newRow("no stamp inside a started line") << QStringList{"ab"} << QByteArray("c\n") << true
                                                        << QStringList{"abc", ""};
        // CR and ETX are both dropped, so no character arrives and the empty line gets no stamp.
        QTest::newRow("no stamp before anything arrived") << QStringList{""} << QByteArray("\r\x03") << true
                                                          << QStringList{""};
    }
    void receive()
    {
        QFETCH(QStringList, before);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, stamps);
        QFETCH(QStringList, after);
        TVectorConsole console;
        console.lines = before;
        TTerminalReceiver r;
        r.TimeStamps = stamps;
        // A fixed stamp makes the expected lines independent of the clock.
        r.Stamp = [] { return QStringLiteral("T "); };
        // No capture file is passed here; capture is checked by the tests below.
        r.Receive(bytes, console, nullptr);
        QCOMPARE(console.lines, after);
    }

    // WrapWidth counts the stamp too. With stamps the width is 6, so "T " leaves four places for
    // text, the same as without stamps. A piece that reaches the width is marked wrapped and
    // written to the capture at once without a line end, so the file still holds each line whole.
    void wrap_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("stamps");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QList<int>>("wrapped");
        QTest::addColumn<QByteArray>("captured");
        QTest::newRow("pieces of four, line whole in the capture")
            << QByteArray("ABCDEFGHIJ\r\n") << false << QStringList{"ABCD", "EFGH", "IJ", ""} << QList<int>{0, 1}
            << QByteArray("ABCDEFGHIJ\r\n");
        // Four characters then LF: the LF ends the line before a fifth character could force a
        // wrap, so nothing is marked. The capture gets the line with CRLF, and "E" stays open and
        // uncaptured.
        QTest::newRow("a full piece ended by LF does not wrap")
            << QByteArray("ABCD\nE") << false << QStringList{"ABCD", "E"} << QList<int>{} << QByteArray("ABCD\r\n");
        // Ohm needs three places but only one is left after ABC, so the piece ends at ABC and Ohm
        // starts the next piece whole.
        QTest::newRow("Ohm is not split; a wrapped piece is captured at once")
            << QByteArray("ABC\xEA") << false << QStringList{"ABC", "Ohm"} << QList<int>{0} << QByteArray("ABC");
        // "T ABCD" is six wide. "EF" continues the same line without a stamp, the LF writes "T
        // ABCDEF" plus CRLF to the capture, and G starts a new stamped line.
        QTest::newRow("only the line's first piece has a stamp")
            << QByteArray("ABCDEF\nG") << true << QStringList{"T ABCD", "EF", "T G"} << QList<int>{0}
            << QByteArray("T ABCDEF\r\n");
    }
    void wrap()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, stamps);
        QFETCH(QStringList, after);
        QFETCH(QList<int>, wrapped);
        QFETCH(QByteArray, captured);
        const QString path = m_dir.filePath(QStringLiteral("wrap.txt"));
        TCaptureFile cap;
        QVERIFY(cap.Open(path));
        TTerminalReceiver r;
        r.WrapWidth = stamps ? 6 : 4;
        r.TimeStamps = stamps;
        r.Stamp = [] { return QStringLiteral("T "); };
        TVectorConsole console;
        // Byte by byte: a piece must not depend on how the ticks cut the stream.
        for (const char c : bytes)
            r.Receive(QByteArray(1, c), console, &cap);
        QCOMPARE(console.lines, after);
        // The marks come from a QSet in no set order, so they are sorted before comparing with the
        // ordered expectation.
        QList<int> marks = console.wrapped.values();
        std::sort(marks.begin(), marks.end());
        QCOMPARE(marks, wrapped);
        QCOMPARE(ReadAll(path), captured);
    }

    // Builds a stream of at least 100000 bytes with no LF, so everything forms one endless line.
    // It is fed in MaxBytesPerTick chunks, the way the receiver gets it.
    void lineWithoutEndStaysWithinTheWrapWidth()
    {
        // What a stream without line ends leaves in the console and the file.
        QByteArray stream;
        for (int i = 0; stream.size() < 100000; ++i)
            stream += "+0021.5\xF8" "C R=" + QByteArray::number(i) + "\xEA\x03\r;";
        const QString path = m_dir.filePath(QStringLiteral("endless.txt"));
        TCaptureFile cap;
        QVERIFY(cap.Open(path));
        TTerminalReceiver r;
        TVectorConsole console;
        for (qsizetype at = 0; at < stream.size(); at += MaxBytesPerTick)
            r.Receive(stream.mid(at, MaxBytesPerTick), console, &cap);
        QString joined;
        for (qsizetype i = 0; i < console.lines.size(); ++i) {
            // Every piece fits DefaultWrapWidth, and every piece but the last is marked wrapped.
            QVERIFY(console.lines.at(i).size() <= DefaultWrapWidth);
            QCOMPARE(console.wrapped.contains(int(i)), i + 1 < console.lines.size());
            joined += console.lines.at(i);
        }
        // The expected text gives the two mapped bytes their console text and removes ETX and CR.
        // Joining the pieces must give the whole stream back, with nothing lost or doubled at
        // piece borders.
        QString expected = QString::fromUtf8(QByteArray(stream).replace("\xF8", "\xC2\xB0").replace("\xEA", "Ohm"));
        expected.remove(QChar(3)).remove(QLatin1Char('\r'));
        QCOMPARE(joined, expected);
        // The capture has all but the piece still open, and no line end.
        QCOMPARE(QString::fromUtf8(ReadAll(path)), expected.left(expected.size() - console.lines.last().size()));
    }

    // The default stamp is the wall clock as hours, minutes, seconds and three-digit milliseconds,
    // followed by a space. It is matched by pattern because the time itself varies.
    void stampIsWallClockWithMilliseconds()
    {
        QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} $"))
                    .match(TTerminalReceiver::DefaultStamp()).hasMatch());
    }

    // Open truncates the earlier content, as the empty read right after it shows. Completed lines
    // go out as UTF-8 with CRLF, with the mapped bytes already turned into their console text.
    void captureGetsCompletedLinesAsUtf8()
    {
        const QString path = m_dir.filePath(QStringLiteral("cap.txt"));
        WriteAll(path, "old content that must go");
        TCaptureFile cap;
        QVERIFY(cap.Open(path));
        QCOMPARE(ReadAll(path), QByteArray());
        TVectorConsole console;
        TTerminalReceiver r;
        r.Receive("R=12\xEA\r\n+20\xF8" "C\r\nopen", console, &cap);
        // Each line is on disk as soon as it is complete; the open one is not.
        QCOMPARE(ReadAll(path), QByteArray("R=12Ohm\r\n+20\xC2\xB0" "C\r\n"));
    }

    // While first holds the file, a second Open of the same path fails and leaves second closed.
    // It neither truncates nor writes the file, so the content is exactly the line first wrote.
    void captureRefusesAFileLockedElsewhere()
    {
        const QString path = m_dir.filePath(QStringLiteral("locked.txt"));
        WriteAll(path, "kept");
        TCaptureFile first;
        QVERIFY(first.Open(path));
        first.WriteLine(QStringLiteral("kept"));
        TCaptureFile second;
        QVERIFY(!second.Open(path));
        QVERIFY(!second.IsOpen());
        QCOMPARE(ReadAll(path), QByteArray("kept\r\n"));
    }

    // /dev/full opens but fails every write with a full-disk error. OnCaptureFailed runs for the
    // failed line, and because this handler closes the capture it is not called again. The console
    // still gets both lines.
    void captureOnAFullDiskReportsAndTheHandlerCloses()
    {
        TCaptureFile cap;
        QVERIFY(cap.Open(QStringLiteral("/dev/full")));
        TVectorConsole console;
        TTerminalReceiver r;
        int failures = 0;
        r.OnCaptureFailed = [&] {
            ++failures;
            cap.Close();
        };
        r.Receive("one\r\ntwo\r\n", console, &cap);
        QCOMPARE(failures, 1);   // told once, then the capture is off
        QCOMPARE(console.lines, (QStringList{"one", "two", ""}));
    }

    // Maps a language number to a title column from 1 to 3; the row named Dutch shares column 2
    // with English.
    void titleColumn_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("column");
        QTest::newRow("German") << 1031 << 1;
        QTest::newRow("English") << 1033 << 2;
        QTest::newRow("French") << 1036 << 3;
        QTest::newRow("Dutch") << 1043 << 2;
    }
    void titleColumn()
    {
        QFETCH(int, language);
        QFETCH(int, column);
        QCOMPARE(TitleColumn(language), column);
    }

    // A file that does not exist is no error: the built-in buttons come back, both options are off
    // and the history is empty.
    void missingFileGivesTheBuiltInTable()
    {
        const TTerminalSettings s = ReadTerminalFile(m_dir.filePath(QStringLiteral("none.ini")));
        QCOMPARE(s.macros[0].command, QStringLiteral("S2"));
        QCOMPARE(s.macros[20].Title(1), QStringLiteral("kontinuierl."));
        QCOMPARE(s.macros[2].Title(3), QString::fromUtf8("Mémoire"));
        QVERIFY(!s.timeStamps && !s.hexView && s.history.isEmpty());
    }

    // [Button003] fills macros[2], one below the section number. Only the keys present change
    // anything, so Title1 keeps its built-in text. The lower-case [button021] and command= still
    // reach macros[20], and ^M in a command becomes a CR.
    void presentKeysReplaceBuiltIns()
    {
        const QString path = m_dir.filePath(QStringLiteral("partial.ini"));
        WriteAll(path, "[Button003]\nTitle2=Store\nCommand=P04^M|\n[button021]\ncommand=\n[Options]\nHexView=1\n");
        const TTerminalSettings s = ReadTerminalFile(path);
        QCOMPARE(s.macros[2].Title(2), QStringLiteral("Store"));
        QCOMPARE(s.macros[2].Title(1), QStringLiteral("Speicher"));
        QCOMPARE(s.macros[2].command, QStringLiteral("P04\r"));
        QCOMPARE(s.macros[20].command, QString());   // present but empty: no command
        QVERIFY(s.hexView);
        QVERIFY(!s.timeStamps);
    }

    // The file starts with a comment line and a Button005 holding one key. After the write, every
    // button section from 1 to MacroCount has exactly four keys and the comment is still first.
    // Reading back restores titles, command, history and the stamp option, and an untouched button
    // keeps its built-in command.
    void fileIsWrittenWholeAndReadsBack()
    {
        const QString path = m_dir.filePath(QStringLiteral("Terminal.Ini"));
        WriteAll(path, "; buttons of the test bench\n[Button005]\nTitle1=Alt\n");
        TTerminalSettings s;
        s.macros[4].title = {QStringLiteral("Neu"), QStringLiteral("New"), QStringLiteral("Nouveau")};
        s.macros[4].command = QStringLiteral("$KESSEL\r");
        s.timeStamps = true;
        s.history = {QStringLiteral("P15"), QStringLiteral("$A\r")};
        QVERIFY(WriteTerminalFile(path, s));

        const TIniFile ini(path);
        for (int n = 1; n <= MacroCount; ++n)
            QCOMPARE(ini.ReadSection(ButtonSection(n)).size(), 4);
        QVERIFY(ReadAll(path).startsWith("; buttons of the test bench"));
        const TTerminalSettings back = ReadTerminalFile(path);
        QCOMPARE(back.macros[4].title, s.macros[4].title);
        QCOMPARE(back.macros[4].command, s.macros[4].command);
        QCOMPARE(back.macros[0].command, QStringLiteral("S2"));
        QCOMPARE(back.history, s.history);
        QVERIFY(back.timeStamps);
    }

    // The first write succeeds and sets the baseline. The second runs while a TDiskFull object is
    // alive and must fail with a reason. The inner braces end that object before the file is read
    // back, and the file must match the baseline byte for byte.
    void failedWriteKeepsTheOldFile()
    {
        const QString path = m_dir.filePath(QStringLiteral("full.ini"));
        TTerminalSettings s;
        QVERIFY(WriteTerminalFile(path, s));
        const QByteArray before = ReadAll(path);
        s.macros[0].command = QStringLiteral("S1");
        QString reason;
        {
            TDiskFull full(64);
            QVERIFY(full.Active());
            QVERIFY(!WriteTerminalFile(path, s, &reason));
        }
        QCOMPARE(ReadAll(path), before);
        QVERIFY(!reason.isEmpty());
    }

    // WriteKeyAssignment stores a numbered button's title and command under CmdButton<number> as
    // Title and CmdStr. A fresh TIniFile then reads them back from disk.
    void keyAssignmentGoesToTheSettingsFile()
    {
        const QString path = m_dir.filePath(QStringLiteral("CONTROL.INI"));
        TIniFile ini(path);
        QVERIFY(WriteKeyAssignment(ini, 7, QStringLiteral("Kessel"), QStringLiteral("G07")));
        const TIniFile back(path);
        QCOMPARE(back.ReadString(QStringLiteral("CmdButton7"), QStringLiteral("Title"), QString()), QStringLiteral("Kessel"));
        QCOMPARE(back.ReadString(QStringLiteral("CmdButton7"), QStringLiteral("CmdStr"), QString()), QStringLiteral("G07"));
    }

    // A row is sixteen bytes in two groups of eight after an eight-digit hex offset, then the text
    // between bars, with dots for CR, LF and ETX. A short row is padded so its text column lines
    // up with a full one.
    void hexRows_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("open");
        QTest::newRow("short row keeps the text column")
            << QByteArray("AB\r\n\x03") << QStringList{}
            << QStringLiteral("00000000  41 42 0D 0A 03                                    |AB...|");
        QTest::newRow("full row, then nothing open")
            << QByteArray("0123456789abcde\xEA") << QStringList{QString::fromUtf8("00000000  30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 EA  |0123456789abcdeΩ|")}
            << QString();
        // 17 bytes fill one row; the 17th byte opens the next row at offset 00000010, which is 16
        // in hex.
        QTest::newRow("second row has its offset")
            << QByteArray(17, 'x')
            << QStringList{QStringLiteral("00000000  78 78 78 78 78 78 78 78  78 78 78 78 78 78 78 78  |xxxxxxxxxxxxxxxx|")}
            << QStringLiteral("00000010  78                                                |x|");
    }
    void hexRows()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, rows);
        QFETCH(QString, open);
        THexDump dump;
        // Byte by byte, as ticks may split the stream anywhere.
        QStringList got;
        // Feed returns only the rows it completed. The unfinished row is read with OpenRow, which
        // is empty when the last byte closed a row, and Offset counts every byte fed.
        for (char c : bytes)
            got += dump.Feed(QByteArray(1, c));
        QCOMPARE(got, rows);
        QCOMPARE(dump.OpenRow(), open);
        QCOMPARE(dump.Offset(), qint64(bytes.size()));
    }

    // Typed collects characters with a time in milliseconds, and Add puts a sent command first.
    // Typing ends only through EndTyping, a pause longer than TypingPauseMs, or a CR, which stays
    // part of the entry. A backspace removes the last character, so "t1", backspace, "0" gives
    // "t0".
    void historyOfTypedAndSentCommands()
    {
        TCommandHistory h;
        for (QChar c : QStringLiteral("P15"))
            h.Typed(c, 100);
        h.Add(QStringLiteral("S2"));   // a button ends nothing by itself...
        QCOMPARE(h.Entries(), QStringList{"S2"});
        h.EndTyping();                 // ...the window ends the typing first
        QCOMPARE(h.Entries(), (QStringList{"P15", "S2"}));
        for (QChar c : QStringLiteral("t1\b0"))
            h.Typed(c, 5000);
        h.Typed(QLatin1Char('X'), 5000 + TCommandHistory::TypingPauseMs + 1);   // a pause ends "t0"
        QCOMPARE(h.Entries(), (QStringList{"t0", "P15", "S2"}));
        QCOMPARE(h.Typing(), QStringLiteral("X"));
        h.Typed(QLatin1Char('\r'), 9000);
        QCOMPARE(h.Entries().first(), QStringLiteral("X\r"));
        h.Add(QStringLiteral("P15"));  // sent again: moves to the front, once
        QCOMPARE(h.Entries(), (QStringList{"P15", "X\r", "t0", "S2"}));
        // Shown draws CR as ⏎ and ETX as ^C, so characters that cannot be seen still show in the
        // list.
        QCOMPARE(TCommandHistory::Shown(QStringLiteral("$A\r\x03")), QString::fromUtf8("$A⏎^C"));
    }

    // Sixty adds leave the newest fifty, M59 first down to M10, so the oldest ten are dropped.
    // SetEntries takes such a list back unchanged.
    void historyKeepsTheLastFifty()
    {
        TCommandHistory h;
        for (int i = 0; i < 60; ++i)
            h.Add(QStringLiteral("M%1").arg(i));
        QCOMPARE(h.Entries().size(), TCommandHistory::MaxEntries);
        QCOMPARE(h.Entries().first(), QStringLiteral("M59"));
        QCOMPARE(h.Entries().last(), QStringLiteral("M10"));
        TCommandHistory loaded;
        loaded.SetEntries(h.Entries());
        QCOMPARE(loaded.Entries(), h.Entries());
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication because no widget is created. The moc
// include is needed because the Q_OBJECT class is declared in this file.
QTEST_GUILESS_MAIN(TstTerminalLogic)
#include "tst_terminallogic.moc"
