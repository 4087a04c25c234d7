/*
 * Works out where the program's files live from the environment and from the executable's own
 * location. FilesPlace picks one of three cases: OTL_HOME, an installed data directory found
 * relative to ExecutableDir, or the executable's directory. WritableDir, ReadDirs and
 * FindProgramFile all build on that choice, and each call checks the environment and the file
 * system again. Every directory returned ends in a slash, so callers append a file name directly.
 */
#include "ProgramPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifndef OTL_DATA_FROM_BIN
#define OTL_DATA_FROM_BIN "../share/otl-control"
#endif

namespace {

QString WithSlash(QString dir)
{
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

// The data directory of an installed program, or empty.
QString InstalledDataDir()
{
    // ExecutableDir already ends in a slash, so "/usr/bin/" plus "../share/otl-control" is cleaned
    // to "/usr/share/otl-control".
    const QString dir = QDir::cleanPath(ExecutableDir() + QStringLiteral(OTL_DATA_FROM_BIN));
    return QFileInfo(dir).isDir() ? WithSlash(dir) : QString();
}

QString UserConfigDir()
{
    // A relative XDG_CONFIG_HOME is invalid and is to be ignored.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return WithSlash(QDir::cleanPath(base + QStringLiteral("/otl-control")));
}

} // namespace

QString ExecutableDir()
{
    // /proc/self/exe works before the application object exists (--version).
    QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (exe.isEmpty() && QCoreApplication::instance())
        exe = QCoreApplication::applicationFilePath();
    return WithSlash(QFileInfo(exe).absolutePath());
}

TFilesPlace FilesPlace()
{
    // An OTL_HOME that is set but empty counts as unset.
    if (!qEnvironmentVariable("OTL_HOME").isEmpty())
        return TFilesPlace::Home;
    return InstalledDataDir().isEmpty() ? TFilesPlace::BesideProgram : TFilesPlace::Installed;
}

QString WritableDir(bool create)
{
    switch (FilesPlace()) {
    case TFilesPlace::Home:
        return WithSlash(qEnvironmentVariable("OTL_HOME"));
    case TFilesPlace::Installed: {
        const QString dir = UserConfigDir();
        if (create)
            QDir().mkpath(dir);
        return dir;
    }
    case TFilesPlace::BesideProgram:
        break;
    }
    return ExecutableDir();
}

QStringList ReadDirs()
{
    QStringList dirs{WritableDir(false)};
    if (FilesPlace() == TFilesPlace::Installed)
        dirs << InstalledDataDir();
    return dirs;
}

QString FindProgramFile(const QString& name)
{
    const QStringList dirs = ReadDirs();
    for (const QString& dir : dirs)
        if (QFileInfo::exists(dir + name))
            return dir + name;
    // The list always starts with WritableDir, so first() is where a new file of that name would
    // be created.
    return dirs.first() + name;
}

QStringList SystemConfigDirs()
{
    if (FilesPlace() == TFilesPlace::Home)
        return {};
    QStringList out;
    const QString list = qEnvironmentVariable("XDG_CONFIG_DIRS");
    // An unset or empty variable falls back to /etc/xdg, and empty entries between colons are
    // skipped.
    const QStringList dirs = list.isEmpty() ? QStringList{QStringLiteral("/etc/xdg")}
                                            : list.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& d : dirs)
        if (QDir::isAbsolutePath(d))   // relative entries are invalid, as for XDG_CONFIG_HOME
            out << WithSlash(QDir::cleanPath(d + QStringLiteral("/otl-control")));
    // This keeps the first of any repeated entries, so the order of importance survives.
    out.removeDuplicates();
    return out;
}
