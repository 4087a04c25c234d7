#pragma once
// The output modules in an instrument's sockets A1 and A2, without widgets:
// identifying a reported code, the rows of the module list, the variants the
// module in A2 can be switched to, and the switch itself.
#include <QString>
#include <QStringList>
#include <array>

class TDeviceContext;

struct TModulKenn {
    int Kind;
    int Number;          // -1: the variant cannot be selected by command
    const char* Code;
    const char* Name;
    int SubOption;
};
constexpr int ModulKennCount = 18;
extern const TModulKenn ModulKenn[ModulKennCount];

struct TModuleLookup {
    int Row = 0;
    int Number = -1;
    bool Found = false;
};
// The first row whose code equals `code`, both with blanks trimmed.
TModuleLookup FindModule(const QString& code);

// The table row of the module last identified in socket A2, or last chosen.
extern int CurrentModuleRow;

constexpr int ModuleListColumns = 6;
QString OutColumnTitle(int column);
struct TModuleList {
    QString Caption;
    std::array<QString, ModuleListColumns> Titles;
    std::array<std::array<QString, ModuleListColumns>, 2> Sockets;   // A1, A2
};

// Selects the instrument of `device` (sending "G" even when the bus seems to
// have it selected: its answer tells that it is there), reads its device
// information and describes both sockets. Sets CurrentModuleRow to the
// module in A2. Throws EOtlError ("NoDevSelect", "NoProgramming",
// "NoReaction").
TModuleList ReadModuleList(const TDeviceContext& device);

struct TModuleChoice {
    QStringList Items;
    int Selected = -1;   // the item of CurrentModuleRow; -1 when it is not listed
};
// The variants of the kind of CurrentModuleRow for the instrument of
// `device`, which is selected first. Throws EOtlError ("NoDevSelect",
// "NoOutputModul", "NoReaction").
TModuleChoice PrepareModuleProgramming(const TDeviceContext& device);

struct TModuleSwitch {
    // 1 when the variant cannot be chosen by command (nothing is sent), 0 on
    // success, else the result code of the switch (rcRefused: the instrument
    // refused it) or of the read-back.
    int Result = 1;
    bool Refused = false;   // the switch itself was answered "ERROR"
    QString Command;        // the switch sent, if any
};
// Switches the module in A2 of the instrument of `device` to the variant an
// item names (its first three characters) and re-reads the device
// information.
TModuleSwitch SelectModule(const TDeviceContext& device, const QString& itemText);
