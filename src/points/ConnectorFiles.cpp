#include "ConnectorFiles.h"

#include "COMMLink.h"
#include "FileReadText.h"
#include "IniFile.h"
#include "Language.h"
#include "OtlError.h"
#include "PointList.h"
#include "PointProgramming.h"
#include "PointSetting.h"
#include "Transaction.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace {

const QString kCommon = QStringLiteral("Common");
const QString kActive = QStringLiteral("ActiveChannel");

QString ChannelSection(int k) { return QStringLiteral("Channel%1").arg(k); }

// Two digits, zero-padded; a negative number keeps its sign in front.
QString Two(int n)
{
    const QString digits = QStringLiteral("%1").arg(std::abs(n), 2, 10, QLatin1Char('0'));
    return n < 0 ? QLatin1Char('-') + digits : digits;
}

EOtlError Error(const char* key) { return EOtlError(LangText(QLatin1String(key))); }

ERefusedError Refused(const QString& line)
{
    QString shown = line;
    shown.remove(QLatin1Char('\r'));
    return ERefusedError(FormatText(LangText(QStringLiteral("StckRestoreRefused")), {shown}), line);
}

TCOMMLink& Link()
{
    TCOMMLink* link = CommLink();
    if (!link)
        throw Error("NoReaction");
    return *link;
}

// A strict batch on the instrument (and point) of `target`, selected first
// when the bus may have another one.
void RunStrict(const TDeviceContext& target, const QStringList& lines)
{
    TCOMMLink& link = Link();
    target.Select();
    try {
        link.RunLinesPaced(lines);
    } catch (const ERefusedError& e) {
        throw Refused(e.Line());
    }
}

// A plain batch: an unanswered line is let pass, a refused one is not.
void RunPlain(const TDeviceContext& target, const QStringList& lines)
{
    TCOMMLink& link = Link();
    if (!target.TrySelect())
        return;
    if (!link.RunLines(lines) && !link.RefusedLine().isEmpty())
        throw Refused(link.RefusedLine());
}

int RangeRowOf(const QString& name)
{
    for (int i = 0; i < RangeCount; ++i)
        if (SameNormalized(name, QLatin1String(RangeTable[i].Name)))
            return i;
    return -1;
}

int MultiplexerRowOf(const QString& m)
{
    for (int i = 0; i < MultiplexerCount; ++i)
        if (SameNormalized(QLatin1String(MultiplexerTable[i].Name).left(2), m))
            return i;
    return -1;
}

int TableRowOf(const TCodeName* table, int count, const QString& name)
{
    for (int i = 0; i < count; ++i)
        if (SameNormalized(name, QLatin1String(table[i].Name)))
            return i;
    return -1;
}

bool IsFunctionRangeRow(int row)
{
    return LookupRange(QLatin1String(RangeTable[row].Name)).CodeNumber >= 70;
}

// The connector field as a connector number 0..99.
int ConnectorNumber(const QString& text)
{
    bool ok = false;
    const int c = text.trimmed().toInt(&ok);
    if (!ok || c < 0 || c > 99)
        throw Error("BadConnector");
    return c;
}

void Flush(TIniFile& file)
{
    if (!file.Flush())
        throw EOtlError(FormatText(LangText(QStringLiteral("StckWriteError")),
                                   {file.FileName(), file.ErrorReason()}));
}

// What a point section asks for before its values: the range row and the
// multiplexer row (0: none).
struct TRangeWish {
    int range = -1;
    int mux = 0;
};

// The range and multiplexer of a section; "BadStckFile" when either is not
// in its table, so that nothing of a damaged file is sent.
TRangeWish RangeWishOf(const TIniFile& file, const QString& section)
{
    TRangeWish w;
    w.range = RangeRowOf(file.ReadString(section, QStringLiteral("Range"), QString()));
    if (w.range < 0)
        throw Error("BadStckFile");
    const QString m = file.ReadString(section, QStringLiteral("Multiplexer"), QString());
    if (!m.isEmpty()) {
        w.mux = MultiplexerRowOf(m);
        if (w.mux < 0)
            throw Error("BadStckFile");
    }
    return w;
}

