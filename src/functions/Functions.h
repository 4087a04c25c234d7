#pragma once
// The instrument's function sets without widgets: reading the assignment of
// the 29 functions and the command that changes one of them.
#include <QByteArray>
#include <QString>
#include <array>

class TDeviceContext;

constexpr int FunctionCount = 29;
using TFunctionValues = std::array<int, FunctionCount>;

// One value per function from a "f9P19" answer: for each function the first
// number after the previous line end. Functions after the last line end stay 0.
TFunctionValues ParseFunctionValues(const QByteArray& answer);

// Reads the values of the instrument of `device`. Throws EOtlError
// ("NoFunction" when the instrument has no function sets, else "NoReaction").
TFunctionValues ReadFunctionValues(const TDeviceContext& device);

// The mark a value puts in column 2, 3 or 4 of the window's grid.
QString FunctionMark(int value, int column);
bool IsFunctionMark(const QString& cell);

// The command a click on a mark cell sends: column 2, 3 or 4, function 0..28,
// marked or not. Empty when the click sends nothing.
QString FunctionToggleCommand(int column, int function, bool marked);

// Sends it to the instrument of `device` and reads the values again.
// `refused` tells whether the instrument answered the command "ERROR" (the
// values read back then show the assignment it kept). Throws EOtlError
// ("NoReaction") when the command is not answered, and the errors of
// ReadFunctionValues.
TFunctionValues ToggleFunction(const TDeviceContext& device, const QString& command, bool* refused = nullptr);
