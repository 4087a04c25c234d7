/*
 * Maps each programmable record field name to the window control that edits it, and runs that
 * control's rule on a text value. A name is looked up in Rows, whose kind picks the branch in
 * DevSettingValue, FormHint and ProgramDevSetting, while its field, switch or form supplies the
 * details. Each branch first checks the text against the control's accepted forms. A text that
 * fails gets a refusal with a hint and nothing is sent; otherwise the matching Program function
 * from DevProgramming runs. OpenDevSettings is expected to have run for the address, and the
 * returned value is read from the same device record that the read-back updated.
 */
#include "DevSetting.h"

#include "COMMLink.h"
#include "DevProgramming.h"
#include "DeviceScan.h"
#include "Language.h"
#include "OtlError.h"

#include <QRegularExpression>

#include <optional>

namespace {

// Picks the branch that handles a row; only Field rows reach FieldText and the form-based hints.
enum class TKind { Field, Rate, Board, Scanner, Format, Frequency, AnalogValue, AnalogChannel, Switch };

// How a value is checked and put into the form the control's text has.
enum class TForm { Text, Time, Date, Number, Pressure, Hysteresis, None };

// One programmable setting: its record name, plus either a field with its form or a switch,
// according to kind.
struct TRow {
    const char* name;
    TKind kind;
    TDevField field;
    TDevSwitch sw;
    TForm form;
};

// Placeholders for rows that use neither member; they equal real enumerators, so kind must be
// checked before field or sw is read.
constexpr TDevSwitch NoSwitch = TDevSwitch::ClearOnStart;
constexpr TDevField NoField = TDevField::Name;

// DevSettingNames reports names in this order; RowOf matches names exactly and case-sensitively,
// and the first matching row wins.
const TRow Rows[] = {
    {"DeviceName", TKind::Field, TDevField::Name, NoSwitch, TForm::Text},
    {"SysTime", TKind::Field, TDevField::SysTime, NoSwitch, TForm::Time},
    {"SysDate", TKind::Field, TDevField::SysDate, NoSwitch, TForm::Date},
    {"DeviceChannels", TKind::Board, NoField, NoSwitch, TForm::None},
    {"ScannerChannels", TKind::Scanner, NoField, NoSwitch, TForm::None},
    {"PrintCycle", TKind::Field, TDevField::PrintCycle, NoSwitch, TForm::Time},
    {"PrintStoring", TKind::Switch, NoField, TDevSwitch::SpeicherPrint, TForm::None},
    {"Format", TKind::Format, NoField, NoSwitch, TForm::None},
    {"MeasCycle", TKind::Field, TDevField::MeasCycle, NoSwitch, TForm::Time},
    {"MeasStoring", TKind::Switch, NoField, TDevSwitch::SpeicherMeas, TForm::None},
    {"MeasRate", TKind::Rate, NoField, NoSwitch, TForm::None},
    {"ContScan", TKind::Switch, NoField, TDevSwitch::ContiScan, TForm::None},
    {"ContStore", TKind::Switch, NoField, TDevSwitch::ContiStore, TForm::None},
    {"ContPrint", TKind::Switch, NoField, TDevSwitch::ContiPrint, TForm::None},
    {"StartTime", TKind::Field, TDevField::StartTime, NoSwitch, TForm::Time},
    {"StartDate", TKind::Field, TDevField::StartDate, NoSwitch, TForm::Date},
    {"EndTime", TKind::Field, TDevField::StopTime, NoSwitch, TForm::Time},
    {"EndDate", TKind::Field, TDevField::StopDate, NoSwitch, TForm::Date},
    {"Number", TKind::Field, TDevField::Number, NoSwitch, TForm::Number},
    {"Frequency", TKind::Frequency, NoField, NoSwitch, TForm::None},
    {"AtmPressure", TKind::Field, TDevField::AtmPressure, NoSwitch, TForm::Pressure},
    {"ClearAtStart", TKind::Switch, NoField, TDevSwitch::ClearOnStart, TForm::None},
    {"Hysteresis", TKind::Field, TDevField::Hysteresis, NoSwitch, TForm::Hysteresis},
    {"RingMemory", TKind::Switch, NoField, TDevSwitch::Ringspeicher, TForm::None},
    {"Year4Digit", TKind::Switch, NoField, TDevSwitch::Year4Digit, TForm::None},
    {"AlarmprintOff", TKind::Switch, NoField, TDevSwitch::DeakStoer, TForm::None},
    {"AnaOutVal", TKind::AnalogValue, NoField, NoSwitch, TForm::None},
    {"BuzzerOff", TKind::Switch, NoField, TDevSwitch::DeakSignal, TForm::None},
    {"AnalogChannel", TKind::AnalogChannel, NoField, NoSwitch, TForm::None},
    {"Config7", TKind::Switch, NoField, TDevSwitch::Konfig7, TForm::None},
    {"Config8", TKind::Switch, NoField, TDevSwitch::Konfig8, TForm::None},
};

// Linear search; an unknown name gives nullptr, which IsDevSetting, DevSettingValue and
// ProgramDevSetting all treat as no setting.
const TRow* RowOf(const QString& name)
{
    for (const TRow& r : Rows)
        if (name == QLatin1String(r.name))
            return &r;
    return nullptr;
}

// anchoredPattern makes the whole text match rather than a part of it, so "12:30:00x" fails the
// time pattern; the expression is built anew on each call.
bool Matches(const char* pattern, const QString& text)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(QLatin1String(pattern))).match(text).hasMatch();
}