// The line that sets the wished range and multiplexer, or nothing when the
// point has them already.
QString RangeLine(const TChanData& record, const TRangeWish& w)
{
    const bool sameRange = record.Present && SameNormalized(record.Range, QLatin1String(RangeTable[w.range].Name));
    const int mux = record.FunctionRange ? 0 : std::max(0, StoredMuxRow(record.RefChannelB2));
    const bool sameMux = IsFunctionRangeRow(w.range) || mux == w.mux;
    if (sameRange && sameMux)
        return QString();
    return QLatin1String(MultiplexerTable[w.mux].Code) + QLatin1String(RangeTable[w.range].Code);
}

struct TRestoreState {
    bool started = false;
    bool written = false;
    int point = -1;
    QStringList kept;
};

// The end of every restore, also after an error: the window shows what the
// instrument now holds, and the user learns that the connector memory
// changed and which values could not be given back.
void FinishRestore(const TRestoreContext& context, const TRestoreState& state)
{
    if (state.written && context.Inform)
        context.Inform(LangText(QStringLiteral("StckInOut")));
    if (!state.kept.isEmpty() && context.Inform)
        context.Inform(state.kept.join(QLatin1Char('\n')));
    if (!state.started)
        return;
    if (context.RebuildPointList)
        context.RebuildPointList();
    if (context.Refill)
        context.Refill(state.point);
}

// Runs the body of a restore; the clean-up runs however it ends, and an
// error of the clean-up never hides the one that ended the body.
template <class Body>
void RunRestore(const TRestoreContext& context, Body body)
{
    TProgressGuard progress(LangText(QStringLiteral("PleaseWait")), false, false);
    TRestoreState state;
    state.point = context.device.Point();
    state.started = true;
    try {
        body(state);
    } catch (const EOtlError&) {
        try {
            FinishRestore(context, state);
        } catch (const EOtlError&) {
        }
        throw;
    }
    FinishRestore(context, state);
}

// The entry of the refilled window for a point, when the point is on.
TChanData* EntryOf(const std::array<TChanData*, 4>& entries, int point)
{
    for (TChanData* e : entries)
        if (e && e->Present && e->PointNo == point)
            return e;
    return nullptr;
}

} // namespace

QString NormalizedText(const QString& text)
{
    QString s = text;
    s.remove(QChar(0));
    auto edge = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\r') || c == QLatin1Char('\n'); };
    qsizetype a = 0, b = s.size();
    while (a < b && edge(s[a]))
        ++a;
    while (b > a && edge(s[b - 1]))
        --b;
    QString out;
    out.reserve(b - a);
    for (qsizetype i = a; i < b; ++i) {
        const QChar c = edge(s[i]) ? QLatin1Char(' ') : s[i];
        if (c == QLatin1Char(' ') && out.endsWith(QLatin1Char(' ')))
            continue;
        out += c;
    }
    return out;
}

bool SameNormalized(const QString& a, const QString& b)
{
    return NormalizedText(a) == NormalizedText(b);
}

QString DigitsOnly(const QString& text)
{
    QString out;
    for (QChar c : text)
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-'))
            out += c;
    return out.isEmpty() ? QStringLiteral("0") : out;
}

qint32 DigitsValue(const QString& text)
{
    bool ok = false;
    const qint32 n = DigitsOnly(text).toInt(&ok, 10);
    return ok ? n : 0;
}

quint16 DigitsMagnitude(const QString& text)
{
    return quint16(std::llabs(qint64(DigitsValue(text))) & 0xFFFF);
}

bool IsSetValue(const QString& text)
{
    return !text.contains(QLatin1String("- ")) && !text.contains(QLatin1String("--"));
}

