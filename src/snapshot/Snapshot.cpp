/*
 * Saves instruments on the bus to files and compares such files with what the instruments hold
 * now. ReadInstrument fills an instrument's record in DeviceTable, and the save and plan functions
 * read that record. SaveInstrumentFiles writes a configuration file (.agc) and one file per used
 * connector (.stc), and SaveBusSnapshot adds a JSON manifest listing them. DevConfPlan,
 * ConnectorPlan and ChannelPlan each produce a TPlan of differing entries, and InstrumentPlan
 * gathers them for the user to confirm. ApplyInstrument then loads only the files that the plan
 * says differ, and every failure is thrown as an EOtlError with localized text.
 */
#include "Snapshot.h"

#include "COMMLink.h"
#include "ConnectorFiles.h"
#include "DevConfFile.h"
#include "DeviceScan.h"
#include "FileRead.h"
#include "FileReadText.h"
#include "IniFile.h"
#include "Language.h"
#include "OtlError.h"
#include "PointList.h"
#include "PointProgramming.h"
#include "Transaction.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <map>
#include <optional>

namespace {

// Pads to at least two digits: 5 gives "05", while 123 stays "123".
QString Two(int n) { return QString::number(n).rightJustified(2, QLatin1Char('0')); }

const QString kCommon = QStringLiteral("Common");
QString ChannelSection(int k) { return QStringLiteral("Channel%1").arg(k); }

// Keys a restore reads as numbers, with the instrument's value standing in
// for a missing one.
bool IsNumberKey(const QString& key)
{
    return key == QLatin1String("ElementFlags") || key == QLatin1String("LockingMode")
           || key == QLatin1String("PrintCycleFactor");
}

// Keys a restore only ever sets: a file without them leaves the
// instrument's value as it is.
bool IsSetOnlyKey(const QString& key)
{
    return key == QLatin1String("CalOffset") || key == QLatin1String("CalFactor") || key == QLatin1String("Exponent");
}

// Reads at most MaxExchangeFileBytes. Any read problem becomes an exception whose text comes from
// the given language key, so callers only ever receive a readable file.
TIniFile ReadFile(const QString& path, const char* unreadableKey)
{
    TIniFile file(path, MaxExchangeFileBytes);
    if (const QString why = IniReadErrorText(file, QLatin1String(unreadableKey)); !why.isEmpty())
        throw EOtlError(why);
    return file;
}

// The differences between the point keys the instrument holds (`now`,
// empty for a point that is off) and a file's section (`file`, empty for
// a point the file does not have).
void ComparePoint(TPlan& plan, int address, int point, const std::optional<QList<std::pair<QString, QString>>>& now,
                  const std::optional<QList<std::pair<QString, QString>>>& file)
{
    // Neither side has the point, so there is nothing to compare.
    if (!now && !file)
        return;
    const QString range = QStringLiteral("Range");
    if (!now || !file) {
        // Switched on or off: the range tells it; a point switched on
        // gets every value of its section.
        TPlanEntry e{address, point, range, QString(), QString(), bool(now), bool(file)};
        const auto& side = now ? *now : *file;
        for (const auto& [k, v] : side)
            if (k == range)
                (now ? e.now : e.after) = v;
        plan << e;
        if (file)
            for (const auto& [k, v] : *file)
                if (k != range)
                    plan << TPlanEntry{address, point, k, QString(), v, false, true};
        return;
    }
    // These maps exist for lookup by key. If a key appears twice on one side, the std::map range
    // constructor keeps its first value.
    std::map<QString, QString> n(now->begin(), now->end());
    std::map<QString, QString> f(file->begin(), file->end());
    auto check = [&](const QString& key) {
        const auto in = n.find(key);
        const auto saved = f.find(key);
        const bool nowSet = in != n.end();
        const bool fileSet = saved != f.end();
        // A number or set-only key that the file lacks is no change, because the restore keeps the
        // instrument's value for it.
        if (!fileSet && (IsNumberKey(key) || IsSetOnlyKey(key)))
            return;
        const QString a = nowSet ? in->second : QString();
        const QString b = fileSet ? saved->second : QString();
        bool same;
        // Number keys are compared through DigitsValue, not as text. Any other key held by only
        // one side always differs. Texts present on both sides are compared after ExchangeText,
        // through SameNormalized.
        if (IsNumberKey(key))
            same = DigitsValue(a) == DigitsValue(b);
        else if (nowSet != fileSet)
            same = false;
        else
            same = SameNormalized(ExchangeText(a), ExchangeText(b));
        if (!same)
            plan << TPlanEntry{address, point, key, a, b, nowSet, fileSet};
    };
    // In the files' key order, then any key only one side has.
    QStringList order;
    for (const auto& [k, v] : *now)
        order << k;
    for (const auto& [k, v] : *file)
        if (!order.contains(k))
            order << k;
    for (const QString& key : std::as_const(order))
        check(key);
}

// Returns nullopt when the file has no such section, which ComparePoint reads as the point being
// off in the file.
std::optional<QList<std::pair<QString, QString>>> SectionOf(const TIniFile& file, const QString& section)
{
    if (!file.SectionExists(section))
        return std::nullopt;
    return file.ReadSectionValues(section);
}

// Returns nullopt for a point that is off on the instrument. Otherwise it returns the point's keys
// in the form a saved file holds them, so both sides compare alike.
std::optional<QList<std::pair<QString, QString>>> RecordOf(const TChanData& c)
{
    if (!c.Present)
        return std::nullopt;
    return PointKeyTexts(c);
}

} // namespace

