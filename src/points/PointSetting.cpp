/*
 * Programs one measuring-point parameter, named by its record field, through the same field rules
 * the programming window uses. Rows maps each name to the window field it is typed into and to a
 * special rule. FieldText checks a value against that field and normalises it, or else returns a
 * hint that Refused turns into a message. ProgramPointSetting needs a page opened by
 * OpenPointSettings and picks a path by the row's rule: element flags box by box, calibration into
 * the connector memory, or the checked text through ProgramPointField. Every path that reaches the
 * end reads the stored value back with PointSettingValue.
 */
#include "PointSetting.h"

#include "DeviceScan.h"
#include "Language.h"
#include "OtlError.h"
#include "PointList.h"
#include "Printout.h"
#include "Transaction.h"

#include <QRegularExpression>

#include <optional>

namespace {

// Which window field a name stands for; the flags, the calibration values
// and reference channel B2 have rules of their own.
enum class TSpecial { None, RefChannelB2, ElementFlags, CalOffset, CalFactor };

// One settable name: the text callers pass, the field it is typed into, and its rule;
// ProgramPointSetting reads field only for rows whose special is None or RefChannelB2.
struct TRow {
    const char* name;
    TPointField field;
    TSpecial special;
};

// PointSettingNames returns the names in this order; names compare case-sensitively.
const TRow Rows[] = {
    {"Range", TPointField::Range, TSpecial::None},
    {"RefChannelB1", TPointField::RefChan1, TSpecial::None},
    {"RefChannelB2", TPointField::RefChan2, TSpecial::RefChannelB2},
    {"ElementFlags", TPointField::Range, TSpecial::ElementFlags},
    {"OutputFunction", TPointField::OutFunct, TSpecial::None},
    {"Dimension", TPointField::Dimension, TSpecial::None},
    {"Comment", TPointField::Name, TSpecial::None},
    {"LockingMode", TPointField::LockMode, TSpecial::None},
    {"CalOffset", TPointField::Range, TSpecial::CalOffset},
    {"CalFactor", TPointField::Range, TSpecial::CalFactor},
    {"Zero", TPointField::Zero, TSpecial::None},
    {"Slope", TPointField::Slope, TSpecial::None},
    {"Base", TPointField::Base, TSpecial::None},
    {"Factor", TPointField::Factor, TSpecial::None},
    {"Exponent", TPointField::Exponent, TSpecial::None},
    {"AverageMode", TPointField::AverageMode, TSpecial::None},
    {"LimitMax", TPointField::LimitMax, TSpecial::None},
    {"ActionMax", TPointField::MaxAction, TSpecial::None},
    {"LimitMin", TPointField::LimitMin, TSpecial::None},
    {"ActionMin", TPointField::MinAction, TSpecial::None},
    {"RelayMax", TPointField::RelayMax, TSpecial::None},
    {"RelayMin", TPointField::RelayMin, TSpecial::None},
    {"MinSensorVoltage", TPointField::SensorVoltage, TSpecial::None},
    {"AnalogStart", TPointField::AnalogStart, TSpecial::None},
    {"AnalogEnd", TPointField::AnalogEnd, TSpecial::None},
    {"PrintCycleFactor", TPointField::PrintCycleFactor, TSpecial::None},
};

// Linear, exact, case-sensitive search; nullptr for an unknown name, which IsPointSetting and
// ProgramPointSetting both test for.
const TRow* RowOf(const QString& name)
{
    for (const TRow& r : Rows)
        if (name == QLatin1String(r.name))
            return &r;
    return nullptr;
}

// Anchoring makes the whole text match, so "12x" fails "[0-9]{1,2}"; the expression is compiled on
// every call.
bool Matches(const char* pattern, const QString& text)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(QLatin1String(pattern))).match(text).hasMatch();
}

// Zero-padded upper-case hex, e.g. 10 gives "0A" and 255 gives "FF".
QString Hex2(int n) { return QStringLiteral("%1").arg(n, 2, 16, QLatin1Char('0')).toUpper(); }

// Trimmed names of entries from..count-1, joined by callers into hints.
QStringList TrimmedNames(const TCodeName* table, int count, int from = 0)
{
    QStringList out;
    for (int i = from; i < count; ++i)
        out << QString::fromLatin1(table[i].Name).trimmed();
    return out;
}

