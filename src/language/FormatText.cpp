// Our own Format: language texts are data, so a wrong placeholder in a
// translation must show up as "Format error", never reach printf.
#include "Language.h"

#include <QMetaType>
#include <QVariant>

#include <cmath>
#include <limits>

namespace {

// Beyond these a placeholder is a typing error in a translation, and
// honouring it would only allocate a huge string.
constexpr int kMaxWidth = 4096;
// The precision cap for real conversions; larger requests are clamped, not rejected.
constexpr int kMaxFloatDigits = 18;

// Thrown anywhere inside TFormatter and caught only in FormatText, which turns it into the "Format
// error" text.
struct TFormatFailure {};

// The integer types that %d, %u, %x, %p and '*' accept; bool and the real types are not among
// them.
bool IsInteger(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::SChar: case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool IsFloat(const QVariant& v)
{
    return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

// A QByteArray also counts as text, and %s decodes it as UTF-8.
bool IsText(const QVariant& v)
{
    return v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray
        || v.typeId() == QMetaType::QChar || v.typeId() == QMetaType::Char;
}

bool IsUnsignedType(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::UInt: case QMetaType::ULongLong: case QMetaType::ULong: case QMetaType::UShort:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

// Two's complement view of a negative value, 32 bits wide when it fits.
quint64 AsUnsigned(const QVariant& v)
{
    // Unsigned types pass through unchanged. Negative signed values in the 32-bit range wrap to 32
    // bits, so -1 gives FFFFFFFF for %x; smaller ones wrap to 64 bits.
    if (IsUnsignedType(v))
        return v.toULongLong();
    const qint64 s = v.toLongLong();
    if (s >= 0)
        return quint64(s);
    if (s >= std::numeric_limits<qint32>::min())
        return quint64(quint32(qint32(s)));
    return quint64(s);
}

// Left-pads with zeros to prec digits, so "7" with prec 3 gives "007"; a prec of -1 or 0 changes
// nothing.
QString MinDigits(QString digits, int prec)
{
    if (prec > digits.size())
        digits = QString(prec - digits.size(), QLatin1Char('0')) + digits;
    return digits;
}

QString SpecialFloat(double d)
{
    // Reached only for non-finite values, so anything that is not NaN is an infinity carrying the
    // sign of d.
    if (std::isnan(d))
        return QStringLiteral("NAN");
    return d < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

// Inserts a comma every three digits, counting from the right of the integer part, and keeps the
// sign and fraction: "-1234567.50" becomes "-1,234,567.50".
QString GroupThousands(const QString& fixed)
{
    QString sign, intPart = fixed, frac;
    if (intPart.startsWith(QLatin1Char('-'))) {
        sign = QStringLiteral("-");
        intPart.remove(0, 1);
    }
    const int dot = intPart.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        frac = intPart.mid(dot);
        intPart.truncate(dot);
    }
    for (int i = intPart.size() - 3; i > 0; i -= 3)
        intPart.insert(i, QLatin1Char(','));
    return sign + intPart + frac;
}

// Mantissa with prec significant digits, "E", sign, at least three exponent digits.
QString Scientific(double d, int prec)
{
    // QString::number gives text like "1.23e+04"; the exponent is rewritten with at least three
    // digits, so 12345 with prec 3 gives "1.23E+004".
    QString s = QString::number(d, 'e', prec - 1);
    const int e = s.indexOf(QLatin1Char('e'));
    if (e < 0)
        return s;
    const int exp = s.mid(e + 1).toInt();
    const QString digits = QString::number(std::abs(exp)).rightJustified(3, QLatin1Char('0'));
    return s.left(e) + QLatin1Char('E') + (exp < 0 ? QLatin1Char('-') : QLatin1Char('+')) + digits;
}

// Scientific when the decimal exponent reaches prec or |d| is below 0.00001, otherwise fixed with
// prec significant digits; trailing zeros and a bare point are dropped. For example, 1234.5 with
// prec 3 has exponent 3 ≥ 3 and gives "1.23E3", while 0.5 with prec 15 gives "0.5".
QString General(double d, int prec)
{
    if (d == 0)
        return QStringLiteral("0");
    const int exp = int(std::floor(std::log10(std::abs(d))));
    QString s;
    if (exp >= prec || std::abs(d) < 0.00001) {
        s = QString::number(d, 'e', prec - 1);
        const int e = s.indexOf(QLatin1Char('e'));
        QString mant = s.left(e);
        const int ex = s.mid(e + 1).toInt();
        if (mant.contains(QLatin1Char('.'))) {
            while (mant.endsWith(QLatin1Char('0')))
                mant.chop(1);
            if (mant.endsWith(QLatin1Char('.')))
                mant.chop(1);
        }
        return mant + QLatin1Char('E') + QString::number(ex);
    }
    s = QString::number(d, 'f', qMax(0, prec - 1 - exp));
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    return s;
}

class TFormatter {
public:
    TFormatter(const QString& f, const QVariantList& a) : fmt(f), args(a) {}

    // Copies plain text, turns "%%" into one percent sign and hands every other placeholder to
    // Placeholder; a "%" at the very end of the format fails.
    QString Run()
    {
        QString out;
        int i = 0;
        while (i < fmt.size()) {
            const QChar c = fmt[i];
            if (c != QLatin1Char('%')) {
                out += c;
                ++i;
                continue;
            }
            ++i;
            if (i >= fmt.size())
                throw TFormatFailure();
            if (fmt[i] == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
            out += Placeholder(i);
        }
        return out;
    }

private:
    const QVariant& NextArg()
    {
        // argIndex may have been set by an "index:" prefix, so placeholders can reuse or skip
        // arguments; any index outside the list fails.
        if (argIndex < 0 || argIndex >= args.size())
            throw TFormatFailure();
        return args[argIndex++];
    }

    // Digits or "*"; -1 when neither is there.
    int Number(int& i, bool* fromStar = nullptr)
    {
        if (fromStar)
            *fromStar = false;
        // A '*' takes the next argument, which must be an integer within ±kMaxWidth. Digits fail
        // as soon as the number passes kMaxWidth, as in "%5000d".
        if (i < fmt.size() && fmt[i] == QLatin1Char('*')) {
            ++i;
            const QVariant& v = NextArg();
            if (!IsInteger(v))
                throw TFormatFailure();
            if (fromStar)
                *fromStar = true;
            const qint64 n = v.toLongLong();
            if (n > kMaxWidth || n < -kMaxWidth)
                throw TFormatFailure();
            return int(n);
        }
        if (i >= fmt.size() || !fmt[i].isDigit())
            return -1;
        qint64 n = 0;
        while (i < fmt.size() && fmt[i] >= QLatin1Char('0') && fmt[i] <= QLatin1Char('9')) {
            n = n * 10 + (fmt[i].unicode() - '0');
            if (n > kMaxWidth)
                throw TFormatFailure();
            ++i;
        }
        return int(n);
    }

    // Parses an optional "index:", a '-' for left alignment, a width, a ".prec" and the type
    // letter, then pads the converted text with spaces to the width. For example, "%1:-6s" takes
    // the second argument and, if that argument is "ab", gives "ab    ".
    QString Placeholder(int& i)
    {
        bool left = false;
        int width = -1;
        int prec = -1;

        // "index:" and width both start with a number; the colon decides.
        bool star = false;
        int n = Number(i, &star);
        bool haveWidth = false;
        bool widthStar = false;
        if (n >= 0 || star) {
            if (i < fmt.size() && fmt[i] == QLatin1Char(':')) {
                argIndex = n;   // a negative "*" index fails at NextArg
                ++i;
            } else {
                width = n;
                haveWidth = true;
                widthStar = star;
            }
        }
        if (!haveWidth) {
            if (i < fmt.size() && fmt[i] == QLatin1Char('-')) {
                left = true;
                ++i;
            }
            width = Number(i, &widthStar);
        }
        // A negative width from '*' means left alignment at its absolute size; for example, '*'
        // given -4 left-aligns in 4 columns.
        if (widthStar && width < 0) {
            left = true;
            width = -width;
        }
        if (i < fmt.size() && fmt[i] == QLatin1Char('.')) {
            ++i;
            bool pstar = false;
            prec = Number(i, &pstar);
            // A bare '.' means precision 0; a negative '*' precision means no precision (-1).
            if (prec < 0)
                prec = pstar ? -1 : 0;
        }
        if (i >= fmt.size())
            throw TFormatFailure();
        // The type letter is case-insensitive. The width is applied after conversion and never
        // truncates.
        const QChar type = fmt[i].toLower();
        ++i;

        QString text = Convert(type, prec);
        if (width > text.size()) {
            const QString pad(width - text.size(), QLatin1Char(' '));
            text = left ? text + pad : pad + text;
        }
        return text;
    }

    QString Convert(QChar type, int prec)
    {
        switch (type.unicode()) {
        case 'd': {
            const QVariant& v = NextArg();
            if (!IsInteger(v))
                throw TFormatFailure();
            // Unsigned values print without a sign. For signed values the magnitude is taken in
            // unsigned arithmetic, so the smallest 64-bit value keeps its digits. The zero padding
            // comes before the minus sign is added, so -5 with prec 3 gives "-005".
            if (IsUnsignedType(v))
                return MinDigits(QString::number(v.toULongLong()), prec);
            const qint64 s = v.toLongLong();
            const QString digits = MinDigits(QString::number(s < 0 ? -(quint64(s)) : quint64(s)), prec);
            return s < 0 ? QLatin1Char('-') + digits : digits;
        }
        case 'u': {
            const QVariant& v = NextArg();
            if (!IsInteger(v))
                throw TFormatFailure();
            return MinDigits(QString::number(AsUnsigned(v)), prec);
        }
        case 'x': {
            const QVariant& v = NextArg();
            if (!IsInteger(v))
                throw TFormatFailure();
            return MinDigits(QString::number(AsUnsigned(v), 16).toUpper(), prec);
        }
        case 'p': {
            const QVariant& v = NextArg();
            if (!IsInteger(v))
                throw TFormatFailure();
            const quint64 u = AsUnsigned(v);
            // %p ignores the precision and pads to 8 hex digits, or to 16 when the value needs
            // more than 32 bits.
            return QString::number(u, 16).toUpper().rightJustified(u > 0xFFFFFFFFull ? 16 : 8, QLatin1Char('0'));
        }
        case 's': {
            const QVariant& v = NextArg();
            if (!IsText(v))
                throw TFormatFailure();
            // A precision cuts the text to that many characters.
            QString s = v.typeId() == QMetaType::QByteArray ? QString::fromUtf8(v.toByteArray()) : v.toString();
            if (prec >= 0 && prec < s.size())
                s.truncate(prec);
            return s;
        }
        case 'f': case 'e': case 'g': case 'n': case 'm': {
            const QVariant& v = NextArg();
            // Whole numbers are accepted where a real is expected: no value is lost.
            if (!IsFloat(v) && !IsInteger(v))
                throw TFormatFailure();
            const double d = v.toDouble();
            if (!std::isfinite(d))
                return SpecialFloat(d);
            switch (type.unicode()) {
            case 'f':
                // Without a precision, f, n and m show two decimals, while e and g use 15
                // significant digits, bounded to 1..18.
                return QString::number(d, 'f', qMin(prec < 0 ? 2 : prec, kMaxFloatDigits));
            case 'n': case 'm':
                return GroupThousands(QString::number(d, 'f', qMin(prec < 0 ? 2 : prec, kMaxFloatDigits)));
            case 'e':
                return Scientific(d, qBound(1, prec < 0 ? 15 : prec, kMaxFloatDigits));
            default:
                return General(d, qBound(1, prec < 0 ? 15 : prec, kMaxFloatDigits));
            }
        }
        default:
            throw TFormatFailure();
        }
    }

    const QString& fmt;
    const QVariantList& args;
    int argIndex = 0;
};

} // namespace

QString FormatText(const QString& format, const QVariantList& args, bool* ok)
{
    try {
        QString out = TFormatter(format, args).Run();
        if (ok)
            *ok = true;
        return out;
    } catch (const TFormatFailure&) {
        if (ok)
            *ok = false;
        // On any failure the result is the error text followed, after a CR, by the untouched
        // format, so the faulty translation can be seen.
        return QStringLiteral("Format error") + QLatin1Char('\r') + format;
    }
}