QString ExchangeText(const QString& text)
{
    QString out = text;
    // The instrument's ohm sign (0xEA) decodes as capital omega.
    out.replace(QChar(0x03A9), QLatin1String("Ohm"));
    out.replace(QChar(0x2126), QLatin1String("Ohm"));
    return out;
}

void WritePointKeys(TIniFile& file, const QString& section, const TChanData& c)
{
    auto always = [&](const char* key, const QString& v) {
        file.WriteString(section, QLatin1String(key), ExchangeText(v));
    };
    auto ifSet = [&](const char* key, const QString& v) {
        if (IsSetValue(v))
            always(key, v);
    };
    auto ifNotEmpty = [&](const char* key, const QString& v) {
        if (!v.isEmpty())
            always(key, v);
    };
    always("Range", c.Range);
    ifNotEmpty("Dimension", c.Dimension);
    ifNotEmpty("Comment", c.Comment);
    ifSet("RefChannelB1", c.RefChannelB1);
    // One field of the record holds B2 on a function range, else the multiplexer.
    if (c.FunctionRange)
        ifSet("RefChannelB2", c.RefChannelB2);
    else
        ifSet("Multiplexer", c.RefChannelB2);
    always("ElementFlags", QString::number(c.ElementFlags));
    ifSet("OutputFunction", c.OutputFunction);
    ifSet("LockingMode", c.LockingMode);
    ifSet("CalOffset", c.CalOffset);
    ifSet("CalFactor", c.CalFactor);
    ifSet("Zero", c.Zero);
    ifSet("Slope", c.Slope);
    ifSet("Base", c.Base);
    ifSet("Factor", c.Factor);
    ifSet("Exponent", c.Exponent);
    ifSet("AverageMode", c.AverageMode);
    ifSet("LimitMax", c.LimitMax);
    ifSet("ActionMax", c.ActionMax);
    ifSet("LimitMin", c.LimitMin);
    ifSet("ActionMin", c.ActionMin);
    ifSet("RelayMax", c.RelayMax);
    ifSet("RelayMin", c.RelayMin);
    ifSet("MinSsensorVoltage", c.MinSensorVoltage);
    ifSet("AnalogStart", c.AnalogStart);
    ifSet("AnalogEnd", c.AnalogEnd);
    ifSet("PrintCycleFactor", c.PrintCycleFactor);
}

void SaveConnector(const QString& fileName, const std::array<TChanData*, 4>& connectorPoints)
{
    TProgressGuard progress(LangText(QStringLiteral("PleaseWait")), false, false);
    TIniFile file(fileName);
    // Everything goes to disk in one write: a crash never leaves half a file.
    file.SetAutoFlush(false);
    // The code page the format names, so other installations read it unchanged.
    file.SetWriteCp1252(true);
    file.EraseSection(kCommon);
    file.WriteString(kCommon, QStringLiteral("SIG"), QLatin1String(ConnectorFileSignature));
    for (int k = 0; k < 4; ++k) {
        file.EraseSection(ChannelSection(k));
        const TChanData* c = connectorPoints[size_t(k)];
        if (!c || !c->Present)
            continue;
        file.WriteInteger(kCommon, QStringLiteral("STC"), c->Connector);
        WritePointKeys(file, ChannelSection(k), *c);
    }
    Flush(file);
}

void SaveChannel(const QString& fileName, int pointNo, const std::array<TChanData*, 4>& connectorPoints)
{
    TProgressGuard progress(LangText(QStringLiteral("PleaseWait")), false, false);
    TIniFile file(fileName);
    file.SetAutoFlush(false);
    file.SetWriteCp1252(true);
    file.EraseSection(kCommon);
    file.EraseSection(kActive);
    file.WriteString(kCommon, QStringLiteral("SIG"), QLatin1String(ChannelFileSignature));
    for (int k = 0; k < 4; ++k) {
        const TChanData* c = connectorPoints[size_t(k)];
        if (!c || !c->Present || c->PointNo != pointNo)
            continue;
        file.WriteInteger(kCommon, QStringLiteral("Channel"), k);
        file.WriteInteger(kCommon, QStringLiteral("OriginChannel"), c->PointNo);
        file.WriteInteger(kCommon, QStringLiteral("STC"), c->Connector);
        WritePointKeys(file, kActive, *c);
        break;
    }
    Flush(file);
}

