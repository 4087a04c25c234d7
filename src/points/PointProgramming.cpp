/*
 * Turns the edit of one field of a measuring point into the instrument command for it, then reads
 * the value back into the point's record in DeviceTable. The fixed code tables map each shown
 * choice name to the code that is sent, and the command builders convert the typed text.
 * ProgramPointField sends through the point's TDeviceContext, pauses, re-reads the details or the
 * list, and calls the caller's refresh hooks. FillPointPage builds the page of a point and its
 * connector's neighbours, sets CurrentPoint and CurrentConnector, and records each present point's
 * ConnIndex. The calibration words are planned from those ConnIndex values, then written into the
 * connector's memory inside a write-enable and write-disable sequence.
 */
#include "PointProgramming.h"

#include "COMMLink.h"
#include "Cp437.h"
#include "Language.h"
#include "LinkUi.h"
#include "OtlError.h"
#include "Printout.h"
#include "ServiceCode.h"
#include "Transaction.h"

#include <QRegularExpression>

#include <cstdlib>

// Code is what goes to the instrument and Name is what the field shows; PickRow compares the whole
// name, so the trailing blanks in names like "Max " must be typed too.
const TCodeName OutputFunctionTable[OutputFunctionCount] = {
    {"f1m0", "Mess"}, {"f1m1", "Diff"}, {"f1m2", "Max "}, {"f1m3", "Min "}, {"f1m4", "M(t)"}, {"f1m5", "Alrm"},
};
const TCodeName AveragingModeTable[AveragingModeCount] = {
    {"m0", " - - -"}, {"m1", "CONT  "}, {"m2", "CYCL  "}, {"m5", "STSTOP"}, {"m6", "SINGLE"},
};
const TCodeName MaxActionTable[ActionCount] = {{"h0", " - - "}, {"h1", "START"}, {"h2", "STOP "}};
const TCodeName MinActionTable[ActionCount] = {{"l0", " - - "}, {"l1", "START"}, {"l2", "STOP "}};
// Row 0 has an empty code, so choosing it sends the range code alone.
const TCodeName MultiplexerTable[MultiplexerCount] = {
    {"", " --      "}, {"f1", "M1: B - A"}, {"f2", "M2: C - A"},
    {"f3", "M3: D - A"}, {"f4", "M4: C - B"}, {"f5", "M5: D - B"},
};

