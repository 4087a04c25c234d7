/*
 * Fills a point-list view from the device table, one row of thirteen texts per present point, and
 * finds the connector each point belongs to from the device's counts. BuildPointList checks that
 * the device can be programmed, selects it on the bus, reads its points anew, then fills the rows;
 * RefreshPointList only redraws the rows from what the table already holds. The first present
 * point found becomes CurrentPoint and CurrentConnector when none is set yet.
 */
#include "PointList.h"

#include "DeviceScan.h"
#include "Language.h"
#include "OtlError.h"
#include "Printout.h"
#include "Transaction.h"

#include <algorithm>

// -1 means no point has been chosen yet; RefreshPointList does nothing while it stays -1.
int CurrentPoint = -1;
int CurrentConnector = -1;

// Points below the device's own channel count are spread over its sockets in turn, e.g. 4 sockets,
// with CompactModel 0, put point 6 on connector 2. Later points go in blocks of ScannerChannels,
// numbered by tens: with 20 device channels and blocks of 10, point 35 gives (15/10+1)*10+5 = 25.
// The result is -1 when there is nothing to count by.
int ConnectorOfPoint(const TDeviceData& device, int n)
{
    const int c = device.CompactModel;
    const int perUnit = device.DeviceChannels;
    const int sockets = device.ConnCount;
    const int perBlock = device.ScannerChannels;
    if (n - c < perUnit) {
        // A device that prints no board group has no sockets to count by.
        return sockets != 0 ? (n - c) % sockets : -1;
    }
    if (perBlock > 0)
        return ((n - perUnit) / perBlock + 1) * 10 + (n - perUnit) % 10;
    return -1;
}

void AssignConnectors(TDeviceData& device, int n)
{
    TChanData& p = device.Chans[size_t(n)];
    // Clears any earlier socket index, so each fill starts from the point number alone.
    p.ConnIndex = -1;
    p.PointNo = n;
    p.Connector = ConnectorOfPoint(device, n);
}

QList<int> ConnectorPointNumbers(const TDeviceData& device, int connector)
{
    QList<int> points;
    // A point number the instrument does not have is refused by it ("E").
    const int count = device.MaxChan > 0 ? std::min(device.MaxChan, MaxPoints) : MaxPoints;
    for (int n = 0; n < count; ++n)
        if (ConnectorOfPoint(device, n) == connector)
            points << n;
    return points;
}

QString ExponentColumn(const QString& exponent)
{
    // Drops the first character and keeps the next two; a shorter text gives fewer characters.
    return exponent.mid(1, 2);
}

QStringList PointRowTexts(const TChanData& p, int n)
{
    return {QString::number(p.Connector), QString::number(n), p.Range,  p.Dimension, p.Comment,
            p.LimitMax,                    p.LimitMin,         p.Base,   p.Factor,    ExponentColumn(p.Exponent),
            p.Zero,                        p.Slope,            p.LockingMode};
}

QString PointListCaption(int address, const QString& deviceName)
{
    // The address is padded to two digits, e.g. 5 becomes "05".
    return LangText(QStringLiteral("DefChannelForm_Cap")) + QString::number(address).rightJustified(2, QLatin1Char('0'))
           + QStringLiteral("   ") + deviceName;
}

QStringList PointListTitles()
{
    QStringList titles;
    for (int c = 0; c < PointListColumns; ++c)
        titles << LangTextIndexed(QStringLiteral("CtColTitle_"), c);
    return titles;
}

int ProgrammableDevice(int address)
{
    if (address < 0 || address >= MaxDevices)
        throw EOtlError(LangText(QStringLiteral("NoDevSelect")));
    if (!DeviceTable()[size_t(address)].Programmable)
        throw EOtlError(LangText(QStringLiteral("NoProgramming")));
    return address;
}

int ProgrammableSelectedDevice()
{
    return ProgrammableDevice(SelectedDevice);
}

void SelectOnBus(int address, int capacity)
{
    QByteArray answer;
    // A non-zero result from the command counts as no answer.
    if (RunCommand(AddressCommand(address), answer, capacity) != 0)
        throw EOtlError(LangText(QStringLiteral("NoReaction")));
}

namespace {

// Step 8 of both fills: an empty list still shows one cell.
void MarkEmpty(TPointListSink& sink, bool anyRow)
{
    if (!anyRow)
        sink.AddRow({QStringLiteral("0")});
}

} // namespace

int BuildPointList(TPointListSink& sink, int* readResult, int forAddress)
{
    // A negative forAddress uses the device currently selected.
    const int address = ProgrammableDevice(forAddress >= 0 ? forAddress : SelectedDevice);
    SelectOnBus(address, 100);
    TDeviceData& d = DeviceTable()[size_t(address)];
    sink.SetCaption(PointListCaption(address, d.DeviceName));

    TProgressGuard progress(LangText(QStringLiteral("BuildChannelList")), false, true);
    sink.ClearCells();
    sink.SetTitles(PointListTitles());
    ClearPoints(d);
    // The list shows whatever the instrument gave; a failed read leaves
    // points absent rather than stopping the window.
    int read = ReadPointList(address, d);
    if (d.Programmable) {
        const int details = ReadPointDetails(d);
        // The detail read's result is used only when the list read itself reported 0.
        if (read == 0)
            read = details;
    }
    if (readResult)
        *readResult = read;

    bool anyRow = false;
    for (int n = 0; n < MaxPoints; ++n) {
        SetProgressPosition(n);
        AssignConnectors(d, n);
        const TChanData& p = d.Chans[size_t(n)];
        if (p.Present) {
            sink.AddRow(PointRowTexts(p, n));
            anyRow = true;
            // CurrentPoint is set only while it is -1, so a point chosen earlier survives a
            // rebuild.
            if (CurrentPoint == -1) {
                CurrentPoint = n;
                CurrentConnector = p.Connector;
            }
        }
        ProcessPendingEvents();
        // On cancel, later points get no connector assigned and no row, but the empty marker still
        // follows.
        if (CancelRequested)
            break;
    }
    MarkEmpty(sink, anyRow);
    return address;
}

bool RefreshPointList(TPointListSink& sink, int forAddress)
{
    const int address = forAddress >= 0 ? forAddress : SelectedDevice;
    // Only the table is read here, with no bus traffic and no programmability check.
    if (address < 0 || address >= MaxDevices || CurrentPoint < 0)
        return false;
    const TDeviceData& d = DeviceTable()[size_t(address)];
    sink.SetCaption(PointListCaption(address, d.DeviceName));
    sink.ClearCells();
    sink.SetTitles(PointListTitles());
    bool anyRow = false;
    for (int n = 0; n < MaxPoints; ++n) {
        const TChanData& p = d.Chans[size_t(n)];
        if (p.Present) {
            sink.AddRow(PointRowTexts(p, n));
            anyRow = true;
        }
    }
    MarkEmpty(sink, anyRow);
    return true;
}
