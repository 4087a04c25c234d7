#pragma once
// Where the program reads and writes its own files (settings, language,
// help and command-list files, terminal buttons, test reports).
//
// - OTL_HOME set: that directory, for everything.
// - Installed (a data directory `share/otl-control` beside the `bin/` of the
//   executable): files are written to $XDG_CONFIG_HOME/otl-control (default
//   ~/.config/otl-control), created on first use; files are read from there
//   first, then from the data directory.
// - Otherwise (started from the build folder): the executable's directory.
#include <QString>
#include <QStringList>

enum class TFilesPlace { Home, Installed, BesideProgram };

TFilesPlace FilesPlace();

// The directory of files the program writes, with a trailing separator.
// When installed it is created here unless `create` is false; a directory
// that cannot be created is still returned, so the write that follows names
// it in its message.
QString WritableDir(bool create = true);

// The directories searched for files the program reads, WritableDir first,
// each with a trailing separator.
QStringList ReadDirs();

// The first existing file of that name in ReadDirs(), else the name in
// WritableDir() (where a new one would go).
QString FindProgramFile(const QString& name);

// The system-wide configuration directories of the program, most important
// first, each with a trailing separator: every absolute entry of
// XDG_CONFIG_DIRS (default /etc/xdg) + "otl-control/". Empty under OTL_HOME,
// which stands for everything.
QStringList SystemConfigDirs();

// The directory of the running executable (also before any QCoreApplication
// exists), with a trailing separator.
QString ExecutableDir();
