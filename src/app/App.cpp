#include "App.h"

#include "About.h"
#include "FileDialogTexts.h"
#include "COMMLink.h"
#include "ComWahl.h"
#include "DeviceForm.h"
#include "ValStore.h"
#include "ITTFrm.h"
#include "ShowHelp.h"
#include "TTFrm.h"
#include "TxtEdit.h"
#include "ChanConf.h"
#include "DevConf.h"
#include "DeviceScan.h"
#include "ChanScal.h"
#include "Channel.h"
#include "ChanSwitch.h"
#include "ChanMeas.h"
#include "DestDlg.h"
#include "Disp4470.h"
#include "Output.h"
#include "Funktion.h"
#include "DevTestFrm.h"
#include "Language.h"
#include "LanguageComponent.h"
#include "LinkUi.h"
#include "MainForm.h"
#include "OtlError.h"
#include "PortWatch.h"
#include "ProgramIcon.h"
#include "ProgramPaths.h"
#include "Msgbox.h"
#include "Serial.h"
#include "Settings.h"
#include "SetupForm.h"
#include "Terminal.h"
#include "TraceWin.h"
#include "CommandLine.h"
#include "Transaction.h"
#include "QtTexts.h"
#include "UserCmd.h"
#include "WindowDesk.h"

#include <QPointer>
#include <QTimer>
#include <QApplication>
#include <QComboBox>
#include <QTableWidget>
#include <QLoggingCategory>

#include <cstdio>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcApp, "otl.app", QtWarningMsg)

namespace {
TAppForms g_forms;
bool g_shutDown = false;
bool g_activationPending = false;

void ExitAtOnce(int exitCode)
{
    std::fflush(nullptr);
    ::_exit(exitCode);
}

std::function<void(int)> g_exit = ExitAtOnce;
} // namespace

TAppForms& Forms() { return g_forms; }

namespace {
// The measuring-point windows reach each other and the device list only
// through these hooks.
// A window opens beside the list it was opened from (a list beside the
// device list), where the screen has room, rather than on top of it; later
// the user's place is kept, unless the window would open again over the
// list or another open window (the list grew with the language, or was
// moved, or a window opened there meanwhile).
void PlaceBesideList(QWidget* window, const QWidget* list)
{
    if (!g_forms.MainForm)
        return;
    const bool listShown = list && list->isVisible();
    if (window->property("otlPlaced").toBool() && (window->isVisible() || !listShown || !CoversAnOpenWindow(window)))
        return;
    window->setProperty("otlPlaced", true);
    if (!listShown) {
        window->move(0, g_forms.MainForm->frameGeometry().height());
        return;
    }
    PlaceWindowBeside(window, list);
    // A window that fits its columns once shown may have grown over the
    // list, and been kept on the screen by moving over it or by narrowing;
    // it moves beside the list again at that size before anything else
    // opens, and once more when the window manager has settled it.
    const QSize placed = window->size();
    auto again = [window, placed, list = QPointer<const QWidget>(list)](bool grown) {
        if (list && list->isVisible() && window->isVisible()
            && (window->frameGeometry().intersects(list->frameGeometry()) || (grown && window->size() != placed)))
            PlaceWindowBeside(window, list);
    };
    // Posted from a posted call: it runs after the window's own fitting,
    // which is posted when it shows.
    QTimer::singleShot(0, window, [window, again] { QTimer::singleShot(0, window, [again] { again(true); }); });
    QTimer::singleShot(1200, window, [again] { again(false); });
}

void PlaceBesideDeviceList(QWidget* window)
{
    PlaceBesideList(window, g_forms.DeviceForm);
}

void WirePointWindows()
{
    TDeviceForm* dev = g_forms.DeviceForm;
    TChannelForm* points = g_forms.ChannelForm;
    TChanMeasForm* values = g_forms.ChanMeasForm;
    points->SwitchForm = g_forms.ChanSwitchForm;
    points->OnOpenPointList = [dev] { dev->OpenPointList(); };
    dev->OnOpenPointList = [points] {
        if (!points->OpenList())
            return;
        PlaceBesideDeviceList(points);
        points->show();
        points->raise();
        points->activateWindow();
        points->ChannelList->setFocus();
    };
    dev->OnOpenMeasValueList = [values] {
        if (!values->OpenMeasuredList(SelectedDevice))
            return;
        PlaceBesideDeviceList(values);
        values->ChanMeasList->clearSelection();
        values->show();
        values->raise();
        values->activateWindow();
        values->ChanMeasList->setFocus();
    };
    values->OnOpenPointProgramming = [points] { points->OpenPointProgramming(); };
    values->CurrentPointOf = [] { return CurrentPoint; };

    TChanConfForm* conf = g_forms.ChanConfForm;
    points->OnOpenProgramming = [conf, points](int address, int point) {
        if (conf->OpenPoint(address, point) != 0)
            return;
        PlaceBesideList(conf, points);
        if (conf->isMinimized())
            conf->showNormal();
        conf->show();
        conf->raise();
        conf->activateWindow();
        conf->ChanRange->setFocus();
    };
    conf->OnRefreshPointList = [points] { points->RefreshPointList(); };
    conf->OnBuildPointList = [points](int address) { points->RebuildFor(address); };
    conf->OnRefreshMeasuredList = [values] { values->RefreshMeasuredList(); };
    conf->OnStopTerminalTimer = [] {
        if (g_forms.TerminalForm)
            g_forms.TerminalForm->StopReading();
    };
    dev->UpdateDeviceButtons();
}
} // namespace

