/*
 * Identifies the output modules an instrument reports for sockets A1 and A2 and switches the
 * module in A2 to another variant. Each code is looked up in the ModulKenn table. ReadModuleList
 * builds the rows of the module list from it and leaves CurrentModuleRow on the A2 module.
 * PrepareModuleProgramming then lists every row of that module's Kind, and SelectModule sends the
 * command for the chosen item and moves CurrentModuleRow to it. CurrentModuleRow is the only state
 * these calls share, so the list is read before programming is offered.
 */
#include "OutputModules.h"

#include "DeviceContext.h"
#include "DeviceScan.h"
#include "Language.h"
#include "OtlError.h"
#include "Printout.h"
#include "Transaction.h"

// Columns are Kind, Number, Code, Name and SubOption. Rows of one Kind stand together, and row 0
// is the blank entry that FindModule falls back to.
const TModulKenn ModulKenn[ModulKennCount] = {
    {0, -1, "   ", "     ", 0},  {1, -1, "RK ", "RK   ", 1},  {2, 0, "DK0", "DK   ", 2},
    {2, 1, "DK1", "NV   ", 3},   {3, 0, "EK0", "EK   ", 4},   {3, 1, "EK1", "EK   ", 5},
    {3, 2, "EK2", "EK   ", 6},   {3, 3, "EK3", "EK   ", 7},   {3, 8, "EK8", "NK   ", 8},
    {4, 0, "AK0", "GK   ", 9},   {4, 1, "AK1", "GK2  ", 10},  {4, 2, "AK2", "GK3  ", 11},
    {4, 8, "AK8", "AK   ", 12},  {5, 0, "EA0", "EGK  ", 13},  {5, 1, "EA1", "EGK2 ", 14},
    {5, 2, "EA2", "EGK3 ", 15},  {5, 8, "EA8", "EAK  ", 16},  {6, -1, "PS ", "PS/MS", 17},
};

// Row 0 is the only row of Kind 0, so programming offered before any list read lists just the
// blank entry, selected.
int CurrentModuleRow = 0;

namespace {

QString Two(int n)
{
    // Pads to at least two digits and never cuts: 5 gives "05", 123 stays "123".
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
}

// Keys of a family with a numbered suffix ("KO_" + 03, "OutColName_" + 002).
QString NumberedText(const char* prefix, int n, int digits)
{
    // For example prefix "KO_", n 3 and digits 2 give the key "KO_03".
    const QString key = QLatin1String(prefix) + QString::number(n).rightJustified(digits, QLatin1Char('0'));
    return LangText(key);
}

QString KindText(int row)
{
    // The text key follows the row's Kind, so every row of one Kind gets the same text.
    return NumberedText("KO_", ModulKenn[row].Kind, 2);
}

QString SubOptionText(int row)
{
    return NumberedText("SO_", ModulKenn[row].SubOption, 2);
}

void SelectOrFail(const TDeviceContext& device)
{
    // ForceSelect failing means the instrument did not answer the selection.
    if (!device.ForceSelect())
        throw EOtlError(LangText(QStringLiteral("NoReaction")));
}

} // namespace

QString OutColumnTitle(int column)
{
    return NumberedText("OutColName_", column, 3);
}

TModuleLookup FindModule(const QString& code)
{
    // Both sides are trimmed, so "  EK2 " finds row 6 ("EK2", Number 2).
    const QString wanted = code.trimmed();
    for (int r = 0; r < ModulKennCount; ++r)
        if (QString::fromLatin1(ModulKenn[r].Code).trimmed() == wanted)
            return {r, ModulKenn[r].Number, true};
    // No match gives Row 0, Number -1 and Found false, so callers show the blank row.
    return {};
}

TModuleList ReadModuleList(const TDeviceContext& context)
{
    TDeviceData& device = context.Device();
    const int address = context.Address();
    // Checked before anything is sent, so a device that cannot be programmed never sees the
    // selection.
    if (!device.Programmable)
        throw EOtlError(LangText(QStringLiteral("NoProgramming")));
    SelectOrFail(context);

    TModuleList list;
    list.Caption = LangText(QStringLiteral("DefOut_Cap")) + Two(address) + QStringLiteral("   ") + device.DeviceName;
    for (int c = 0; c < ModuleListColumns; ++c)
        list.Titles[size_t(c)] = OutColumnTitle(c);
    // A failed read leaves the codes of the last one: the list shows what is known.
    ReadDeviceInfo(device);
    const QString codes[2] = {device.OutputModuleA1, device.OutputModuleA2};
    for (int j = 0; j < 2; ++j) {
        const TModuleLookup m = FindModule(codes[j]);
        // Set for each socket in turn, so after the loop it holds the A2 row.
        CurrentModuleRow = m.Row;
        auto& row = list.Sockets[size_t(j)];
        row[0] = QStringLiteral("A") + QString::number(j + 1);
        row[1] = codes[j];
        row[2] = QString::fromLatin1(ModulKenn[m.Row].Name);
        // A variant with Number -1 shows a blank here rather than "-1".
        row[3] = m.Number == -1 ? QStringLiteral(" ") : QString::number(m.Number);
        row[4] = KindText(m.Row);
        row[5] = SubOptionText(m.Row);
    }
    return list;
}

TModuleChoice PrepareModuleProgramming(const TDeviceContext& device)
{
    if (device.Device().OutputModuleA2.trimmed().isEmpty())
        throw EOtlError(LangText(QStringLiteral("NoOutputModul")));
    SelectOrFail(device);

    TModuleChoice choice;
    // For example, CurrentModuleRow 11 has Kind 4, so rows 9 to 12 are listed and Selected becomes
    // 2.
    const int kind = ModulKenn[CurrentModuleRow].Kind;
    for (int r = 0; r < ModulKennCount; ++r) {
        if (ModulKenn[r].Kind != kind)
            continue;
        if (r == CurrentModuleRow)
            choice.Selected = int(choice.Items.size());
        choice.Items << QString::fromLatin1(ModulKenn[r].Code) + QStringLiteral("  ") + QString::fromLatin1(ModulKenn[r].Name)
                + QLatin1Char(' ') + SubOptionText(r);
    }
    return choice;
}

TModuleSwitch SelectModule(const TDeviceContext& device, const QString& itemText)
{
    TModuleSwitch out;
    // Only the first three characters are looked up, which are the code at the start of each item
    // built above.
    const TModuleLookup m = FindModule(itemText.left(3));
    // A variant with Number -1 or a context without an instrument sends nothing and keeps Result
    // 1.
    if (m.Number == -1 || !device.IsSet())
        return out;
    CurrentModuleRow = m.Row;
    // For example, the item beginning "AK1" finds row 10 (Number 1) and sends "f9k1".
    out.Command = QStringLiteral("f9k") + QString::number(m.Number);
    QByteArray answer;
    out.Result = device.Run(out.Command, answer, 1000);
    out.Refused = out.Result == rcRefused;
    if (out.Result == rcComplete) {
        Delay(200);
        // The pause lets other windows run: select again if one of them
        // took the bus meanwhile.
        out.Result = device.TrySelect() ? ReadDeviceInfo(device.Device()) : rcTimedOut;
    }
    return out;
}
