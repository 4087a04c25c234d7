#pragma once
// Device configuration files ("agc"): saving what the programming window
// shows, and loading a file by replaying it to the instrument as its own
// programming commands, after which the instrument is read back. No widgets:
// the window hands its values in and gets its refill called back.
//
// A file is checked whole before anything is sent: a key missing or a value
// no step can send refuses the file, so a file cut short never programs
// half an instrument. Files are written in Windows-1252, the code page of
// the format, so that other installations read them unchanged.
#include "DeviceContext.h"
#include "DeviceData.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TCOMMLink;
class TIniFile;

// The section that holds a configuration.
inline constexpr char DevConfSection[] = "C";

// What the programming window shows, control by control, as far as a
// configuration file holds it. Texts are as the masked edits show them.
struct TDevConfValues {
    QString DeviceName;                    // DevName
    QString PrintCycle = "  :  :  ";       // DevPrintCycle
    QString MeasCycle = "  :  :  ";        // DevMeasCycle
    int MeasRate = -1;                     // DevRate index: -1 none, 0 "03", 1 "10", 2 "50", 3 "100"
    QString AtmPressure;                   // DevLuftdruck, e.g. "+01013. mb"
    QString Hysteresis = "  ";             // DevHysterese
    QString AnalogChannel = "  ";          // DevAnaOutRefChan, blanks when empty
    QString DeviceChannels = "- - -";      // DevMeasDevice text: "10" .. "40" or "- - -"
    bool DeviceChannelsEnabled = false;    // DevMeasDevice enabled
    QString ScannerChannels = "- - -";     // DevMux text
    bool ScannerChannelsEnabled = false;   // DevMux enabled
    bool PrintStoring = false;             // DevSpeicherPrint
    int Format = 0;                        // DevFormat index
    bool MeasStoring = false;              // DevSpeicherMeas
    bool ContScan = false;                 // DevContiScan
    bool ContStore = false;                // DevContiStore
    bool ContPrint = false;                // DevContiPrint
    int Frequency = 0;                     // DevFrequenz index: 0 "50 Hz", 1 "60 Hz"
    bool ClearAtStart = false;             // DevClearOnStart
    bool RingMemory = false;               // DevRingspeicher
    bool Year4Digit = false;               // DevYear4Digit
    bool AlarmprintOff = false;            // DevDeakStoer
    bool BuzzerOff = false;                // DevDeakSignal
    bool Config7 = false;                  // DevKonfig7
    bool Config8 = false;                  // DevKonfig8
    QString StartTime = "  :  :  ";        // DevMeasStartTime
    QString EndTime = "  :  :  ";          // DevMeasStopTime
    QString StartDate = "  .  .  ";        // DevMeasStartDate
    QString EndDate = "  .  .  ";          // DevMeasStopDate

    bool operator==(const TDevConfValues&) const = default;
};

// The values the programming window shows for a record after filling
// itself from it, for callers that have the record and not the window.
TDevConfValues DevConfValuesOf(const TDeviceData& record);

// Writes the values into section "C" of the file; its other sections and
// keys stay. Atomic: a crash or a full disk leaves the old file. Changed
// lines are written in Windows-1252. On failure returns false and puts a
// message for the user into *error.
bool SaveConfig(const QString& path, const TDevConfValues& values, QString* error = nullptr);

// One step of a load: what it reads from the file and what it sends.
struct TDevConfStep {
    int number = 0;          // its place in the load sequence, 2 to 22
    QString key;             // the file key; empty for the fixed steps
    QString value;           // the value as read
    QStringList lines;       // command lines, an "f" prefix on a line of its own; empty: nothing sent
    int waitMs = 0;          // pause after the lines were answered
    bool checked = true;     // false: silence is ignored (a refusal still ends the load)
    bool missing = false;    // the file lacks the key
    bool valid = true;       // false: the key is missing or holds a value no command can carry
};

// The steps a file makes, in order. `shown` tells which board boxes the
// window can change: a board step sends nothing for a disabled one.
QList<TDevConfStep> DevConfLoadSteps(const TIniFile& file, const TDevConfValues& shown);

enum class TDevConfLoadStatus {
    Loaded,        // every step answered
    FileError,     // missing, unreadable, incomplete or holding a bad value: nothing sent
    StepFailed,    // stopped at failedStep; the steps before it are in effect
};

struct TDevConfLoadResult {
    TDevConfLoadStatus status = TDevConfLoadStatus::FileError;
    int failedStep = 0;
    QString failedKey;       // FileError on a key, StepFailed: the step's key (empty for a fixed step)
    QString refusedLine;     // StepFailed because the instrument answered this line "ERROR"
    QString message;         // what the user was shown
};

// Called after the load with the address whose record was read back.
using TDevConfRefill = std::function<void(int address)>;

// Sends the configuration in `path` to the context's instrument, step after
// step through the link, with the progress window and CharTimeout raised to
// 8000 ms. A refused line ends the load at its step; nothing after it is
// sent. Tells the user how it ended. Unless the file was refused, the
// instrument is then read back into its record and `refill` runs, whatever
// happened before; CharTimeout is 2500 ms afterwards in every case. An error
// of the read-back or the refill is rethrown after that.
TDevConfLoadResult OpenConfig(TCOMMLink& link, const QString& path, const TDevConfValues& shown,
                              const TDeviceContext& device, const TDevConfRefill& refill);

// The programming window's two menu commands for the device at address,
// without the window: "Speichern" saves what the window would show for the
// record, "Laden" loads into the instrument.
bool SaveDeviceConfig(int address, const QString& path, QString* error = nullptr);
TDevConfLoadResult LoadDeviceConfig(TCOMMLink& link, int address, const QString& path, const TDevConfRefill& refill);