// A choice of a pick list, given as its name without the padding blanks:
// the exact name, as picking it puts it into the field.
std::optional<QString> Choice(const TCodeName* table, int count, const QString& v)
{
    // The first entry whose name matches wins; nullopt when none does, which FieldText turns into
    // a refusal listing the choices.
    for (int i = 0; i < count; ++i)
        if (QString::fromLatin1(table[i].Name).trimmed().compare(v.trimmed(), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(table[i].Name);
    return std::nullopt;
}

bool IsNumber(const QString& v)
{
    if (v.trimmed().isEmpty())
        return true;
    bool ok = false;
    v.trimmed().left(7).toDouble(&ok);
    return ok && v.trimmed().size() <= 7;
}

// An empty text with an empty hint means the field is unavailable, and Refused words its message
// that way.
struct TChecked {
    std::optional<QString> text;   // the field's text, or nothing when it cannot hold the value
    QString hint;                  // the accepted forms
};

// Each case returns either the text to type, normalised where the field has a fixed form, or
// nothing plus the accepted forms.
TChecked FieldText(TPointField field, const TChanData& c, const QString& v)
{
    switch (field) {
    // A range name returns the table's padded name; other text passes unchanged when RangeCommand
    // accepts it.
    case TPointField::Range: {
        for (const TRangeRow& r : RangeTable)
            if (QString::fromLatin1(r.Name).trimmed().compare(v.trimmed(), Qt::CaseInsensitive) == 0)
                return {QString::fromLatin1(r.Name), {}};
        if (RangeCommand(v))
            return {v, {}};
        QStringList names;
        for (const TRangeRow& r : RangeTable)
            names << QString::fromLatin1(r.Name).trimmed();
        return {std::nullopt, names.join(QStringLiteral(", ")) + QStringLiteral(", Bnn")};
    }
    case TPointField::Mux:
        // The restore matches a multiplexer by its first two characters too.
        for (int i = 0; i < MultiplexerCount; ++i) {
            const QString name = QString::fromLatin1(MultiplexerTable[i].Name);
            if (name.trimmed().compare(v.trimmed(), Qt::CaseInsensitive) == 0
                || name.trimmed().left(2).compare(v.trimmed(), Qt::CaseInsensitive) == 0)
                return {name, {}};
        }
        return {std::nullopt, TrimmedNames(MultiplexerTable, MultiplexerCount).join(QStringLiteral(", "))};
    // An optional sign and up to two digits, e.g. "-5"; an empty text and a lone sign also match.
    case TPointField::RefChan1:
    case TPointField::RefChan2:
        return {Matches("[+-]?[0-9]{0,2}", v) ? std::optional(v) : std::nullopt, QStringLiteral("-5, +12, 7")};
    case TPointField::OutFunct:
        return {Choice(OutputFunctionTable, OutputFunctionCount, v),
                TrimmedNames(OutputFunctionTable, OutputFunctionCount).join(QStringLiteral(", "))};
    case TPointField::AverageMode:
        return {Choice(AveragingModeTable, AveragingModeCount, v),
                TrimmedNames(AveragingModeTable, AveragingModeCount).join(QStringLiteral(", "))};
    case TPointField::MaxAction:
        return {Choice(MaxActionTable, ActionCount, v), TrimmedNames(MaxActionTable, ActionCount).join(QStringLiteral(", "))};
    case TPointField::MinAction:
        return {Choice(MinActionTable, ActionCount, v), TrimmedNames(MinActionTable, ActionCount).join(QStringLiteral(", "))};
    case TPointField::Dimension:
    case TPointField::Name:
        return {v, {}};
    case TPointField::LockMode:
        // The window offers the field only for a one-character mode.
        if (c.LockingMode.size() != 1)
            return {std::nullopt, QString()};
        return {Matches("[0-9]", v) ? std::optional(v) : std::nullopt, QStringLiteral("0-9")};
    // Numeric fields keep the text exactly as given once IsNumber accepts it.
    case TPointField::Zero:
    case TPointField::Slope:
    case TPointField::Base:
    case TPointField::Factor:
    case TPointField::LimitMax:
    case TPointField::LimitMin:
    case TPointField::AnalogStart:
    case TPointField::AnalogEnd:
        return {IsNumber(v) ? std::optional(v) : std::nullopt, QStringLiteral("-12.5")};
    // One digit with an optional E and sign, e.g. "-2" becomes "E-2" and "e3" becomes "E3".
    case TPointField::Exponent: {
        if (!Matches("[Ee]?[+-]?[0-9]", v))
            return {std::nullopt, QStringLiteral("E-2, E3")};
        QString e = v.toUpper();
        if (!e.startsWith(QLatin1Char('E')))
            e.prepend(QLatin1Char('E'));
        return {e, {}};
    }
    // "r5" becomes "R5", while "R" and the empty text become "R " with a blank digit.
    case TPointField::RelayMax:
    case TPointField::RelayMin: {
        if (!Matches("[Rr]?[0-9]?", v))
            return {std::nullopt, QStringLiteral("R0-R9, R")};
        QString digit = v.right(1);
        if (digit.isEmpty() || !digit.at(0).isDigit())
            digit = QStringLiteral(" ");
        return {QLatin1Char('R') + digit, {}};
    }
    // Decimal point only: "1.5" becomes "01.5 V", "12.5 V" stays as it is, and "1,5" is refused.
    case TPointField::SensorVoltage: {
        const QRegularExpression form(QStringLiteral("^([0-9]{1,2})\\.([0-9])( V)?$"));
        const QRegularExpressionMatch m = form.match(v);
        if (!m.hasMatch())
            return {std::nullopt, QStringLiteral("12.5")};
        return {m.captured(1).rightJustified(2, QLatin1Char('0')) + QLatin1Char('.') + m.captured(2) + QStringLiteral(" V"), {}};
    }
    // One or two digits padded to two, e.g. "7" becomes "07"; an empty text is refused.
    case TPointField::PrintCycleFactor:
        return {Matches("[0-9]{1,2}", v) ? std::optional(v.rightJustified(2, QLatin1Char('0'))) : std::nullopt,
                QStringLiteral("01-99")};
    }
    // Any field not handled above is reported as unavailable, since the hint is empty.
    return {std::nullopt, QString()};
}

// valid is false while sent and rc keep their defaults, so callers know that no command went out.
TPointSetResult Refused(const QString& name, const QString& v, const QString& hint)
{
    TPointSetResult out;
    out.valid = false;
    out.message = hint.isEmpty() ? FormatText(LangText(QStringLiteral("SettingUnavailable")), {name})
                                 : FormatText(LangText(QStringLiteral("SettingBadValue")), {name, v, hint});
    return out;
}

} // namespace

QStringList PointSettingNames()
{
    QStringList out;
    for (const TRow& r : Rows)
        out << QLatin1String(r.name);
    return out;
}

bool IsPointSetting(const QString& name)
{
    return RowOf(name) != nullptr;
}

// The map covers every name in Rows except ElementFlags, which is formatted from the flag byte
// first; an unknown name gives an empty string.
QString PointSettingValue(const TChanData& c, const QString& name)
{
    static const QHash<QString, QString TChanData::*> texts{
        {QStringLiteral("Range"), &TChanData::Range},
        {QStringLiteral("RefChannelB1"), &TChanData::RefChannelB1},
        {QStringLiteral("RefChannelB2"), &TChanData::RefChannelB2},
        {QStringLiteral("OutputFunction"), &TChanData::OutputFunction},
        {QStringLiteral("Dimension"), &TChanData::Dimension},
        {QStringLiteral("Comment"), &TChanData::Comment},
        {QStringLiteral("LockingMode"), &TChanData::LockingMode},
        {QStringLiteral("CalOffset"), &TChanData::CalOffset},
        {QStringLiteral("CalFactor"), &TChanData::CalFactor},
        {QStringLiteral("Zero"), &TChanData::Zero},
        {QStringLiteral("Slope"), &TChanData::Slope},
        {QStringLiteral("Base"), &TChanData::Base},
        {QStringLiteral("Factor"), &TChanData::Factor},
        {QStringLiteral("Exponent"), &TChanData::Exponent},
        {QStringLiteral("AverageMode"), &TChanData::AverageMode},
        {QStringLiteral("LimitMax"), &TChanData::LimitMax},
        {QStringLiteral("ActionMax"), &TChanData::ActionMax},
        {QStringLiteral("LimitMin"), &TChanData::LimitMin},
        {QStringLiteral("ActionMin"), &TChanData::ActionMin},
        {QStringLiteral("RelayMax"), &TChanData::RelayMax},
        {QStringLiteral("RelayMin"), &TChanData::RelayMin},
        {QStringLiteral("MinSensorVoltage"), &TChanData::MinSensorVoltage},
        {QStringLiteral("AnalogStart"), &TChanData::AnalogStart},
        {QStringLiteral("AnalogEnd"), &TChanData::AnalogEnd},
        {QStringLiteral("PrintCycleFactor"), &TChanData::PrintCycleFactor},
    };
    if (name == QLatin1String("ElementFlags"))
        return Hex2(c.ElementFlags);
    const auto it = texts.constFind(name);
    return it == texts.constEnd() ? QString() : c.*(it.value());
}

// The point list is rebuilt before the presence check, so Present reflects the fresh read; a point
// outside 0..MaxPoints-1 or not present throws PointNotPresent.
void OpenPointSettings(int address, int point, TPointPage& page)
{
    TNoListSink list;
    BuildPointList(list, nullptr, address);
    const TDeviceData& d = DeviceTable()[size_t(address)];
    if (point < 0 || point >= MaxPoints || !d.Chans[size_t(point)].Present)
        throw EOtlError(FormatText(LangText(QStringLiteral("PointNotPresent")), {point}));
    OpenPoint(address, point, page);
}

// An unknown name or a page without an address or point returns a default result: valid, not sent,
// rc 0 and an empty value.
TPointSetResult ProgramPointSetting(TPointPage& page, const QString& name, const QString& value)
{
    const TRow* row = RowOf(name);
    if (!row || page.address < 0 || page.point < 0)
        return {};
    const int address = page.address;
    const int point = page.point;
    TDeviceData& d = DeviceTable()[size_t(address)];
    TChanData& c = d.Chans[size_t(point)];
    TPointSetResult out;

    switch (row->special) {
    // Hex, at most two characters, 0-255. For example, with flags 05 and "04" wanted, only box 1
    // differs and gets one call; the loop stops at the first nonzero rc.
    case TSpecial::ElementFlags: {
        bool ok = false;
        const int want = value.toInt(&ok, 16);
        if (!ok || want < 0 || want > 255 || value.size() > 2)
            return Refused(name, value, QStringLiteral("00-FF"));
        // One box per differing flag, as clicking them would; each click
        // reads the flags back, so the next compares with the instrument.
        for (int box = 1; box <= 8 && out.rc == 0; ++box) {
            const bool on = c.ElementFlags & (1 << (box - 1));
            if (on == bool(want & (1 << (box - 1))))
                continue;
            const TFieldEditResult r = ProgramElementFlag(box, on, TDeviceContext(address, point));
            out.sent = true;
            out.rc = r.rc;
        }
        break;
    }
    // While the fields are locked, rcRefused is set and the code still falls through to the
    // read-back, so value shows what is stored now.
    case TSpecial::CalOffset:
    case TSpecial::CalFactor: {
        if (!CalibrationUnlocked()) {
            out.rc = rcRefused;
            out.message = LangText(QStringLiteral("CalFieldsLocked"));
            break;
        }
        // The calibration field's rule: an integer into the connector memory.
        WriteCalibration(row->special == TSpecial::CalFactor, value, page.connectorPoints, QString::number(point),
                         TDeviceContext(address, point));
        out.sent = true;
        // Reselecting the point and re-reading its details lets the read-back below show what the
        // instrument holds after the write.
        TDeviceContext(address, point).TrySelect();
        ReadPointDetails(d);
        break;
    }
    case TSpecial::RefChannelB2:
    case TSpecial::None: {
        // One record field holds B2 on a function range, else the multiplexer.
        const TPointField field =
            row->special == TSpecial::RefChannelB2 && !c.FunctionRange ? TPointField::Mux : row->field;
        // On a range that is not a function range, RefChannelB2 is checked against the multiplexer
        // table instead.
        const TChecked checked = FieldText(field, c, value);
        if (!checked.text)
            return Refused(name, value, checked.hint);
        // Typed into the field, so the rules that count only a modified
        // field apply too.
        const TFieldEditResult r = ProgramPointField(field, *checked.text, true, TDeviceContext(address, point), {});
        out.sent = r.sent;
        out.rc = r.rc;
        // When the edit asks for it, the page is opened again at CurrentPoint, as the window would
        // do.
        if (r.reopen)
            OpenPoint(address, CurrentPoint, page);
        break;
    }
    }
    // The value is read from the device table after any re-read above, not from the requested
    // value.
    out.value = PointSettingValue(d.Chans[size_t(point)], name);
    return out;
}
