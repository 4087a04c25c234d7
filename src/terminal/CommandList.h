#pragma once
// The instruments' command reference the terminal shows beside its output.
#include <QString>

// Where the file "CommandListFileName" names is: as given when absolute or
// found from the working directory, else beside the program, else
// (installed) in the shared data directory.
QString CommandListPath(const QString& programDirectory);

// Its text, each line UTF-8 or Windows-1252. Throws EOtlError
// ("CommandListReadError", "FileNotRegular", "FileTooLarge") naming the
// file.
QString ReadCommandList(const QString& programDirectory);