// The accepted forms, as the message shows them.
const char* FormHint(const TRow& r)
{
    // Kinds with a fixed entry list answer from the kind; Field rows fall through to the hint of
    // their form, and the Text form gets an empty hint.
    switch (r.kind) {
    case TKind::Rate: return "03|10|50|100";
    case TKind::Board:
    case TKind::Scanner: return "10|20|30|40";
    case TKind::Format: return "0|1|2|3";
    case TKind::Frequency: return "50|60";
    case TKind::AnalogValue: return "-12.5";
    case TKind::AnalogChannel: return "+5, 7, -";
    case TKind::Switch: return "0|1";
    case TKind::Field: break;
    }
    switch (r.form) {
    case TForm::Time: return "hh:mm:ss";
    case TForm::Date: return "dd.mm.yy";
    case TForm::Number: return "0-9 - A F N P";
    case TForm::Pressure: return "+01013. mb";
    case TForm::Hysteresis: return "00-99";
    default: return "";
    }
}

// The text the control would hold for a value, or nothing when the control
// could not hold it. An empty time or date is the control's empty form.
std::optional<QString> FieldText(TForm form, const QString& v)
{
    switch (form) {
    case TForm::Text:
        return v;
    // Blanks are allowed in the digit positions, as the masked edit holds them: "12:3 :  " passes,
    // "1:30:00" does not.
    case TForm::Time:
        if (v.isEmpty())
            return EmptyTimeText;
        return Matches("[0-9 ]{2}:[0-9 ]{2}:[0-9 ]{2}", v) ? std::optional(v) : std::nullopt;
    case TForm::Date:
        if (v.isEmpty())
            return EmptyDateText;
        return Matches("[0-9 ]{2}\\.[0-9 ]{2}\\.[0-9 ]{2}", v) ? std::optional(v) : std::nullopt;
    // Upper-cased, up to six allowed characters, padded with blanks on the right to six: "12a"
    // gives "12A   ", and "" gives six blanks.
    case TForm::Number: {
        const QString upper = v.toUpper();
        return Matches("[ 0-9AFNP-]{0,6}", upper) ? std::optional(upper.leftJustified(6, QLatin1Char(' ')))
                                                   : std::nullopt;
    }
    // Accepted either in the control's full form or as up to five digits with an optional plus,
    // which are zero-filled: "1013" and "+1013" both give "+01013. mb".
    case TForm::Pressure:
        if (Matches("\\+[0-9 ]{5}\\. mb", v))
            return v;
        if (Matches("\\+?[0-9]{1,5}", v))
            return QLatin1Char('+') + QString(v).remove(QLatin1Char('+')).rightJustified(5, QLatin1Char('0'))
                   + QStringLiteral(". mb");
        return std::nullopt;
    // One or two digits, zero-filled to two: "5" gives "05"; "100" and "" are refused.
    case TForm::Hysteresis:
        return Matches("[0-9]{1,2}", v) ? std::optional(v.rightJustified(2, QLatin1Char('0'))) : std::nullopt;
    // No Field row has form None, so this case only closes the switch.
    case TForm::None:
        break;
    }
    return std::nullopt;
}

