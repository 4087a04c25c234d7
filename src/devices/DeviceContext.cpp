/*
 * Binds commands to one bus address and an optional point. Before each command it selects that
 * address, then that point, sending the selection commands only when the bus's recorded selection
 * differs or a forced selection is asked for. When a selection fails, the command itself is
 * withheld.
 */
#include "DeviceContext.h"

#include "BusSelection.h"
#include "COMMLink.h"
#include "DeviceScan.h"
#include "Language.h"
#include "OtlError.h"
#include "Serial.h"
#include "Transaction.h"

namespace {

// "G" answers with a short line; room for a chatty instrument all the same.
constexpr int kSelectCapacity = 1000;

} // namespace

// Two digits, zero-filled: point 7 gives "E07".
QString PointCommand(int point)
{
    return QStringLiteral("E%1").arg(point, 2, 10, QLatin1Char('0'));
}

TDeviceContext::TDeviceContext(int address, int point)
    : m_address(address)
    , m_point(point)
{
}

TDeviceData& TDeviceContext::Device() const
{
    if (!IsSet())
        throw EOtlError(LangText(QStringLiteral("NoDevSelect")));
    return DeviceTable()[size_t(m_address)];
}

bool TDeviceContext::SelectAddress(bool force) const
{
    if (!IsSet())
        return false;
    // BusSelection's record of the port's current address saves the "G" when it already matches;
    // only a complete answer counts as selected.
    if (!force && BusSelection::Address(Serial1()) == m_address)
        return true;
    QByteArray answer;
    return RunCommand(AddressCommand(m_address), answer, kSelectCapacity) == rcComplete;
}

bool TDeviceContext::SelectPoint(bool force) const
{
    // Instrument windows have no point, so nothing is sent and the selection holds.
    if (m_point < 0)
        return true;
    if (!force && BusSelection::PointOf(Serial1(), m_address) == m_point)
        return true;
    QByteArray answer;
    return RunCommand(PointCommand(m_point), answer, kSelectCapacity) == rcComplete;
}

bool TDeviceContext::TrySelect() const
{
    // Short-circuit: no point command goes out when the address could not be selected.
    return SelectAddress(false) && SelectPoint(false);
}

bool TDeviceContext::ForceSelect() const
{
    return SelectAddress(true) && SelectPoint(true);
}

void TDeviceContext::RequirePort()
{
    if (!Serial1().IsOpen())
        throw EOtlError(LangText(QStringLiteral("NoPortToSend")));
}

void TDeviceContext::Select() const
{
    if (!IsSet())
        throw EOtlError(LangText(QStringLiteral("NoDevSelect")));
    RequirePort();
    if (!TrySelect())
        throw EOtlError(LangText(QStringLiteral("NoReaction")));
}

int TDeviceContext::Run(const QString& command, QByteArray& answer, int capacity) const
{
    if (!TrySelect()) {
        // Cleared so a caller never reads an earlier answer as this command's.
        answer.clear();
        return rcTimedOut;
    }
    return RunCommand(command, answer, capacity);
}

int TDeviceContext::RunPaced(const QString& command, QByteArray& answer, int capacity) const
{
    if (!TrySelect()) {
        answer.clear();
        return rcTimedOut;
    }
    return RunCommandPaced(command, answer, capacity);
}

bool TDeviceContext::RunLines(TCOMMLink& link, const QStringList& lines) const
{
    return TrySelect() && link.RunLines(lines);
}