// Builds a one-line text for an entry. For example, address 3, point 7, Range unset now and "x"
// after gives "03 <pointWord> 07 Range <off> -> x". An entry with no point omits the point part.
QString PlanLine(const TPlanEntry& e, const QString& pointWord, const QString& unset, const QString& off)
{
    const bool range = e.setting == QLatin1String("Range") && e.point >= 0;
    auto shown = [&](bool set, const QString& v) {
        if (!set)
            return range ? off : unset;
        return v.trimmed().isEmpty() ? unset : v.trimmed();
    };
    QString line = Two(e.address) + QLatin1Char(' ');
    if (e.point >= 0)
        line += pointWord + QLatin1Char(' ') + Two(e.point) + QLatin1Char(' ');
    return line + e.setting + QLatin1Char(' ') + shown(e.nowSet, e.now) + QStringLiteral(" -> ")
           + shown(e.afterSet, e.after);
}

// Returns the device keys in the order DevConfPlan walks them. Flags become "1" or "0" and
// integers become decimal text; the other values pass through as they are.
QList<std::pair<QString, QString>> DevConfKeyTexts(const TDevConfValues& v)
{
    auto flag = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
    auto number = [](int n) { return QString::number(n); };
    return {
        {QStringLiteral("DeviceName"), v.DeviceName},
        {QStringLiteral("PrintCycle"), v.PrintCycle},
        {QStringLiteral("MeasCycle"), v.MeasCycle},
        {QStringLiteral("MeasRate"), number(v.MeasRate)},
        {QStringLiteral("AtmPressure"), v.AtmPressure},
        {QStringLiteral("Hysteresis"), v.Hysteresis},
        {QStringLiteral("AnalogChannel"), v.AnalogChannel},
        {QStringLiteral("DeviceChannels"), v.DeviceChannels},
        {QStringLiteral("ScannerChannels"), v.ScannerChannels},
        {QStringLiteral("PrintStoring"), flag(v.PrintStoring)},
        {QStringLiteral("Format"), number(v.Format)},
        {QStringLiteral("MeasStoring"), flag(v.MeasStoring)},
        {QStringLiteral("ContScan"), flag(v.ContScan)},
        {QStringLiteral("ContStore"), flag(v.ContStore)},
        {QStringLiteral("ContPrint"), flag(v.ContPrint)},
        {QStringLiteral("Frequency"), number(v.Frequency)},
        {QStringLiteral("ClearAtStart"), flag(v.ClearAtStart)},
        {QStringLiteral("RingMemory"), flag(v.RingMemory)},
        {QStringLiteral("Year4Digit"), flag(v.Year4Digit)},
        {QStringLiteral("AlarmprintOff"), flag(v.AlarmprintOff)},
        {QStringLiteral("BuzzerOff"), flag(v.BuzzerOff)},
        {QStringLiteral("Config7"), flag(v.Config7)},
        {QStringLiteral("Config8"), flag(v.Config8)},
        {QStringLiteral("StartTime"), v.StartTime},
        {QStringLiteral("EndTime"), v.EndTime},
        {QStringLiteral("StartDate"), v.StartDate},
        {QStringLiteral("EndDate"), v.EndDate},
    };
}

