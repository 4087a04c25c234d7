#pragma once
// The code a technician enters through the service prompt or the about box,
// and the calibration code it is compared with. The calibration code is a
// setting: the settings store hands its source down at start. Neither value
// is ever logged or shown.
#include <QtGlobal>
#include <functional>

extern qint64 ServiceCode;

// The configured calibration code; the delivered value until a source is set.
int CalibrationCode();
void SetCalibrationCodeSource(std::function<int()> source);

constexpr int DeliveredCalibrationCode = 6852;