// Accepted spellings of the four rates, with leading zeros up to three digits: "3", "03" and "003"
// give entry 0, "100" gives 3, and "0100" or "30" give -1.
int RateEntry(const QString& v)
{
    if (v == QLatin1String("3") || v == QLatin1String("03") || v == QLatin1String("003"))
        return 0;
    if (v == QLatin1String("10") || v == QLatin1String("010"))
        return 1;
    if (v == QLatin1String("50") || v == QLatin1String("050"))
        return 2;
    return v == QLatin1String("100") ? 3 : -1;
}

// Only the exact texts "0" and "1"; " 1", "01" or "true" give -1 and are refused.
int FlagEntry(const QString& v)
{
    if (v == QLatin1String("0"))
        return 0;
    return v == QLatin1String("1") ? 1 : -1;
}

// The refusal carries the setting's name, the rejected text and the accepted forms into the
// language text; sent stays false and value stays empty.
TDevSetResult Refused(const TRow& r, const QString& v)
{
    TDevSetResult out;
    out.valid = false;
    out.message = FormatText(LangText(QStringLiteral("SettingBadValue")),
                             {QString::fromLatin1(r.name), v, QString::fromLatin1(FormHint(r))});
    return out;
}

// A board the window shows disabled cannot be changed.
bool BoardAvailable(const TDeviceData& d, bool scanner)
{
    // The board needs at least ten connectors and the scanner a nonzero count, and either count
    // must be one of BoardEntries; the -1 that ClearDevice leaves fails that test.
    const int n = scanner ? d.ScannerChannels : d.DeviceChannels;
    const bool known = BoardEntries.contains(QString::number(n));
    return scanner ? d.ScannerChannels != 0 && known : d.ConnCount >= 10 && known;
}

} // namespace

QStringList DevSettingNames()
{
    QStringList out;
    for (const TRow& r : Rows)
        out << QLatin1String(r.name);
    return out;
}

bool IsDevSetting(const QString& name)
{
    return RowOf(name) != nullptr;
}

QString DevSettingValue(const TDeviceData& d, const QString& name)
{
    const TRow* r = RowOf(name);
    if (!r)
        return QString();
    // Each kind reads the record member its control shows; fields go through DevFieldValue, so
    // they read as the edit table shows them.
    switch (r->kind) {
    case TKind::Field: return DevFieldValue(r->field, d);
    case TKind::Rate: return d.MeasRate;
    case TKind::Board: return QString::number(d.DeviceChannels);
    case TKind::Scanner: return QString::number(d.ScannerChannels);
    case TKind::Format: return QString::number(d.Format);
    case TKind::Frequency: return d.Frequency ? QStringLiteral("60") : QStringLiteral("50");
    case TKind::AnalogValue: return d.AnaOutVal;
    case TKind::AnalogChannel: return d.AnalogChannel;
    case TKind::Switch: return SwitchFlag(r->sw, d) ? QStringLiteral("1") : QStringLiteral("0");
    }
    return QString();
}

// The time is read before the date, and the first failure throws, so the date is not asked for
// when the time failed; a refusal names the refused command, and any other nonzero result becomes
// NoReaction.
void OpenDevSettings(int address)
{
    PrepareDevProgram(address);
    const TDeviceContext device(address);
    for (const auto& [read, command] : {std::pair{&ReadSysTime, "P10"}, std::pair{&ReadSysDate, "P13"}}) {
        const int rc = read(device);
        if (rc == rcRefused)
            throw ERefusedError(RefusedLineText(QLatin1String(command)), QLatin1String(command));
        if (rc != 0)
            throw EOtlError(LangText(QStringLiteral("NoReaction")));
    }
}