QList<std::pair<QString, QString>> PointKeyTexts(const TChanData& c)
{
    // Written into a file that never reaches the disk.
    TIniFile scratch(QString(), 0);
    scratch.SetAutoFlush(false);
    const QString section = QStringLiteral("P");
    // WritePointKeys produces the same keys and texts that a saved connector file holds, so this
    // section can be compared key by key with a file's section.
    WritePointKeys(scratch, section, c);
    return scratch.ReadSectionValues(section);
}

TPlan DevConfPlan(int address, const TDeviceData& d, const TIniFile& agc)
{
    const TDevConfValues values = DevConfValuesOf(d);
    const QString section = QString::fromLatin1(DevConfSection);
    // entryKeys are compared as integers and flagKeys as zero versus nonzero against "1". For
    // example, a file value "2" for a flag that is now "1" counts as the same. A file value that
    // does not parse as an integer always counts as a change for these keys.
    static const QStringList entryKeys{QStringLiteral("MeasRate"), QStringLiteral("Format"), QStringLiteral("Frequency")};
    static const QStringList flagKeys{
        QStringLiteral("PrintStoring"), QStringLiteral("MeasStoring"), QStringLiteral("ContScan"),
        QStringLiteral("ContStore"), QStringLiteral("ContPrint"), QStringLiteral("ClearAtStart"),
        QStringLiteral("RingMemory"), QStringLiteral("Year4Digit"), QStringLiteral("AlarmprintOff"),
        QStringLiteral("BuzzerOff"), QStringLiteral("Config7"), QStringLiteral("Config8")};
    TPlan plan;
    for (const auto& [key, now] : DevConfKeyTexts(values)) {
        // A missing key loads the value shown: no change.
        if (!agc.ValueExists(section, key))
            continue;
        const QString after = agc.ReadString(section, key, QString());
        const bool board = key == QLatin1String("DeviceChannels") || key == QLatin1String("ScannerChannels");
        // A board count matters only when that board is enabled on the instrument and the file
        // asks for a nonzero count; otherwise the key is skipped.
        if (board) {
            const bool enabled = key == QLatin1String("DeviceChannels") ? values.DeviceChannelsEnabled
                                                                         : values.ScannerChannelsEnabled;
            if (!enabled || after.toInt() == 0)
                continue;
        }
        bool same;
        bool ok = false;
        const int n = after.trimmed().toInt(&ok);
        if (flagKeys.contains(key))
            same = ok && (n != 0) == (now == QLatin1String("1"));
        else if (entryKeys.contains(key))
            same = ok && n == now.toInt();
        else
            same = SameNormalized(now, after);
        if (!same)
            plan << TPlanEntry{address, -1, key, now, after, true, true};
    }
    return plan;
}

