#pragma once
// The measuring-point list without widgets: connector numbering, the row
// texts, and the sequences behind building and refreshing the list, so that
// the window, the programming window and the tests share them.
#include "DeviceData.h"
#include <QList>
#include <QString>
#include <QStringList>

// The point last opened for programming and its connector; -1 until the
// first list is built or the first point is opened. Shared by every
// measuring-point window.
extern int CurrentPoint;
extern int CurrentConnector;

constexpr int PointListColumns = 13;

// Sets Connector, ConnIndex and PointNo of point n from the device's board
// group. C++ division and remainder truncate toward zero, as the
// instruments' numbering expects.
void AssignConnectors(TDeviceData& device, int n);
// The connector AssignConnectors gives point n, without changing the record.
int ConnectorOfPoint(const TDeviceData& device, int n);
// The points of a connector that the instrument has (below its MaxChan),
// in number order: the first is the connector's index 0, and so on.
QList<int> ConnectorPointNumbers(const TDeviceData& device, int connector);

// Column 9: the two characters after the exponent's first ("E-2" gives "-2").
QString ExponentColumn(const QString& exponent);
// The 13 cell texts of point n's row.
QStringList PointRowTexts(const TChanData& point, int n);
// LangText("DefChannelForm_Cap") + two-digit address + three blanks + name.
QString PointListCaption(int address, const QString& deviceName);
QStringList PointListTitles();

// Where the list goes. Rows count from 0 for the first point; the titles
// are not a row.
class TPointListSink {
public:
    virtual ~TPointListSink() = default;
    virtual void SetCaption(const QString& caption) = 0;
    // Empties every cell, titles included.
    virtual void ClearCells() = 0;
    virtual void SetTitles(const QStringList& titles) = 0;
    virtual void AddRow(const QStringList& texts) = 0;
};

// For a re-read of the list when no list window shows it.
class TNoListSink : public TPointListSink {
public:
    void SetCaption(const QString&) override {}
    void ClearCells() override {}
    void SetTitles(const QStringList&) override {}
    void AddRow(const QStringList&) override {}
};

// SelectedDevice after the checks; throws EOtlError ("NoDevSelect",
// "NoProgramming").
int ProgrammableSelectedDevice();
// The same checks for a given address.
int ProgrammableDevice(int address);
// "G" + address with the given answer capacity; throws "NoReaction".
void SelectOnBus(int address, int capacity);

// Re-reads the points of the instrument at `address` (SelectedDevice when
// -1) and lists them. Throws EOtlError ("NoDevSelect", "NoProgramming",
// "NoReaction"), or EConvertError from a printout; the progress window
// closes in every case. A cancel keeps the rows listed so far. Returns the
// address the list was built for. `readResult` gets the code of the first
// read that failed, else 0.
int BuildPointList(TPointListSink& sink, int* readResult = nullptr, int address = -1);
// The same rows from the records, without commands; nothing while
// the address (SelectedDevice when -1) or CurrentPoint is below 0.
// Returns whether it filled.
bool RefreshPointList(TPointListSink& sink, int address = -1);
