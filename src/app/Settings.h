#pragma once
// Process-wide settings values and the operations that open the link.
#include <QString>

class TIniFile;

extern int SelectedPort;        // 1..4
extern int SelectedBaudrate;    // bit/s
extern int wEtxTime, wOutOpMemory, wClearMemoryOp;
extern int nEtxTime, nOutOpMemory, nClearMemoryOp;
extern bool UseFU;
extern int EtxTime, OutOpMemory, ClearMemoryOp;

// Entered through the service prompt or the about box; calibration entries
// are unlocked while it equals CalibrationCode().
extern qint64 ServiceCode;
// A setting ("Service"/"CalibrationCode" in CONTROL.INI), delivered as 6852.
int CalibrationCode();

// The program directory: OTL_HOME when set, else the executable's directory;
// always with a trailing separator.
QString ProgramDir();
QString SettingsFileName();
TIniFile* SettingsFile();       // opened by OpenSettingsFile, closed by CloseSettingsFile
void OpenSettingsFile();
void CloseSettingsFile();

void SelectActiveTimeouts();
bool LoadSettings();
bool SaveTimeouts();
void ApplyInterface(int n, const QString& rateText, bool radio);
bool OpenPort(int n);