TPlan ConnectorPlan(int address, const TDeviceData& d, int connector, const TIniFile& stc)
{
    TPlan plan;
    // Only the first four points of a connector are compared. Position k in this list matches
    // section Channel<k> of the file, counting from 0.
    const QList<int> points = ConnectorPointNumbers(d, connector).mid(0, 4);
    for (int k = 0; k < int(points.size()); ++k) {
        const int p = points[k];
        ComparePoint(plan, address, p, RecordOf(d.Chans[size_t(p)]), SectionOf(stc, ChannelSection(k)));
    }
    return plan;
}

TPlan ChannelPlan(int address, const TDeviceData& d, int point, const TIniFile& stc)
{
    TPlan plan;
    // A point outside 0..MaxPoints-1 gives an empty plan instead of indexing past Chans.
    if (point < 0 || point >= MaxPoints)
        return plan;
    // A single-point file keeps its point in the ActiveChannel section, whatever the point's
    // number.
    ComparePoint(plan, address, point, RecordOf(d.Chans[size_t(point)]),
                 SectionOf(stc, QStringLiteral("ActiveChannel")));
    return plan;
}

int ConnectorOfFile(const TIniFile& stc)
{
    bool ok = false;
    const int c = stc.ReadString(kCommon, QStringLiteral("STC"), QString()).trimmed().toInt(&ok);
    // The connector is read from Common/STC and accepted only in 0..99, the range two name digits
    // can hold; anything else gives -1.
    return ok && c >= 0 && c <= 99 ? c : -1;
}

QList<int> UsedConnectors(const TDeviceData& d)
{
    QList<int> out;
    // Only the first min(MaxChan, MaxPoints) points are scanned. The result lists the connectors
    // of present points, each once, in ascending order.
    for (int n = 0; n < std::min(d.MaxChan, MaxPoints); ++n)
        if (d.Chans[size_t(n)].Present) {
            const int c = ConnectorOfPoint(d, n);
            if (c >= 0 && !out.contains(c))
                out << c;
        }
    std::sort(out.begin(), out.end());
    return out;
}

QString ConfigFileName(int address) { return Two(address) + QStringLiteral(".agc"); }
// Address 3 and connector 12 give "03-12.stc", the form ConnectorNamePattern reads back.
QString ConnectorFileName(int address, int connector) { return Two(address) + QLatin1Char('-') + Two(connector) + QStringLiteral(".stc"); }

bool ReadInstrument(int address)
{
    // Returns false only when nothing answers at the address. An instrument that answers but
    // cannot be read throws instead, so SaveBusSnapshot counts only silent addresses as failures.
    if (ProbeAddress(address) != TAddressAnswer::Found)
        return false;
    bool cancelled = false;
    if (const int rc = ReadFoundDevice(address, &cancelled); rc != 0 || cancelled)
        throw EOtlError(LangText(QStringLiteral("NoReaction")));
    TDeviceData& d = DeviceTable()[size_t(address)];
    d.Present = true;
    if (d.Programmable) {
        TNoListSink none;
        int read = 0;
        // A nonzero read count is taken as a failed point-list read.
        BuildPointList(none, &read, address);
        if (read != 0)
            throw EOtlError(LangText(QStringLiteral("NoReaction")));
    }
    return true;
}

QStringList SaveInstrumentFiles(int address, const QString& dir)
{
    const TDeviceData& d = DeviceTable()[size_t(address)];
    QStringList names;
    // An instrument that is not programmable gets no files and an empty list, though
    // SaveBusSnapshot still lists it in the manifest.
    if (!d.Programmable)
        return names;
    const QString agc = ConfigFileName(address);
    QString error;
    if (!SaveConfig(QDir(dir).filePath(agc), DevConfValuesOf(d), &error))
        throw EOtlError(error);
    names << agc;
    // SaveConnector takes non-const TChanData pointers, so the same record is taken without const.
    // Slots past the connector's points stay null.
    TDeviceData& record = DeviceTable()[size_t(address)];
    for (const int c : UsedConnectors(d)) {
        std::array<TChanData*, 4> entries{};
        const QList<int> points = ConnectorPointNumbers(d, c).mid(0, 4);
        for (int k = 0; k < int(points.size()); ++k)
            entries[size_t(k)] = &record.Chans[size_t(points[k])];
        const QString name = ConnectorFileName(address, c);
        SaveConnector(QDir(dir).filePath(name), entries);
        names << name;
    }
    return names;
}

