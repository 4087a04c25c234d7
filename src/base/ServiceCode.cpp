/*
 * Keeps the entered service code; the calibration code comes from a set source, else the delivered
 * value.
 */
#include "ServiceCode.h"

qint64 ServiceCode = 0;

namespace {
std::function<int()>& source()
{
    static std::function<int()> s;
    return s;
}
} // namespace

int CalibrationCode()
{
    return source() ? source()() : DeliveredCalibrationCode;
}

void SetCalibrationCodeSource(std::function<int()> s)
{
    source() = std::move(s);
}