void CheckConnectorUnlocked(const std::array<TChanData*, 4>& connectorPoints)
{
    for (const TChanData* c : connectorPoints)
        if (c && DigitsOnly(c->LockingMode) != QLatin1String("0"))
            throw Error("MptIsLocked");
}

void CheckChannelUnlocked(const QString& lockModeText)
{
    if (DigitsOnly(lockModeText) != QLatin1String("0"))
        throw Error("MptIsLocked");
}

namespace {

// A value the instrument holds that counts as set: neither its "not set"
// form nor blank.
bool HoldsValue(const QString& text)
{
    return IsSetValue(text) && !NormalizedText(text).isEmpty();
}

// The alarm of one limit: its action (row of the action table, 0 none)
// and its relay (-1 none).
struct TAlarm {
    int action = 0;
    int relay = -1;
};

} // namespace

QList<TRestoreStep> SectionSteps(int index, const TIniFile& file, const QString& section, const TChanData& record,
                                 bool calibrationUnlocked)
{
    QList<TRestoreStep> steps;
    auto strict = [&](const QStringList& lines) { steps.append({TRestoreStep::Strict, lines, 0, 0}); };
    auto plain = [&](const QStringList& lines) { steps.append({TRestoreStep::Plain, lines, 0, 0}); };
    auto kept = [&](const char* key, const QString& value) {
        steps.append({TRestoreStep::Kept, {QLatin1String(key), value.trimmed()}, 0, 0});
    };
    // Only set values are saved: a missing key is a value that was not set.
    struct TValue {
        bool saved;
        QString value;
        bool differs;
    };
    auto read = [&](const char* key, const QString& current) {
        const bool saved = file.ValueExists(section, QLatin1String(key));
        const QString v = file.ReadString(section, QLatin1String(key), QString());
        // Files written before the code page was fixed may hold the ohm sign.
        return TValue{saved, v, !saved || !SameNormalized(ExchangeText(v), ExchangeText(current))};
    };
    const QString f1 = QStringLiteral("f1"), f2 = QStringLiteral("f2");
    const QString cr = QStringLiteral("\r");

    // Text values: an empty one is cleared with blanks, as the field does.
    auto text = [&](const char* key, const QString& current, const QString& prefix, int width) {
        const TValue t = read(key, current);
        if (!t.differs)
            return;
        if (!t.value.isEmpty())
            strict({prefix, QLatin1Char('$') + t.value + cr});
        else if (HoldsValue(current))
            strict({prefix, QLatin1Char('$') + QString(width, QLatin1Char(' ')) + cr});
    };
    {
        // A two-character dimension spelled "Ohm" in the file is the ohm sign.
        TValue t = read("Dimension", record.Dimension);
        if (t.differs) {
            if (!t.value.isEmpty()) {
                const QString dim = NormalizedText(t.value) == QLatin1String("Ohm") ? QString(QChar(0x03A9)) : t.value;
                strict({f1, QLatin1Char('$') + dim + cr});
            } else if (HoldsValue(record.Dimension)) {
                strict({f1, QStringLiteral("$  ") + cr});
            }
        }
    }
    text("Comment", record.Comment, f2, 10);

    if (const TValue t = read("RefChannelB1", record.RefChannelB1); t.differs) {
        if (t.saved) {
            if (const qint32 n = DigitsValue(t.value); n != 0)
                strict({f1, QLatin1Char('E') + Two(n)});
        } else if (HoldsValue(record.RefChannelB1)) {
            strict({f1, QStringLiteral("E-00")});
        }
    }
    // The record's B2 is the multiplexer on a sensor range: the range step
    // restored that.
    if (const TValue t = read("RefChannelB2", record.RefChannelB2); t.differs) {
        if (t.saved)
            strict({f2, t.value.isEmpty() ? QStringLiteral("E-00") : QLatin1Char('E') + t.value});
        else if (record.FunctionRange && HoldsValue(record.RefChannelB2))
            strict({f2, QStringLiteral("E-00")});
    }

    // Only the flags that differ are switched, each with the programming
    // window's own command, so the others are never touched.
    const int flags = file.ReadInteger(section, QStringLiteral("ElementFlags"), record.ElementFlags) & 0xFF;
    if (flags != record.ElementFlags) {
        QStringList lines;
        for (int n = 1; n <= 8; ++n) {
            const int bit = 1 << (n - 1);
            if ((flags ^ record.ElementFlags) & bit)
                lines << f2 << ((flags & bit) ? QStringLiteral("k%1").arg(n) : QStringLiteral("k-%1").arg(n));
        }
        plain(lines);
    }
    // The table's code is a two-part command ("f1m1"): its prefix goes as a
    // line of its own, as every prefix through the link does. No command
    // takes an output function away: one set since the save stays, and the
    // user is told.
    if (const TValue t = read("OutputFunction", record.OutputFunction); t.differs) {
        if (t.saved && !t.value.isEmpty()) {
            if (const int row = TableRowOf(OutputFunctionTable, OutputFunctionCount, t.value); row >= 0) {
                const QString code = QLatin1String(OutputFunctionTable[row].Code);
                plain({code.left(2), code.mid(2)});
            }
        } else if (!t.saved && HoldsValue(record.OutputFunction)) {
            kept("OutputFunction", record.OutputFunction);
        }
    }
    // Numbers: sent as the file holds them; one not saved is reset with
    // the instrument's clear command.
    auto number = [&](const char* key, const QString& current, const QStringList& set, const QStringList& clear) {
        const TValue t = read(key, current);
        if (!t.differs)
            return;
        if (t.saved && !t.value.isEmpty()) {
            QStringList lines = set;
            lines.last() += t.value;
            strict(lines);
        } else if (!t.saved && HoldsValue(current)) {
            strict(clear);
        }
    };
    number("Zero", record.Zero, {f1, QStringLiteral("O")}, {f1, QStringLiteral("C06")});
    number("Slope", record.Slope, {f1, QStringLiteral("F")}, {f1, QStringLiteral("C07")});
    number("Base", record.Base, {QStringLiteral("O")}, {QStringLiteral("C06")});
    number("Factor", record.Factor, {QStringLiteral("F")}, {QStringLiteral("C07")});
    if (const TValue t = read("Exponent", record.Exponent); t.saved && t.differs && !t.value.isEmpty())
        strict({QLatin1Char('V') + QString::number(DigitsValue(t.value))});
    if (const TValue t = read("AverageMode", record.AverageMode); t.differs) {
        if (t.saved) {
            if (const int row = TableRowOf(AveragingModeTable, AveragingModeCount, t.value); row >= 0)
                plain({QLatin1String(AveragingModeTable[row].Code)});
        } else if (HoldsValue(record.AverageMode)) {
            plain({QLatin1String(AveragingModeTable[0].Code)});
        }
    }

    // Limit alarms: "h0" / "l0" takes the action and the relay away
    // together, so a value to clear goes first and the rest is set after it.
    auto alarmOf = [](const QString& action, const QString& relay, const TCodeName* table) {
        TAlarm a;
        a.action = std::max(0, TableRowOf(table, ActionCount, action));
        a.relay = HoldsValue(relay) ? DigitsValue(relay) : -1;
        return a;
    };
    auto wished = [&](const char* actionKey, const char* relayKey, const TCodeName* table, const TAlarm& now) {
        TAlarm w;
        if (file.ValueExists(section, QLatin1String(actionKey))) {
            const QString v = file.ReadString(section, QLatin1String(actionKey), QString());
            const int row = HoldsValue(v) ? TableRowOf(table, ActionCount, v) : 0;
            w.action = row >= 0 ? row : now.action;
        }
        if (file.ValueExists(section, QLatin1String(relayKey))) {
            const QString v = file.ReadString(section, QLatin1String(relayKey), QString());
            w.relay = HoldsValue(v) ? DigitsValue(v) : -1;
        }
        return w;
    };
    TAlarm maxNow = alarmOf(record.ActionMax, record.RelayMax, MaxActionTable);
    TAlarm minNow = alarmOf(record.ActionMin, record.RelayMin, MinActionTable);
    const TAlarm maxWish = wished("ActionMax", "RelayMax", MaxActionTable, maxNow);
    const TAlarm minWish = wished("ActionMin", "RelayMin", MinActionTable, minNow);
    auto relay = [&](QChar letter, TAlarm& now, const TAlarm& wish) {
        if ((now.relay >= 0 && wish.relay < 0) || (now.action > 0 && wish.action == 0)) {
            strict({QString(letter) + QLatin1Char('0')});
            now = TAlarm();
        }
        if (wish.relay >= 0 && wish.relay != now.relay)
            strict({f1, QString(letter) + QString::number(wish.relay)});
    };
    relay(QLatin1Char('h'), maxNow, maxWish);
    relay(QLatin1Char('l'), minNow, minWish);

    auto limit = [&](const char* key, const QString& current, QChar set, const char* clear) {
        const TValue t = read(key, current);
        if (!t.differs)
            return;
        if (t.saved && !NormalizedText(t.value).isEmpty())
            strict({QString(set) + DigitsOnly(t.value) + cr});
        else if (HoldsValue(current))
            strict({QLatin1String(clear)});
    };
    limit("LimitMin", record.LimitMin, QLatin1Char('L'), "C09");
    limit("LimitMax", record.LimitMax, QLatin1Char('H'), "C08");
    if (maxWish.action != maxNow.action)
        plain({QLatin1String(MaxActionTable[maxWish.action].Code)});
    if (minWish.action != minNow.action)
        plain({QLatin1String(MinActionTable[minWish.action].Code)});

    if (const TValue t = read("MinSsensorVoltage", record.MinSensorVoltage); t.differs) {
        QString v = t.value;
        v.remove(QLatin1Char('.'));
        v.remove(QLatin1Char('+'));
        if (t.saved && !v.isEmpty())
            strict({QLatin1Char('u') + v});
        else if (!t.saved && HoldsValue(record.MinSensorVoltage))
            strict({QStringLiteral("u000")});
    }
    number("AnalogStart", record.AnalogStart, {QStringLiteral("a")}, {QStringLiteral("C16")});
    if (const TValue t = read("AnalogEnd", record.AnalogEnd); t.differs) {
        QString v = t.value;
        v.remove(QLatin1Char('+'));
        if (t.saved && !v.isEmpty())
            strict({QLatin1Char('e') + v});
        else if (!t.saved && HoldsValue(record.AnalogEnd))
            strict({QStringLiteral("C17")});
    }
    const qint32 printFactor = DigitsValue(record.PrintCycleFactor);
    if (const int n = file.ReadInteger(section, QStringLiteral("PrintCycleFactor"), printFactor); n != printFactor)
        strict({QLatin1Char('z') + Two(n)});
    if (calibrationUnlocked) {
        if (const TValue t = read("CalOffset", record.CalOffset); t.saved && t.differs) {
            QString v = t.value;
            v.remove(QLatin1Char('+'));
            // Sign and magnitude, as the calibration field writes it: a
            // negative offset must come back negative.
            const quint16 word = quint16((DigitsMagnitude(v) & 0x7FFF) | (DigitsValue(v) < 0 ? 0x8000 : 0));
            steps.append({TRestoreStep::ConnectorWord, {}, word, CalibrationAddress(false, index)});
        }
        if (const TValue t = read("CalFactor", record.CalFactor); t.saved && t.differs) {
            QString v = t.value;
            v.remove(QLatin1Char('+'));
            const quint16 word = quint16(DigitsValue(QLatin1Char('0') + v));
            steps.append({TRestoreStep::ConnectorWord, {}, word, CalibrationAddress(true, index)});
        }
    }
    // Last: a locking mode other than 0 would refuse what comes after it.
    const qint32 lock = DigitsValue(record.LockingMode);
    if (const int n = file.ReadInteger(section, QStringLiteral("LockingMode"), lock); n != lock)
        strict({f1, QStringLiteral("k%1").arg(n)});
    return steps;
}

