#pragma once
// What the bus has selected, as far as this process can tell: the address of
// the last answered "G" + address, and for each instrument the point of its
// last answered "E" + point. Every exchange of the link reports here, so a
// window that owns an instrument can tell whether another window, the scan or
// the command-line code selected another one meanwhile.
#include <QByteArray>

class TSerial;

namespace BusSelection {

constexpr int Unknown = -1;

// Called by the link after each exchange, with the bytes sent and the
// result code (rcComplete …).
void Note(const TSerial& port, const QByteArray& command, int result);
// Free text went out (the terminal): the selection may be anything.
void Forget();

// The address selected on `port`, or Unknown.
int Address(const TSerial& port);
// The point selected on the instrument at `address`, or Unknown.
int PointOf(const TSerial& port, int address);

} // namespace BusSelection
