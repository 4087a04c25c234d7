#include "BusSelection.h"

#include "Serial.h"
#include "Transaction.h"

#include <array>

namespace {

constexpr int kAddresses = 100;

struct TState {
    const TSerial* port = nullptr;
    int openCount = -1;
    int address = BusSelection::Unknown;
    std::array<int, kAddresses> points{};
    TState() { points.fill(BusSelection::Unknown); }
};

TState g_state;

// "G05" or "E07": the number, else -1.
int TwoDigitArgument(const QByteArray& command, char letter)
{
    if (command.size() != 3 || command.at(0) != letter)
        return -1;
    const char a = command.at(1), b = command.at(2);
    if (a < '0' || a > '9' || b < '0' || b > '9')
        return -1;
    return (a - '0') * 10 + (b - '0');
}

// What was selected before the port was reopened (or another port used) is
// not known any more.
TState& StateFor(const TSerial& port)
{
    if (g_state.port != &port || g_state.openCount != port.OpenCount()) {
        g_state = TState();
        g_state.port = &port;
        g_state.openCount = port.OpenCount();
    }
    return g_state;
}

} // namespace

namespace BusSelection {

void Note(const TSerial& port, const QByteArray& command, int result)
{
    TState& s = StateFor(port);
    if (const int address = TwoDigitArgument(command, 'G'); address >= 0) {
        // An unanswered "G" may still have reached the instrument, or may
        // have deselected the one before: either way nothing is known.
        s.address = result == rcComplete ? address : Unknown;
        return;
    }
    if (const int point = TwoDigitArgument(command, 'E'); point >= 0) {
        if (s.address >= 0)
            s.points[size_t(s.address)] = result == rcComplete ? point : Unknown;
        return;
    }
}

void Forget()
{
    const TSerial* port = g_state.port;
    const int openCount = g_state.openCount;
    g_state = TState();
    g_state.port = port;
    g_state.openCount = openCount;
}

int Address(const TSerial& port)
{
    return StateFor(port).address;
}

int PointOf(const TSerial& port, int address)
{
    if (address < 0 || address >= kAddresses)
        return Unknown;
    return StateFor(port).points[size_t(address)];
}

} // namespace BusSelection
