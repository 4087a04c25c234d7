// otl-control: sets up and reads out the measuring instruments on one
// serial bus.
#include "App.h"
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
#include <QTextStream>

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

void printUsage()
{
    QTextStream out(stdout);
    out << "Usage: otl-control [ITT|T] [--help] [--version]\n"
           "Sets up and reads out the measuring instruments on one serial bus.\n\n"
           "  ITT        show the translation tools in the Setup menu\n"
           "  T          show the translation table in the Setup menu\n"
           "  --help     show this text and exit\n"
           "  --version  show the version and exit\n\n"
           "Environment:\n"
           "  OTL_HOME   directory of CONTROL.INI and the language files\n"
           "             (default: the directory of the program)\n";
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--help" || a == "-h") {
            printUsage();
            return 0;
        }
        if (a == "--version") {
            std::printf("otl-control %s\n", OTL_VERSION);
            return 0;
        }
    }

    TOtlApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OTL-Control"));
    QApplication::setApplicationDisplayName(QStringLiteral("OTL-Control"));
    QApplication::setApplicationVersion(QStringLiteral(OTL_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);

    // A second start brings the running instance to the front and ends.
    TSingleInstance instance(ProgramDir());
    if (instance.ActivateRunning())
        return 0;
    instance.Listen();

    TGuiLinkUi ui;
    ui.ShowErrorBox = [](const QString& text) {
        ShowMsgBx(text, {}, 0, MsgKindError | BtnBit(BtnOk));
    };
    ui.ShowMessageBox = [](const QString& caption, const QString& text) {
        ShowMsgBxCaption(caption, text);
    };
    SetLinkUi(&ui);

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) == 0) {
        auto* sn = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(sn, &QSocketNotifier::activated, &app, [] {
            char c;
            [[maybe_unused]] auto n = ::read(g_signalPipe[0], &c, 1);
            // The signal may arrive while a modal box or a transaction runs
            // its own loop: end as "Exit" does, without unwinding those.
            ShutdownProgram();
            std::fflush(nullptr);
            ::_exit(0);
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
        QObject::connect(&instance, &TSingleInstance::ActivationRequested, &app, [] {
            if (Forms().MainForm)
                Forms().MainForm->Activate();
        });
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
