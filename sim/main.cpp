// otl-sim: serves a scenario's instrument bus on a pseudo-terminal and makes
// a symbolic link to it, so the program can open it like a serial port.
// SIGUSR1 unplugs the link as a pulled USB adapter goes (the terminal hangs
// up, the link is removed); SIGUSR2 plugs it in again on a new terminal and
// points the link at it. The instruments keep their state meanwhile.
#include "SimHost.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#ifndef OTL_VERSION
#define OTL_VERSION "0"
#endif

namespace {

// Replaces an existing symbolic link; refuses to replace anything else.
bool MakeLink(const QByteArray& target, const QByteArray& link, QString* error)
{
    struct stat st;
    // lstat rather than stat sees the link itself. So a link left pointing at a terminal that is
    // gone still counts as a link and is replaced, not followed.
    if (::lstat(link.constData(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            *error = QStringLiteral("%1 exists and is not a symbolic link; not replacing it")
                         .arg(QString::fromLocal8Bit(link));
            return false;
        }
        // symlink fails on an existing path, so the old link has to go first.
        if (::unlink(link.constData()) != 0) {
            *error = QStringLiteral("cannot remove the old link %1").arg(QString::fromLocal8Bit(link));
            return false;
        }
    }
    if (::symlink(target.constData(), link.constData()) != 0) {
        *error = QStringLiteral("cannot create the link %1").arg(QString::fromLocal8Bit(link));
        return false;
    }
    return true;
}

// Removes the link only while it is still ours.
void RemoveLink(const QByteArray& target, const QByteArray& link)
{
    char buf[4096];
    // readlink does not end the text with a NUL, so only the returned n bytes are compared. A
    // failure returns -1 and removes nothing.
    const ssize_t n = ::readlink(link.constData(), buf, sizeof buf - 1);
    // A link that someone has pointed elsewhere since is left alone.
    if (n > 0 && QByteArray(buf, int(n)) == target)
        ::unlink(link.constData());
}

} // namespace

int main(int argc, char** argv)
{
    // Block the stop signals before any thread starts, so only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    // SIGUSR1 and SIGUSR2 are in the set too. They then reach the sigwait loop below as unplug and
    // plug requests, instead of ending the process by default.
    sigaddset(&stopSignals, SIGUSR1);
    sigaddset(&stopSignals, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("otl-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(OTL_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulates a bus of OTL measuring instruments on a pseudo-terminal.\n"
        "Stop it with SIGTERM or SIGINT; the link is removed on the way out.\n"
        "SIGUSR1 unplugs the link (the terminal hangs up, the link goes), SIGUSR2\n"
        "plugs it in again on a new terminal."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption scenarioOpt(QStringLiteral("scenario"), QStringLiteral("Scenario file to load."),
                                         QStringLiteral("FILE"));
    const QCommandLineOption linkOpt(QStringLiteral("link"),
                                     QStringLiteral("Symbolic link to create to the pseudo-terminal."),
                                     QStringLiteral("PATH"));
    const QCommandLineOption baudOpt(QStringLiteral("baud"),
                                     QStringLiteral("Pace output at this line rate (0: unpaced)."),
                                     QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption logOpt(QStringLiteral("log"),
                                    QStringLiteral("Write each command received to FILE, one a line."),
                                    QStringLiteral("FILE"));
    parser.addOption(scenarioOpt);
    parser.addOption(linkOpt);
    parser.addOption(baudOpt);
    parser.addOption(logOpt);
    // process() prints help or version and exits. It also exits with a message on an unknown
    // option, so the checks below see only parsed values.
    parser.process(app);

    QTextStream err(stderr);
    if (!parser.isSet(scenarioOpt) || !parser.isSet(linkOpt)) {
        err << "otl-sim: --scenario and --link are required (see --help)\n";
        // Exit code 2 marks a wrong command line; 1 marks a failure at run time; 0 is a normal
        // stop by signal.
        return 2;
    }
    bool ok = false;
    // The option's default "0" keeps ok true when --baud is absent. "fast" fails toInt, and "-5"
    // fails the range check.
    const int baud = parser.value(baudOpt).toInt(&ok);
    if (!ok || baud < 0) {
        err << "otl-sim: --baud takes a number of 0 or more\n";
        return 2;
    }

    otlsim::SimHost host;
    QString why;
    if (!host.LoadScenarioFile(parser.value(scenarioOpt), &why)) {
        err << "otl-sim: " << why << "\n";
        return 1;
    }

    std::unique_ptr<QFile> logFile;
    std::mutex logMutex;
    // The observer runs on the service thread, hence the mutex. Flushing each line lets another
    // process read the log while the simulator runs.
    if (parser.isSet(logOpt)) {
        logFile = std::make_unique<QFile>(parser.value(logOpt));
        if (!logFile->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
            err << "otl-sim: cannot write " << parser.value(logOpt) << "\n";
            return 1;
        }
        host.SetCommandObserver([&](const QString& cmd) {
            std::lock_guard<std::mutex> lock(logMutex);
            logFile->write(cmd.toUtf8() + '\n');
            logFile->flush();
        });
    }

    if (!host.Start(baud)) {
        err << "otl-sim: cannot open a pseudo-terminal\n";
        return 1;
    }
    // The terminal path is kept so RemoveLink can later tell whether the link still points at it.
    const QByteArray target = host.LinkPath().toLocal8Bit();
    const QByteArray link = QFile::encodeName(parser.value(linkOpt));
    if (!MakeLink(target, link, &why)) {
        err << "otl-sim: " << why << "\n";
        return 1;
    }
    QTextStream out(stdout);
    out << "otl-sim: serving " << host.LinkPath() << " as " << parser.value(linkOpt) << "\n";
    out.flush();

    // served is the terminal the link points at; empty means unplugged. This makes a second
    // SIGUSR1 while unplugged, or SIGUSR2 while plugged in, do nothing.
    QByteArray served = target;
    for (;;) {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        if (sig == SIGUSR1 && !served.isEmpty()) {
            // The terminal hangs up first. The link then goes only if it still points at that
            // terminal.
            host.Vanish();
            RemoveLink(served, link);
            served.clear();
            out << "otl-sim: unplugged\n";
        } else if (sig == SIGUSR2 && served.isEmpty()) {
            // Start reports no reason of its own. This text stands for its failure, and MakeLink
            // overwrites it with its own on failure.
            why = QStringLiteral("no pseudo-terminal");
            if (!host.Start(baud) || !MakeLink(host.LinkPath().toLocal8Bit(), link, &why)) {
                err << "otl-sim: cannot plug in again: " << why << "\n";
                err.flush();
                // served stays empty, so a later SIGUSR2 can try again.
                continue;
            }
            served = host.LinkPath().toLocal8Bit();
            out << "otl-sim: serving " << host.LinkPath() << " as " << parser.value(linkOpt) << "\n";
        } else if (sig != SIGUSR1 && sig != SIGUSR2) {
            break;
        }
        out.flush();
    }
    // SentBytes counts from the first Start, so it still covers every plug-in.
    host.Stop();
    // After an unplug the link was already removed, and served is empty.
    if (!served.isEmpty())
        RemoveLink(served, link);
    out << "otl-sim: sent " << host.SentBytes() << " bytes\n";
    out.flush();
    return 0;
}
