/*
 * Checks the command line from args[1] on and decides whether to run, print help or version, or
 * stop with an error. Words that do not start with a dash, and a lone "-", are left for the main
 * window. "--trace" takes a file name, and toolkit options are accepted with their values and
 * skipped. Any other option is an error. The usage and version texts describe the options and the
 * directories that are read and written.
 */
#include "CommandLine.h"

#include "ProgramPaths.h"

#ifndef OTL_VERSION
// The version text falls back to "0" when the build does not define a version.
#define OTL_VERSION "0"
#endif

namespace {

// The toolkit's own options (it takes them off the command line when the
// application starts). Those in the first list take a value, either as the
// next argument or after "=".
const char* const kToolkitWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
    "qwindowicon", "qwindowtitle", "style", "stylesheet", "session", "display",
    "geometry", "title", "name", "visual", "qmljsdebugger",
};
// These toolkit options take no value.
const char* const kToolkitFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

bool IsOneOf(const QString& name, const auto& list)
{
    for (const char* n : list)
        if (name == QLatin1String(n))
            return true;
    return false;
}

} // namespace

TCommandLine ParseCommandLine(const QStringList& args)
{
    TCommandLine result;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        // The first decisive option wins. "-h --bogus" gives Help, while "--bogus -h" stops at the
        // error first.
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            result.action = TCommandLine::Help;
            return result;
        }
        if (a == QLatin1String("--version") || a == QLatin1String("-v")) {
            result.action = TCommandLine::Version;
            return result;
        }
        if (!a.startsWith(QLatin1Char('-')) || a == QLatin1String("-"))
            continue;
        if (a == QLatin1String("--trace") || a.startsWith(QLatin1String("--trace="))) {
            // The bare form takes the next argument even when it starts with a dash. A missing
            // argument or "--trace=" leaves the name empty, which is an error.
            if (a == QLatin1String("--trace"))
                result.TraceFile = i + 1 < args.size() ? args.at(++i) : QString();
            else
                result.TraceFile = a.mid(8);
            if (result.TraceFile.isEmpty()) {
                result.action = TCommandLine::Error;
                result.error = QStringLiteral("option --trace needs a file name");
                return result;
            }
            continue;
        }
        // The toolkit accepts its options with one dash or two.
        QString name = a.mid(a.startsWith(QLatin1String("--")) ? 2 : 1);
        const qsizetype eq = name.indexOf(QLatin1Char('='));
        const bool hasValue = eq >= 0;
        if (hasValue)
            name.truncate(eq);
        // A flag written with "=value" is not skipped here, and since the value list does not hold
        // it, "--sync=1" ends as an unknown option.
        if (IsOneOf(name, kToolkitFlags) && !hasValue)
            continue;
        if (IsOneOf(name, kToolkitWithValue)) {
            // Without "=", the value is the next argument, which is skipped. "-style" as the last
            // argument is an error.
            if (!hasValue) {
                if (i + 1 >= args.size()) {
                    result.action = TCommandLine::Error;
                    result.error = QStringLiteral("option %1 needs a value").arg(a);
                    return result;
                }
                ++i;
            }
            continue;
        }
        result.action = TCommandLine::Error;
        result.error = QStringLiteral("unknown option %1").arg(a);
        return result;
    }
    return result;
}

QString UsageText()
{
    return QStringLiteral(
        "Usage: otl-control [ITT|T] [--trace FILE] [-h|--help] [-v|--version]\n"
        "Sets up and reads out the measuring instruments on one serial bus.\n\n"
        "  ITT            show the translation tools in the Setup menu\n"
        "  T              show the translation table in the Setup menu\n"
        "  --trace FILE   record every exchange with the instruments and append\n"
        "                 it to FILE as it happens (Setup > Protocol Trace)\n"
        "  -h, --help     show this text and exit\n"
        "  -v, --version  show the version and exit\n\n"
        "Environment:\n"
        "  OTL_HOME         directory of CONTROL.INI and the language files\n"
        "  XDG_CONFIG_HOME  installed: CONTROL.INI and changed files go to its\n"
        "                   otl-control folder (default ~/.config/otl-control)\n"
        "Without OTL_HOME a program started from its build folder keeps its files\n"
        "beside itself. --version names the directories in use.\n");
}

QString VersionText()
{
    // The text for the place beside the program is the default, and the switch only replaces it
    // for the other two places.
    const char* why = "beside the program";
    switch (FilesPlace()) {
    case TFilesPlace::Home: why = "OTL_HOME"; break;
    case TFilesPlace::Installed: why = "installed"; break;
    case TFilesPlace::BesideProgram: break;
    }
    // The read directories are joined with ", " on one line.
    return QStringLiteral("otl-control %1\nfiles written to: %2 (%3)\nfiles read from: %4\n")
        .arg(QLatin1String(OTL_VERSION), WritableDir(false), QLatin1String(why), ReadDirs().join(QStringLiteral(", ")));
}
