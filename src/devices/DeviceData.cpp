/*
 * Holds the single table of device records and the fixed model and range tables. Helpers look up a
 * range by name, reset a record or its points, and tell whether a model identifier occurs in a
 * version text. The table lives for the whole run, so references returned by DeviceTable stay
 * valid across calls.
 */
#include "DeviceData.h"

#include <QHash>

TDeviceTable& DeviceTable()
{
    // Function-local static: built before first use, lives until exit.
    static TDeviceTable table;
    return table;
}

const char* const ModelTable[ModelCount] = {"7340-1", "7340-2", "7340-3", "9340-7"};

// Several codes appear on more than one row; LookupRange keys on names only, so each name maps to
// its row whatever code it shares.
const TRangeRow RangeTable[RangeCount] = {
    {"B01", "P104"}, {"B03", "P204"}, {"B63", "N104"}, {"B04", "NiCr"},
    {"B34", "NiSi"}, {"B05", "FeCo"}, {"B35", "IrCo"}, {"B06", "CuCo"},
    {"B36", "CoCo"}, {"B07", "Pt10"}, {"B37", "Pt13"}, {"B08", "El18"},
    {"B38", "AuFe"}, {"B09", "Ntc "}, {"B10", "mV  "}, {"B27", "mV 1"},
    {"B28", "mV 2"}, {"B11", "Volt"}, {"B50", "D 55"}, {"B51", "D 26"},
    {"B52", "D260"}, {"B53", "D2.6"}, {"B12", "mA  "}, {"B13", "%   "},
    {"B14", "Batt"}, {"B15", "Ohm "}, {"B29", "Freq"}, {"B54", "Puls"},
    {"B55", "DIGI"}, {"B70", "Inp "}, {"B17", "Ir 1"}, {"B18", "Ir 2"},
    {"B19", "Ir 3"}, {"B61", "Ir 4"}, {"B62", "Ir 6"}, {"B30", "S120"},
    {"B31", "S140"}, {"B32", "S220"}, {"B33", "S240"}, {"B24", "L420"},
    {"B25", "L605"}, {"B40", "L840"}, {"B41", "L890"}, {"B16", "% rH"},
    {"B56", "H rH"}, {"B43", "H AH"}, {"B44", "H DT"}, {"B59", "H VP"},
    {"B58", "H En"}, {"B45", "P HT"}, {"B46", "P RH"}, {"B47", "P AH"},
    {"B48", "P DT"}, {"B49", "P VP"}, {"B57", "P En"}, {"B60", "LF  "},
    {"B64", "CO2 "}, {"B65", "O2-S"}, {"B66", "O2-C"}, {"B71", "Diff"},
    {"B72", "Max "}, {"B73", "Min "}, {"B74", "M(t)"}, {"B75", "M(n)"},
    {"B76", "S(n)"}, {"B77", "S(t)"}, {"B78", "S(P)"}, {"B79", "q/dt"},
    {"B02", "WBGT"}, {"B80", "Alrm"}, {"B81", "Mess"}, {"B82", "CJ  "},
    {"B83", "n(t)"}, {"B84", "Flow"}, {"B42", "HcrH"}, {"B39", "KTY  (Opt. K)"},
    {"B55", "L920 (Opt. S)"}, {"B39", "Ntc3 (Opt. N3)"}, {"B39", "NtcY (Opt. Y)"}, {"B21", "R134 (Opt. R)"},
    {"B20", "R22  (Opt. R)"}, {"B19", "R23  (Opt. R)"}, {"B22", "R404 (Opt. R)"}, {"B23", "R407 (Opt. R)"},
    {"B25", "R410 (Opt. R)"}, {"B26", "R417 (Opt. R)"}, {"B18", "R507 (Opt. R)"}, {"B39", "WR26 (Opt. W5)"},
};

TRangeLookup LookupRange(const QString& name)
{
    // Every listed point is looked up; the first row of a name wins.
    static const QHash<QString, int> rows = [] {
        QHash<QString, int> h;
        // Filled from the last row to the first, so for a repeated name the earlier row's insert
        // overwrites the later one and the first row wins.
        for (int i = RangeCount - 1; i >= 0; --i)
            h.insert(QString::fromLatin1(RangeTable[i].Name), i);
        return h;
    }();
    const auto it = rows.constFind(name);
    if (it == rows.constEnd())
        return {};
    const char* code = RangeTable[*it].Code;
    // The two digits after the code's letter: "B04" gives 0*10+4 = 4, and "B63" gives 63.
    return {true, *it, (code[1] - '0') * 10 + (code[2] - '0')};
}

void ClearPoints(TDeviceData& record)
{
    // Only Present, ElementFlags and the listed texts are reset; Connector, PointNo, ConnIndex,
    // FunctionRange, DecimalPlaces, the relay texts and the measured values keep their contents.
    for (TChanData& c : record.Chans) {
        c.Present = false;
        c.ElementFlags = 0;
        for (QString* s : {&c.Comment, &c.Range, &c.Dimension, &c.RefChannelB1, &c.RefChannelB2,
                           &c.OutputFunction, &c.LockingMode, &c.CalOffset, &c.CalFactor, &c.Zero,
                           &c.Slope, &c.Base, &c.Factor, &c.Exponent, &c.AverageMode, &c.LimitMax,
                           &c.ActionMax, &c.LimitMin, &c.ActionMin, &c.MinSensorVoltage,
                           &c.AnalogStart, &c.AnalogEnd, &c.PrintCycleFactor})
            s->clear();
    }
}

void ClearDevice(TDeviceData& r)
{
    r.DeviceName.clear();
    r.ModuleName.clear();
    r.Version.clear();
    r.CompactModel = 0;
    r.Programmable = false;
    r.MaxChan = 0;
    r.ActChan = 0;
    for (QString* s : {&r.MeasRate, &r.MeasCycle, &r.PrintCycle, &r.StartTime, &r.StartDate,
                       &r.EndTime, &r.EndDate, &r.SysTime, &r.SysDate, &r.Number, &r.AtmPressure,
                       &r.Hysteresis, &r.USensor, &r.RefTemp, &r.AnaOutVal, &r.AnalogChannel})
        s->clear();
    for (bool* b : {&r.Frequency, &r.ClearAtStart, &r.RingMemory, &r.Year4Digit, &r.AlarmprintOff,
                    &r.BuzzerOff, &r.Config7, &r.Config8, &r.PrintStoring, &r.MeasStoring,
                    &r.ContScan, &r.ContStore, &r.ContPrint})
        *b = false;
    r.AlarmRelays.fill(false);
    r.Format = 0;
    // -1 marks counts not yet read; BoardAvailable then finds both boards unavailable, since -1 is
    // no board entry and fails the ten-connector test.
    r.ConnCount = -1;
    r.DeviceChannels = -1;
    r.ScannerChannels = -1;
    r.OutputModuleA1 = QStringLiteral("   ");
    r.OutputModuleA2 = QStringLiteral("   ");
    ClearPoints(r);
}

int CompactModelOf(const QString& version)
{
    // Substring test: a version text that contains "7340-2" anywhere gives 1, and a text with no
    // identifier gives 0.
    for (const char* model : ModelTable)
        if (version.contains(QLatin1String(model)))
            return 1;
    return 0;
}
