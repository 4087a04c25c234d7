#pragma once
// Scaling of a measuring point, without widgets: two measured values and the
// two values they shall read as give base, factor and exponent, as the
// commands the instrument takes.
#include "DeviceContext.h"

#include <QString>

struct TParsedNumber {
    bool ok = true;
    double x = 0;
};
// A decimal number with "." as separator, or also "," where the interface
// language writes a decimal comma; an empty text is 0.
TParsedNumber ParseNumber(const QString& text, bool decimalComma = false);
// General format with six significant digits (4, 0.625, 1.5E-7).
QString GeneralFormat(double x);
// The number as an edit shows it after a calculation: plain digits that
// read back as the same value (no exponent, no digit lost), as short as
// that allows: at most as long as the text it was read from.
QString EditFormat(double x, bool decimalComma = false);
// Whether the interface language writes a decimal comma (German, French).
bool LanguageUsesDecimalComma();

enum class TScalingOutcome {
    SameValues,   // equal measured or equal scaled values: nothing to compute
    OutOfRange,   // the exponent the slope needs does not fit the point's display
    Exact,
    Rounded,      // base or factor had a fraction the commands cut off
};

struct TScaling {
    TScalingOutcome outcome = TScalingOutcome::SameValues;
    QString baseCommand;       // "O+00040"
    QString factorCommand;     // "F06250"
    QString exponentCommand;   // "V1"
};

// The straight line through (x1, y1) and (x2, y2) for a point with
// decimalPlaces and its exponent text ("E-2"). Throws EOtlError when the
// exponent's characters 2 and 3 are not an integer.
TScaling CalcScaling(double x1, double x2, double y1, double y2, int decimalPlaces, const QString& exponent);

// The commands as one line: factor, base, exponent.
QString ScalingCommandLine(const TScaling& s);

// The tolerance within which a base or factor is taken as the integer it
// lies next to.
constexpr double ScalingTolerance = 0.01;

// Sends base, factor and exponent to `point` (its instrument and point,
// selected first when the bus may have another one), stopping at the first
// failure, then re-reads the points of its device. Returns 0 or the failing
// transaction's result.
int TakeScaling(const TScaling& s, const TDeviceContext& point);
