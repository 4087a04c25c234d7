// A snapshot of the whole bus (backup) and bringing the bus back to one
// (restore), with the plan of what would change printed first.
#include "CtlSnapshot.h"

#include "ConnectorFiles.h"
#include "DeviceScan.h"
#include "FileRead.h"
#include "FileReadText.h"
#include "IniFile.h"
#include "Language.h"
#include "LinkUi.h"
#include "OtlError.h"
#include "PointList.h"
#include "Serial.h"
#include "Snapshot.h"
#include "Transaction.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTextStream>

namespace {

const QString kManifest = QStringLiteral("bus.json");

QString Two(int n) { return QString::number(n).rightJustified(2, QLatin1Char('0')); }

void Inform(const QString& text)
{
    LinkUi().ShowMessage(QString(), text);
}

void WriteManifest(const QString& path, const QJsonObject& manifest)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(manifest).toJson(QJsonDocument::Indented));
        if (file.commit())
            return;
    }
    throw ECtlFailure{CtlFailed, CtlText(QStringLiteral("SnapshotNotWritten"), {path, file.errorString()})};
}

// An instrument of the manifest.
struct TSaved {
    int address = 0;
    QString name;
    QString model;
    int pointCount = 0;
    bool programmable = false;
    QStringList files;
};

QList<TSaved> ReadManifest(const QString& dir)
{
    const QString path = QDir(dir).filePath(kManifest);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ECtlFailure{CtlBadFile, CtlText(QStringLiteral("SnapshotUnreadable"), {path, file.errorString()})};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(MaxExchangeFileBytes), &error);
    auto bad = [&] { return ECtlFailure{CtlBadFile, CtlText(QStringLiteral("SnapshotBad"), {path})}; };
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw bad();
    QList<TSaved> out;
    for (const QJsonValue& v : doc.object().value(QStringLiteral("instruments")).toArray()) {
        const QJsonObject o = v.toObject();
        TSaved s;
        s.address = o.value(QStringLiteral("address")).toInt(-1);
        if (s.address < 0 || s.address >= MaxDevices)
            throw bad();
        s.name = o.value(QStringLiteral("name")).toString();
        s.model = o.value(QStringLiteral("model")).toString();
        s.pointCount = o.value(QStringLiteral("pointCount")).toInt();
        s.programmable = o.value(QStringLiteral("programmable")).toBool();
        for (const QJsonValue& f : o.value(QStringLiteral("files")).toArray()) {
            const QString name = f.toString();
            // Only plain names inside the folder: a manifest never points elsewhere.
            if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
                || name.startsWith(QLatin1Char('.')))
                throw bad();
            s.files << name;
        }
        out << s;
    }
    return out;
}

void PrintPlan(TCtlContext& ctx, const TPlan& plan)
{
    const QString pointWord = CtlText(QStringLiteral("PlanPoint"));
    const QString unset = CtlText(QStringLiteral("PlanNotSet"));
    const QString off = CtlText(QStringLiteral("PlanOff"));
    for (const TPlanEntry& e : plan) {
        if (ctx.json) {
            QJsonObject o{{QStringLiteral("address"), e.address}, {QStringLiteral("setting"), e.setting},
                          {QStringLiteral("now"), e.nowSet ? QJsonValue(e.now) : QJsonValue()},
                          {QStringLiteral("after"), e.afterSet ? QJsonValue(e.after) : QJsonValue()}};
            if (e.point >= 0)
                o.insert(QStringLiteral("point"), e.point);
            CtlPrintJson(ctx.out, o);
        } else {
            ctx.out << CtlVisible(PlanLine(e, pointWord, unset, off)) << '\n';
        }
    }
    ctx.out.flush();
}

