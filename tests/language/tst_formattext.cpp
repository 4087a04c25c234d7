/*
 * Table-driven checks of FormatText, which fills printf-style placeholders from a QVariantList and
 * reports through a bool pointer whether the format and its arguments fit together. Each row gives
 * a format, its arguments and the exact output expected. A separate test shows that a width of
 * 4096 characters is still accepted.
 */
#include "Language.h"

#include <QtTest>

class TstFormatText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void formats_data();
    void formats();
    void hugeWidthWithinLimit();
};

void TstFormatText::formats_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("ok");

    const auto good = [](const char* name, const QString& f, const QVariantList& a, const QString& e) {
        QTest::newRow(name) << f << a << e << true;
    };
    const auto bad = [](const char* name, const QString& f, const QVariantList& a) {
        // Failure output depends on the format alone: the text "Format error", a carriage return,
        // then the unchanged format, whatever the arguments were.
        QTest::newRow(name) << f << a << (QStringLiteral("Format error\r") + f) << false;
    };

    good("two strings", "%s and %s", {"a", "b"}, "a and b");
    good("no placeholder, extra args ignored", "plain", {1, 2}, "plain");
    good("percent", "100%%", {}, "100%");
    good("argument not re-parsed", "[%s]", {"%d%s"}, "[%d%s]");
    good("upper-case conversion", "%S=%D", {"x", 3}, "x=3");
    good("width", "%5d|", {42}, "   42|");
    good("left justified", "%-5d|", {42}, "42   |");
    good("width shorter than text", "%1d", {12345}, "12345");
    good("int precision pads", "%.3d", {7}, "007");
    good("negative int precision", "%.3d", {-7}, "-007");
    good("long long", "%d", {QVariant(qlonglong(-9000000000))}, "-9000000000");
    // -1 read as unsigned gives 4294967295, the 32-bit pattern, not a 64-bit one.
    good("unsigned of negative", "%u", {-1}, "4294967295");
    good("hex upper case", "%x", {255}, "FF");
    good("hex precision", "%.4x", {255}, "00FF");
    good("hex of negative", "%x", {-1}, "FFFFFFFF");
    good("pointer", "%p", {255}, "000000FF");
    good("fixed default", "%f", {1.5}, "1.50");
    good("fixed precision", "%.3f", {2.5}, "2.500");
    good("fixed width", "%8.2f|", {3.14159}, "    3.14|");
    good("fixed from whole number", "%f", {2}, "2.00");
    // Default scientific form has 15 significant digits and a signed three-digit exponent; with
    // %.3e the precision counts significant digits, so 0.00012345 becomes 1.23E-004.
    good("scientific", "%e", {1234.5}, "1.23450000000000E+003");
    good("scientific precision", "%.3e", {0.00012345}, "1.23E-004");
    good("general fraction", "%g", {0.5}, "0.5");
    good("general whole", "%g", {123456.0}, "123456");
    // %g drops trailing zeros and writes large values with a bare exponent, so 1e20 gives 1E20,
    // unlike the E+003 form of %e.
    good("general large", "%g", {1e20}, "1E20");
    good("number groups", "%n", {1234567.891}, "1,234,567.89");
    good("number negative", "%.0n", {-1234.0}, "-1,234");
    good("money", "%m", {1234.5}, "1,234.50");
    good("string precision cuts", "%.2s", {"abcdef"}, "ab");
    good("string width", "%4s|", {"ab"}, "  ab|");
    good("indexed", "%1:s %0:s", {"a", "b"}, "b a");
    // After an indexed placeholder a plain one takes the next argument: %1:s uses "b", so the
    // following %s gets "c", not "a".
    good("index continues", "%1:s %s", {"a", "b", "c"}, "b c");
    good("star width", "%*d", {5, 42}, "   42");
    good("star left", "%-*d|", {4, 7}, "7   |");
    // A negative star width left-justifies with its absolute value, like the minus flag.
    good("negative star width is left", "%*d|", {-4, 7}, "7   |");
    good("star precision", "%.*f", {1, 3.14159}, "3.1");
    good("char and bytes", "%s%s", {QVariant(QChar(u'x')), QByteArray("y")}, "xy");
    good("infinity", "%f", {qInf()}, "INF");

    bad("too few args", "%s %s", {"a"});
    bad("no args", "%d", {});
    bad("int for string", "%s", {5});
    bad("string for int", "%d", {"5"});
    bad("real for int", "%d", {1.5});
    bad("string for real", "%f", {"1.5"});
    bad("bool for int", "%d", {true});
    bad("invalid variant", "%s", {QVariant()});
    bad("lone percent", "%", {});
    bad("trailing percent", "abc %", {1});
    bad("unknown conversion", "%z", {1});
    bad("width without conversion", "%5", {1});
    // Widths are capped: 4096 passes, while 5000 and larger values, written in the format or
    // passed through a star, are refused.
    bad("huge width", "%99999999999d", {1});
    bad("width over limit", "%5000s", {"a"});
    bad("huge star width", "%*d", {100000000, 1});
    bad("star not int", "%*d", {"x", 1});
    bad("index beyond args", "%5:s", {"a"});
    bad("negative star index", "%*:s", {-1, "a"});
}

void TstFormatText::formats()
{
    QFETCH(QString, format);
    QFETCH(QVariantList, args);
    QFETCH(QString, expected);
    QFETCH(bool, ok);
    // Starts opposite to the expected flag, so the compare below fails if FormatText never writes
    // it.
    bool okOut = !ok;
    QCOMPARE(FormatText(format, args, &okOut), expected);
    QCOMPARE(okOut, ok);
}

void TstFormatText::hugeWidthWithinLimit()
{
    bool ok = false;
    const QString s = FormatText(QStringLiteral("%4096s"), {QStringLiteral("a")}, &ok);
    QVERIFY(ok);
    QCOMPARE(s.size(), 4096);
    // Right-justified by default, so the single character ends the padded text.
    QVERIFY(s.endsWith(QLatin1String(" a")));
}

QObject* NewFormatTextTest() { return new TstFormatText; }

#include "tst_formattext.moc"