void RestoreSection(int index, const TIniFile& file, const QString& section, bool& written, TChanData& record,
                    const TDeviceContext& point, QStringList* kept)
{
    for (const TRestoreStep& step : SectionSteps(index, file, section, record, CalibrationUnlocked())) {
        switch (step.kind) {
        case TRestoreStep::Strict:
            RunStrict(point, step.lines);
            break;
        case TRestoreStep::Plain:
            RunPlain(point, step.lines);
            break;
        case TRestoreStep::ConnectorWord:
            // Whatever the write's outcome, the memory may have changed.
            written = true;
            try {
                WriteConnectorWord(step.word, step.memoryAddress, point);
            } catch (const ERefusedError& e) {
                throw Refused(e.Line());
            }
            break;
        case TRestoreStep::Kept:
            if (kept)
                *kept << FormatText(LangText(QStringLiteral("StckValueKept")),
                                    {QString::number(point.Point()).rightJustified(2, QLatin1Char('0')),
                                     step.lines.value(0), step.lines.value(1)});
            break;
        }
    }
}

namespace {

// A file that cannot be read is named, not taken for a file of the wrong
// kind.
TIniFile ReadRestoreFile(const QString& fileName)
{
    TIniFile file(fileName, MaxExchangeFileBytes);
    if (const QString why = IniReadErrorText(file, QStringLiteral("StckFileUnreadable")); !why.isEmpty())
        throw EOtlError(why);
    return file;
}

} // namespace

