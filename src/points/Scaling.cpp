/*
 * Turns two measured values and the two readings they should show into the base, factor and
 * exponent commands the instrument takes, and parses and formats the numbers around them.
 * CalcScaling brings the slope into a mantissa between 0.2 and 2 with a power of ten, computes the
 * base, shifts it by the point's decimal places and exponent, and builds the O, F and V commands.
 * ScalingCommandLine joins these for display, and TakeScaling sends them and then re-reads the
 * device. ParseNumber, EditFormat and GeneralFormat handle the edit text, and
 * LanguageUsesDecimalComma picks the separator.
 */
#include "Scaling.h"

#include "DeviceData.h"
#include "Language.h"
#include "OtlError.h"
#include "Printout.h"
#include "Transaction.h"

#include <QRegularExpression>

#include <cmath>

namespace {

// At least five digits, more when the number needs them.
QString FiveDigits(double wholeMagnitude)
{
    // e.g. 40 gives "00040" and 123456 gives "123456"; callers pass the absolute value and add the
    // sign themselves.
    return QString::number(wholeMagnitude, 'f', 0).rightJustified(5, QLatin1Char('0'));
}

} // namespace

// An empty text returns ok with 0; with decimalComma, "1,5" reads as 1.5, and "5." and ".5" are
// both accepted.
TParsedNumber ParseNumber(const QString& text, bool decimalComma)
{
    TParsedNumber p;
    QString t = text.trimmed();
    if (decimalComma)
        t.replace(QLatin1Char(','), QLatin1Char('.'));
    if (t.isEmpty())
        return p;
    // Only a plain decimal: no exponent, no "inf" or "nan".
    static const QRegularExpression decimal(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)$"));
    if (!decimal.match(t).hasMatch()) {
        p.ok = false;
        return p;
    }
    p.x = t.toDouble(&p.ok);
    if (!p.ok)
        p.x = 0;
    return p;
}

// e.g. 1.5e-07 splits into "1.5" and "-07", loses sign and leading zero, and gives "1.5E-7"; 1e+06
// gives "1E6".
QString GeneralFormat(double x)
{
    QString s = QString::number(x, 'g', 6);
    const int e = int(s.indexOf(QLatin1Char('e')));
    if (e < 0)
        return s;
    // 1e-07 reads 1E-7, as the instrument's own displays write it.
    QString mantissa = s.left(e);
    QString exp = s.mid(e + 1);
    const bool negative = exp.startsWith(QLatin1Char('-'));
    exp.remove(QLatin1Char('+')).remove(QLatin1Char('-'));
    while (exp.size() > 1 && exp.startsWith(QLatin1Char('0')))
        exp.remove(0, 1);
    return mantissa + QLatin1Char('E') + (negative ? QStringLiteral("-") : QString()) + exp;
}

// e.g. 0.625 gives "0.6250000", which is trimmed to "0.625" and then ".625"; -0.5 gives "-.5"; 3
// gives "3", since trimming stops once the point is gone.
QString EditFormat(double x, bool decimalComma)
{
    // An edit holds seven characters, so seven decimals hold every value
    // typed into one.
    QString s = QString::number(x, 'f', 7);
    while (s.contains(QLatin1Char('.')) && (s.endsWith(QLatin1Char('0')) || s.endsWith(QLatin1Char('.'))))
        s.chop(1);
    // A tiny negative value rounds to "-0.0000000" and trims to "-0", which is shown as "0".
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    if (s.startsWith(QLatin1String("0.")))
        s.remove(0, 1);
    else if (s.startsWith(QLatin1String("-0.")))
        s.remove(1, 1);
    if (decimalComma)
        s.replace(QLatin1Char('.'), QLatin1Char(','));
    return s;
}

bool LanguageUsesDecimalComma()
{
    const int id = CurrentLanguageId();
    return id == 1031 || id == 1036;
}

namespace {

// The integer part; the integer next to v when v lies within the tolerance
// of it (binary fractions make 2.8 x 10000 come out as 27999.99...).
double WholePart(double v)
{
    const double nearest = std::round(v);
    return std::fabs(v - nearest) <= ScalingTolerance ? nearest : std::trunc(v);
}

} // namespace

// e.g. x 4 and 20 reading as 0 and 100 give slope 6.25, so f=0.625 and e=1. The base is 4, scaled
// to 40. With one decimal place and "E0", t=1 and d=0, giving O+00040, F06250 and V1, Exact.
TScaling CalcScaling(double x1, double x2, double y1, double y2, int decimalPlaces, const QString& exponent)
{
    TScaling s;
    if (x1 == x2 || y1 == y2)
        return s;

    double f = (y2 - y1) / (x2 - x1);
    int e = 0;
    double m = 1;
    while (std::fabs(f) > 2) {
        f /= 10;
        ++e;
        m *= 10;
    }
    while (std::fabs(f) < 0.2) {
        f *= 10;
        --e;
        m /= 10;
    }
    // The measured value that is scaled to 0.
    double b = x1 + (x1 - x2) * y1 / (y2 - y1);
    b *= m;

    bool ok = false;
    // Characters 2 and 3 of the exponent, e.g. "E-2" gives -2.
    const int pointExponent = exponent.mid(1, 2).trimmed().toInt(&ok);
    if (!ok)
        throw EOtlError(FormatText(LangText(QStringLiteral("InvalidNumber")), {exponent}));
    const int t = decimalPlaces + pointExponent;
    const int d = t - e;
    if (d < 0 || d > 4) {
        s.outcome = TScalingOutcome::OutOfRange;
        return s;
    }
    if (e < t)
        for (int i = 0; i < d; ++i)
            b *= 10;

    const double bi = WholePart(b), bf = b - bi;
    s.baseCommand = QLatin1String(bi >= 0 ? "O+" : "O-") + FiveDigits(std::fabs(bi));
    f *= 10000;
    const double fi = WholePart(f), ff = f - fi;
    s.factorCommand = QLatin1String(fi >= 0 ? "F" : "F-") + FiveDigits(std::fabs(fi));
    s.exponentCommand = QStringLiteral("V") + QString::number(e);
    // Rounded when either fraction exceeds ScalingTolerance.
    s.outcome = std::fabs(bf) <= ScalingTolerance && std::fabs(ff) <= ScalingTolerance ? TScalingOutcome::Exact
                                                                                      : TScalingOutcome::Rounded;
    return s;
}

// Fixed padding, e.g. "F06250   O+00040    V1  ".
QString ScalingCommandLine(const TScaling& s)
{
    return s.factorCommand + QStringLiteral("   ") + s.baseCommand + QStringLiteral("    ") + s.exponentCommand
        + QStringLiteral("  ");
}

// Sends base, factor and exponent in that order. After the pause the device is re-read even when a
// command failed, as long as the context is set.
int TakeScaling(const TScaling& s, const TDeviceContext& point)
{
    TBusyGuard busy;
    int result = 0;
    for (const QString& command : {s.baseCommand, s.factorCommand, s.exponentCommand}) {
        QByteArray answer;
        result = point.Run(command, answer, 1000);
        if (result != 0)
            break;
    }
    Delay(200);
    if (point.IsSet()) {
        point.TrySelect();
        TDeviceData& dev = point.Device();
        ReadPointList(point.Address(), dev);
        ReadPointDetails(dev);
    }
    return result;
}
