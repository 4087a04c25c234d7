#pragma once
// The device and measuring-point records of every bus address, and the fixed
// range and model tables. Values are held as the text the instrument printed;
// only counts, codes and switches are numbers or flags.
#include <QString>
#include <array>
#include <cstdint>

struct TChanData {
    bool Present = false;
    int Connector = 0;
    int PointNo = 0;
    int ConnIndex = 0;
    QString Comment;
    QString Range;
    QString Dimension;
    QString RefChannelB1;
    QString RefChannelB2;
    bool FunctionRange = false;
    std::uint8_t ElementFlags = 0;
    QString OutputFunction;
    QString LockingMode;
    QString CalOffset;
    QString CalFactor;
    QString Zero;
    QString Slope;
    QString Base;
    QString Factor;
    int DecimalPlaces = 0;
    QString Exponent;
    QString AverageMode;
    QString LimitMax;
    QString ActionMax;
    QString LimitMin;
    QString ActionMin;
    QString RelayMin;
    QString RelayMax;
    QString MinSensorVoltage;
    QString AnalogStart;
    QString AnalogEnd;
    QString PrintCycleFactor;
    QString MeasValue;
    QString MaxValue;
    QString MinValue;
    QString AvgValue;
    QString MeasValue5;
};

struct TDeviceData {
    bool Present = false;
    bool HasUserMenus = false;
    bool Programmable = false;
    QString DeviceName;
    QString ModuleName;
    QString Version;
    int CompactModel = 0;
    int MaxChan = 0;
    int ActChan = 0;
    QString MeasRate;
    QString MeasCycle;
    QString PrintCycle;
    QString StartTime;
    QString StartDate;
    QString EndTime;
    QString EndDate;
    QString SysTime;
    QString SysDate;
    QString Number;
    QString AtmPressure;
    QString Hysteresis;
    QString USensor;
    QString RefTemp;
    QString AnaOutVal;
    QString AnalogChannel;
    bool Frequency = false;
    bool ClearAtStart = false;
    bool RingMemory = false;
    bool Year4Digit = false;
    bool AlarmprintOff = false;
    bool BuzzerOff = false;
    bool Config7 = false;
    bool Config8 = false;
    std::array<bool, 4> AlarmRelays{};
    int Format = 0;
    bool PrintStoring = false;
    bool MeasStoring = false;
    bool ContScan = false;
    bool ContStore = false;
    bool ContPrint = false;
    int ConnCount = 0;
    int DeviceChannels = 0;
    int ScannerChannels = 0;
    QString OutputModuleA1;
    QString OutputModuleA2;
    std::array<TChanData, 100> Chans{};
};

constexpr int MaxDevices = 100;
constexpr int MaxPoints = 100;

// The records of all 100 bus addresses, indexed by address. One instance for
// the whole run; it is never resized, so references into it stay valid.
using TDeviceTable = std::array<TDeviceData, MaxDevices>;
TDeviceTable& DeviceTable();

// Model identifiers whose instruments number their points from 1.
constexpr int ModelCount = 4;
extern const char* const ModelTable[ModelCount];

struct TRangeRow {
    const char* Code;   // "B04"
    const char* Name;   // exact, trailing blanks included
};
constexpr int RangeCount = 88;
extern const TRangeRow RangeTable[RangeCount];

struct TRangeLookup {
    bool Found = false;
    int Row = -1;
    int CodeNumber = -1;   // the two digits of the code: B04 gives 4
};
// First row whose name equals name exactly; names, not codes, identify a row.
TRangeLookup LookupRange(const QString& name);

// Header back to defaults, then the points; Present and HasUserMenus are the
// bus scan's business and stay as they are.
void ClearDevice(TDeviceData& record);
void ClearPoints(TDeviceData& record);

// 0 or 1 for a version text: 1 as soon as a ModelTable identifier occurs in it.
int CompactModelOf(const QString& version);
