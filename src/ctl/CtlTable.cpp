/*
 * Lists the command-line commands as a fixed table of name, handler, help-text key and a flag that
 * only "ports" has false, and hands it out through CtlCommands. The rows' order is the order
 * --help shows, so a new command needs its row here.
 */
#include "Ctl.h"
#include "CtlSnapshot.h"
#include "CtlWrite.h"

namespace {

// One row per command; --help lists them in this order.
const TCtlCommand kCommands[] = {
    {"scan", CtlScan, "HelpScan", true},
    {"info", CtlInfo, "HelpInfo", true},
    {"points", CtlPoints, "HelpPoints", true},
    {"values", CtlValues, "HelpValues", true},
    {"send", CtlSend, "HelpSend", true},
    {"set", CtlSet, "HelpSet", true},
    {"save-config", CtlSaveConfig, "HelpSaveConfig", true},
    {"load-config", CtlLoadConfig, "HelpLoadConfig", true},
    {"save-connector", CtlSaveConnector, "HelpSaveConnector", true},
    {"restore-connector", CtlRestoreConnector, "HelpRestoreConnector", true},
    {"save-channel", CtlSaveChannel, "HelpSaveChannel", true},
    {"restore-channel", CtlRestoreChannel, "HelpRestoreChannel", true},
    {"read-memory", CtlReadMemory, "HelpReadMemory", true},
    {"clear-memory", CtlClearMemory, "HelpClearMemory", true},
    {"ports", CtlPorts, "HelpPorts", false},
    {"backup", CtlBackup, "HelpBackup", true},
    {"restore", CtlRestore, "HelpRestore", true},
};

} // namespace

// The span views the static array, which lives for the whole program, so callers may keep it.
std::span<const TCtlCommand> CtlCommands()
{
    return kCommands;
}