namespace {

const QRegularExpression& ConnectorNamePattern()
{
    static const QRegularExpression re(QStringLiteral("^([0-9]{2})-([0-9]{2})\\.stc$"));
    return re;
}

// The connector a file of the snapshot belongs to: the one it was saved
// from, which its name repeats.
int ConnectorOfSnapshotFile(const QString& name, const TIniFile& file)
{
    const QRegularExpressionMatch m = ConnectorNamePattern().match(name);
    const int c = ConnectorOfFile(file);
    // A file is rejected unless its name has the two-digit pattern, its connector digits equal
    // Common/STC and its signature matches. For example, "03-12.stc" with STC 12 passes, while STC
    // 13 throws BadStckFile naming the file.
    if (!m.hasMatch() || c < 0 || m.captured(2).toInt() != c
        || file.ReadString(kCommon, QStringLiteral("SIG"), QString()) != QLatin1String(ConnectorFileSignature))
        throw EOtlError(LangText(QStringLiteral("BadStckFile")) + QStringLiteral(" (") + name + QLatin1Char(')'));
    return c;
}

} // namespace

TPlan InstrumentPlan(int address, const QString& dir, const QStringList& files)
{
    const TDeviceData& d = DeviceTable()[size_t(address)];
    TPlan plan;
    QList<int> covered;
    for (const QString& name : files) {
        const QString path = QDir(dir).filePath(name);
        // Any name that does not end in .agc is treated as a connector file.
        if (name.endsWith(QLatin1String(".agc"))) {
            plan << DevConfPlan(address, d, ReadFile(path, "FileUnreadable"));
        } else {
            const TIniFile stc = ReadFile(path, "StckFileUnreadable");
            const int c = ConnectorOfSnapshotFile(name, stc);
            covered << c;
            plan << ConnectorPlan(address, d, c, stc);
        }
    }
    // A connector without a file had no point on when it was saved.
    if (!files.isEmpty())
        for (const int c : UsedConnectors(d))
            if (!covered.contains(c))
                for (const int p : ConnectorPointNumbers(d, c).mid(0, 4))
                    if (d.Chans[size_t(p)].Present)
                        plan << TPlanEntry{address, p, QStringLiteral("Range"), d.Chans[size_t(p)].Range, QString(),
                                           true, false};
    return plan;
}

