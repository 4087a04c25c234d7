#pragma once
// Programming one measuring point, without widgets: the fixed code tables,
// the command each field sends, the read-back after it, the page that shows
// a point beside the other points of its connector, and the writes into a
// connector's own memory. The programming window is a thin view over this;
// the device-programming and file code use the same pieces.
#include "DeviceContext.h"
#include "DeviceData.h"
#include "NumberForm.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

// The point last opened for programming and its connector (-1 at start).
// The measuring-point list owns them; this window keeps them up to date.
extern int CurrentPoint;
extern int CurrentConnector;

struct TCodeName {
    const char* Code;
    const char* Name;
};
constexpr int OutputFunctionCount = 6;
extern const TCodeName OutputFunctionTable[OutputFunctionCount];
constexpr int AveragingModeCount = 5;
extern const TCodeName AveragingModeTable[AveragingModeCount];
constexpr int ActionCount = 3;
extern const TCodeName MaxActionTable[ActionCount];
extern const TCodeName MinActionTable[ActionCount];
// Code = the command prefix put before the range code; row 0 has none.
constexpr int MultiplexerCount = 6;
extern const TCodeName MultiplexerTable[MultiplexerCount];

// The row whose name equals text (letter case ignored); -1 for none.
int PickRow(const TCodeName* table, int count, const QString& text);
// The row of the range pick list for text (letter case ignored); -1 for none.
int RangePickRow(const QString& text);


// Command builders for the fields whose text needs converting.
QString RefChannelCommand(int channel, const QString& v);   // "f1E-05", "f2E12"
int ExponentOf(const QString& v);                           // E-2 -> -2, limited to -4..4
QString PrintCycleFactorCommand(const QString& v);          // "z05"
QString RelayCommand(bool max, const QString& v);           // "f1h3" or "h0"
QString SensorVoltageCommand(const QString& v);             // "u125"
QString ElementFlagCommand(int box, bool checkedNow);       // "f2k3", "f2k-3"
// The range code for a typed or picked name, or a typed "B" + two digits.
std::optional<QString> RangeCommand(const QString& v);

// Every field of the programming window that sends a command.
enum class TPointField {
    Range, Mux, RefChan1, RefChan2, OutFunct, Dimension, Name, LockMode,
    Zero, Slope, Base, Factor, LimitMax, LimitMin, Exponent, AverageMode,
    MaxAction, MinAction, RelayMax, RelayMin, SensorVoltage, AnalogStart,
    AnalogEnd, PrintCycleFactor,
};

// What the window is told to do after a field edit.
struct TFieldEditResult {
    bool ran = false;        // the field's rule applied (modified, changed)
    bool sent = false;       // a set command went out
    bool failed = false;     // beep and give the field the focus again
    bool reopen = false;     // refill the whole window (OpenPoint)
    int rc = 0;              // the failing set command's result code
};

// What a field edit refreshes besides the record.
struct TPointRefreshHooks {
    std::function<void()> RefreshPointList;
    std::function<void()> RefreshMeasuredList;
};

// Runs the rule of one field on leaving it: decides whether it applies,
// sends the command, pauses, reads the value back into the point's record.
// Everything goes to the instrument and point of `point`, selected first
// when the bus may have another one. Holds the busy cursor.
TFieldEditResult ProgramPointField(TPointField field, const QString& v, bool modified, const TDeviceContext& point,
                                   const TPointRefreshHooks& hooks);

// Element flag box 1..8 pressed while it showed checkedNow.
TFieldEditResult ProgramElementFlag(int box, bool checkedNow, const TDeviceContext& point);

// The multiplexer row a stored multiplexer text shows as: the last row
// whose name holds the trimmed text; -1 when none does (or it is blank).
int StoredMuxRow(const QString& stored);
// What the masked alarm-relay field shows for a stored relay: "R" and the
// digit, or "R " for one that is not set.
QString RelayFieldText(const QString& stored);

// What a number field shows for a stored value: "- " is the instrument's
// "not set" and shows as seven blanks.
QString NumberFieldText(const QString& stored);

// The 27 values of a point in the side grid, in field order.
constexpr int SideGridRows = 27;
std::array<QString, SideGridRows> SideGridColumn(const TChanData& c);

// The window's content around the point it shows.
struct TPointPage {
    int address = -1;
    int point = -1;
    QString deviceName;
    QString connector;                            // ChanSteckerNr
    QString pointNumber;                          // ChanChanNr
    std::array<QString, 3> otherPoints;           // captions of the three point buttons
    std::array<std::array<QString, SideGridRows>, 3> side;
    QStringList connectorList;                    // distinct connectors of the present points
    int connectorIndex = -1;
    QStringList pointList;                        // points of the connector, then the inactive ones
    int pointIndex = -1;
    // The present points of the connector by their count within it.
    std::array<TChanData*, 4> connectorPoints{};
};

// Fills the page for a point (no bus traffic) and makes it CurrentPoint;
// -1 when the device or the point is not present.
int FillPointPage(int address, int point, TPointPage& page);
// FillPointPage, hands the page to show, then selects the point on the
// instrument ("G" + address when the bus may have another one selected,
// then "E" + two digits). Throws EOtlError("NoReaction") when that fails;
// the page is shown already then.
int OpenPoint(int address, int point, TPointPage& page,
              const std::function<void(const TPointPage&)>& show = {});

// The point to open for a connector: the lowest point number with that
// connector; -1 when none has it.
int FirstPointOfConnector(const TDeviceData& device, int connector);

// Writes a 16-bit word into the memory of the connector of `point`'s point
// at address (high byte) and address + 1 (low byte). The batches, each run
// with the link: the memory's write-enable sequence "f0", "k8", "f0", "k9"
// (its switches 8 and 9 on; a write is taken only while both are on), the
// low byte, the high byte, and the write-disable sequence "f0", "k-9"
// (switch 9 off again). A refused line throws ERefusedError (refusedText,
// or the text naming the line), an unanswered one EOtlError("NoReaction");
// the write-disable goes out in every case, so the memory is never left
// open for writing.
QList<QStringList> ConnectorWordBatches(quint16 word, int address);
void WriteConnectorWord(quint16 word, int address, const TDeviceContext& point,
                        const QString& refusedText = QString());

// The calibration values of a point live in its connector's memory.
bool CalibrationUnlocked();
// Writes the calibration offset (sign and magnitude) or factor typed as
// text for the point named by pointText (the point field's text) of the
// instrument `device`. Throws EOtlError(LangText("ESSD")) when the text or
// the point field is no number, or the point has no place among
// connectorPoints; the write's own errors as WriteConnectorWord.
void WriteCalibration(bool factor, const QString& text, const std::array<TChanData*, 4>& connectorPoints,
                      const QString& pointText, const TDeviceContext& device);
// What WriteCalibration would write, checked without sending anything.
struct TCalibrationWord {
    quint16 word = 0;
    int memoryAddress = 0;
    int point = -1;
};
TCalibrationWord PlanCalibration(bool factor, const QString& text, const std::array<TChanData*, 4>& connectorPoints,
                                 const QString& pointText);
// Memory address of a calibration word for the point at ConnIndex index.
int CalibrationAddress(bool factor, int index);
