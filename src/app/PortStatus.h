#pragma once
// The line of the main window that says where the program is connected and
// whether the port is there.
#include "PortWatch.h"

#include <QString>

// `path` is the device the port number maps to (empty: none), `baud` the
// line's bit rate.
QString PortStatusText(TPortWatch::TState state, int n, const QString& path, int baud);
