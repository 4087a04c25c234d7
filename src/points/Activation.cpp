#include "Activation.h"

#include "DeviceContext.h"
#include "DeviceData.h"
#include "Language.h"
#include "LinkUi.h"
#include "Transaction.h"

#include <algorithm>

int ActivationSettleMs = 1000;

namespace {

QString TwoDigits(int n)
{
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
}

int ChoicesPerConnector(const TDeviceData& d)
{
    if (d.DeviceChannels < 0)
        return ActivationChoices;
    // A device that names no sockets offers no choice rather than dividing
    // by zero.
    if (d.ConnCount <= 0)
        return 0;
    return d.DeviceChannels / d.ConnCount;
}

} // namespace

TActivationPlan PrepareActivation(int address, int connector)
{
    TActivationPlan plan;
    plan.Caption = FormatText(LangText(QStringLiteral("DefChanSwitchForm_Cap")),
                              {TwoDigits(address), TwoDigits(connector)});
    for (TActivationChoice& c : plan.Choices)
        c = TActivationChoice{-1, LangText(QStringLiteral("MptNoAccess")), false, false};
    if (address < 0 || address >= MaxDevices)
        return plan;
    const TDeviceData& d = DeviceTable()[size_t(address)];
    const int count = std::min(ChoicesPerConnector(d), ActivationChoices);
    int filled = 0;
    // Pass 1 lists the active points, pass 2 the inactive ones.
    for (bool active : {true, false}) {
        const QString action = LangText(active ? QStringLiteral("MptDeactivate") : QStringLiteral("MptActivate"));
        for (int n = 0; n < MaxPoints && filled < count; ++n) {
            const TChanData& p = d.Chans[size_t(n)];
            if (p.Connector != connector || p.Present != active)
                continue;
            plan.Choices[size_t(filled++)] =
                TActivationChoice{n,
                                  LangText(QStringLiteral("MptMeasPointTitle")) + QLatin1Char(' ') + TwoDigits(n)
                                      + QStringLiteral("   ") + action,
                                  active, true};
        }
    }
    return plan;
}

bool SwitchPoint(int address, int point)
{
    bool ok = true;
    {
        TBusyGuard busy;
        QByteArray answer;
        // The list's instrument, whatever another window selected meanwhile;
        // after the pause the switch goes to that point again.
        const TDeviceContext instrument(address);
        const TDeviceContext target(address, point);
        if (instrument.Run(PointCommand(point), answer, 100) != 0) {
            LinkUi().Beep();
            ok = false;
        } else {
            Delay(200);
            const bool present = instrument.IsSet() && instrument.Device().Chans[size_t(point)].Present;
            // Switching on is selecting a range: the battery range, which
            // needs no sensor.
            const QString on = QString::fromLatin1(RangeTable[LookupRange(QStringLiteral("Batt")).Row].Code);
            if (target.Run(present ? QStringLiteral("C00") : on, answer, 100) != 0) {
                LinkUi().Beep();
                ok = false;
            }
        }
        Delay(ActivationSettleMs);
    }
    return ok;
}
