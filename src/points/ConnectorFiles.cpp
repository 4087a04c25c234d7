#include "ConnectorFiles.h"

#include "COMMLink.h"
#include "IniFile.h"
#include "Language.h"
#include "OtlError.h"
#include "PointList.h"
#include "PointProgramming.h"
#include "PointSetting.h"
#include "Transaction.h"

#include <cstdlib>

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

void RunStrict(const QStringList& lines)
{
    TCOMMLink* link = CommLink();
    if (!link)
        throw Error("NoReaction");
    link->RunLinesPaced(lines);
}

void RunPlain(const QStringList& lines)
{
    if (TCOMMLink* link = CommLink())
        link->RunLines(lines);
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

// The connector field as a connector number 0..99.
int ConnectorNumber(const QString& text)
{
    bool ok = false;
    const int c = text.trimmed().toInt(&ok);
    if (!ok || c < 0 || c > 99)
        throw Error("BadConnector");
    return c;
}

TDeviceData& DeviceAt(int address)
{
    if (address < 0 || address >= MaxDevices)
        throw Error("NoDevSelect");
    return DeviceTable()[size_t(address)];
}

void Flush(TIniFile& file)
{
    if (!file.Flush())
        throw EOtlError(FormatText(LangText(QStringLiteral("StckWriteError")),
                                   {file.FileName(), file.ErrorReason()}));
}

// The end of every restore, also after an error: the window shows what the
// instrument now holds, and the user learns that the connector memory changed.
void FinishRestore(const TRestoreContext& context, bool sent, bool written, int point)
{
    if (written && context.Inform)
        context.Inform(LangText(QStringLiteral("StckInOut")));
    if (!sent)
        return;
    if (context.RebuildPointList)
        context.RebuildPointList();
    if (context.Refill)
        context.Refill(point);
}

// Runs the body of a restore; the clean-up runs however it ends, and an
// error of the clean-up never hides the one that ended the body.
template <class Body>
void RunRestore(const TRestoreContext& context, Body body)
{
    TProgressGuard progress(LangText(QStringLiteral("PleaseWait")), false, false);
    bool sent = false;
    bool written = false;
    int point = -1;
    try {
        body(sent, written, point);
    } catch (const EOtlError&) {
        try {
            FinishRestore(context, sent, written, point);
        } catch (const EOtlError&) {
        }
        throw;
    }
    FinishRestore(context, sent, written, point);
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

void WritePointKeys(TIniFile& file, const QString& section, const TChanData& c)
{
    auto always = [&](const char* key, const QString& v) { file.WriteString(section, QLatin1String(key), v); };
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

QList<TRestoreStep> SectionSteps(int index, const TIniFile& file, const QString& section, const TChanData& record,
                                 bool calibrationUnlocked)
{
    QList<TRestoreStep> steps;
    auto strict = [&](const QStringList& lines) { steps.append({TRestoreStep::Strict, lines, 0, 0}); };
    auto plain = [&](const QStringList& lines) { steps.append({TRestoreStep::Plain, lines, 0, 0}); };
    // A missing key reads as the record's value, so it never differs.
    auto read = [&](const char* key, const QString& current) {
        return file.ReadString(section, QLatin1String(key), current);
    };
    struct TDiff {
        QString value;
        bool differs;
    };
    auto diff = [&](const char* key, const QString& current) {
        const QString v = read(key, current);
        return TDiff{v, !SameNormalized(v, current)};
    };
    const QString f1 = QStringLiteral("f1"), f2 = QStringLiteral("f2");
    const QString cr = QStringLiteral("\r");

    if (const TDiff d = diff("Dimension", record.Dimension); d.differs && !d.value.isEmpty())
        strict({f1, QLatin1Char('$') + d.value + cr});
    if (const TDiff d = diff("Comment", record.Comment); d.differs && !d.value.isEmpty())
        strict({f2, QLatin1Char('$') + d.value + cr});
    if (const TDiff d = diff("RefChannelB1", record.RefChannelB1); d.differs) {
        if (const qint32 n = DigitsValue(d.value); n != 0)
            strict({f1, QLatin1Char('E') + Two(n)});
    }
    if (const TDiff d = diff("RefChannelB2", record.RefChannelB2); d.differs)
        strict({f2, d.value.isEmpty() ? QStringLiteral("E-00") : QLatin1Char('E') + d.value});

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
    // line of its own, as every prefix through the link does.
    if (const TDiff d = diff("OutputFunction", record.OutputFunction); d.differs && !d.value.isEmpty()) {
        if (const int row = TableRowOf(OutputFunctionTable, OutputFunctionCount, d.value); row >= 0) {
            const QString code = QLatin1String(OutputFunctionTable[row].Code);
            plain({code.left(2), code.mid(2)});
        }
    }
    if (const TDiff d = diff("Zero", record.Zero); d.differs && !d.value.isEmpty())
        strict({f1, QLatin1Char('O') + d.value});
    if (const TDiff d = diff("Slope", record.Slope); d.differs && !d.value.isEmpty())
        strict({f1, QLatin1Char('F') + d.value});
    if (const TDiff d = diff("Base", record.Base); d.differs && !d.value.isEmpty())
        strict({QLatin1Char('O') + d.value});
    if (const TDiff d = diff("Factor", record.Factor); d.differs && !d.value.isEmpty())
        strict({QLatin1Char('F') + d.value});
    if (const TDiff d = diff("Exponent", record.Exponent); d.differs && !d.value.isEmpty())
        strict({QLatin1Char('V') + QString::number(DigitsValue(d.value))});
    if (const TDiff d = diff("AverageMode", record.AverageMode); d.differs) {
        if (const int row = TableRowOf(AveragingModeTable, AveragingModeCount, d.value); row >= 0)
            plain({QLatin1String(AveragingModeTable[row].Code)});
    }
    if (const TDiff d = diff("RelayMax", record.RelayMax); d.differs && !d.value.isEmpty())
        strict({f1, QLatin1Char('h') + QString::number(DigitsValue(d.value))});
    if (const TDiff d = diff("RelayMin", record.RelayMin); d.differs && !d.value.isEmpty())
        strict({f1, QLatin1Char('l') + QString::number(DigitsValue(d.value))});
    if (const TDiff d = diff("LimitMin", record.LimitMin); d.differs)
        strict({QLatin1Char('L') + DigitsOnly(d.value) + cr});
    if (const TDiff d = diff("LimitMax", record.LimitMax); d.differs)
        strict({QLatin1Char('H') + DigitsOnly(d.value) + cr});
    if (const TDiff d = diff("ActionMax", record.ActionMax); d.differs) {
        if (const int row = TableRowOf(MaxActionTable, ActionCount, d.value); row >= 0)
            plain({QLatin1String(MaxActionTable[row].Code)});
    }
    if (const TDiff d = diff("ActionMin", record.ActionMin); d.differs) {
        if (const int row = TableRowOf(MinActionTable, ActionCount, d.value); row >= 0)
            plain({QLatin1String(MinActionTable[row].Code)});
    }
    if (const TDiff d = diff("MinSsensorVoltage", record.MinSensorVoltage); d.differs) {
        QString v = d.value;
        v.remove(QLatin1Char('.'));
        v.remove(QLatin1Char('+'));
        if (!v.isEmpty())
            strict({QLatin1Char('u') + v});
    }
    if (const TDiff d = diff("AnalogStart", record.AnalogStart); d.differs && !d.value.isEmpty())
        strict({QLatin1Char('a') + d.value});
    if (const TDiff d = diff("AnalogEnd", record.AnalogEnd); d.differs) {
        QString v = d.value;
        v.remove(QLatin1Char('+'));
        if (!v.isEmpty())
            strict({QLatin1Char('e') + v});
    }
    const qint32 printFactor = DigitsValue(record.PrintCycleFactor);
    if (const int n = file.ReadInteger(section, QStringLiteral("PrintCycleFactor"), printFactor); n != printFactor)
        strict({QLatin1Char('z') + Two(n)});
    if (calibrationUnlocked) {
        if (const TDiff d = diff("CalOffset", record.CalOffset); d.differs) {
            QString v = d.value;
            v.remove(QLatin1Char('+'));
            // Sign and magnitude, as the calibration field writes it: a
            // negative offset must come back negative.
            const quint16 word = quint16((DigitsMagnitude(v) & 0x7FFF) | (DigitsValue(v) < 0 ? 0x8000 : 0));
            steps.append({TRestoreStep::ConnectorWord, {}, word, CalibrationAddress(false, index)});
        }
        if (const TDiff d = diff("CalFactor", record.CalFactor); d.differs) {
            QString v = d.value;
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

void RestoreSection(int index, const TIniFile& file, const QString& section, bool& written, TChanData& record)
{
    for (const TRestoreStep& step : SectionSteps(index, file, section, record, CalibrationUnlocked())) {
        switch (step.kind) {
        case TRestoreStep::Strict:
            RunStrict(step.lines);
            break;
        case TRestoreStep::Plain:
            RunPlain(step.lines);
            break;
        case TRestoreStep::ConnectorWord:
            WriteConnectorWord(step.word, step.memoryAddress);
            written = true;
            break;
        }
    }
}

void RestoreConnector(const QString& fileName, const TRestoreContext& context)
{
    TDeviceData& device = DeviceAt(context.address);
    const TIniFile file(fileName);
    RunRestore(context, [&](bool& sent, bool& written, int& target) {
        if (file.ReadString(kCommon, QStringLiteral("SIG"), QString()) != QLatin1String(ConnectorFileSignature))
            throw Error("BadStckFile");
        // Until a range in the file names another point, the clean-up
        // refills the one the window shows.
        target = DigitsValue(context.pointText);
        const int c = ConnectorNumber(context.connectorText);
        const int l1 = device.ConnCount;
        std::array<int, 4> p{};
        for (int k = 0; k < 4; ++k)
            p[size_t(k)] = c + k * l1;
        // A point number the instrument cannot be asked for gets nothing.
        auto valid = [&](int k) { return p[size_t(k)] >= 0 && p[size_t(k)] < MaxPoints && (k == 0 || l1 > 0); };

        // Ranges and multiplexers first: a new range resets the point's
        // parameters, so they can only be restored after it.
        bool found = false;
        for (int k = 0; k < 4; ++k) {
            if (!valid(k))
                continue;
            const QString section = ChannelSection(k);
            int r = -1;
            QString m;
            if (file.SectionExists(section)) {
                r = RangeRowOf(file.ReadString(section, QStringLiteral("Range"), QString()));
                if (r >= 0 && !found) {
                    found = true;
                    target = p[size_t(k)];
                }
                m = file.ReadString(section, QStringLiteral("Multiplexer"), QString());
            }
            const QStringList head{QLatin1Char('E') + Two(p[size_t(k)]), QStringLiteral("f1"), QStringLiteral("k0")};
            sent = true;
            if (!m.isEmpty() && r >= 0) {
                if (const int i = MultiplexerRowOf(m); i >= 0)
                    RunStrict(head + QStringList{QLatin1String(MultiplexerTable[i].Code), QLatin1String(RangeTable[r].Code)});
            } else {
                RunStrict(head + QStringList{r >= 0 ? QLatin1String(RangeTable[r].Code) : QStringLiteral("C00")});
            }
        }
        if (context.RebuildPointList)
            context.RebuildPointList();
        const std::array<TChanData*, 4> entries =
            context.Refill ? context.Refill(target) : std::array<TChanData*, 4>{};

        for (int k = 0; k < 4; ++k) {
            TChanData* entry = entries[size_t(k)];
            const QString section = ChannelSection(k);
            if (!valid(k) || !entry || !entry->Present || !file.SectionExists(section))
                continue;
            RunStrict({QLatin1Char('E') + Two(p[size_t(k)])});
            RestoreSection(k, file, section, written, *entry);
        }
    });
}

void RestoreChannel(const QString& fileName, const TRestoreContext& context)
{
    DeviceAt(context.address);
    const TIniFile file(fileName);
    RunRestore(context, [&](bool& sent, bool& written, int& target) {
        target = DigitsValue(context.pointText);
        if (file.ReadString(kCommon, QStringLiteral("SIG"), QString()) != QLatin1String(ChannelFileSignature))
            throw Error("BadStckFile");
        ConnectorNumber(context.connectorText);
        if (!file.SectionExists(kActive))
            throw Error("BadStckFile");
        const int r = RangeRowOf(file.ReadString(kActive, QStringLiteral("Range"), QString()));
        if (r < 0)
            throw Error("BadStckFile");

        // No "E": the window selected the point when it was filled.
        const QString m = file.ReadString(kActive, QStringLiteral("Multiplexer"), QString());
        const QStringList head{QStringLiteral("f1"), QStringLiteral("k0")};
        sent = true;
        if (!m.isEmpty()) {
            if (const int i = MultiplexerRowOf(m); i >= 0)
                RunStrict(head + QStringList{QLatin1String(MultiplexerTable[i].Code), QLatin1String(RangeTable[r].Code)});
        } else {
            RunStrict(head + QStringList{QLatin1String(RangeTable[r].Code)});
        }
        if (context.RebuildPointList)
            context.RebuildPointList();
        const std::array<TChanData*, 4> entries =
            context.Refill ? context.Refill(target) : std::array<TChanData*, 4>{};
        for (TChanData* entry : entries) {
            if (entry && entry->Present && entry->PointNo == target) {
                RestoreSection(entry->ConnIndex, file, kActive, written, *entry);
                break;
            }
        }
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
    context.address = page.address;
    context.pointText = page.pointNumber;
    context.connectorText = page.connector;
    context.RebuildPointList = [] {
        TNoListSink none;
        BuildPointList(none);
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
