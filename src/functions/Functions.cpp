/*
 * Reads and changes the instrument's function sets without any widgets. ReadFunctionValues and
 * ToggleFunction both require the port, run a command through the device context and turn the
 * return codes into EOtlError texts. The "f9P19" answer goes through ParseFunctionValues.
 * FunctionMark and IsFunctionMark convert between a value and a grid cell, and
 * FunctionToggleCommand turns a click on such a cell into a command. A toggle therefore ends with
 * a fresh read of all values.
 */
#include "Functions.h"

#include "DeviceContext.h"
#include "Language.h"
#include "OtlError.h"
#include "Transaction.h"

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
} // namespace

TFunctionValues ParseFunctionValues(const QByteArray& answer)
{
    TFunctionValues values{};
    const int n = int(answer.size());
    int pos = 0;
    for (int f = 0; f < FunctionCount; ++f) {
        // Skips whatever text comes before this function's number.
        while (pos < n && !IsDigit(answer.at(pos)))
            ++pos;
        int value = 0;
        bool any = false;
        // Values are small; more digits than an int holds keep the last ones out.
        while (pos < n && IsDigit(answer.at(pos))) {
            // Once the value reaches 100000000, further digits are consumed but ignored, so
            // "1234567890" keeps 123456789.
            if (value < 100000000)
                value = value * 10 + (answer.at(pos) - '0');
            any = true;
            ++pos;
        }
        if (any)
            values[size_t(f)] = value;
        // The next function starts after the CR LF that follows this number; without one the loop
        // ends, and the remaining functions keep 0.
        const int lineEnd = answer.indexOf("\r\n", pos);
        if (lineEnd < 0)
            break;
        pos = lineEnd + 2;
    }
    return values;
}

TFunctionValues ReadFunctionValues(const TDeviceContext& device)
{
    TDeviceContext::RequirePort();
    QByteArray answer;
    const int rc = device.Run(QStringLiteral("f9P19"), answer, 2000);
    if (rc == rcRefused)
        throw EOtlError(LangText(QStringLiteral("NoFunction")));
    if (rc != 0)
        throw EOtlError(LangText(QStringLiteral("NoReaction")));
    return ParseFunctionValues(answer);
}

QString FunctionMark(int value, int column)
{
    // Column 2 shows bit 0 and column 3 shows bit 1; column 4 (or any other column) is marked only
    // for value 0. For example, value 3 marks columns 2 and 3.
    const bool set = column == 2 ? (value & 1) != 0 : column == 3 ? (value & 2) != 0 : value == 0;
    return set ? QStringLiteral("    X") : QStringLiteral(" ");
}

bool IsFunctionMark(const QString& cell)
{
    return cell.trimmed() == QLatin1String("X");
}

QString FunctionToggleCommand(int column, int function, bool marked)
{
    // Grid columns 2..4 become set numbers 1..3. Column 3, function 7 gives "f2o07" when unmarked
    // and "f2o-07" when marked; column 4 unmarked gives "f3o-07".
    const int c = column - 1;
    if (c < 1 || c > 3 || function < 0 || function >= FunctionCount)
        return QString();
    if (marked && c == 3)
        return QString();   // "none" is left by assigning a set, not by a click here
    const QString sign = marked || c == 3 ? QStringLiteral("-") : QString();
    return QStringLiteral("f") + QString::number(c) + QLatin1Char('o') + sign
        + (function < 10 ? QStringLiteral("0") : QString()) + QString::number(function);
}

TFunctionValues ToggleFunction(const TDeviceContext& device, const QString& command, bool* refused)
{
    TDeviceContext::RequirePort();
    QByteArray answer;
    const int rc = device.Run(command, answer, 100);
    // Only a timeout throws here. A refusal is reported through `refused`, and any other code
    // still leads to reading the values back.
    if (rc == rcTimedOut)
        throw EOtlError(LangText(QStringLiteral("NoReaction")));
    if (refused)
        *refused = rc == rcRefused;
    return ReadFunctionValues(device);
}
