// otl-control: sets up and reads out the measuring instruments on one
// serial bus.
#include "App.h"
#include "CommandLine.h"
#include "Language.h"
#include "LinkUi.h"
#include "MainForm.h"
#include "Msgbox.h"
#include "MeldForm.h"
#include "OtlError.h"
#include "Serial.h"
#include "Settings.h"
#include "SingleInstance.h"
#include "Transaction.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Errors that end a user action reach the event loop as exceptions; they are
// shown in the error box and the program goes on.
class TOtlApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const EOtlError& e) {
            LinkUi().ShowError(e.Text());
        } catch (const std::exception& e) {
            LinkUi().ShowError(QString::fromLocal8Bit(e.what()));
        }
        return false;
    }
};

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(g_signalPipe[1], &c, 1);
}

} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // Before the application exists: a wrong option must not open a window
    // or touch the settings file.
    const TCommandLine cmd = ParseCommandLine(args);
    switch (cmd.action) {
    case TCommandLine::Help:
        std::fputs(qPrintable(UsageText()), stdout);
        return 0;
    case TCommandLine::Version:
        std::fputs(qPrintable(VersionText()), stdout);
        return 0;
    case TCommandLine::Error:
        std::fprintf(stderr, "otl-control: %s\n\n%s", qPrintable(cmd.error), qPrintable(UsageText()));
        return 2;
    case TCommandLine::Run:
        break;
    }

    TOtlApplication app(argc, argv);
    SetUpApplication();

    // A second start brings the running instance to the front and ends.
    TSingleInstance instance(ProgramDir());
    if (instance.ActivateRunning())
        return 0;
    instance.Listen();
    // Connected before start-up: a second start during the first scan is
    // served once the window is up.
    QObject::connect(&instance, &TSingleInstance::ActivationRequested, &app, &RequestActivation);

    TGuiLinkUi ui;
    ui.ShowErrorBox = [](const QString& text) {
        ShowMsgBx(text, {}, 0, MsgKindError | BtnBit(BtnOk));
    };
    ui.ShowMessageBox = [](const QString& caption, const QString& text) {
        ShowMsgBxCaption(caption, text);
    };
    ui.ShowWarningBox = [](const QString& caption, const QString& text) {
        ShowMsgBxCaption(caption, text, MsgKindWarning);
    };
    SetLinkUi(&ui);

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) == 0) {
        auto* sn = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(sn, &QSocketNotifier::activated, &app, [] {
            char c;
            [[maybe_unused]] auto n = ::read(g_signalPipe[0], &c, 1);
            // The signal may arrive while a modal box or a transaction runs
            // its own loop: end as "Exit" does, without unwinding those.
            EndProgram(0);
        });
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
        // The command link waits without processing events: it watches the
        // same descriptor and lets the handler above run when it turns readable.
        QuitRequestFd = g_signalPipe[0];
    }

    int rc = 0;
    try {
        if (!StartProgram(app.arguments())) {
            ShutdownProgram();
            DestroyForms();
            SetLinkUi(nullptr);
            return 1;
        }
        rc = app.exec();
    } catch (const EOtlError& e) {
        LinkUi().ShowError(e.Text());
        rc = 1;
    }
    ShutdownProgram();
    DestroyForms();
    SetLinkUi(nullptr);
    return rc;
}