// The "--dry-run" of a single file: the plan of the instrument as just read.
template <class MakePlan>
int DryRun(TCtlContext& ctx, int address, const QString& path, const char* unreadableKey, MakePlan make)
{
    const TIniFile file(path, MaxExchangeFileBytes);
    if (const QString why = IniReadErrorText(file, QLatin1String(unreadableKey)); !why.isEmpty())
        throw ECtlFailure{CtlBadFile, why};
    PrintPlan(ctx, make(DeviceTable()[size_t(address)], file));
    return CtlOk;
}

} // namespace

int CtlConfigPlan(TCtlContext& ctx, int address, const QString& file)
{
    return DryRun(ctx, address, file, "FileUnreadable", [&](const TDeviceData& d, const TIniFile& agc) {
        return DevConfPlan(address, d, agc);
    });
}

int CtlConnectorPlan(TCtlContext& ctx, int address, int point, const QString& file)
{
    const TDeviceData& d = DeviceTable()[size_t(address)];
    if (point < 0 || point >= MaxPoints || !d.Chans[size_t(point)].Present)
        throw ECtlFailure{CtlBadArgs, FormatText(LangText(QStringLiteral("PointNotPresent")), {point})};
    return DryRun(ctx, address, file, "StckFileUnreadable", [&](const TDeviceData& dev, const TIniFile& stc) {
        if (stc.ReadString(QStringLiteral("Common"), QStringLiteral("SIG"), QString())
            != QLatin1String(ConnectorFileSignature))
            throw EOtlError(LangText(QStringLiteral("BadStckFile")));
        return ConnectorPlan(address, dev, ConnectorOfPoint(dev, point), stc);
    });
}

int CtlChannelPlan(TCtlContext& ctx, int address, int point, const QString& file)
{
    const TDeviceData& d = DeviceTable()[size_t(address)];
    if (point < 0 || point >= MaxPoints || !d.Chans[size_t(point)].Present)
        throw ECtlFailure{CtlBadArgs, FormatText(LangText(QStringLiteral("PointNotPresent")), {point})};
    return DryRun(ctx, address, file, "StckFileUnreadable", [&](const TDeviceData& dev, const TIniFile& stc) {
        if (stc.ReadString(QStringLiteral("Common"), QStringLiteral("SIG"), QString())
            != QLatin1String(ChannelFileSignature))
            throw EOtlError(LangText(QStringLiteral("BadStckFile")));
        return ChannelPlan(address, dev, point, stc);
    });
}