bool StartProgram(const QStringList& args)
{
    g_shutDown = false;
    g_activationPending = false;
    // Installed, a language file the user changed hides the shipped one.
    SetLanguageFileMask(ProgramDir() + QStringLiteral("OTLv5_%d.lng"), ReadDirs().mid(1));
    // Errors of a language switch reach the user from the first switch on.
    SetLanguageMessageHandler([](const QString& text) {
        LinkUi().ShowMessage(QGuiApplication::applicationDisplayName(), text);
    });

    // A port pulled while nothing runs is told by the main window's status;
    // an operation it breaks says so in a box as well.
    Serial1().OnVanished = [] {
        if (BusyDepth() > 0)
            LinkUi().ShowError(LangText(QStringLiteral("PortVanished")));
    };
    auto* main = new TMainForm(args);
    g_forms.MainForm = main;
    // Window places live beside the settings, in a file of their own.
    InstallWindowDesk(WritableDir() + QStringLiteral("windows.ini"), main);
    // File dialogs never start among the program's own files.
    SetProgramFolder(WritableDir());
    RememberPositionOnly(main);
    SetMsgBxOwner(main);
    CreateCommLink(Serial1());

    TAboutBox* splash = ShowSplash();

    g_forms.SetupForm = new TSetupForm(main);
    g_forms.TerminalForm = new TTerminalForm(main);
    g_forms.DeviceForm = new TDeviceForm(main);
    g_forms.UserCmdForm = new TUserCmdForm(main);
    g_forms.TerminalForm->UserCmdForm = g_forms.UserCmdForm;
    g_forms.TerminalForm->SettingsIni = [] { return SettingsFile(); };
    g_forms.TerminalForm->OnSettingsSaved = [](bool saved) { ReportSettingsSave(saved); };
    g_forms.TerminalForm->ProgramDirectory = ProgramDir();
    g_forms.DeviceForm->OnStopTerminalTimer = [t = g_forms.TerminalForm] { t->StopReading(); };
    g_forms.ValStoreForm = new TValStoreForm(main);
    g_forms.ChanConfForm = new TChanConfForm(main);
    g_forms.ChanScalForm = new TChanScalForm(main);
    g_forms.ChanConfForm->SetScalingWindow(g_forms.ChanScalForm);
    g_forms.ChannelForm = new TChannelForm(main);
    g_forms.ChanSwitchForm = new TChanSwitchForm(g_forms.ChannelForm);
    g_forms.ChanMeasForm = new TChanMeasForm(main);
    g_forms.ChanMeasForm->PortWatch = main->PortWatch;
    WirePointWindows();
    g_forms.DevConfForm = new TDevConfForm(main);
    g_forms.DeviceForm->OnOpenProgramming = [](int address) {
        g_forms.DevConfForm->FillAddressBox(address);
        g_forms.DevConfForm->ShowDeviceProgramming(address);
    };
    g_forms.DevConfForm->OnFillDeviceGrid = [] { g_forms.DeviceForm->FillDeviceGrid(); };
    // The list of the device this window shows, not of the list's highlighted row.
    g_forms.DevConfForm->OnOpenPointList = [] {
        TDeviceForm* dev = g_forms.DeviceForm;
        if (dev->OnStopTerminalTimer)
            dev->OnStopTerminalTimer();
        if (dev->OnOpenPointList)
            dev->OnOpenPointList();
    };
    g_forms.DestDlg1 = new TDestDlg1(main);
    g_forms.DeviceForm->OnOpenUserMenus = [](int address) {
        TDisp4470 designer(address, g_forms.DestDlg1, g_forms.DeviceForm);
        designer.exec();
    };
    g_forms.ComWahlForm = new TComWahlForm(g_forms.SetupForm, main);
    g_forms.TxtEditForm = new TTxtEditForm(main);
    g_forms.HelpForm = new THelpForm(main);
    g_forms.TTFrm = new TTTFrm(main);
    g_forms.OutputForm = new TOutputForm(main);
    g_forms.OutputForm->RowAddress = [] { return g_forms.DeviceForm->SelectedRowAddress(); };
    g_forms.FunctForm = new TFunctForm(main);
    g_forms.FrmDevTest = new TFrmDevTest(main);
    g_forms.FrmDevTest->ProgramDirectory = ProgramDir();
    g_forms.FrmDevTest->RowAddress = [] { return g_forms.DeviceForm->SelectedRowAddress(); };
    g_forms.FrmDevTest->OnRescanBus = [] {
        try {
            g_forms.DeviceForm->InitDeviceList();
        } catch (const EOtlError& e) {
            LinkUi().ShowError(e.Text());
        }
    };
    g_forms.DeviceForm->OnOpenDeviceTest = [] {
        PlaceOverOwner(g_forms.FrmDevTest, g_forms.DeviceForm);
        g_forms.FrmDevTest->exec();
    };
    g_forms.TraceForm = new TTraceForm(main);
    g_forms.TraceForm->ProgramDirectory = ProgramDir();
    main->UpdateCommands();

    main->ProgramDirectory = ProgramDir();
    g_forms.TxtEditForm->ProgramDirectory = ProgramDir();
    g_forms.HelpForm->ProgramDirectory = ProgramDir();
    InstallHelpKey(g_forms.HelpForm, [main] { main->HilfeClick(); });
    LoadSettings();
    // After the language: a file that cannot be read is told in its words.
    g_forms.TerminalForm->LoadTerminalFile(ProgramDir() + QStringLiteral("Terminal.Ini"));
    main->SyncPortStatus();
    QObject::connect(main->PortWatch, &TPortWatch::StateChanged, g_forms.DeviceForm,
                     [] { g_forms.DeviceForm->UpdateDeviceButtons(); });

    if (!main->BuildLanguageMenu()) {
        DestroySplash(splash);
        return false;
    }

    // The translation tools come last.
    auto progress = [](const QString& text) { ShowProgress(text, false, false); };
    auto error = [](const QString& text) { LinkUi().ShowError(text); };
    g_forms.TTFrm->OnShowProgress = progress;
    g_forms.TTFrm->OnHideProgress = HideProgress;
    g_forms.TTFrm->OnError = error;
    g_forms.TTFrm->TR_Dialog->OnError = error;
    g_forms.TTFrm->TR_Dialog->OnLanguagesChanged = [main] { main->BuildLanguageMenu(); };
    g_forms.ITTFrm = new TITTFrm(main);
    g_forms.ITTFrm->OnShowProgress = progress;
    g_forms.ITTFrm->OnHideProgress = HideProgress;
    g_forms.ITTFrm->OnError = error;
    main->UpdateCommands();

    SelectedDevice = -1;
    main->move(0, 0);
    QObject::connect(main->Language1, &TLanguage::LanguageChanged, main,
                     [] { FollowLanguageInQt(CurrentLanguageId()); });

    ProgressSuppressed = true;
    try {
        SwitchLanguage(CurrentLanguageId());
        DestroySplash(splash);
        splash = nullptr;
        QCoreApplication::processEvents();
    } catch (...) {
        ProgressSuppressed = false;
        if (splash)
            DestroySplash(splash);
        throw;
    }
    ProgressSuppressed = false;

    // Before the first exchange, the scan of the device list; the window
    // tells why a trace file could not be opened.
    const QString traceFile = ParseCommandLine(args).TraceFile;
    if (!traceFile.isEmpty() && !g_forms.TraceForm->StartFileTrace(traceFile))
        g_forms.TraceForm->OpenTrace();

    main->show();
    if (g_activationPending)
        RequestActivation();
    // The device list opens under the menu strip, not on top of it.
    g_forms.DeviceForm->move(0, main->frameGeometry().height());
    g_forms.DeviceForm->StartUp();
    return true;
}