void ApplyInstrument(int address, const QString& dir, const QStringList& files, const TPlan& plan,
                     const std::function<void(const QString&)>& inform)
{
    TDeviceData& d = DeviceTable()[size_t(address)];
    // Returns true when any plan entry satisfies pred. Files whose part of the plan is empty are
    // skipped, so unchanged things are never sent.
    auto differs = [&](auto pred) { return std::any_of(plan.begin(), plan.end(), pred); };
    // A change of board count renumbers the points, so the point list is rebuilt after the
    // configuration load and before the connector restores look points up.
    const bool boards = differs([](const TPlanEntry& e) {
        return e.point < 0 && (e.setting == QLatin1String("DeviceChannels") || e.setting == QLatin1String("ScannerChannels"));
    });
    for (const QString& name : files) {
        // The .agc file is loaded only when the plan has at least one entry for the whole
        // instrument.
        if (!name.endsWith(QLatin1String(".agc")) || !differs([](const TPlanEntry& e) { return e.point < 0; }))
            continue;
        TCOMMLink* link = CommLink();
        if (!link)
            throw EOtlError(LangText(QStringLiteral("NoReaction")));
        // The load reads the device back itself.
        const TDevConfLoadResult r = LoadDeviceConfig(*link, address, QDir(dir).filePath(name), [](int) {});
        // A step failure with a refused line is thrown as ERefusedError carrying that line, so the
        // line the instrument rejected can be shown.
        if (r.status == TDevConfLoadStatus::StepFailed && !r.refusedLine.isEmpty())
            throw ERefusedError(r.message, r.refusedLine);
        if (r.status != TDevConfLoadStatus::Loaded)
            throw EOtlError(r.message);
    }
    // New boards number the points anew.
    if (boards) {
        TNoListSink none;
        BuildPointList(none, nullptr, address);
    }

    auto restore = [&](const QString& path, int c, const QList<int>& points) {
        // A Range or Multiplexer entry for these points is what makes RebuildPointList reread the
        // list, and it does so at most once per connector.
        bool rangeChanges = false;
        for (const TPlanEntry& e : plan)
            if (points.contains(e.point) && (e.setting == QLatin1String("Range") || e.setting == QLatin1String("Multiplexer")))
                rangeChanges = true;
        TPointPage page;
        // The target is the first present point of the connector. When none is present it falls
        // back to the first listed point, or to 0 for an empty list.
        int target = -1;
        for (const int p : points)
            if (target < 0 && d.Chans[size_t(p)].Present)
                target = p;
        if (target < 0)
            target = points.value(0, 0);
        TRestoreContext context;
        context.device = TDeviceContext(address, target);
        context.connectorText = QString::number(c);
        // The list is read again only where a new range reset the points'
        // values; the records are current otherwise.
        bool reread = false;
        context.RebuildPointList = [&] {
            if (!rangeChanges || reread)
                return;
            reread = true;
            TNoListSink none;
            BuildPointList(none, nullptr, address);
        };
        // A negative point means the target. When the page cannot be filled, an array of nulls is
        // returned.
        context.Refill = [&](int point) {
            const int p = point >= 0 ? point : target;
            if (FillPointPage(address, p, page) != 0)
                return std::array<TChanData*, 4>{};
            return page.connectorPoints;
        };
        context.Inform = inform;
        RestoreConnectorFile(path, context);
    };
    for (const QString& name : files) {
        if (!name.endsWith(QLatin1String(".stc")))
            continue;
        const QString path = QDir(dir).filePath(name);
        const TIniFile stc = ReadFile(path, "StckFileUnreadable");
        const int c = ConnectorOfSnapshotFile(name, stc);
        const QList<int> points = ConnectorPointNumbers(d, c).mid(0, 4);
        // Connector files with no planned change are not restored.
        if (!differs([&](const TPlanEntry& e) { return points.contains(e.point); }))
            continue;
        restore(path, c, points);
    }
    // Connectors without a file: their points were off.
    for (const TPlanEntry& e : plan) {
        // Only Range entries that switch a point off are handled here. Those whose connector has a
        // file in the list were already handled by the restore.
        if (e.point < 0 || e.afterSet || e.setting != QLatin1String("Range"))
            continue;
        bool inFile = false;
        for (const QString& name : files)
            if (name.endsWith(QLatin1String(".stc")) && ConnectorNamePattern().match(name).captured(2).toInt()
                                                             == ConnectorOfPoint(d, e.point))
                inFile = true;
        if (inFile)
            continue;
        // The point is selected before the link sends its lines.
        const TDeviceContext point(address, e.point);
        point.Select();
        TCOMMLink* link = CommLink();
        if (!link)
            throw EOtlError(LangText(QStringLiteral("NoReaction")));
        link->RunLinesPaced({PointCommand(e.point), QStringLiteral("C00")});
    }
}

