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

// Zero-pads to two digits, as addresses are shown: 7 gives "07", 12 stays "12"; wider numbers are
// not cut.
QString Two(int n) { return QString::number(n).rightJustified(2, QLatin1Char('0')); }

// Hands the link's information messages to LinkUi with an empty caption; ApplyInstrument gets it
// as its message callback.
void Inform(const QString& text)
{
    LinkUi().ShowMessage(QString(), text);
}

// The localized words are fetched once, before the loop. In JSON mode each entry is its own
// object, with "now" or "after" null when that side is unset and "point" only for entries whose
// point is zero or more; otherwise each entry is one PlanLine. An empty plan prints nothing, and
// the one flush at the end shows the plan before the caller goes on.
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
    // The file is read within the MaxExchangeFileBytes limit; an empty error text means it was
    // readable, any other text ends the command with CtlBadFile, worded from the caller's key.
    const TIniFile file(path, MaxExchangeFileBytes);
    if (const QString why = IniReadErrorText(file, QLatin1String(unreadableKey)); !why.isEmpty())
        throw ECtlFailure{CtlBadFile, why};
    // The entry is taken from DeviceTable as it stands, so the plan compares the file with what
    // was last read; the write commands call CtlReadDevice before coming here.
    PrintPlan(ctx, make(DeviceTable()[size_t(address)], file));
    return CtlOk;
}

} // namespace

int CtlConfigPlan(TCtlContext& ctx, int address, const QString& file)
{
    // For a configuration file the make callback hands the device and file to DevConfPlan.
    return DryRun(ctx, address, file, "FileUnreadable", [&](const TDeviceData& d, const TIniFile& agc) {
        return DevConfPlan(address, d, agc);
    });
}

