#pragma once
// The seven-character number form the instruments take for programmed
// values. Device and measuring-point programming both send it.
#include <QString>

struct TNormalizedNumber {
    bool empty = true;
    QString value;   // seven characters unless empty
};
// 1.5 -> 1.50000, 12 -> 12.0000, -3 -> -3.0000.
TNormalizedNumber NormalizeNumber(const QString& text);