QList<TSnapshotEntry> SaveBusSnapshot(const QString& dir, const QString& port,
                                      const std::function<bool(const TSnapshotEntry&)>& saved)
{
    QList<TSnapshotEntry> entries;
    QJsonArray instruments;
    int failures = 0;
    // The scan stops once a fourth address in total has not answered, whether or not the silences
    // were consecutive. For example, silent addresses 0, 1, 2 and 3 end it before address 4.
    for (int a = 0; a < MaxDevices && failures <= 3; ++a) {
        if (!ReadInstrument(a)) {
            ++failures;
            continue;
        }
        const TDeviceData& d = DeviceTable()[size_t(a)];
        TSnapshotEntry e{a, d.DeviceName, d.Version, d.ModuleName, d.MaxChan, d.Programmable, SaveInstrumentFiles(a, dir)};
        entries << e;
        instruments.append(QJsonObject{{QStringLiteral("address"), a},
                                       {QStringLiteral("name"), e.name},
                                       {QStringLiteral("version"), e.version},
                                       {QStringLiteral("model"), e.model},
                                       {QStringLiteral("pointCount"), e.pointCount},
                                       {QStringLiteral("programmable"), e.programmable},
                                       {QStringLiteral("files"), QJsonArray::fromStringList(e.files)}});
        // When the callback returns false, the scan stops and the entries found so far are
        // returned without a manifest being written.
        if (saved && !saved(e))
            return entries;
    }
    // When no instrument answered, no manifest is written.
    if (entries.isEmpty())
        return entries;
    const QDateTime now = QDateTime::currentDateTime();
    // The time is local, written in ISO form with its UTC offset.
    const QJsonObject manifest{{QStringLiteral("when"), now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate)},
                               {QStringLiteral("port"), port},
                               {QStringLiteral("instruments"), instruments}};
    const QString path = QDir(dir).filePath(QLatin1String(SnapshotManifestName));
    // QSaveFile replaces the manifest only on commit, so a failed write leaves any earlier
    // manifest in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(manifest).toJson(QJsonDocument::Indented)) < 0
        || !file.commit())
        throw EOtlError(FormatText(LangText(QStringLiteral("SnapshotNotWritten")), {path, file.errorString()}));
    return entries;
}

QList<TSnapshotEntry> ReadSnapshotManifest(const QString& dir)
{
    const QString path = QDir(dir).filePath(QLatin1String(SnapshotManifestName));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EOtlError(FormatText(LangText(QStringLiteral("SnapshotUnreadable")), {path, file.errorString()}));
    QJsonParseError error;
    // At most MaxExchangeFileBytes are read. A longer manifest is cut off, fails to parse and is
    // rejected as bad.
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(MaxExchangeFileBytes), &error);
    const EOtlError bad(FormatText(LangText(QStringLiteral("SnapshotBad")), {path}));
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw bad;
    QList<TSnapshotEntry> out;
    for (const QJsonValue& v : doc.object().value(QStringLiteral("instruments")).toArray()) {
        const QJsonObject o = v.toObject();
        TSnapshotEntry s;
        // A missing or non-integer address becomes -1. It is rejected, as is any address outside
        // 0..MaxDevices-1.
        s.address = o.value(QStringLiteral("address")).toInt(-1);
        if (s.address < 0 || s.address >= MaxDevices)
            throw bad;
        s.name = o.value(QStringLiteral("name")).toString();
        s.version = o.value(QStringLiteral("version")).toString();
        s.model = o.value(QStringLiteral("model")).toString();
        s.pointCount = o.value(QStringLiteral("pointCount")).toInt();
        s.programmable = o.value(QStringLiteral("programmable")).toBool();
        for (const QJsonValue& f : o.value(QStringLiteral("files")).toArray()) {
            const QString name = f.toString();
            // Only plain names inside the folder: a manifest never points elsewhere.
            if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
                || name.startsWith(QLatin1Char('.')))
                throw bad;
            s.files << name;
        }
        out << s;
    }
    return out;
}

// Differs when the model, point count or programmability differ. Name and version do not count, so
// a renamed instrument still matches.
bool OtherInstrument(const TSnapshotEntry& saved, const TDeviceData& now)
{
    return now.ModuleName != saved.model || now.MaxChan != saved.pointCount || now.Programmable != saved.programmable;
}
