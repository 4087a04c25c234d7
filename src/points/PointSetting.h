#pragma once
// One measuring-point parameter programmed by the name of its record field,
// for callers without the programming window (otlctl). The point is opened
// as the measuring-point list and the programming window open it, and each
// name runs the rule of the field that shows it: the same compare, command,
// pause and read-back.
#include "DeviceData.h"
#include "PointProgramming.h"

#include <QString>
#include <QStringList>

// The TChanData fields that can be programmed, in the window's order.
QStringList PointSettingNames();
bool IsPointSetting(const QString& name);

// The record's value as text; ElementFlags as the two hex digits the
// window shows.
QString PointSettingValue(const TChanData& c, const QString& name);

// Re-reads the device's points as the measuring-point list does and opens
// the point as a double click on its row does ("E" + two digits). Throws
// EOtlError ("NoDevSelect", "NoProgramming", "NoReaction", "PointNotPresent").
void OpenPointSettings(int address, int point, TPointPage& page);

struct TPointSetResult {
    bool valid = true;   // false: the value does not fit the field; nothing sent
    QString message;     // why not (language text)
    bool sent = false;   // the value differed and a command went out
    int rc = 0;          // the failing command's result code, 0 when none failed
    QString value;       // PointSettingValue after the read-back
};

// Programs `name` (one of PointSettingNames) of the point the page shows.
// The calibration values are refused with rcRefused while the calibration
// fields are locked.
TPointSetResult ProgramPointSetting(TPointPage& page, const QString& name, const QString& value);
