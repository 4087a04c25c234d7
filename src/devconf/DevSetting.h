#pragma once
// One device setting programmed by the name of its record field, for
// callers without the programming window (otlctl). Each name runs the rule
// of the control that shows the field: the same compare, command, pause and
// read-back, so a script changes an instrument exactly as the window does.
#include "DeviceData.h"

#include <QString>
#include <QStringList>

// The TDeviceData fields that can be programmed, in the window's order.
QStringList DevSettingNames();
bool IsDevSetting(const QString& name);

// The record's value of a setting as text: the printed text for texts,
// 0/1 for switches, the number for the format, board and frequency entries.
QString DevSettingValue(const TDeviceData& d, const QString& name);

// What the programming window does when it opens for the device: the
// programmability checks, "G" + address and the instrument's clock ("P10",
// "P13"). Throws EOtlError ("NoDevSelect", "NoProgramming", "NoReaction").
void OpenDevSettings(int address);

struct TDevSetResult {
    bool valid = true;   // false: the value does not fit the control; nothing sent
    QString message;     // why it did not fit (language text)
    bool sent = false;   // the value differed and a command went out
    int rc = 0;          // the failing transaction's result code, 0 when none failed
    QString value;       // DevSettingValue after the read-back
};

// Programs the setting `name` (one of DevSettingNames) of the device at
// address, already opened with OpenDevSettings. Switches and entries are
// sent only when they differ from the record, as a click on a box that
// shows the other state would.
TDevSetResult ProgramDevSetting(int address, const QString& name, const QString& value);
