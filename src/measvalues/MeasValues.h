#pragma once
// The measured-value list without widgets: reading the values printout,
// the row texts, the clear/zero/calibrate commands, and the build and
// refresh sequences of the window.
#include "DeviceContext.h"
#include "DeviceData.h"
#include "TrendData.h"
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TCOMMLink;
class TPortWatch;

constexpr int MeasListColumns = 10;

// Tags of the buttons that clear, zero or calibrate.
enum : int {
    tagSetZero = 1,
    tagClearMax = 2,
    tagClearMin = 3,
    tagClearMittel = 14,
    tagClearAll = 18,
    tagCalibrate = 101,
};
// "f1C01" for calibration, else "C0" + tag below 10 and "C" + tag from 10.
QString ClearCommand(int tag);

// Fills the points listed in a values printout; -1 when the answer has no
// values table (the records keep their values). `listed` gets the points
// the printout held.
int ParseMeasuredValues(const QByteArray& answer, TDeviceData& device, QList<int>* listed = nullptr);
// "N1", "P18", parse, restore the device's format. The transaction's code,
// or -1 for a printout without the table.
int ReadMeasuredValues(TDeviceData& device, QList<int>* listed = nullptr);

QStringList MeasRowTexts(const TChanData& point, int n);
QString MeasListCaption(int address, const QString& deviceName);
QStringList MeasListTitles();

// Where the list goes; rows count from 0 for the first point.
class TMeasListSink {
public:
    virtual ~TMeasListSink() = default;
    virtual void SetCaption(const QString& caption) = 0;
    virtual void ClearCells() = 0;
    virtual void SetTitles(const QStringList& titles) = 0;
    virtual void AddRow(const QStringList& texts) = 0;
    // Without progress window the window shows that a read is under way.
    virtual void ReadStarts() {}
    virtual void ReadEnds() {}
    // The points the instrument printed values for in this read; the
    // others show the values of an earlier one.
    virtual void ValuesRead(const QList<int>& /*listed*/) {}
};

// The list of `device`: selects it ("G" + address, always: the read checks
// that it answers), reads the values and fills the sink. Throws EOtlError
// ("NoDevSelect", "NoProgramming", "NoReaction"); the list stays as it was
// then. `readResult` gets the code of ReadMeasuredValues: the window lists
// the points whatever it was, a script needs to know.
void BuildMeasuredList(const TDeviceContext& device, bool withProgress, TMeasListSink& sink,
                       int* readResult = nullptr);
// Rows from the records of `device`; false (nothing done) when it names none.
bool RefreshMeasuredList(const TDeviceContext& device, TMeasListSink& sink);

struct TClearOutcome {
    bool Failed = false;    // a command failed: beep and focus the button
    bool Reread = false;    // the list must be read again
};
// Sends the command of `tag` to `device`: "C18" once, any other to each of
// `points` (selected with "E" first), then selects `currentPoint` again.
TClearOutcome ClearOrCalibrate(const TDeviceContext& device, int tag, const QList<int>& points, int currentPoint);

// "E" + the point number in two digits.
QString SelectPointCommand(int point);
// "M" + the row's point text padded with "0" to two characters; empty when
// the row has no point.
QString DisplayPointCommand(const QString& pointText);

// What the cyclic display does besides talking to the instrument.
struct TCyclicHooks {
    std::function<void()> Started;    // after "S2"
    std::function<void()> Cycle;      // once for every measuring cycle the instrument reports
    std::function<void()> Finished;   // after "X", however the loop ended
    // The port went away at `time`; the display now waits for it.
    std::function<void(const QDateTime& time)> PortLost;
    // It is back and the instrument streams again.
    std::function<void(const QDateTime& time)> PortBack;
    // Reopens a port that went away; without one a lost port ends the display.
    TPortWatch* Watch = nullptr;
    // How long to wait for it (PortReturnWaitMs unless set).
    int PortWaitMs = -1;
};
// The cyclic display of `device`: "S2", then Cycle for every block of
// cyclic output until MeasStopRequested is set. "X" goes out however the
// loop ends while the port is there, and Finished runs; an error thrown by
// Cycle is passed on after them. A refused or unanswered "S2" throws
// (ERefusedError, "NoReaction") before any Cycle.
// A port that goes away is waited for: PortLost, then, once the watch has it
// open again, the instrument is selected, "S2" sent and PortBack called. A
// stop asked for meanwhile ends the display; a port that stays away longer
// than the wait throws ("PortNotBack"), one without a watch at once
// ("PortVanished").
void RunCyclicDisplay(const TDeviceContext& device, TCOMMLink& link, const TCyclicHooks& hooks);

// The mark of a stretch without values, for the chart and the recording:
// every present point of `device` with the text of "TrendPortGap" in place of
// a value. The chart breaks its lines there; the recording gets a row of
// empty numbers with the reason in each text column, which a spreadsheet
// leaves as a gap too.
TTrendBlock PortGapBlock(const TDeviceContext& device, const QDateTime& time);

// The list just read as one block of the chart and the recording: every
// present point of `device`, `listed` those the printout brought values for.
TTrendBlock MeasTrendBlock(const TDeviceContext& device, const QList<int>& listed, const QDateTime& time);
