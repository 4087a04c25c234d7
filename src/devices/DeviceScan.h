#pragma once
// The bus scan and the device list's rules, without widgets, so that the
// window, the device test and the command-line tool share one sequence.
#include "DeviceData.h"
#include <QString>
#include <QStringList>

// Address the instrument windows work on; -1 for none.
extern int SelectedDevice;

constexpr int DeviceListColumns = 8;

// Where a scan or a rebuild puts its rows. Rows count from 0 for the first
// instrument; the headings are not a row.
class TDeviceRowSink {
public:
    virtual ~TDeviceRowSink() = default;
    // Empties every cell, headings included.
    virtual void ClearRows() = 0;
    virtual void SetHeadings() = 0;
    virtual void SetCell(int row, int column, const QString& text) = 0;
    // An address that answered, but not as an instrument does; the scan
    // goes on, the user is told.
    virtual void AddressTrouble(int /*address*/, const QString& /*text*/) {}
};

// The eight column texts of an instrument's row. Right after a scan column 1
// shows the module designation before the name; a rebuild shows the name only.
QStringList DeviceRowTexts(int address, const TDeviceData& record, bool fromScan);

// Scans the bus from address 00 until the fourth silent address, reading
// each instrument that answers. Returns the number of rows. A conversion
// error in a printout ends the scan (rows so far stay) and is rethrown.
// A port that closes (or is reopened) during the scan ends it with no rows
// and no instrument present: what it found is not the bus. *portLost
// tells that case.
int ScanBus(TDeviceRowSink& sink, bool* portLost = nullptr);

// How an address answered its selection.
enum class TAddressAnswer { Found, Silent, TooLong, Refused, Unfinished };
// One address as the scan visits it: "G" + address, and "X" to stop a
// printout left running.
TAddressAnswer ProbeAddress(int address);
// False when no instrument answers as one.
bool SelectForScan(int address);
// What to tell of an address that answered wrongly; empty for Found and
// Silent.
QString AddressAnswerText(int address, TAddressAnswer answer);
// The instrument found there: marked present, asked for its user menus and
// read. 0, or the code of the read that failed (ReadDevice); a cancel given
// during the user-menu query clears the record and sets *cancelled.
int ReadFoundDevice(int address, bool* cancelled = nullptr);

// Rows from DeviceTable without bus traffic.
void FillDeviceRows(TDeviceRowSink& sink);

// The address a grid cell names: -1 when it is empty or not a number 0..99.
int RowAddressFromText(const QString& text);

struct TDeviceButtonStates {
    bool UsrMProgramm = false;
    bool B_Test = false;
    bool DevProgram = false;
    bool ReadDevList = false;
};
// Which actions the row whose column 0 reads addressText allows.
TDeviceButtonStates DeviceButtonStates(bool portOpen, const QString& addressText);

// Makes rowAddress (else SelectedDevice) the current device and checks that
// it can be worked on; no bus traffic. Returns the address; throws EOtlError
// ("NoDevSelect", "NoProgramming").
int SelectProgrammableDevice(int rowAddress);

// Checks and selects the instrument for programming: rowAddress, else
// SelectedDevice. Returns the address; throws EOtlError ("NoDevSelect",
// "NoProgramming", "NoReaction").
int PrepareDevProgram(int rowAddress);

QString AddressCommand(int address);   // "G" + two digits
