#include "App.h"

#include "About.h"
#include "COMMLink.h"
#include "ComWahl.h"
#include "DeviceForm.h"
#include "Language.h"
#include "LanguageComponent.h"
#include "LinkUi.h"
#include "MainForm.h"
#include "Serial.h"
#include "Settings.h"
#include "SetupForm.h"
#include "Transaction.h"

#include <QApplication>

namespace {
TAppForms g_forms;
bool g_shutDown = false;
} // namespace

TAppForms& Forms() { return g_forms; }

bool StartProgram(const QStringList& args)
{
    g_shutDown = false;
    SetLanguageFileMask(ProgramDir() + QStringLiteral("OTLv5_%d.lng"));
    // Errors of a language switch reach the user from the first switch on.
    SetLanguageMessageHandler([](const QString& text) {
        LinkUi().ShowMessage(QGuiApplication::applicationDisplayName(), text);
    });

    auto* main = new TMainForm(args);
    g_forms.MainForm = main;
    CreateCommLink(Serial1());

    TAboutBox* splash = ShowSplash();

    g_forms.SetupForm = new TSetupForm(main);
    g_forms.DeviceForm = new TDeviceForm(main);
    g_forms.ComWahlForm = new TComWahlForm(g_forms.SetupForm, main);
    main->UpdateCommands();

    main->ProgramDirectory = ProgramDir();
    LoadSettings();

    if (!main->BuildLanguageMenu()) {
        DestroySplash(splash);
        return false;
    }

    SelectedDevice = -1;
    main->move(0, 0);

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

    main->show();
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
    SaveTimeouts();
    CloseSettingsFile();
    CloseLanguage();
    DestroyCommLink();
    Serial1().Close();
    QCoreApplication::quit();
}

void DestroyForms()
{
    // The windows are children of the main window.
    delete g_forms.MainForm;
    g_forms = TAppForms{};
}