namespace {

// Answer capacity handed to every command of this file.
constexpr int Capacity = 1000;

// No bounds check: callers test ValidAddress first.
TDeviceData& Device(int address) { return DeviceTable()[size_t(address)]; }

bool ValidAddress(int address) { return address >= 0 && address < MaxDevices; }

// Sends one command and drops the answer; only the result code, 0 for success, is used. Paced is
// used by the number fields.
int Send(const TDeviceContext& point, const QString& command, bool paced)
{
    QByteArray answer;
    return paced ? point.RunPaced(command, answer, Capacity) : point.Run(command, answer, Capacity);
}

// The reads go to the window's instrument as well: a pause lets another
// window select its own meanwhile.
int ReadDetails(const TDeviceContext& point)
{
    point.TrySelect();
    return ReadPointDetails(point.Device());
}

int ReadList(const TDeviceContext& point)
{
    point.TrySelect();
    return ReadPointList(point.Address(), point.Device());
}

// Three zero-padded decimal digits, as the memory-write commands need: 7 gives "007", 122 gives
// "122".
QString Three(int n) { return QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')); }

// Pads with blanks or cuts to exactly width characters: "mbar" at width 2 gives "mb".
QString Fit(const QString& v, int width) { return v.leftJustified(width, QLatin1Char(' '), true); }

// Only an ASCII digit at i is kept; any other character, or a position past the end, gives '0'.
QChar DigitOrZero(const QString& v, int i)
{
    return i < v.size() && v[i].isDigit() && v[i].unicode() < 128 ? v[i] : QLatin1Char('0');
}

// A parameter printout ("f1P06", "P08" ...): the value stands at a fixed
// offset of the answer; a short answer gives an empty value.
QString ReadParameter(const TDeviceContext& point, const QString& command, int offset, int count)
{
    QByteArray answer;
    point.Run(command, answer, Capacity);
    return CopyPrintable(answer, offset, count);
}

struct TNumberRule {
    const char* set;      // prefix before the seven-character value
    const char* clear;    // sent for an empty field
    const char* read;     // parameter printout, or nullptr: read the extended list
};

} // namespace

int PickRow(const TCodeName* table, int count, const QString& text)
{
    for (int i = 0; i < count; ++i)
        if (text.compare(QLatin1String(table[i].Name), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int RangePickRow(const QString& text)
{
    for (int i = 0; i < RangeCount; ++i)
        if (text.compare(QLatin1String(RangeTable[i].Name), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Keeps a leading sign, then the last two characters, padded with zeros on the left. Channel 1
// with "-5" gives "f1E-05", "123" gives "f1E23", and blank text gives "f1E-00".
QString RefChannelCommand(int channel, const QString& text)
{
    const QString head = QStringLiteral("f%1E").arg(channel);
    QString v = text;
    if (v.trimmed().isEmpty())
        return head + QStringLiteral("-00");
    QString out = head;
    if (v.startsWith(QLatin1Char('+')) || v.startsWith(QLatin1Char('-'))) {
        out += v[0];
        v.remove(0, 1);
    }
    v = v.trimmed();
    while (v.size() > 2)
        v.remove(0, 1);
    while (v.size() < 2)
        v.prepend(QLatin1Char('0'));
    return out + v;
}

// Reads the two characters after the first: "E-2" gives -2, "E-9" gives -4 after clamping, and
// unparsable text gives 0.
int ExponentOf(const QString& v)
{
    bool ok = false;
    const int n = v.mid(1, 2).trimmed().toInt(&ok);
    return ok ? std::clamp(n, -4, 4) : 0;
}

// Blank text or a leading minus gives "z01". "5" gives "z05", "12" gives "z12", and "a3" gives
// "z03", because a non-digit first character becomes '0'.
QString PrintCycleFactorCommand(const QString& text)
{
    QString v = text;
    if (v.trimmed().isEmpty())
        return QStringLiteral("z01");
    if (v.startsWith(QLatin1Char('-')))
        v = QStringLiteral("01");
    const QChar d1 = DigitOrZero(v, 0);
    if (v.size() > 1 && v[1].isDigit() && v[1].unicode() < 128)
        return QStringLiteral("z") + d1 + v[1];
    return QStringLiteral("z0") + d1;
}

// Only the second character counts: "R3" gives "f1h3" or "f1l3", while "R " or any text without an
// ASCII digit there gives "h0" or "l0".
QString RelayCommand(bool max, const QString& v)
{
    if (v.size() > 1 && v[1].isDigit() && v[1].unicode() < 128)
        return QLatin1String(max ? "f1h" : "f1l") + v[1];
    return QLatin1String(max ? "h0" : "l0");
}

// Takes the characters at positions 0, 1 and 3, which skips a separator: "12.5" gives "u125", and
// a missing or non-digit character becomes '0'.
QString SensorVoltageCommand(const QString& v)
{
    return QStringLiteral("u") + DigitOrZero(v, 0) + DigitOrZero(v, 1) + DigitOrZero(v, 3);
}

// A box that shows checked sends the minus form: box 3 checked gives "f2k-3", unchecked gives
// "f2k3".
QString ElementFlagCommand(int box, bool checkedNow)
{
    return QStringLiteral("f2k") + (checkedNow ? QStringLiteral("-") : QString()) + QString::number(box);
}

// A name LookupRange knows gives its table code; failing that, "B" and two digits typed in either
// case are sent upper-cased ("b07" gives "B07"); anything else gives no command.
std::optional<QString> RangeCommand(const QString& v)
{
    const TRangeLookup found = LookupRange(v);
    if (found.Found)
        return QString::fromLatin1(RangeTable[found.Row].Code);
    static const QRegularExpression code(QStringLiteral("^B[0-9]{2}$"));
    const QString typed = v.trimmed().toUpper();
    if (code.match(typed).hasMatch())
        return typed;
    return std::nullopt;
}

int StoredMuxRow(const QString& stored)
{
    const QString text = stored.trimmed();
    int row = -1;
    // The loop stops at once for blank text, so blank gives -1. Because the last match wins, "B"
    // gives row 5, the last name holding it.
    for (int i = 0; i < MultiplexerCount && !text.isEmpty(); ++i)
        if (QLatin1String(MultiplexerTable[i].Name).contains(text))
            row = i;
    return row;
}

QString RelayFieldText(const QString& stored)
{
    return QStringLiteral("R") + (stored.size() > 1 && stored[1].isDigit() ? stored[1] : QLatin1Char(' '));
}

QString NumberFieldText(const QString& stored)
{
    return stored.contains(QLatin1String("- ")) ? QString(7, QLatin1Char(' ')) : stored;
}

// The stored values live in the point's record, which the read-backs overwrite. Most fields
// compare v with that record to decide whether anything changed, and some also need modified.
TFieldEditResult ProgramPointField(TPointField field, const QString& v, bool modified, const TDeviceContext& ctx,
                                   const TPointRefreshHooks& hooks)
{
    TFieldEditResult r;
    const int point = ctx.Point();
    // Nothing is done, and all result flags stay false, without a device context or with a point
    // outside 0..MaxPoints-1.
    if (!ctx.IsSet() || point < 0 || point >= MaxPoints)
        return r;
    TDeviceData& dev = ctx.Device();
    TChanData& c = dev.Chans[size_t(point)];
    // Lives until the function returns, so the busy state covers every send, pause and read-back.
    TBusyGuard busy;

    auto refreshList = [&] {
        if (hooks.RefreshPointList)
            hooks.RefreshPointList();
    };
    auto refreshMeasured = [&] {
        if (hooks.RefreshMeasuredList)
            hooks.RefreshMeasuredList();
    };
    // The set command; a refusal or silence beeps, and the read-back that
    // follows shows what the instrument holds.
    auto send = [&](const QString& command, bool paced, int pause) {
        // Set before sending, so sent is true even when the command then fails.
        r.sent = true;
        if (const int rc = Send(ctx, command, paced); rc != 0) {
            r.failed = true;
            r.rc = rc;
            LinkUi().Beep();
        }
        // The pause follows a failed command too, before the read-back.
        Delay(pause);
    };
    // A field whose text names no choice sends nothing.
    auto pick = [&](const TCodeName* table, int count, const QString& stored, int pause) {
        // ran is set even when the text then matches no row, so the window can tell an applied
        // rule from an untouched field.
        if (!modified || v == stored)
            return false;
        r.ran = true;
        const int row = PickRow(table, count, v);
        if (row < 0)
            return false;
        send(QLatin1String(table[row].Code), false, pause);
        return true;
    };
    auto number = [&](const TNumberRule& rule, QString& target) {
        if (!modified)
            return;
        r.ran = true;
        const TNormalizedNumber n = NormalizeNumber(v);
        // Empty input sends the clear command; otherwise the normalized value follows the set
        // prefix, paced, with a 200 ms pause.
        send(n.empty ? QLatin1String(rule.clear) : QLatin1String(rule.set) + n.value, true, 200);
        if (rule.read) {
            // The parameter printouts put the value at offset 17.
            target = ReadParameter(ctx, QLatin1String(rule.read), 17, 7);
            refreshList();
        } else {
            ReadDetails(ctx);
        }
    };

    switch (field) {
    case TPointField::Range: {
        // The range compares without letter case, so retyping it in other case sends nothing.
        if (!modified || v.compare(c.Range, Qt::CaseInsensitive) == 0)
            return r;
        r.ran = true;
        if (const auto code = RangeCommand(v)) {
            // A new range rebuilds the point on the instrument; give it time.
            send(*code, false, 2000);
        } else {
            // Unknown range text sends nothing but still falls through to the read-backs, so the
            // record shows what the instrument holds.
            r.failed = true;
            LinkUi().Beep();
        }
        if (ReadDetails(ctx) != 0)
            LinkUi().Beep();
        // The list read gets one retry after a second; it beeps only when both tries fail.
        if (ReadList(ctx) != 0) {
            Delay(1000);
            if (ReadList(ctx) != 0)
                LinkUi().Beep();
        }
        refreshList();
        refreshMeasured();
        // A range change can alter the rest of the point, so the whole window is refilled.
        r.reopen = true;
        return r;
    }
    case TPointField::Mux: {
        // A blank stored multiplexer is held by every text: it blocks nothing.
        const QString stored = c.RefChannelB2.trimmed();
        if (!modified || (!stored.isEmpty() && v.contains(stored)))
            return r;
        r.ran = true;
        const int row = PickRow(MultiplexerTable, MultiplexerCount, v);
        const int range = RangePickRow(c.Range);
        // Row 0 ends a multiplexer in use (the range code alone); without
        // one there is nothing to end.
        if (row < 0 || range < 0 || (row == 0 && StoredMuxRow(c.RefChannelB2) <= 0))
            return r;
        // The command is the multiplexer code followed by the current range's code, for example
        // "f1" + the range code; row 0 gives the range code alone.
        send(QLatin1String(MultiplexerTable[row].Code) + QLatin1String(RangeTable[range].Code), false, 2000);
        ReadDetails(ctx);
        return r;
    }
    case TPointField::RefChan1:
    case TPointField::RefChan2:
        if (!modified)
            return r;
        r.ran = true;
        send(RefChannelCommand(field == TPointField::RefChan1 ? 1 : 2, v), false, 200);
        ReadDetails(ctx);
        return r;
    case TPointField::OutFunct:
        if (pick(OutputFunctionTable, OutputFunctionCount, c.OutputFunction, 200)) {
            ReadDetails(ctx);
            r.reopen = true;
        }
        return r;
    case TPointField::Dimension:
    case TPointField::Name: {
        const bool dim = field == TPointField::Dimension;
        // Unlike most fields this one is not gated by modified: any text that differs from the
        // record is sent.
        if (v == (dim ? c.Dimension : c.Comment))
            return r;
        r.ran = true;
        // The text is cut or padded to 2 characters for the dimension or 10 for the name, then
        // ended by a carriage return; the name gets the longer 500 ms pause.
        send(QLatin1String(dim ? "f1$" : "f2$") + Fit(v, dim ? 2 : 10) + QLatin1Char('\r'), false, dim ? 200 : 500);
        ReadList(ctx);
        refreshList();
        refreshMeasured();
        return r;
    }
    case TPointField::LockMode: {
        if (v == c.LockingMode)
            return r;
        r.ran = true;
        // A single blank means no locking and is sent as "0".
        send(QStringLiteral("f1k") + (v == QLatin1String(" ") ? QStringLiteral("0") : v), false, 200);
        QByteArray answer;
        ctx.Run(QStringLiteral("f1P00"), answer, Capacity);
        // The locking mode is the character at offset 13 of the "f1P00" printout; an answer of 13
        // bytes or fewer clears it.
        c.LockingMode = answer.size() > 13 ? Cp437ToString(answer.mid(13, 1)) : QString();
        refreshList();
        return r;
    }
    // The f1 rules read back through a parameter printout; the analog pair, with no printout,
    // re-reads the point details instead.
    case TPointField::Zero: number({"f1O", "f1C06", "f1P06"}, c.Zero); return r;
    case TPointField::Slope: number({"f1F", "f1C07", "f1P07"}, c.Slope); return r;
    case TPointField::Base: number({"O", "C06", "P06"}, c.Base); return r;
    case TPointField::Factor: number({"F", "C07", "P07"}, c.Factor); return r;
    case TPointField::LimitMax: number({"H", "C08", "P08"}, c.LimitMax); return r;
    case TPointField::LimitMin: number({"L", "C09", "P09"}, c.LimitMin); return r;
    case TPointField::AnalogStart: number({"a", "C16", nullptr}, c.AnalogStart); return r;
    case TPointField::AnalogEnd: number({"e", "C17", nullptr}, c.AnalogEnd); return r;
    case TPointField::Exponent:
        if (!modified)
            return r;
        r.ran = true;
        // ExponentOf limits the digit, so "E-2" sends "V-2" and "E-7" sends "V-4".
        send(QStringLiteral("V") + QString::number(ExponentOf(v)), false, 200);
        ReadList(ctx);
        ReadDetails(ctx);
        r.reopen = true;
        return r;
    case TPointField::AverageMode:
        if (pick(AveragingModeTable, AveragingModeCount, c.AverageMode, 200)) {
            ReadList(ctx);
            refreshMeasured();
        }
        return r;
    case TPointField::MaxAction:
        // The action fields pause 0 ms before the read-back.
        if (pick(MaxActionTable, ActionCount, c.ActionMax, 0))
            ReadDetails(ctx);
        return r;
    case TPointField::MinAction:
        if (pick(MinActionTable, ActionCount, c.ActionMin, 0))
            ReadDetails(ctx);
        return r;
    case TPointField::RelayMax:
    case TPointField::RelayMin: {
        const bool max = field == TPointField::RelayMax;
        // The masked field shows "R " for a relay that is not set ("- "):
        // that is no change either.
        const QString& stored = max ? c.RelayMax : c.RelayMin;
        // A masked field showing "R " for an unset stored relay counts as unchanged.
        if (v == stored || v == RelayFieldText(stored))
            return r;
        r.ran = true;
        send(RelayCommand(max, v), false, 200);
        ReadDetails(ctx);
        return r;
    }
    case TPointField::SensorVoltage:
        if (!modified)
            return r;
        r.ran = true;
        send(SensorVoltageCommand(v), false, 200);
        ReadDetails(ctx);
        return r;
    case TPointField::PrintCycleFactor:
        if (v == c.PrintCycleFactor)
            return r;
        r.ran = true;
        send(PrintCycleFactorCommand(v), false, 200);
        ReadDetails(ctx);
        return r;
    }
    return r;
}

TFieldEditResult ProgramElementFlag(int box, bool checkedNow, const TDeviceContext& point)
{
    TFieldEditResult r;
    // Only boxes 1 to 8 are sent; anything else returns without a command.
    if (!point.IsSet() || point.Point() < 0 || box < 1 || box > 8)
        return r;
    TBusyGuard busy;
    r.ran = r.sent = true;
    if (const int rc = Send(point, ElementFlagCommand(box, checkedNow), false); rc != 0) {
        r.failed = true;
        r.rc = rc;
        LinkUi().Beep();
    }
    Delay(200);
    ReadDetails(point);
    return r;
}

std::array<QString, SideGridRows> SideGridColumn(const TChanData& c)
{
    // FunctionRange decides whether RefChannelB2 goes to row 2 or row 3; the other row stays
    // empty. ElementFlags shows as two upper-case hex digits, so 10 gives "0A".
    return {c.Range, c.RefChannelB1, c.FunctionRange ? c.RefChannelB2 : QString(),
            c.FunctionRange ? QString() : c.RefChannelB2,
            QStringLiteral("%1").arg(c.ElementFlags, 2, 16, QLatin1Char('0')).toUpper(), c.OutputFunction,
            c.Dimension, c.Comment, c.LockingMode, c.CalOffset, c.CalFactor, c.Zero, c.Slope, c.Base, c.Factor,
            c.Exponent, c.AverageMode, c.LimitMax, c.ActionMax, c.LimitMin, c.ActionMin, c.RelayMax, c.RelayMin,
            c.MinSensorVoltage, c.AnalogStart, c.AnalogEnd, c.PrintCycleFactor};
}

int FillPointPage(int address, int point, TPointPage& page)
{
    // On a missing point the page keeps the address and device name set here but its old point
    // fields.
    if (!ValidAddress(address) || !Device(address).Present)
        return -1;
    TDeviceData& dev = Device(address);
    page.address = address;
    page.deviceName = dev.DeviceName;
    if (point < 0 || point >= MaxPoints || !dev.Chans[size_t(point)].Present)
        return -1;
    TChanData& c = dev.Chans[size_t(point)];
    page.point = point;
    page.otherPoints = {};
    page.side = {};
    page.connector = QString::number(c.Connector);
    page.pointNumber = QString::number(point);
    c.PointNo = point;

    int column = 0;
    // Up to three other present points of the same connector, in number order, fill the side grid
    // and its buttons.
    for (int n = 0; n < MaxPoints && column < 3; ++n) {
        const TChanData& o = dev.Chans[size_t(n)];
        if (n == point || !o.Present || o.Connector != c.Connector)
            continue;
        page.side[size_t(column)] = SideGridColumn(o);
        page.otherPoints[size_t(column)] = QString::number(n);
        ++column;
    }

    // Set only once the point is known to be present.
    CurrentPoint = point;
    CurrentConnector = c.Connector;

    page.connectorList.clear();
    // Connectors are listed in the order their first present point appears, each once.
    for (const TChanData& o : dev.Chans) {
        const QString text = QString::number(o.Connector);
        if (o.Present && !page.connectorList.contains(text))
            page.connectorList << text;
    }
    page.connectorIndex = int(page.connectorList.indexOf(page.connector));

    page.pointList.clear();
    page.connectorPoints = {};
    QList<int> inactive;
    int count = 0;
    for (int n = 0; n < MaxPoints; ++n) {
        TChanData& o = dev.Chans[size_t(n)];
        if (o.Connector != c.Connector)
            continue;
        if (o.Present) {
            page.pointList << QString::number(n);
            // The count also advances for the connector's absent points, so ConnIndex is a point's
            // place among all the connector's points. Absent points at numbers 4 and 5 before
            // present point 6 give point 6 index 2. The calibration addresses rest on this index.
            o.ConnIndex = count;
            if (count < 4)
                page.connectorPoints[size_t(count)] = &o;
        } else {
            inactive << n;
        }
        ++count;
    }
    // Inactive points are added only while the list has fewer than four entries.
    for (int n : inactive) {
        if (page.pointList.size() >= 4)
            break;
        page.pointList << FormatText(LangText(QStringLiteral("InactivePoint")), {QString::number(n)});
    }
    page.pointIndex = int(page.pointList.indexOf(page.pointNumber));
    return 0;
}

int OpenPoint(int address, int point, TPointPage& page, const std::function<void(const TPointPage&)>& show)
{
    if (FillPointPage(address, point, page) != 0)
        return -1;
    // The page is shown before any bus traffic, so it stays shown when the select below throws.
    if (show)
        show(page);
    QByteArray answer;
    if (!TDeviceContext(address).TrySelect() || RunCommand(PointCommand(point), answer, Capacity) != 0)
        throw EOtlError(LangText(QStringLiteral("NoReaction")));
    return 0;
}

// Absent points count too: the first record with that connector is returned, present or not.
int FirstPointOfConnector(const TDeviceData& device, int connector)
{
    for (int n = 0; n < MaxPoints; ++n)
        if (device.Chans[size_t(n)].Connector == connector)
            return n;
    return -1;
}

QList<QStringList> ConnectorWordBatches(quint16 word, int address)
{
    const QString f0 = QStringLiteral("f0");
    // The low byte goes to address + 1 and the high byte to address. Word 4660 at address 122
    // gives "w123052" and "w122018".
    return {
        {f0, QStringLiteral("k8"), f0, QStringLiteral("k9")},
        {f0, QStringLiteral("w") + Three(address + 1) + Three(word % 256)},
        {f0, QStringLiteral("w") + Three(address) + Three(word / 256)},
        {f0, QStringLiteral("k-9")},
    };
}

void WriteConnectorWord(quint16 word, int address, const TDeviceContext& point, const QString& refusedText)
{
    TCOMMLink* link = CommLink();
    if (!link)
        throw EOtlError(LangText(QStringLiteral("NoReaction")));
    // The memory belongs to the connector of the selected point.
    point.Select();
    const QList<QStringList> batches = ConnectorWordBatches(word, address);
    try {
        // Every batch but the last, the write-disable, is run checked; a failing one stops the
        // rest.
        for (qsizetype i = 0; i + 1 < batches.size(); ++i)
            link->RunLinesChecked(batches[i], refusedText);
    } catch (const EOtlError&) {
        // After any EOtlError the write-disable batch is still sent, unchecked so that it cannot
        // hide the first error, which is then rethrown.
        link->RunLines(batches.last());
        throw;
    }
    link->RunLinesChecked(batches.last(), refusedText);
}

bool CalibrationUnlocked()
{
    return ServiceCode == CalibrationCode();
}

int CalibrationAddress(bool factor, int index)
{
    // Each connector index takes 60 addresses: the offset is at 62 and the factor at 64 from its
    // start, so index 1 gives 122 for the offset and 124 for the factor.
    return index * 60 + (factor ? 64 : 62);
}

TCalibrationWord PlanCalibration(bool factor, const QString& text, const std::array<TChanData*, 4>& connectorPoints,
                                 const QString& pointText)
{
    const QString essd = LangText(QStringLiteral("ESSD"));
    QString digits = text;
    // Plus signs are dropped anywhere in the text before it is read as a whole number.
    digits.remove(QLatin1Char('+'));
    bool ok = false;
    const qint64 value = digits.trimmed().toLongLong(&ok);
    if (!ok)
        throw EOtlError(essd);
    // An "(inactive: nn)" entry names no point whose memory could be written.
    bool pointOk = false;
    const int pointNo = pointText.trimmed().toInt(&pointOk);
    if (!pointOk)
        throw EOtlError(essd);
    const TChanData* record = nullptr;
    // The point must be one of the connector's present points that FillPointPage recorded; the
    // last match wins.
    for (const TChanData* c : connectorPoints)
        if (c && c->PointNo == pointNo)
            record = c;
    if (!record)
        throw EOtlError(essd);
    // Only the low 16 bits count, read as signed. For an offset, "-5" gives 5 with bit 15 set,
    // 0x8005; a factor keeps the magnitude alone, 5.
    const qint16 s = qint16(quint16(quint64(value) & 0xFFFF));
    const int magnitude = std::abs(int(s));
    TCalibrationWord w;
    w.word = quint16(factor ? magnitude : (magnitude | (s < 0 ? 0x8000 : 0)));
    w.memoryAddress = CalibrationAddress(factor, record->ConnIndex);
    w.point = pointNo;
    return w;
}

void WriteCalibration(bool factor, const QString& text, const std::array<TChanData*, 4>& connectorPoints,
                      const QString& pointText, const TDeviceContext& device)
{
    const TCalibrationWord w = PlanCalibration(factor, text, connectorPoints, pointText);
    // The word goes to the planned point of the same instrument, not to the point held in device.
    WriteConnectorWord(w.word, w.memoryAddress, TDeviceContext(device.Address(), w.point));
}