void RestoreConnector(const QString& fileName, const TRestoreContext& context)
{
    TDeviceData& device = context.device.Device();
    const int address = context.device.Address();
    const TIniFile file = ReadRestoreFile(fileName);
    // The whole file is checked before anything is sent.
    if (file.ReadString(kCommon, QStringLiteral("SIG"), QString()) != QLatin1String(ConnectorFileSignature))
        throw Error("BadStckFile");
    const int c = ConnectorNumber(context.connectorText);
    std::array<std::optional<TRangeWish>, 4> wishes;
    for (int k = 0; k < 4; ++k)
        if (file.SectionExists(ChannelSection(k)))
            wishes[size_t(k)] = RangeWishOf(file, ChannelSection(k));
    if (std::none_of(wishes.begin(), wishes.end(), [](const auto& w) { return w.has_value(); }))
        throw Error("BadStckFile");
    // The connector's points as the measuring-point list numbers them; the
    // instrument's other points are never touched.
    const QList<int> points = ConnectorPointNumbers(device, c).mid(0, 4);

    RunRestore(context, [&](TRestoreState& state) {
        const TDeviceContext instrument(address);
        // Ranges and multiplexers first: a new range resets the point's
        // parameters, so they can only be restored after it.
        bool found = false;
        for (int k = 0; k < int(points.size()); ++k) {
            const int p = points[k];
            const TChanData& record = device.Chans[size_t(p)];
            QString line;
            if (const auto& w = wishes[size_t(k)]) {
                if (!found) {
                    found = true;
                    state.point = p;
                }
                line = RangeLine(record, *w);
            } else if (record.Present) {
                // Off when it was saved.
                line = QStringLiteral("C00");
            }
            if (!line.isEmpty())
                RunStrict(instrument, {PointCommand(p), line});
        }
        if (context.RebuildPointList)
            context.RebuildPointList();
        const std::array<TChanData*, 4> entries =
            context.Refill ? context.Refill(state.point) : std::array<TChanData*, 4>{};

        for (int k = 0; k < int(points.size()); ++k) {
            const int p = points[k];
            TChanData* entry = EntryOf(entries, p);
            if (!wishes[size_t(k)] || !entry)
                continue;
            RunStrict(instrument, {PointCommand(p)});
            RestoreSection(entry->ConnIndex, file, ChannelSection(k), state.written, *entry, TDeviceContext(address, p),
                           &state.kept);
        }
    });
}

