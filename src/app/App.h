#pragma once
// Start-up and shutdown of the program, and the windows that live for the
// whole run.
#include <QStringList>
#include <functional>

class TMainForm;
class TSetupForm;
class TComWahlForm;
class TDeviceForm;
class TValStoreForm;
class TTxtEditForm;
class THelpForm;
class TITTFrm;
class TTTFrm;
class TChanConfForm;
class TDevConfForm;
class TChanScalForm;
class TChannelForm;
class TChanSwitchForm;
class TChanMeasForm;
class TDestDlg1;
class TTerminalForm;
class TUserCmdForm;
class TOutputForm;
class TFunctForm;
class TFrmDevTest;
class TTraceForm;
class QWidget;

struct TAppForms {
    TMainForm* MainForm = nullptr;
    TSetupForm* SetupForm = nullptr;
    TComWahlForm* ComWahlForm = nullptr;
    TDeviceForm* DeviceForm = nullptr;
    TValStoreForm* ValStoreForm = nullptr;
    TTxtEditForm* TxtEditForm = nullptr;
    THelpForm* HelpForm = nullptr;
    TITTFrm* ITTFrm = nullptr;
    TTTFrm* TTFrm = nullptr;
    TChanConfForm* ChanConfForm = nullptr;
    TDevConfForm* DevConfForm = nullptr;
    TChanScalForm* ChanScalForm = nullptr;
    TChannelForm* ChannelForm = nullptr;
    TChanSwitchForm* ChanSwitchForm = nullptr;
    TChanMeasForm* ChanMeasForm = nullptr;
    TDestDlg1* DestDlg1 = nullptr;
    TTerminalForm* TerminalForm = nullptr;
    TUserCmdForm* UserCmdForm = nullptr;
    TOutputForm* OutputForm = nullptr;
    TFunctForm* FunctForm = nullptr;
    TFrmDevTest* FrmDevTest = nullptr;
    TTraceForm* TraceForm = nullptr;
};
TAppForms& Forms();

// Creates the windows, reads the settings, opens the link, applies the
// language and hands over to the device list. Returns false when the
// program must end (no language file).
bool StartProgram(const QStringList& args);

// Writes the time-outs, closes the settings file and the port; called when
// the main window closes and on SIGTERM/SIGINT.
void ShutdownProgram();

// Destroys the windows (in reverse creation order).
void DestroyForms();

// Closing the main window: cancels the operation in progress, shuts down and
// ends the process at once, without going back to the message loop.
void EndProgram(int exitCode = 0);
// How the process ends; tests replace it. nullptr restores the default.
void SetProgramExit(std::function<void(int exitCode)> exitHook);

// A second start asked for the main window: brought to the front now, or as
// soon as start-up has shown it.
void RequestActivation();

// Name, version and title of the application, before any window exists.
void SetUpApplication();
