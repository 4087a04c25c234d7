/*
 * Implements the bus scan and the device-list rules over the shared DeviceTable and the global
 * SelectedDevice, writing rows only through a TDeviceRowSink. ScanBus probes addresses upward from
 * 0 with ProbeAddress, reads each instrument found with ReadFoundDevice and writes its row. It
 * stops after the fourth failed address, on a cancel, or when the port closes or is reopened.
 * FillDeviceRows rebuilds the rows from the Present records without bus traffic.
 * SelectProgrammableDevice and PrepareDevProgram turn a row address into the current device and
 * throw EOtlError when none is usable.
 */
#include "DeviceScan.h"

#include "COMMLink.h"
#include "Language.h"
#include "OtlError.h"
#include "Printout.h"
#include "Serial.h"
#include "Transaction.h"

#include <QTimer>

// Set by ScanBus to the first address found, reset to -1 when the scan forgets all records, and
// set by SelectProgrammableDevice.
int SelectedDevice = -1;

namespace {

// Digits only, 0..99: anything else names no instrument.
int StrictAddress(const QString& text)
{
    // "7" and "07" give 7, while " 7", "+7" and "100" give -1; unlike RowAddressFromText, it
    // neither trims nor accepts a sign.
    if (text.isEmpty() || text.size() > 2)
        return -1;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
    return text.toInt();
}

void WriteRow(TDeviceRowSink& sink, int row, int address, bool fromScan)
{
    const QStringList texts = DeviceRowTexts(address, DeviceTable()[address], fromScan);
    // Column 0 is skipped: callers write the address there first, and that first SetCell has
    // already created the row's other cells.
    for (int col = 1; col < texts.size(); ++col)
        sink.SetCell(row, col, texts[col]);
}

} // namespace

QString AddressCommand(int address)
{
    // Pads to two digits: 7 gives "G07".
    return QStringLiteral("G%1").arg(address, 2, 10, QLatin1Char('0'));
}

QStringList DeviceRowTexts(int address, const TDeviceData& r, bool fromScan)
{
    return {QString::number(address),
            fromScan ? r.ModuleName + r.DeviceName : r.DeviceName,
            r.Version,
            QString::number(r.MaxChan),
            QString::number(r.ActChan),
            r.MeasRate,
            r.MeasCycle,
            r.PrintCycle};
}

int ScanBus(TDeviceRowSink& sink, bool* portLost)
{
    if (portLost)
        *portLost = false;
    TimeOutTimer()->setInterval(EtxTime);
    TProgressGuard progress(LangText(QStringLiteral("SearchDevices")), false, true);
    // Rows are cleared before the port check, so a closed port leaves an empty grid without
    // headings, which InitDeviceList then puts back.
    sink.ClearRows();
    if (!Serial1().IsOpen())
        return 0;
    sink.SetHeadings();

    TDeviceTable& table = DeviceTable();
    auto forgetAll = [&] {
        for (TDeviceData& d : table) {
            d.Present = false;
            d.HasUserMenus = false;
        }
        SelectedDevice = -1;
    };
    forgetAll();
    // A port that went away answers nothing: every address after the loss
    // would count as silent. One reopened meanwhile may lead elsewhere.
    const int openCount = Serial1().OpenCount();
    // A changed OpenCount means the port was closed and opened again during the scan.
    auto lost = [&] { return !Serial1().IsOpen() || Serial1().OpenCount() != openCount; };
    auto endLost = [&] {
        // As with a port that was closed from the start.
        sink.ClearRows();
        forgetAll();
        if (portLost)
            *portLost = true;
        return 0;
    };
    int rows = 0;
    int failures = 0;
    // The bar steps once per address visited. Its end is the fewest
    // addresses the scan can still come to (the silent ones it may yet
    // meet), so it fills as the scan ends, however early.
    struct TScanBar {
        int scanned = 0;
        // Example: after three addresses with one failure, end is min(MaxDevices, 3 + 3) = 6. If
        // the fourth failure comes at the sixth address, end becomes 6 + 0 = 6 with scanned at 6,
        // so the bar is full.
        int end = 4;
        TScanBar() { Show(); }
        void Step(int failures)
        {
            ++scanned;
            end = qMin(MaxDevices, scanned + qMax(0, 4 - failures));
            Show();
        }
        void Show() const
        {
            SetProgressMax(end);
            SetProgressPosition(scanned);
        }
        ~TScanBar()
        {
            // Cancelled, or ended by an error: full all the same.
            if (scanned < end) {
                // qMax keeps the maximum at 1 or more, so the bar never gets a maximum of 0.
                end = scanned = qMax(1, scanned);
                Show();
            }
        }
    } bar;
    for (int k = 0; k < MaxDevices; ++k) {
        const TAddressAnswer a = ProbeAddress(k);
        if (lost())
            return endLost();
        // Every failed address counts toward the stop, silent or not; only wrong answers are
        // reported.
        if (a != TAddressAnswer::Found) {
            ++failures;
            if (a != TAddressAnswer::Silent)
                sink.AddressTrouble(k, AddressAnswerText(k, a));
        } else {
            if (SelectedDevice == -1)
                SelectedDevice = k;
            table[k].Present = true;
            const int row = rows++;
            sink.SetCell(row, 0, QString::number(k));
            bool cancelled = false;
            try {
                // The read's return code is not checked here; the row is written from whatever the
                // record holds.
                ReadFoundDevice(k, &cancelled);
            } catch (const EOtlError&) {
                // A printout cut off by the loss reads as a damaged one.
                if (lost())
                    return endLost();
                throw;
            }
            if (lost())
                return endLost();
            WriteRow(sink, row, k, true);
            // On a cancel during the user-menu query, the cleared record's row is written first
            // and the scan then ends.
            if (cancelled)
                break;
        }
        bar.Step(failures);
        // failures is never reset, so the scan stops at the fourth failed address overall, not the
        // fourth in a row.
        if (failures > 3 || CancelRequested)
            break;
    }
    return rows;
}