void RestoreChannel(const QString& fileName, const TRestoreContext& context)
{
    TDeviceData& device = context.device.Device();
    const int point = context.device.Point();
    if (point < 0 || point >= MaxPoints)
        throw Error("NoMeasPointSelect");
    const TIniFile file = ReadRestoreFile(fileName);
    if (file.ReadString(kCommon, QStringLiteral("SIG"), QString()) != QLatin1String(ChannelFileSignature))
        throw Error("BadStckFile");
    ConnectorNumber(context.connectorText);
    if (!file.SectionExists(kActive))
        throw Error("BadStckFile");
    const TRangeWish wish = RangeWishOf(file, kActive);

    RunRestore(context, [&](TRestoreState& state) {
        // The point the window shows, selected on its own instrument.
        if (const QString line = RangeLine(device.Chans[size_t(point)], wish); !line.isEmpty())
            RunStrict(context.device, {line});
        if (context.RebuildPointList)
            context.RebuildPointList();
        const std::array<TChanData*, 4> entries =
            context.Refill ? context.Refill(point) : std::array<TChanData*, 4>{};
        if (TChanData* entry = EntryOf(entries, point))
            RestoreSection(entry->ConnIndex, file, kActive, state.written, *entry, context.device, &state.kept);
    });
}

namespace {

void InformCalibrationLock(const TRestoreContext& context)
{
    if (!CalibrationUnlocked() && context.Inform)
        context.Inform(LangText(QStringLiteral("CalLock")));
}

// The window's restore context, with the page standing in for the window.
TRestoreContext PageContext(TPointPage& page, const std::function<void(const QString&)>& inform)
{
    TRestoreContext context;
    context.device = TDeviceContext(page.address, page.point);
    context.connectorText = page.connector;
    const int address = page.address;
    context.RebuildPointList = [address] {
        TNoListSink none;
        BuildPointList(none, nullptr, address);
    };
    context.Refill = [&page](int point) {
        if (OpenPoint(page.address, point, page) != 0)
            return std::array<TChanData*, 4>{};
        return page.connectorPoints;
    };
    context.Inform = inform;
    return context;
}

} // namespace

