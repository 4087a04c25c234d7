/*
 * Programs single settings of the instrument behind a device context and reads the changed part
 * back into its record. Each Program* function returns early when no device is set, and most also
 * skip a value that matches the record. It then holds a TBusyGuard, sends one command or a batch
 * of lines, and pauses. After that it reads back the device information, the point list or a
 * single printout field; a result code of 0 means success. DevFieldCommand turns a text field into
 * its command, and ReadBackOf with FieldOf says where the answer goes in the record.
 */
#include "DevProgramming.h"

#include "COMMLink.h"
#include "DeviceScan.h"
#include "LinkUi.h"
#include "NumberForm.h"
#include "Printout.h"
#include "Transaction.h"

#include <QLoggingCategory>

// The category's default threshold is warnings, so the qCDebug traces below stay silent unless
// debug output for "otl.devconf" is switched on.
Q_LOGGING_CATEGORY(lcDevConf, "otl.devconf", QtWarningMsg)

namespace {

// Answer buffer size for the commands sent through Run here; the clock reads pass
// ShortAnswerCapacity instead.
constexpr int Capacity = 1000;

// The rate as the record stores it, in the order of the rate box: a record holding "050" gives
// index 2 in RateIndex.
const char* const RateTexts[RateCount] = {"003", "010", "050", "100"};

// Zero-padded to at least two digits: 7 gives "07", 12 gives "12".
QString Two(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// Passes the context's result code through unchanged; any non-zero code is also traced with the
// command and the address.
int Run(const TDeviceContext& device, const QString& command, QByteArray& answer)
{
    const int r = device.Run(command, answer, Capacity);
    if (r != 0)
        qCDebug(lcDevConf) << command << "to" << device.Address() << "gave" << r;
    return r;
}

// For commands whose printout is not needed; the answer is dropped.
int Run(const TDeviceContext& device, const QString& command)
{
    QByteArray answer;
    return Run(device, command, answer);
}

// A read-back of the device readers, which send without a context: the
// pause before it may have let another window select another instrument.
template <class Reader>
int ReadBack(const TDeviceContext& device, Reader read)
{
    // If the instrument cannot be selected again, nothing is read and the caller gets rcTimedOut.
    return device.TrySelect() ? read(device.Device()) : int(rcTimedOut);
}

int ReadInfo(const TDeviceContext& device)
{
    return ReadBack(device, [](TDeviceData& d) { return ReadDeviceInfo(d); });
}

int ReadList(const TDeviceContext& device)
{
    // The lambda captures the context by reference to pass its address to the point-list reader.
    return ReadBack(device, [&](TDeviceData& d) { return ReadPointList(device.Address(), d); });
}

// A batch of the link on the context's instrument, as a transaction's
// result code: a refused line is rcRefused, one left unanswered rcTimedOut.
int RunBatch(const TDeviceContext& device, const QStringList& lines)
{
    // With no link, or when the instrument cannot be selected, no line is sent.
    TCOMMLink* link = CommLink();
    if (!link || !device.TrySelect())
        return rcTimedOut;
    if (link->RunLines(lines))
        return rcComplete;
    qCDebug(lcDevConf) << lines << "to" << device.Address() << "refused at" << link->RefusedLine();
    // The link names the line it refused; an empty name means no line was refused, only left
    // unanswered.
    return link->RefusedLine().isEmpty() ? int(rcTimedOut) : int(rcRefused);
}

// How a field's value is cut out of its read-back printout.
enum class TCut { Plain, Date, Number };

// One row per text field: the command that prints it, its German and English keyword, how many
// characters to copy, and how to cut them.
struct TReadBack {
    const char* command;   // nullptr: the point list, which stores the name itself
    const char* de;
    const char* en;
    int count;
    TCut cut;
    bool notSetRule;       // "- - -" shows as the empty form
};

// AtmPressure and Hysteresis both come from the "P19" printout and differ only by keyword. The
// Number keywords carry trailing spaces. An unknown field gets a row with a null command.
TReadBack ReadBackOf(TDevField f)
{
    switch (f) {
    case TDevField::Name: return {nullptr, "", "", 0, TCut::Plain, false};
    case TDevField::PrintCycle: return {"P11", "DRUCKZYKLUS:", "PRINT CYCLE:", 8, TCut::Plain, false};
    case TDevField::MeasCycle: return {"P12", "MESSZYKLUS:", "MEAS. CYCLE:", 8, TCut::Plain, false};
    case TDevField::SysTime: return {"P10", "UHRZEIT:", "TIME:", 8, TCut::Plain, false};
    case TDevField::SysDate: return {"P13", "DATUM:", "DATE:", 8, TCut::Date, false};
    case TDevField::StartTime: return {"f1P10", "ANFANGSZEIT:", "START TIME:", 8, TCut::Plain, true};
    case TDevField::StopTime: return {"f2P10", "ENDEZEIT:", "END TIME:", 8, TCut::Plain, true};
    case TDevField::StartDate: return {"f1P13", "ANFANGSDATUM:", "START DATE:", 8, TCut::Date, true};
    case TDevField::StopDate: return {"f2P13", "ENDEDATUM:", "END DATE:", 8, TCut::Date, true};
    case TDevField::Number: return {"P05", "NUMMER:      ", "NUMBER:      ", 6, TCut::Number, false};
    case TDevField::AtmPressure: return {"P19", "LUFTDRUCK:", "A.PRESSURE:", 10, TCut::Plain, false};
    case TDevField::Hysteresis: return {"P19", "HYSTERESE:", "HYSTERESIS:", 2, TCut::Plain, false};
    }
    return {};
}

// A template so that one switch serves both a const record (DevFieldValue reads) and a mutable one
// (ProgramDevField writes). Its fallback is the name field.
template <class D>
auto* FieldOf(TDevField f, D& d)
{
    switch (f) {
    case TDevField::Name: return &d.DeviceName;
    case TDevField::PrintCycle: return &d.PrintCycle;
    case TDevField::MeasCycle: return &d.MeasCycle;
    case TDevField::SysTime: return &d.SysTime;
    case TDevField::SysDate: return &d.SysDate;
    case TDevField::StartTime: return &d.StartTime;
    case TDevField::StopTime: return &d.EndTime;
    case TDevField::StartDate: return &d.StartDate;
    case TDevField::StopDate: return &d.EndDate;
    case TDevField::Number: return &d.Number;
    case TDevField::AtmPressure: return &d.AtmPressure;
    case TDevField::Hysteresis: return &d.Hysteresis;
    }
    return &d.DeviceName;
}

// The value a read-back printout holds for a field; false when its keyword
// is missing, which leaves the record as it was.
bool CutValue(const QByteArray& answer, const TReadBack& rb, bool year4, QString* value)
{
    // Number looks for its keyword with a different last argument than the other fields, and also
    // tries the quoted form.
    int pos = -1;
    if (rb.cut == TCut::Number) {
        pos = FindKeyword(answer, rb.de, rb.en, false);
        // The spreadsheet format prints the keyword between quotes.
        if (pos < 0)
            pos = FindKeyword(answer, "\"NUMMER:\";\"", "\"NUMBER:\";\"", false);
    } else {
        pos = FindKeyword(answer, rb.de, rb.en, true);
    }
    if (pos < 0)
        return false;
    *value = rb.cut == TCut::Date ? CutDateAt(answer, pos, year4) : CopyPrintable(answer, pos, rb.count);
    if (rb.notSetRule)
        *value = NotSetAsEmpty(*value, rb.cut == TCut::Date);
    return true;
}

// Stores the code in *rc on success too, so callers always see the latest result; only a non-zero
// code beeps.
TDevAct Outcome(int r, int* rc)
{
    if (rc)
        *rc = r;
    if (r == 0)
        return TDevAct::Done;
    LinkUi().Beep();
    return TDevAct::Failed;
}

// The two commands of a check box, sent according to the state it showed before the click.
struct TSwitchRow {
    const char* on;
    const char* off;
    bool pointList;   // read back with the point list, else the device information
};

// Rows are looked up by int(TDevSwitch), so their order must follow the enum. The seven f6k rows
// are read back with the device information; the other five are read back with the point list.
const TSwitchRow SwitchTable[DevSwitchCount] = {
    {"f6k2", "f6k-2", false}, {"f6k3", "f6k-3", false}, {"f6k4", "f6k-4", false},
    {"f6k5", "f6k-5", false}, {"f6k6", "f6k-6", false}, {"f6k7", "f6k-7", false},
    {"f6k8", "f6k-8", false}, {"A4", "A1", true},       {"I+A1", "I-A1", true},
    {"f5k2", "f5k-2", true},  {"f5k4", "f5k-4", true},  {"f5k5", "f5k-5", true},
};

} // namespace

// Turns a mask text into the digits a command carries: "12:05:  " becomes "1205  " and then
// "120500".
QString TimeDigits(const QString& text)
{
    QString out = text;
    out.remove(QLatin1Char(':'));
    out.replace(QLatin1Char(' '), QLatin1Char('0'));
    return out;
}

// As TimeDigits for a date mask: "31.12.  " gives "311200".
QString DateDigits(const QString& text)
{
    QString out = text;
    out.remove(QLatin1Char('.'));
    out.replace(QLatin1Char(' '), QLatin1Char('0'));
    return out;
}

QString CutDateAt(const QByteArray& answer, int pos, bool year4)
{
    // One line only: a short line must not lend characters of the next.
    const QString line = CopyPrintable(answer, pos, 10);
    // For a four-digit year the text is in "dd.mm.yyyy" form. left(6) keeps "dd.mm." and mid(8, 2)
    // keeps the last two year digits, so the result has the eight characters of the two-digit
    // form.
    return year4 ? line.left(6) + line.mid(8, 2) : line.left(8);
}

// The instrument prints "- - -" for a time or date that is not set. Mapping it to the empty mask
// text lets the read-back compare equal to what an empty control shows.
QString NotSetAsEmpty(const QString& value, bool date)
{
    if (value.trimmed() == QLatin1String("- - -"))
        return date ? EmptyDateText : EmptyTimeText;
    return value;
}

// Two-digit addresses from 0 up to MaxDevices - 1 whose record is present and programmable, in
// address order.
QStringList AddressBoxEntries()
{
    QStringList out;
    for (int a = 0; a < MaxDevices; ++a) {
        const TDeviceData& d = DeviceTable()[size_t(a)];
        if (d.Present && d.Programmable)
            out << Two(a);
    }
    return out;
}

// -1 when the record's text is none of RateTexts, for example when it is empty.
int RateIndex(const QString& measRate)
{
    for (int i = 0; i < RateCount; ++i)
        if (measRate == QLatin1String(RateTexts[i]))
            return i;
    return -1;
}

int RateCode(int index)
{
    static const int codes[RateCount] = {0, 1, 7, 8};
    // Index 2 gives code 7, so ProgramRate sends "f5k7". Any index out of range, -1 included,
    // gives 0, the same code as index 0.
    return index >= 0 && index < RateCount ? codes[index] : 0;
}

// Three characters per relay: with only relay 1 set the text is "   R1       ", twelve characters.
QString RelayText(const TDeviceData& d)
{
    QString out;
    for (int i = 0; i < 4; ++i)
        out += d.AlarmRelays[size_t(i)] ? QStringLiteral("R%1 ").arg(i) : QStringLiteral("   ");
    return out;
}

// A blank box sends "-00". Characters other than signs and ASCII digits become '0', and the digits
// after an optional leading sign are padded to two. So "+5" gives "+05", "7" gives "07" and "x3"
// gives "03"; longer texts are not cut.
QString AnalogChannelValue(const QString& text)
{
    QString v = text.trimmed();
    if (v.isEmpty())
        return QStringLiteral("-00");
    for (QChar& c : v)
        if (c != QLatin1Char('+') && c != QLatin1Char('-') && !(c.isDigit() && c.unicode() < 128))
            c = QLatin1Char('0');
    if (v.startsWith(QLatin1Char('+')) || v.startsWith(QLatin1Char('-')))
        return v.left(1) + v.mid(1).rightJustified(2, QLatin1Char('0'));
    return v.rightJustified(2, QLatin1Char('0'));
}

QString DevFieldValue(TDevField field, const TDeviceData& d)
{
    return *FieldOf(field, d);
}

// An empty result means there is nothing to send. Name, cycles, pressure and hysteresis are sent
// whenever the text differs from what was shown. Number is sent only when the user edited it, and
// the clock and span fields only when edited and different.
QString DevFieldCommand(TDevField field, const QString& text, const QString& shown, bool modified,
                        const TDeviceData& d)
{
    // Compared with what the field showed, in the field's own form: a record
    // value the mask pads ("" shown as "  ") is no change.
    const QString& stored = shown;
    switch (field) {
    case TDevField::Name: {
        // Compared after the cut to 40 characters but before trailing blanks are removed, so
        // trailing blanks alone still count as a change.
        const QString cut = text.left(40);
        if (cut == stored)
            return {};
        QString name = cut;
        while (name.endsWith(QLatin1Char(' ')))
            name.chop(1);
        return QStringLiteral("f4$") + name + QLatin1Char('\r');
    }
    case TDevField::PrintCycle:
        return text == stored ? QString() : QStringLiteral("Z") + TimeDigits(text);
    case TDevField::MeasCycle:
        if (text == stored)
            return {};
        // The prefix repeats the record's current storing flag, so a new cycle leaves measurement
        // storing as it was.
        return (d.MeasStoring ? QStringLiteral("I+") : QStringLiteral("I-")) + TimeDigits(text);
    case TDevField::Number:
        if (!modified)
            return {};
        // Padded to six characters and ended by a carriage return: "12" is sent as "f3$12    \r".
        return QStringLiteral("f3$") + text.leftJustified(6, QLatin1Char(' ')) + QLatin1Char('\r');
    case TDevField::AtmPressure:
        // Skips the sign and sends five characters: "+01013. mb" gives "g01013".
        return text == stored ? QString() : QStringLiteral("g") + text.mid(1, 5);
    case TDevField::Hysteresis:
        return text == stored ? QString() : QStringLiteral("Y") + text;
    default:
        break;
    }
    // The clock and the measurement span count only when the user typed.
    if (!modified || text == stored)
        return {};
    switch (field) {
    case TDevField::SysTime: return QStringLiteral("U") + TimeDigits(text);
    case TDevField::SysDate: return QStringLiteral("d") + DateDigits(text);
    case TDevField::StartTime:
        // An emptied mask clears the time with a C command; any other text sets it with U.
        return text == EmptyTimeText ? QStringLiteral("f1C10") : QStringLiteral("f1U") + TimeDigits(text);
    case TDevField::StopTime:
        return text == EmptyTimeText ? QStringLiteral("f2C10") : QStringLiteral("f2U") + TimeDigits(text);
    case TDevField::StartDate:
        return text == EmptyDateText ? QStringLiteral("f1C13") : QStringLiteral("f1d") + DateDigits(text);
    case TDevField::StopDate:
        return text == EmptyDateText ? QStringLiteral("f2C13") : QStringLiteral("f2d") + DateDigits(text);
    default:
        return {};
    }
}

TDevEditResult ProgramDevField(TDevField field, const QString& text, const QString& shown, bool modified,
                               const TDeviceContext& device)
{
    // A default result: nothing was sent, nothing failed.
    TDevEditResult result;
    if (!device.IsSet())
        return result;
    TDeviceData& d = device.Device();
    const QString command = DevFieldCommand(field, text, shown, modified, d);
    if (command.isEmpty())
        return result;
    // Held across the pause too, so that no other control starts a command.
    const TBusyGuard busy;
    result.sent = true;
    // Name and both cycles change what the grid shows, so the caller is told to rebuild it.
    result.rebuildGrid = field == TDevField::Name || field == TDevField::PrintCycle
                         || field == TDevField::MeasCycle;
    const TReadBack rb = ReadBackOf(field);
    int r = Run(device, command);
    // The name has no printout of its own; it returns through the point list after a longer pause.
    if (r == 0 && !rb.command) {
        Delay(500);
        r = ReadList(device);
    } else if (r == 0) {
        Delay(200);
        QByteArray answer;
        r = Run(device, QLatin1String(rb.command), answer);
        QString value;
        // A printout without the keyword still counts as success and leaves the record field as it
        // was.
        if (r == 0 && CutValue(answer, rb, d.Year4Digit, &value))
            *FieldOf(field, d) = value;
    }
    if (r != 0) {
        result.failed = true;
        result.rc = r;
        LinkUi().Beep();
    }
    return result;
}

// Returns 0 even when the printout lacks the time keyword, leaving SysTime unchanged.
int ReadSysTime(const TDeviceContext& device)
{
    QByteArray answer;
    const int r = device.Run(QStringLiteral("P10"), answer, ShortAnswerCapacity);
    if (r != 0)
        return r;
    const int pos = FindKeyword(answer, "UHRZEIT:", "TIME:", true);
    if (pos >= 0)
        device.Device().SysTime = CopyPrintable(answer, pos, 8);
    return 0;
}

int ReadSysDate(const TDeviceContext& device)
{
    QByteArray answer;
    const int r = device.Run(QStringLiteral("P13"), answer, ShortAnswerCapacity);
    if (r != 0)
        return r;
    const int pos = FindKeyword(answer, "DATUM:", "DATE:", true);
    TDeviceData& d = device.Device();
    if (pos >= 0)
        d.SysDate = CutDateAt(answer, pos, d.Year4Digit);
    return 0;
}

TDevAct ProgramRate(int index, const TDeviceContext& device, int* rc)
{
    if (!device.IsSet())
        return TDevAct::Unchanged;
    TDeviceData& d = device.Device();
    // A rate box with no selection (-1) never matches, so it always sends "f5k0".
    if (index >= 0 && index == RateIndex(d.MeasRate))
        return TDevAct::Unchanged;
    const TBusyGuard busy;
    int r = Run(device, QStringLiteral("f5k") + QString::number(RateCode(index)));
    if (r == 0) {
        Delay(200);
        r = ReadList(device);
    }
    return Outcome(r, rc);
}

TDevAct ProgramBoard(bool scanner, int index, const QString& shownText, const TDeviceContext& device, int* rc)
{
    if (!device.IsSet())
        return TDevAct::Unchanged;
    TDeviceData& d = device.Device();
    // The shown text is compared with the channel count as a number, so a count of 0 never matches
    // "- - -" and is sent.
    if (shownText.trimmed() == QString::number(scanner ? d.ScannerChannels : d.DeviceChannels))
        return TDevAct::Unchanged;
    const TBusyGuard busy;
    // An index outside BoardEntries falls back to its first entry.
    const QString entry = BoardEntries.value(index, BoardEntries.first());
    int r = Run(device, (scanner ? QStringLiteral("f8M") : QStringLiteral("f9M")) + entry);
    if (r == 0) {
        // The instrument counts its boards anew; with a scanner that takes long.
        Delay(scanner || d.ScannerChannels != 0 ? 10000 : 1000);
        r = ReadInfo(device);
    }
    return Outcome(r, rc);
}

TDevAct ProgramFormat(int index, const TDeviceContext& device, int* rc)
{
    if (!device.IsSet())
        return TDevAct::Unchanged;
    TDeviceData& d = device.Device();
    if (index == d.Format)
        return TDevAct::Unchanged;
    const TBusyGuard busy;
    // A negative index sends format 0.
    int r = Run(device, QStringLiteral("N") + QString::number(qMax(index, 0)));
    if (r == 0) {
        Delay(200);
        r = ReadInfo(device);
    }
    return Outcome(r, rc);
}

TDevAct ProgramFrequency(int index, const TDeviceContext& device, int* rc)
{
    if (!device.IsSet())
        return TDevAct::Unchanged;
    TDeviceData& d = device.Device();
    // Unchanged only when index 1 meets a set flag or index 0 a cleared one. Any other index sends
    // a command: 0 or less switches to 50 Hz, above 0 to 60 Hz.
    if ((index == 1 && d.Frequency) || (index == 0 && !d.Frequency))
        return TDevAct::Unchanged;
    const TBusyGuard busy;
    int r = Run(device, index <= 0 ? QStringLiteral("f6k-1") : QStringLiteral("f6k1"));
    if (r == 0) {
        Delay(200);
        r = ReadInfo(device);
    }
    return Outcome(r, rc);
}

// Sent on every call, without comparing with the record. Its device information is read back even
// when the command failed, and the read-back's result is ignored.
TDevAct ProgramAnalogValue(const QString& text, const TDeviceContext& device, int* rc)
{
    if (!device.IsSet())
        return TDevAct::Unchanged;
    const TBusyGuard busy;
    const TNormalizedNumber n = NormalizeNumber(text);
    const QString command = n.empty ? QStringLiteral("f9a00000") : QStringLiteral("f9a") + n.value;
    QByteArray answer;
    const TDevAct act = Outcome(device.RunPaced(command, answer, Capacity), rc);
    Delay(200);
    ReadInfo(device);
    return act;
}

TDevAct ProgramAnalogChannel(const QString& text, const TDeviceContext& device, int* rc)
{
    if (!device.IsSet())
        return TDevAct::Unchanged;
    const TBusyGuard busy;
    // The two lines go as one batch, so "f9" and its channel line reach the same selected
    // instrument.
    const int r = RunBatch(device, {QStringLiteral("f9"), QStringLiteral("E") + AnalogChannelValue(text)});
    if (r == 0) {
        Delay(200);
        ReadInfo(device);
    }
    return Outcome(r, rc);
}

TDevAct ProgramRelay(int relay, bool on, const TDeviceContext& device, int* rc)
{
    if (!device.IsSet() || relay < 0 || relay > 3)
        return TDevAct::Unchanged;
    const TBusyGuard busy;
    // Relay 2 on gives "R02", off gives "R-02".
    const QString line = QStringLiteral("R") + (on ? QString() : QStringLiteral("-")) + Two(relay);
    const TDevAct act = Outcome(RunBatch(device, {line}), rc);
    Delay(300);
    // Read back whatever the command gave; only the command's result decides the outcome.
    ReadInfo(device);
    return act;
}

QString SwitchCommand(TDevSwitch sw, bool markedBefore)
{
    const TSwitchRow& row = SwitchTable[int(sw)];
    // A box that showed a mark before the click sends the off command, otherwise the on command.
    return QLatin1String(markedBefore ? row.off : row.on);
}

bool SwitchFlag(TDevSwitch sw, const TDeviceData& d)
{
    switch (sw) {
    case TDevSwitch::ClearOnStart: return d.ClearAtStart;
    case TDevSwitch::Ringspeicher: return d.RingMemory;
    case TDevSwitch::Year4Digit: return d.Year4Digit;
    case TDevSwitch::DeakStoer: return d.AlarmprintOff;
    case TDevSwitch::DeakSignal: return d.BuzzerOff;
    case TDevSwitch::Konfig7: return d.Config7;
    case TDevSwitch::Konfig8: return d.Config8;
    case TDevSwitch::SpeicherPrint: return d.PrintStoring;
    case TDevSwitch::SpeicherMeas: return d.MeasStoring;
    case TDevSwitch::ContiScan: return d.ContScan;
    case TDevSwitch::ContiStore: return d.ContStore;
    case TDevSwitch::ContiPrint: return d.ContPrint;
    }
    return false;
}

TDevAct ProgramSwitch(TDevSwitch sw, bool markedBefore, const TDeviceContext& device, int* rc)
{
    if (!device.IsSet())
        return TDevAct::Unchanged;
    const TBusyGuard busy;
    const TDevAct act = Outcome(Run(device, SwitchCommand(sw, markedBefore)), rc);
    Delay(200);
    // The read-back runs even after a failed command, and its result does not change the outcome.
    if (SwitchTable[int(sw)].pointList)
        ReadList(device);
    else
        ReadInfo(device);
    return act;
}