TAddressAnswer ProbeAddress(int address)
{
    QByteArray answer;
    const int rc = RunCommand(AddressCommand(address), answer, 100);
    if (rc == rcRefused)
        return TAddressAnswer::Refused;
    if (rc != 0) {
        if (LastAnswerTooLong())
            return TAddressAnswer::TooLong;
        // Something began to answer and never ended: not an empty address.
        return LastAnswerBegun() && !CancelRequested ? TAddressAnswer::Unfinished : TAddressAnswer::Silent;
    }
    RunCommand(QStringLiteral("X"), answer, 100);   // stops a printout left running
    return TAddressAnswer::Found;
}

bool SelectForScan(int address)
{
    return ProbeAddress(address) == TAddressAnswer::Found;
}

QString AddressAnswerText(int address, TAddressAnswer answer)
{
    const QString two = QString::number(address).rightJustified(2, QLatin1Char('0'));
    switch (answer) {
    case TAddressAnswer::TooLong:
        return FormatText(LangText(QStringLiteral("AddrAnswerTooLong")), {two});
    case TAddressAnswer::Refused:
        return FormatText(LangText(QStringLiteral("AddrAnswerRefused")), {two});
    case TAddressAnswer::Unfinished:
        return FormatText(LangText(QStringLiteral("AddrAnswerUnfinished")), {two});
    case TAddressAnswer::Found:
    case TAddressAnswer::Silent:
        break;
    }
    return QString();
}

int ReadFoundDevice(int address, bool* cancelled)
{
    TDeviceData& d = DeviceTable()[address];
    d.Present = true;
    TCOMMLink* link = CommLink();
    const bool answered = link && link->RunLines({QStringLiteral("f1"), QStringLiteral("P20")});
    // Needs a link, an answer to both lines and a parsed word at index 1 other than ERROR.
    d.HasUserMenus = answered && link->Parser()->Word(1) != QLatin1String("ERROR");
    // The next RunCommand starts by clearing the flag: a cancel given
    // during the query must end the scan here.
    if (CancelRequested) {
        ClearDevice(d);
        if (cancelled)
            *cancelled = true;
        return rcCancelledOrFull;
    }
    if (cancelled)
        *cancelled = false;
    return ReadDevice(address, d);
}

void FillDeviceRows(TDeviceRowSink& sink)
{
    sink.ClearRows();
    sink.SetHeadings();
    TimeOutTimer()->setInterval(EtxTime);
    int row = 0;
    for (int k = 0; k < MaxDevices; ++k) {
        if (!DeviceTable()[k].Present)
            continue;
        sink.SetCell(row, 0, QString::number(k));
        WriteRow(sink, row, k, false);
        ++row;
    }
}

int RowAddressFromText(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return -1;
    bool ok = false;
    const int a = t.toInt(&ok, 10);
    // Surrounding blanks are accepted: " 12 " gives 12, while MaxDevices or more, or a text that
    // is not a number, gives -1.
    return ok && a >= 0 && a < MaxDevices ? a : -1;
}

TDeviceButtonStates DeviceButtonStates(bool portOpen, const QString& addressText)
{
    TDeviceButtonStates s;
    const int a = StrictAddress(addressText);
    const bool valid = a >= 0;
    // The address is checked before DeviceTable is indexed. With "05" on an open port and record 5
    // Programmable, test and programming are allowed.
    s.UsrMProgramm = portOpen && valid && DeviceTable()[a].HasUserMenus;
    s.B_Test = portOpen && valid && DeviceTable()[a].Programmable;
    // B_Test already requires the open port, so DevProgram always equals B_Test.
    s.DevProgram = portOpen && s.B_Test;
    s.ReadDevList = portOpen;
    return s;
}

int SelectProgrammableDevice(int rowAddress)
{
    // An address of MaxDevices or more counts as none.
    int address = rowAddress >= 0 ? rowAddress : SelectedDevice;
    if (address >= MaxDevices)
        address = -1;
    if (address < 0)
        throw EOtlError(LangText(QStringLiteral("NoDevSelect")));
    // Set before the Programmable check, so a NoProgramming error still leaves this address as the
    // current device.
    SelectedDevice = address;
    if (!DeviceTable()[address].Programmable)
        throw EOtlError(LangText(QStringLiteral("NoProgramming")));
    return address;
}

int PrepareDevProgram(int rowAddress)
{
    TimeOutTimer()->setInterval(EtxTime);
    const int address = SelectProgrammableDevice(rowAddress);
    QByteArray answer;
    // Only the selection command is sent; any nonzero code becomes NoReaction.
    if (RunCommand(AddressCommand(address), answer, 20) != 0)
        throw EOtlError(LangText(QStringLiteral("NoReaction")));
    return address;
}