void RestoreConnectorFile(const QString& fileName, const TRestoreContext& context)
{
    InformCalibrationLock(context);
    RestoreConnector(fileName, context);
}

void RestoreChannelFile(const QString& fileName, const TRestoreContext& context)
{
    InformCalibrationLock(context);
    RestoreChannel(fileName, context);
}

void SaveConnectorOf(int address, int point, const QString& fileName)
{
    TPointPage page;
    OpenPointSettings(address, point, page);
    SaveConnector(fileName, page.connectorPoints);
}

void SaveChannelOf(int address, int point, const QString& fileName)
{
    TPointPage page;
    OpenPointSettings(address, point, page);
    SaveChannel(fileName, point, page.connectorPoints);
}

void RestoreConnectorOf(int address, int point, const QString& fileName,
                        const std::function<void(const QString& text)>& inform)
{
    TPointPage page;
    OpenPointSettings(address, point, page);
    CheckConnectorUnlocked(page.connectorPoints);
    RestoreConnectorFile(fileName, PageContext(page, inform));
}

void RestoreChannelOf(int address, int point, const QString& fileName,
                      const std::function<void(const QString& text)>& inform)
{
    TPointPage page;
    OpenPointSettings(address, point, page);
    // The window checks what its locking-mode field shows: the record's.
    CheckChannelUnlocked(DeviceTable()[size_t(address)].Chans[size_t(point)].LockingMode);
    RestoreChannelFile(fileName, PageContext(page, inform));
}