int CtlBackup(TCtlContext& ctx, const QStringList& words)
{
    CtlExpectWords(words, 1, 1, "backup");
    const QString dir = words[0];
    QDir folder(dir);
    // Never mixed with an older snapshot or anything else.
    if (QFileInfo(dir).exists()) {
        if (!QFileInfo(dir).isDir() || !folder.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            throw ECtlFailure{CtlBadArgs, CtlText(QStringLiteral("SnapshotDirNotEmpty"), {dir})};
    } else if (!QDir().mkpath(dir)) {
        throw ECtlFailure{CtlFailed, CtlText(QStringLiteral("SnapshotNotWritten"), {dir, QString()})};
    }

    QJsonArray instruments;
    int found = 0;
    int failures = 0;
    for (int a = 0; a < MaxDevices && failures <= 3; ++a) {
        if (CtlWasInterrupted())
            throw ECtlFailure{CtlInterrupted, CtlText(QStringLiteral("Interrupted"))};
        // As the scan: up to the fourth address that does not answer.
        if (!ReadInstrument(a)) {
            ++failures;
            continue;
        }
        ++found;
        const TDeviceData& d = DeviceTable()[size_t(a)];
        const QStringList files = SaveInstrumentFiles(a, dir);
        QJsonArray names;
        for (const QString& f : files)
            names.append(f);
        instruments.append(QJsonObject{{QStringLiteral("address"), a},
                                       {QStringLiteral("name"), d.DeviceName},
                                       {QStringLiteral("version"), d.Version},
                                       {QStringLiteral("model"), d.ModuleName},
                                       {QStringLiteral("pointCount"), d.MaxChan},
                                       {QStringLiteral("programmable"), d.Programmable},
                                       {QStringLiteral("files"), names}});
        if (!ctx.json) {
            ctx.out << CtlVisible(CtlText(QStringLiteral("SnapshotSaved"), {Two(a), d.DeviceName, QString::number(files.size())})) << '\n';
            ctx.out.flush();
        }
    }
    if (found == 0)
        throw ECtlFailure{CtlNoDevice, CtlText(QStringLiteral("NoInstruments"))};
    const QJsonObject manifest{
        {QStringLiteral("when"), QDateTime::currentDateTime().toOffsetFromUtc(
                                     QDateTime::currentDateTime().offsetFromUtc()).toString(Qt::ISODate)},
        {QStringLiteral("port"), Serial1().DevicePath()},
        {QStringLiteral("instruments"), instruments}};
    // Last: a folder with a manifest holds a whole snapshot.
    WriteManifest(folder.filePath(kManifest), manifest);
    if (ctx.json)
        CtlPrintJson(ctx.out, QJsonObject{{QStringLiteral("dir"), dir}, {QStringLiteral("instruments"), instruments}});
    return CtlOk;
}

int CtlRestore(TCtlContext& ctx, const QStringList& args)
{
    QStringList words = args;
    const bool dryRun = CtlTakeFlag(words, QStringLiteral("--dry-run"));
    const bool force = CtlTakeFlag(words, QStringLiteral("--force"));
    const QString only = CtlTakeValue(words, QStringLiteral("--address"));
    CtlExpectWords(words, 1, 1, "restore");
    const QString dir = words[0];
    const int onlyAddress = only.isNull() ? -1 : CtlAddress(only);
    const QList<TSaved> saved = ReadManifest(dir);

    bool incomplete = false;
    bool any = false;
    for (const TSaved& s : saved) {
        if (onlyAddress >= 0 && s.address != onlyAddress)
            continue;
        any = true;
        if (CtlWasInterrupted())
            throw ECtlFailure{CtlInterrupted, CtlText(QStringLiteral("Interrupted"))};
        const QString two = Two(s.address);
        if (!ReadInstrument(s.address)) {
            ctx.err << CtlText(QStringLiteral("NoDeviceAt"), {two}) << '\n';
            ctx.err.flush();
            incomplete = true;
            continue;
        }
        const TDeviceData& d = DeviceTable()[size_t(s.address)];
        // Another kind of instrument at the address takes other files.
        if (d.ModuleName != s.model || d.MaxChan != s.pointCount || d.Programmable != s.programmable) {
            const QString text = CtlText(QStringLiteral("SnapshotOtherModel"),
                                         {two, d.ModuleName, QString::number(d.MaxChan), s.model, QString::number(s.pointCount)});
            ctx.err << CtlVisible(text) << '\n';
            ctx.err.flush();
            if (!force) {
                incomplete = true;
                continue;
            }
        }
        const TPlan plan = InstrumentPlan(s.address, dir, s.files);
        PrintPlan(ctx, plan);
        if (dryRun || plan.isEmpty())
            continue;
        ApplyInstrument(s.address, dir, s.files, plan, Inform);
        // Read again: only what the instrument reports counts as restored.
        if (!ReadInstrument(s.address))
            throw EOtlError(LangText(QStringLiteral("NoReaction")));
        const TPlan left = InstrumentPlan(s.address, dir, s.files);
        if (!left.isEmpty()) {
            ctx.err << CtlText(QStringLiteral("SnapshotLeft"), {two}) << '\n';
            ctx.err.flush();
            TCtlContext errCtx{ctx.err, ctx.err, ctx.json, ctx.errIsTerminal, ctx.interactive};
            PrintPlan(errCtx, left);
            incomplete = true;
        }
    }
    if (!any && onlyAddress >= 0)
        throw ECtlFailure{CtlBadArgs, CtlText(QStringLiteral("SnapshotNoAddress"), {Two(onlyAddress)})};
    return incomplete ? CtlDiffers : CtlOk;
}
