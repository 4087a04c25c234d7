#include "Ctl.h"

namespace {

// One row per command; --help lists them in this order.
const TCtlCommand kCommands[] = {
    {"scan", CtlScan, "HelpScan", true},
    {"info", CtlInfo, "HelpInfo", true},
    {"points", CtlPoints, "HelpPoints", true},
    {"values", CtlValues, "HelpValues", true},
    {"send", CtlSend, "HelpSend", true},
};

} // namespace

std::span<const TCtlCommand> CtlCommands()
{
    return kCommands;
}
