#pragma once
// Process-wide settings values and the operations that open the link.
#include <QString>
#include <QStringList>

class TIniFile;

extern int SelectedPort;        // 1..4
extern int SelectedBaudrate;    // bit/s
extern int wEtxTime, wOutOpMemory, wClearMemoryOp;
extern int nEtxTime, nOutOpMemory, nClearMemoryOp;
extern bool UseFU;
// How long a cyclic display (and its recording) waits for a port that went
// away to come back, in ms; 0 ends it at once. "Timeouts"/"PortReturnWait",
// in seconds.
extern int PortReturnWaitMs;
constexpr int DefaultPortReturnWaitS = 60;
constexpr int MaxPortReturnWaitS = 86400;
// The port number last handed to ApplyInterface, whether it opened or not:
// the port the user wants, which the port watch follows. 0: none.
extern int InterfacePort;
// The active time-outs (EtxTime and the data-memory ones) belong to the link
// layer; SelectActiveTimeouts fills them from the stored pairs above.
// The calibration code ("Service"/"CalibrationCode") is handed down to
// ServiceCode.h by OpenSettingsFile.

// The directory of the files the program writes (see ProgramPaths.h: OTL_HOME,
// the user's configuration directory when installed, else the executable's
// directory); always with a trailing separator.
QString ProgramDir();
QString SettingsFileName();
// Chains the system-wide CONTROL.INI files (SystemConfigDirs) behind `ini`
// as defaults: the user's own values win, writes go only to the user's file.
void AttachSystemSettings(TIniFile& ini);
TIniFile* SettingsFile();       // opened by OpenSettingsFile, closed by CloseSettingsFile
void OpenSettingsFile();
void CloseSettingsFile();
// The message for a settings or language file that was refused or could not
// be written (empty when the last access succeeded); it names the file.
QString IniErrorText(const TIniFile& ini);
// After a save of the settings file: a failure is shown to the user, once
// for the same cause. Returns `saved`.
bool ReportSettingsSave(bool saved);

// The time-outs the setup window accepts; stored values outside fall back
// to their defaults.
constexpr int MinTimeoutMs = 100;
constexpr int MaxTimeoutMs = 3600000;

// The bit rates offered to the user, in order ("150" .. "115200"), and the
// index of a text among them (-1 when it is none of them).
QStringList BaudrateChoices();
int BaudrateChoiceIndex(const QString& text);

// Reads the "Ports" section (COM1..COM4 device paths) into the port map.
void LoadPortMap();
void LoadPortMapFrom(const TIniFile& ini);
// Port map, port, bit rate, time-outs and radio module from `ini`, written
// nowhere; the active time-outs are selected. Returns the language ID the
// file names, else the one of the environment (LanguageFromEnvironment).
// LoadSettings goes on from here; otlctl stops here.
int ReadSettingsValues(const TIniFile& ini);

// Whether port n may be opened without the user's asking: its device is
// configured in "Ports" (here or system-wide), or it is no built-in line of
// the computer (ttyS*), which is used only once chosen.
bool PortChosen(const TIniFile& ini, int n);
// The message for a port left closed because of that.
QString BuiltInNotChosenText(int n);

void SelectActiveTimeouts();
bool LoadSettings();
bool SaveTimeouts();   // false (and told to the user) when the file could not be written
void ApplyInterface(int n, const QString& rateText, bool radio);
bool OpenPort(int n);

// Who may open a serial device: the group that owns `path` ("dialout", the
// usual one, when it cannot be looked at) and the user this program runs
// as, for the advice after a refused port.
struct TPortAccess {
    QString group;
    QString user;
};
TPortAccess PortAccessOf(const QString& path);
