#pragma once
// Programming an instrument's own settings, without widgets: the text
// conversions, the command each control sends, the pause and the read-back
// into the device record. The window shows the record afterwards, so it
// always shows what the instrument reports, never what the user typed.
// Every command goes through the device context of the instrument the
// caller works on, so it reaches that instrument whatever another window
// selected on the bus meanwhile.
#include "DeviceContext.h"
#include "DeviceData.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>

// The masked edits' empty forms.
inline const QString EmptyTimeText = QStringLiteral("  :  :  ");
inline const QString EmptyDateText = QStringLiteral("  .  .  ");

// "12:3 :  " -> "123000": the colons go, blanks become zeros.
QString TimeDigits(const QString& text);
// "01.02.03" -> "010203".
QString DateDigits(const QString& text);
// The date after a keyword: eight characters, or with four-digit years the
// six before the century and the two after it ("01.02.2024" -> "01.02.24").
QString CutDateAt(const QByteArray& answer, int pos, bool year4);
// The instrument's "- - -" (nothing set) as the empty form.
QString NotSetAsEmpty(const QString& value, bool date);

// Two-digit addresses of the present, programmable devices, ascending.
QStringList AddressBoxEntries();

// DevRate's entries stand for these MeasRate texts, in entry order.
constexpr int RateCount = 4;
// The entry of a stored MeasRate, -1 when it is none of the four.
int RateIndex(const QString& measRate);
// The "f5k" code of an entry: 0 and 1 as they are, 2 gives 7, 3 gives 8;
// no entry counts as entry 0.
int RateCode(int index);

// R0..R3 as "R0 " or three blanks each.
QString RelayText(const TDeviceData& d);

// DevAnaOutRefChan's text as the value after "E": "+5" -> "+05", "7" -> "07",
// "" -> "-00".
QString AnalogChannelValue(const QString& text);

// The controls of the edit table: each compares, sends one command, pauses
// and reads one printout back.
enum class TDevField {
    Name, PrintCycle, MeasCycle, SysTime, SysDate, StartTime, StopTime,
    StartDate, StopDate, Number, AtmPressure, Hysteresis,
};

// The record text a field shows.
QString DevFieldValue(TDevField field, const TDeviceData& d);

struct TDevEditResult {
    bool sent = false;          // the field's rule applied and a command went out
    bool failed = false;        // beep and give the field the focus again
    bool rebuildGrid = false;   // the device list shows what changed
    int rc = 0;                 // the failing transaction's result code
};

// The command a field sends for text; empty when the field's rule says
// nothing is sent (unmodified, or no different from what the field showed
// before the user edited it: `shown`).
QString DevFieldCommand(TDevField field, const QString& text, const QString& shown, bool modified,
                        const TDeviceData& d);

// Runs a field's rule on leaving it, for the context's instrument: compare,
// send, pause, read back into the record. Beeps on failure.
TDevEditResult ProgramDevField(TDevField field, const QString& text, const QString& shown, bool modified,
                               const TDeviceContext& device);

// The instrument's clock into SysTime ("P10") and SysDate ("P13"); the
// transaction's result, 0 when both were read.
int ReadSysTime(const TDeviceContext& device);
int ReadSysDate(const TDeviceContext& device);

// What a one-command control did.
enum class TDevAct {
    Unchanged,   // the value shown was the record's: nothing sent
    Done,        // sent and read back
    Failed,      // refused or unanswered: beeped; the read-back still ran where the rule says
};

// Commands that a window sends once and then reads the record back. When
// rc is given it receives the failing transaction's result code (0 else);
// a line list that was refused counts as rcRefused, one not answered as
// rcTimedOut.
TDevAct ProgramRate(int index, const TDeviceContext& device, int* rc = nullptr);   // "f5k" + code, then the point list
// "f9M" (measuring board) or "f8M" (scanner) + the entry's text; index -1
// counts as entry 0. shownText is what the box shows now.
TDevAct ProgramBoard(bool scanner, int index, const QString& shownText, const TDeviceContext& device,
                     int* rc = nullptr);
TDevAct ProgramFormat(int index, const TDeviceContext& device, int* rc = nullptr);      // "N" + index
TDevAct ProgramFrequency(int index, const TDeviceContext& device, int* rc = nullptr);   // switch 1 of "f6k": entry 1 is 60 Hz
TDevAct ProgramAnalogValue(const QString& text, const TDeviceContext& device, int* rc = nullptr);     // "f9a" + number
TDevAct ProgramAnalogChannel(const QString& text, const TDeviceContext& device, int* rc = nullptr);   // lines "f9", "E" + value
TDevAct ProgramRelay(int relay, bool on, const TDeviceContext& device, int* rc = nullptr);   // "R", "-" when off, two digits

// The fixed entries of the board boxes.
inline const QStringList BoardEntries{QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("30"),
                                      QStringLiteral("40")};

// The switch check boxes, in the order of DevSwitchTable.
enum class TDevSwitch {
    ClearOnStart, Ringspeicher, Year4Digit, DeakStoer, DeakSignal, Konfig7, Konfig8,
    SpeicherPrint, SpeicherMeas, ContiScan, ContiStore, ContiPrint,
};
constexpr int DevSwitchCount = 12;
QString SwitchCommand(TDevSwitch sw, bool markedBefore);
bool SwitchFlag(TDevSwitch sw, const TDeviceData& d);
// The box was marked (or not) before the user's press: sends the opposite,
// then reads back in every case.
TDevAct ProgramSwitch(TDevSwitch sw, bool markedBefore, const TDeviceContext& device, int* rc = nullptr);