void ShutdownProgram()
{
    if (g_shutDown)
        return;
    g_shutDown = true;
    SaveWindowPlaces();
    if (g_forms.TerminalForm) {
        g_forms.TerminalForm->CloseCapture();
        g_forms.TerminalForm->SaveTerminalFile();
    }
    SaveTimeouts();
    CloseSettingsFile();
    CloseLanguage();
    DestroyCommLink();
    Serial1().Close();
    QCoreApplication::quit();
}

void DestroyForms()
{
    RemoveWindowDesk();
    // The windows are children of the main window.
    delete g_forms.MainForm;
    g_forms = TAppForms{};
}

void EndProgram(int exitCode)
{
    // The close may arrive while a scan or read-out waits for an answer
    // further down this very call chain: stop it before the settings, the
    // language texts and the port go, so it shows nothing in its last steps.
    CancelRequested = true;
    MeasStopRequested = true;
    ShutdownProgram();
    g_exit(exitCode);
}

void SetProgramExit(std::function<void(int)> exitHook)
{
    g_exit = exitHook ? std::move(exitHook) : std::function<void(int)>(ExitAtOnce);
}

void RequestActivation()
{
    TMainForm* main = g_forms.MainForm;
    if (!main || !main->isVisible()) {
        g_activationPending = true;
        qCInfo(lcApp) << "second start during start-up: the window comes forward when it is shown";
        return;
    }
    g_activationPending = false;
    main->Activate();
    qCInfo(lcApp) << "second start: main window brought to the front";
}

void SetUpApplication()
{
    QApplication::setApplicationName(QStringLiteral("OTL-Control"));
    QApplication::setApplicationVersion(QStringLiteral(OTL_VERSION));
    // No display name: the platform would append it to every caption, and
    // the message boxes already begin with the title ("OTL-Control: Fehler").
    // Code that wants the title asks applicationDisplayName(), which falls
    // back to the name.
    QApplication::setQuitOnLastWindowClosed(false);
    // The desktop finds the entry, its icon and groups the windows by this
    // name (under Wayland it is the app id).
    QGuiApplication::setDesktopFileName(DesktopEntryName());
    QApplication::setWindowIcon(ProgramIcon());
}
