#pragma once
// Scaling of a measuring point, without widgets: two measured values and the
// two values they shall read as give base, factor and exponent, as the
// commands the instrument takes.
#include <QString>

struct TParsedNumber {
    bool ok = true;
    double x = 0;
};
// A decimal number with "." as separator; an empty text is 0.
TParsedNumber ParseNumber(const QString& text);
// General format with six significant digits (4, 0.625, 1.5E-7).
QString GeneralFormat(double x);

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

// Sends base, factor and exponent (stopping at the first failure), then
// re-reads the points of the device at address. Returns 0 or the failing
// transaction's result.
int TakeScaling(const TScaling& s, int address);