int CtlConnectorPlan(TCtlContext& ctx, int address, int point, const QString& file)
{
    const TDeviceData& d = DeviceTable()[size_t(address)];
    // The point must be in 0..MaxPoints-1 and present on the instrument as read; this is checked
    // before the file is opened, so a bad point is reported as CtlBadArgs even when the file is
    // unreadable too.
    if (point < 0 || point >= MaxPoints || !d.Chans[size_t(point)].Present)
        throw ECtlFailure{CtlBadArgs, FormatText(LangText(QStringLiteral("PointNotPresent")), {point})};
    return DryRun(ctx, address, file, "StckFileUnreadable", [&](const TDeviceData& dev, const TIniFile& stc) {
        // A missing SIG key reads as an empty string and fails like a wrong one; the EOtlError
        // thrown is turned into an exit status by the caller's Guarded.
        if (stc.ReadString(QStringLiteral("Common"), QStringLiteral("SIG"), QString())
            != QLatin1String(ConnectorFileSignature))
            throw EOtlError(LangText(QStringLiteral("BadStckFile")));
        // A connector file is planned against the connector that holds the point, not the point
        // itself.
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
        // Unlike the connector plan, the channel plan works on the point number directly.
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
        // Hidden and system entries count too, so a folder holding only dot files is refused, and
        // a path that is a plain file is refused the same way.
        if (!QFileInfo(dir).isDir() || !folder.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            throw ECtlFailure{CtlBadArgs, CtlText(QStringLiteral("SnapshotDirNotEmpty"), {dir})};
    } else if (!QDir().mkpath(dir)) {
        // mkpath also creates missing parent folders; failing that, the command ends with
        // CtlFailed.
        throw ECtlFailure{CtlFailed, CtlText(QStringLiteral("SnapshotNotWritten"), {dir, QString()})};
    }

    // The callback runs once per saved instrument: in text mode it prints address, name and file
    // count, and it returns false once an interruption has been seen.
    const QList<TSnapshotEntry> saved = SaveBusSnapshot(dir, Serial1().DevicePath(), [&](const TSnapshotEntry& e) {
        if (!ctx.json) {
            ctx.out << CtlVisible(CtlText(QStringLiteral("SnapshotSaved"), {Two(e.address), e.name, QString::number(e.files.size())}))
                    << '\n';
            ctx.out.flush();
        }
        return !CtlWasInterrupted();
    });
    // Interruption is checked before emptiness, so an interrupted backup ends with CtlInterrupted
    // even if nothing was saved.
    if (CtlWasInterrupted())
        throw ECtlFailure{CtlInterrupted, CtlText(QStringLiteral("Interrupted"))};
    if (saved.isEmpty())
        throw ECtlFailure{CtlNoDevice, CtlText(QStringLiteral("NoInstruments"))};
    QJsonArray instruments;
    for (const TSnapshotEntry& e : saved)
        instruments.append(QJsonObject{{QStringLiteral("address"), e.address}, {QStringLiteral("files"), QJsonArray::fromStringList(e.files)}});
    // In JSON mode the single object comes only at the end, listing each instrument's address and
    // files; text mode has already printed its lines.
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
    // -1 stands for every entry of the manifest; otherwise only the entry with that address is
    // restored.
    const int onlyAddress = only.isNull() ? -1 : CtlAddress(only);
    QList<TSnapshotEntry> saved;
    try {
        // A manifest that cannot be read ends the command as a bad file, with the error's text.
        saved = ReadSnapshotManifest(dir);
    } catch (const EOtlError& e) {
        throw ECtlFailure{CtlBadFile, e.Text()};
    }

    // incomplete marks any instrument skipped or left differing while the others still go on, so
    // the command then ends with CtlDiffers; any tells whether the --address filter matched an
    // entry.
    bool incomplete = false;
    bool any = false;
    for (const TSnapshotEntry& s : saved) {
        if (onlyAddress >= 0 && s.address != onlyAddress)
            continue;
        any = true;
        // Checked before each instrument, so an interruption is noticed before the next one
        // starts.
        if (CtlWasInterrupted())
            throw ECtlFailure{CtlInterrupted, CtlText(QStringLiteral("Interrupted"))};
        const QString two = Two(s.address);
        // No answer at the address skips that instrument and marks the result incomplete instead
        // of ending the restore.
        if (!ReadInstrument(s.address)) {
            ctx.err << CtlText(QStringLiteral("NoDeviceAt"), {two}) << '\n';
            ctx.err.flush();
            incomplete = true;
            continue;
        }
        const TDeviceData& d = DeviceTable()[size_t(s.address)];
        // Another kind of instrument at the address takes other files.
        if (OtherInstrument(s, d)) {
            const QString text = CtlText(QStringLiteral("SnapshotOtherModel"),
                                         {two, d.ModuleName, QString::number(d.MaxChan), s.model, QString::number(s.pointCount)});
            ctx.err << CtlVisible(text) << '\n';
            ctx.err.flush();
            // With --force the warning is still printed and the files are restored anyway.
            if (!force) {
                incomplete = true;
                continue;
            }
        }
        // The plan compares the snapshot's files with the instrument just read; it is printed in
        // dry runs too, and an empty plan means nothing is sent.
        const TPlan plan = InstrumentPlan(s.address, dir, s.files);
        PrintPlan(ctx, plan);
        if (dryRun || plan.isEmpty())
            continue;
        ApplyInstrument(s.address, dir, s.files, plan, Inform);
        // Read again: only what the instrument reports counts as restored.
        if (!ReadInstrument(s.address))
            throw EOtlError(LangText(QStringLiteral("NoReaction")));
        // Unlike the first read, a failed re-read after sending ends the whole restore; a second
        // plan then shows what still differs, which goes to standard error and marks the result
        // incomplete.
        const TPlan left = InstrumentPlan(s.address, dir, s.files);
        if (!left.isEmpty()) {
            ctx.err << CtlText(QStringLiteral("SnapshotLeft"), {two}) << '\n';
            ctx.err.flush();
            // A context whose output is standard error, so the left-over plan is printed there in
            // the same format as the plan before it.
            TCtlContext errCtx{ctx.err, ctx.err, ctx.json, ctx.errIsTerminal, ctx.interactive};
            PrintPlan(errCtx, left);
            incomplete = true;
        }
    }
    // A filter matching no manifest entry is a usage error; an empty manifest without --address
    // ends with CtlOk.
    if (!any && onlyAddress >= 0)
        throw ECtlFailure{CtlBadArgs, CtlText(QStringLiteral("SnapshotNoAddress"), {Two(onlyAddress)})};
    return incomplete ? CtlDiffers : CtlOk;
}
