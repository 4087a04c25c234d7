// The text parser's cursor rules and the code page 437 conversion.
#include "Cp437.h"
#include "TextParser.h"

#include <QTest>

// Runs small scripts against TTextParser and compares each step's result and the final cursor. The
// cursor is 1-based: 1 is the first byte, and length + 1 lies past the end.
class TstTextParser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each script step: L0/L1 ReadLine(false/true), W<n> ReadWord, X<n>,<0|1>
    // ReadWordEx, K<k> Word, S<n> Skip, R Rest. Results joined with "|".
    void operations_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("results");
        QTest::addColumn<int>("cursor");

        // In "ERROR\r\n\x03", Word(0) returns "ERROR" and leaves the cursor at 1.
        QTest::newRow("Word 0 of ERROR CR LF ETX") << QByteArray("ERROR\r\n\x03") << "K0" << "ERROR" << 1;
        // Word never returns a word made of the text's last byte. In "  A" the only word is the
        // last byte, so the result is empty.
        QTest::newRow("Word: only word is last char") << QByteArray("  A") << "K0" << "" << 1;
        // In "AB CD;EF", word 2 comes back as "E" because the final "F" is cut off. Word 3 does
        // not exist and gives "".
        QTest::newRow("Word: last char cut off") << QByteArray("AB CD;EF") << "K1|K2|K3" << "CD|E|" << 1;
        QTest::newRow("Word: fewer words") << QByteArray("AB\r\n") << "K5" << "" << 1;
        // A word of 600 letters comes back as its first 526 letters.
        QTest::newRow("Word: longest 526") << QByteArray(600, 'a') + "\r\n" << "K0" << QString(526, 'a') << 1;
        // ReadWord(2) reads "AB" and moves past the following blank to 4. Word(0) still returns
        // "AB" and does not move the cursor.
        QTest::newRow("Word ignores cursor") << QByteArray("AB CD EF\r\n") << "W2|K0" << "AB|AB" << 4;

        // Leading blanks at 1 and 2 are skipped, then "AB" is read from 3 to 4. The limit of 2
        // stops the read inside the word, so the cursor stops at 5, on "C", and nothing after it
        // is skipped.
        QTest::newRow("ReadWord 2 stops inside word") << QByteArray("  ABC;D") << "W2" << "AB" << 5;
        // "ABC" ends at 5. The ';' at 6 is then skipped, which leaves the cursor at 7, on "D".
        QTest::newRow("ReadWord skips after") << QByteArray("  ABC;D") << "W10" << "ABC" << 7;
        // ReadWord, unlike Word and ReadWordEx, also takes the final byte: the second call returns
        // "D" and leaves the cursor at 8, which is length + 1.
        QTest::newRow("ReadWord takes last char") << QByteArray("  ABC;D") << "W10|W10" << "ABC|D" << 8;
        QTest::newRow("ReadWord to end") << QByteArray("AB") << "W5|W5" << "AB|" << 3;
        // The four reads give three words and then an empty string. The cursor ends at 15, which
        // is the position of the closing ETX byte and not past it.
        QTest::newRow("ReadWord sequence") << QByteArray("N1 12.5 ;xyz\r\n\x03") << "W9|W9|W9|W9" << "N1|12.5|xyz|" << 15;
        // A limit of 0 returns nothing but still skips the leading blanks, which leaves the cursor
        // at 3.
        QTest::newRow("ReadWord zero") << QByteArray("  AB") << "W0" << "" << 3;

        // ReadWordEx never takes the last byte: "AB" with a limit of 5 gives "A", and the cursor
        // stops at 2.
        QTest::newRow("ReadWordEx never last char") << QByteArray("AB") << "X5,0" << "A" << 2;
        // With skipAfter set, both separators are passed, and the cursor reaches 5, past the end
        // of "AB;;".
        QTest::newRow("ReadWordEx skipAfter to end") << QByteArray("AB;;") << "X5,1" << "AB" << 5;
        QTest::newRow("ReadWordEx no skip") << QByteArray("AB;;CD") << "X5,0" << "AB" << 3;
        // X1,1 reads "A". The next call continues inside the same word and returns "BC", and the
        // blank after it is skipped, leaving the cursor at 5, on the final byte "D".
        QTest::newRow("ReadWordEx short") << QByteArray("ABC D") << "X1,1|X9,1" << "A|BC" << 5;

        // With false, a line end right at the cursor gives an empty line and leaves the cursor at
        // 1. With true, the line end is passed first, so "ABC" is read.
        QTest::newRow("ReadLine false on line end") << QByteArray("\r\nABC") << "L0" << "" << 1;
        QTest::newRow("ReadLine true skips") << QByteArray("\r\nABC") << "L1" << "ABC" << 6;
        // The blank line between L2 and L3 is stepped over, so three calls return three lines and
        // end at 13, past the end.
        QTest::newRow("ReadLine lines") << QByteArray("L1\r\nL2\r\n\r\nL3") << "L0|L0|L0" << "L1|L2|L3" << 13;
        QTest::newRow("ReadLine keeps blanks") << QByteArray("a b ;c\r\nx") << "L0" << "a b ;c" << 9;
        QTest::newRow("ReadLine true on separators only") << QByteArray("   ") << "L1" << " " << 4;
        QTest::newRow("ReadLine past end") << QByteArray("AB\r\n") << "L0|L0|L1" << "AB||" << 5;

        // Skip(n) moves n - 1 bytes: Skip(1) stays at 1, and Skip(4) moves to 4, so Rest gives
        // "DEF".
        QTest::newRow("Skip 1 stays") << QByteArray("ABCDEF") << "S1" << "" << 1;
        QTest::newRow("Skip 4 moves 3") << QByteArray("ABCDEF") << "S4|R" << "|DEF" << 4;
        // Skip stops at length + 1. Zero and negative counts leave the cursor where it is.
        QTest::newRow("Skip never past end") << QByteArray("ABC") << "S100|R" << "|" << 4;
        QTest::newRow("Skip 0 and negative") << QByteArray("ABC") << "S0|S-3" << "|" << 1;

        // On an empty text, every operation returns an empty string and the cursor stays at 1.
        QTest::newRow("empty text") << QByteArray() << "W3|X3,1|L1|K0|R" << "||||" << 1;
        // Bytes above 0x7F come back in words converted just as codePage_data shows.
        QTest::newRow("code page 437") << QByteArray("\xF8" "C 12\xEA\r\n") << "W9|W9" << QString::fromUtf8("°C|12Ω") << 8;
    }

    void operations()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, script);
        TTextParser p;
        p.Append(text);
        QStringList got;
        // Each step is an operation letter followed by its argument. A Skip step adds an empty
        // entry, so that the joined results keep one field per step.
        for (const QString& step : script.split('|')) {
            const QChar op = step.at(0);
            const QString arg = step.mid(1);
            if (op == 'L')
                got << p.ReadLine(arg == "1");
            else if (op == 'W')
                got << p.ReadWord(arg.toInt());
            else if (op == 'X')
                got << p.ReadWordEx(arg.section(',', 0, 0).toInt(), arg.section(',', 1) == "1");
            else if (op == 'K')
                got << p.Word(arg.toInt());
            else if (op == 'S') {
                p.Skip(arg.toInt());
                got << QString();
            } else if (op == 'R')
                got << p.Rest();
            else
                QFAIL("unknown step");
        }
        QTEST(got.join('|'), "results");
        QTEST(p.Cursor(), "cursor");
        // None of the operations may change the text itself.
        QCOMPARE(p.Text(), text);
    }

    void lastWord()
    {
        TTextParser p;
        p.Append("alpha beta\r\n");
        p.ReadWord(9);
        // LastWord follows whichever of ReadWord, Word and ReadWordEx ran last. A Word call beyond
        // the last word clears it.
        QCOMPARE(p.LastWord(), QString("alpha"));
        p.Word(1);
        QCOMPARE(p.LastWord(), QString("beta"));
        p.ReadWordEx(2, true);
        QCOMPARE(p.LastWord(), QString("be"));
        p.Word(7);
        QCOMPARE(p.LastWord(), QString());
    }

    void wordCharacters()
    {
        // The explicit length of 7 is needed because the literal starts with a NUL byte, which
        // would otherwise end it as an empty string.
        const QByteArray seps("\x00\x03\x0A\x0D\x0F ;", 7);
        for (int c = 0; c < 256; ++c)
            QCOMPARE(TTextParser::IsWordChar(uchar(c)), !seps.contains(char(c)));
    }

    void appendAndReset()
    {
        TTextParser p;
        QCOMPARE(p.Remaining(), 0);
        // Appending an empty array leaves the text empty.
        p.Append(QByteArray());
        QCOMPARE(p.Length(), 0);
        p.Append("AB");
        p.Append('C');
        // A QString is stored converted to code page 437, so "°" is appended as a single byte.
        p.Append(QString::fromUtf8("°"));
        QCOMPARE(p.Text(), QByteArray("ABC\xF8"));
        // At cursor 1 all 4 bytes remain. Skip(3) moves the cursor to 3, which leaves 2 bytes.
        QCOMPARE(p.Remaining(), 4);
        p.Skip(3);
        QCOMPARE(p.Remaining(), 2);
        QCOMPARE(p.Rest(), QString::fromUtf8("C°"));
        p.Reset();
        QCOMPARE(p.Length(), 0);
        QCOMPARE(p.Cursor(), 1);
        QCOMPARE(p.Rest(), QString());
        // A shorter text after a longer one leaves nothing of the old behind.
        p.Append("XYZ");
        // Reset empties the text, and a later shorter Append must not show bytes of "XYZ" behind
        // "Q".
        p.Reset();
        p.Append("Q");
        QCOMPARE(p.Text(), QByteArray("Q"));
        QCOMPARE(p.ReadLine(false), QString("Q"));
    }

    void appendIsCut()
    {
        TTextParser p;
        // The text is cut at MaxLength. 63000 a's plus the 488 b's that are kept give a MaxLength
        // of 63488.
        p.Append(QByteArray(63000, 'a'));
        p.Append(QByteArray(1000, 'b'));
        QCOMPARE(p.Length(), TTextParser::MaxLength);
        QCOMPARE(p.Text().count('b'), 488);
        // Once the text is full, a further Append adds nothing, so the text still ends in 'b'.
        p.Append("more");
        QCOMPARE(p.Length(), TTextParser::MaxLength);
        QVERIFY(p.Text().endsWith('b'));
        QCOMPARE(p.Remaining(), 63488);
        // The skip is clamped at the end of the text, so nothing remains and ReadLine(true)
        // returns empty.
        p.Skip(70000);
        QCOMPARE(p.Remaining(), 0);
        QCOMPARE(p.ReadLine(true), QString());
    }

    void codePage_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("degree") << QByteArray("\xF8" "C") << QString::fromUtf8("°C");
        QTest::newRow("ohm") << QByteArray("k\xEA") << QString::fromUtf8("kΩ");
        QTest::newRow("umlauts") << QByteArray("\x84\x94\x81\xE1") << QString::fromUtf8("äöüß");
        // Control bytes and bytes below 0x80 pass through both conversions unchanged.
        QTest::newRow("controls stay") << QByteArray("\x03\r\n\x0F\x7F") << QString::fromLatin1("\x03\r\n\x0F\x7F");
        QTest::newRow("box and micro") << QByteArray("\xC4\xE6\xFF") << QString::fromUtf8("─µ\u00A0");
    }

    void codePage()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(Cp437ToString(bytes), text);
        QCOMPARE(StringToCp437(text), bytes);
    }

    void codePageRoundTrip()
    {
        // Converts all 256 byte values. The round trip must restore them, and 256 distinct
        // characters prove that no two bytes map to the same character.
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        const QString text = Cp437ToString(all);
        QCOMPARE(text.size(), 256);
        QCOMPARE(StringToCp437(text), all);
        QCOMPARE(QSet<QChar>(text.begin(), text.end()).size(), 256);
    }

    void codePageUnmappable()
    {
        // A character the code page cannot hold becomes a single '?'.
        QCOMPARE(StringToCp437(QString::fromUtf8("5 €")), QByteArray("5 ?"));
        // One character outside the basic plane is one "?".
        QCOMPARE(StringToCp437(QString::fromUtf8("a\U0001F600b")), QByteArray("a?b"));
        // These look-alike code points encode to the same bytes as the characters that 0xEA and
        // 0xE6 decode to in codePage_data, so encoding is many-to-one while decoding gives just
        // one form.
        QCOMPARE(StringToCp437(QString::fromUtf8("\u2126\u03BC")), QByteArray("\xEA\xE6"));
    }
};

QTEST_GUILESS_MAIN(TstTextParser)
#include "tst_textparser.moc"