TDevSetResult ProgramDevSetting(int address, const QString& name, const QString& value)
{
    const TRow* r = RowOf(name);
    // An unknown name or an address outside the table gives a default result: valid, nothing sent,
    // empty value.
    if (!r || address < 0 || address >= MaxDevices)
        return {};
    const TDeviceContext device(address);
    // A reference into the device table, so the Program functions' read-backs appear here and in
    // the value returned at the end.
    TDeviceData& d = device.Device();
    TDevSetResult out;
    TDevAct act = TDevAct::Unchanged;
    int rc = 0;
    switch (r->kind) {
    case TKind::Field: {
        const std::optional<QString> text = FieldText(r->form, value);
        if (!text)
            return Refused(*r, value);
        // What the control would show for the record, in its own form.
        const QString stored = DevFieldValue(r->field, d);
        // The stored text is put into the same form as the typed one, so a typed "1013" meets a
        // stored "+01013. mb" in one form; a stored text the form rejects is used as it stands.
        const QString shown = FieldText(r->form, stored).value_or(stored);
        // Typed into the control, so the rules that count only a modified
        // control apply too.
        const TDevEditResult e = ProgramDevField(r->field, *text, shown, true, device);
        // A failure counts only when a command went out; a field whose rule sent nothing is
        // Unchanged.
        act = e.sent ? (e.failed ? TDevAct::Failed : TDevAct::Done) : TDevAct::Unchanged;
        rc = e.rc;
        break;
    }
    case TKind::Rate: {
        const int entry = RateEntry(value);
        if (entry < 0)
            return Refused(*r, value);
        act = ProgramRate(entry, device, &rc);
        break;
    }
    case TKind::Board:
    case TKind::Scanner: {
        const bool scanner = r->kind == TKind::Scanner;
        // Position in BoardEntries: "10" is entry 0 and "40" entry 3; "15" or "010" are refused.
        const int entry = int(BoardEntries.indexOf(value));
        if (entry < 0)
            return Refused(*r, value);
        // Checked after the value, so a malformed text is reported as such even when the board is
        // unavailable.
        if (!BoardAvailable(d, scanner)) {
            TDevSetResult na;
            na.valid = false;
            na.message = FormatText(LangText(QStringLiteral("SettingUnavailable")), {name});
            return na;
        }
        act = ProgramBoard(scanner, entry, value, device, &rc);
        // The window fills itself anew after a board change, clock included.
        if (act != TDevAct::Unchanged) {
            // These results are ignored; the board command alone decides act and rc.
            ReadSysTime(device);
            ReadSysDate(device);
        }
        break;
    }
    case TKind::Format: {
        bool ok = false;
        const int entry = value.toInt(&ok);
        // A single digit from 0 to 3 only: "03" and "+1" parse but fail the length check.
        if (!ok || entry < 0 || entry > 3 || value.size() != 1)
            return Refused(*r, value);
        act = ProgramFormat(entry, device, &rc);
        break;
    }
    case TKind::Frequency: {
        const int entry = value == QLatin1String("50") ? 0 : value == QLatin1String("60") ? 1 : -1;
        if (entry < 0)
            return Refused(*r, value);
        act = ProgramFrequency(entry, device, &rc);
        break;
    }
    case TKind::AnalogValue: {
        // Blank text is accepted; otherwise the trimmed text must parse as a number, so " -12.5 "
        // passes and "12,5" fails.
        bool ok = value.trimmed().isEmpty();
        if (!ok)
            value.trimmed().toDouble(&ok);
        if (!ok)
            return Refused(*r, value);
        act = ProgramAnalogValue(value, device, &rc);
        break;
    }
    case TKind::AnalogChannel:
        // An optional sign and up to two digits: "+5", "07", "-" and "" pass, and "123" is
        // refused.
        if (!Matches("[+-]?[0-9]{0,2}", value))
            return Refused(*r, value);
        act = ProgramAnalogChannel(value, device, &rc);
        break;
    case TKind::Switch: {
        const int want = FlagEntry(value);
        if (want < 0)
            return Refused(*r, value);
        // The record's flag stands for the box's mark before a press; a value equal to it sends
        // nothing and stays Unchanged.
        const bool marked = SwitchFlag(r->sw, d);
        if (bool(want) != marked)
            act = ProgramSwitch(r->sw, marked, device, &rc);
        break;
    }
    }
    out.sent = act != TDevAct::Unchanged;
    // rc is zero unless the act failed; a failure with no recorded code is reported as -2, so it
    // still reads as nonzero.
    out.rc = act == TDevAct::Failed ? (rc != 0 ? rc : int(-2)) : 0;
    // Read after the read-back, so it shows what the instrument reports, not the text passed in.
    out.value = DevSettingValue(d, name);
    return out;
}
