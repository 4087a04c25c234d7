// The write commands: each runs the otlcore sequence of its window (device
// and measuring-point programming, the configuration and connector files,
// the data memory) and only turns words into its arguments and its outcome
// into an exit status.
#include "CtlWrite.h"

#include "COMMLink.h"
#include "CtlSnapshot.h"
#include "ConnectorFiles.h"
#include "DataMemory.h"
#include "DevConfFile.h"
#include "DevProgramming.h"
#include "DevSetting.h"
#include "DeviceScan.h"
#include "Language.h"
#include "LinkUi.h"
#include "OtlError.h"
#include "PointList.h"
#include "PointSetting.h"
#include "Transaction.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace {

// Zero-pads to two digits: address 7 is shown as "07"; wider numbers are not cut.
QString Two(int n) { return QString::number(n).rightJustified(2, QLatin1Char('0')); }

// Runs a handler's work; an error of a shared sequence ends it with the
// status it stands for and the text the window would show.
template <class Work>
int Guarded(Work work)
{
    // The work's own status is returned as it is. ERefusedError is caught first so it passes out
    // unchanged with its own line; any other EOtlError becomes an ECtlFailure whose status
    // CtlExitOf picks from the error.
    try {
        return work();
    } catch (const ERefusedError&) {
        // Refused, whatever step's text it carries: told with its line.
        throw;
    } catch (const EOtlError& e) {
        throw ECtlFailure{CtlExitOf(e), e.Text()};
    }
}

// The status of a command that failed on the instrument: refused ("ERROR")
// or not answered.
ECtlFailure InstrumentFailure(int rc, const QString& name)
{
    // Called only for a non-zero code: rcRefused means the instrument refused the named setting,
    // any other code counts as no reaction.
    if (rc == rcRefused)
        return {CtlRefused, CtlText(QStringLiteral("SetRefused"), {name})};
    return {CtlNoReaction, NoAnswerText()};
}

// Accepts one or two characters starting with a digit, valued below MaxPoints: "7" and "07" give
// 7, while "+7" and "100" are refused. An empty word fails toInt first, so at(0) is never reached
// for it.
int PointNumber(const QString& word)
{
    bool ok = false;
    const int n = word.toInt(&ok);
    if (!ok || word.size() > 2 || n < 0 || n >= MaxPoints || !word.at(0).isDigit())
        throw ECtlFailure{CtlBadArgs, CtlText(QStringLiteral("BadPoint"), {word})};
    return n;
}

// CtlInsertNumber decides how "value" appears in JSON; a negative point leaves the "point" key
// out, as device settings pass.
void PrintValue(TCtlContext& ctx, int address, int point, const QString& name, const QString& value)
{
    if (ctx.json) {
        // As everywhere: "value" a number (null for a name, a time …), the
        // instrument's text beside it.
        QJsonObject o{{QStringLiteral("address"), address}, {QStringLiteral("field"), name}};
        CtlInsertNumber(o, QStringLiteral("value"), value);
        if (point >= 0)
            o.insert(QStringLiteral("point"), point);
        CtlPrintJson(ctx.out, o);
    } else {
        ctx.out << CtlVisible(value) << '\n';
        ctx.out.flush();
    }
}

// One outcome either way: the JSON object or the text line, never both.
void TellDone(TCtlContext& ctx, const QString& text, const QJsonObject& json)
{
    if (ctx.json)
        CtlPrintJson(ctx.out, json);
    else {
        ctx.out << CtlVisible(text) << '\n';
        ctx.out.flush();
    }
}

// The link's information messages, as the windows' message boxes show them.
void Inform(const QString& text)
{
    LinkUi().ShowMessage(QString(), text);
}

// ---- set --------------------------------------------------------------------

int SetDevice(TCtlContext& ctx, int address, const QString& name, const QString& value)
{
    // The name is checked before CtlReadDevice, so an unknown setting fails with the list of known
    // names before the instrument is read. The value is printed before rc is checked, so a refused
    // setting still shows what came back.
    if (!IsDevSetting(name))
        throw ECtlFailure{CtlBadArgs, CtlText(QStringLiteral("UnknownSetting"),
                                              {name, DevSettingNames().join(QStringLiteral(", "))})};
    CtlReadDevice(address);
    return Guarded([&] {
        OpenDevSettings(address);
        const TDevSetResult r = ProgramDevSetting(address, name, value);
        if (!r.valid)
            throw ECtlFailure{CtlBadArgs, r.message};
        PrintValue(ctx, address, -1, name, r.value);
        if (r.rc != 0)
            throw InstrumentFailure(r.rc, name);
        return int(CtlOk);
    });
}

int SetPoint(TCtlContext& ctx, int address, int point, const QString& name, const QString& value)
{
    // Same order as SetDevice; the point's own message, when there is one, replaces the refused or
    // no-answer text while the status still follows rc.
    if (!IsPointSetting(name))
        throw ECtlFailure{CtlBadArgs, CtlText(QStringLiteral("UnknownPointSetting"),
                                              {name, PointSettingNames().join(QStringLiteral(", "))})};
    CtlReadDevice(address);
    return Guarded([&] {
        TPointPage page;
        OpenPointSettings(address, point, page);
        const TPointSetResult r = ProgramPointSetting(page, name, value);
        if (!r.valid)
            throw ECtlFailure{CtlBadArgs, r.message};
        PrintValue(ctx, address, point, name, r.value);
        if (r.rc != 0) {
            ECtlFailure f = InstrumentFailure(r.rc, name);
            if (!r.message.isEmpty())
                f.text = r.message;
            throw f;
        }
        return int(CtlOk);
    });
}

// ---- data memory ------------------------------------------------------------

// The four edits of the time span, as "[dd.mm.yy][,hh:mm:ss]-[dd.mm.yy][,hh:mm:ss]".
bool ParseSpan(const QString& text, TMemoryTimes& span)
{
    // Exactly one '-' splits start from stop. Within a side, parts are separated by commas or
    // spaces, in either order, each a date or a time, at most one of each. Example:
    // "01.02.24,08:00:00-02.02.24" sets start date, start time and stop date, leaving StopTime as
    // it was. "-" alone gives two empty sides and is accepted with nothing set. Only the digit
    // pattern is checked, not whether the date exists.
    const QStringList sides = text.split(QLatin1Char('-'));
    if (sides.size() != 2)
        return false;
    static const QRegularExpression date(QStringLiteral("^[0-9]{2}\\.[0-9]{2}\\.[0-9]{2}$"));
    static const QRegularExpression time(QStringLiteral("^[0-9]{2}:[0-9]{2}:[0-9]{2}$"));
    for (int s = 0; s < 2; ++s) {
        QString& d = s == 0 ? span.StartDate : span.StopDate;
        QString& t = s == 0 ? span.StartTime : span.StopTime;
        bool haveDate = false, haveTime = false;
        for (const QString& part : sides[s].split(QRegularExpression(QStringLiteral("[, ]")), Qt::SkipEmptyParts)) {
            if (!haveDate && date.match(part).hasMatch()) {
                d = part;
                haveDate = true;
            } else if (!haveTime && time.match(part).hasMatch()) {
                t = part;
                haveTime = true;
            } else {
                return false;
            }
        }
    }
    return true;
}

// The window's questions, answered from the command line; the progress
// line on a terminal.
class TCtlMemoryUi : public TDataMemoryUi {
public:
    // Answers the read-out's and clear's questions: the file name is the one given on the command
    // line; a yes/no is agreed by --yes, otherwise asked on the terminal only when interactive,
    // else declined. m_agreed keeps the last answer for Agreed, and the destructor clears a
    // progress line left drawn.
    TCtlMemoryUi(TCtlContext& ctx, QString file, bool yes) : m_ctx(ctx), m_file(std::move(file)), m_yes(yes) {}
    ~TCtlMemoryUi() override { ClearLine(); }

    QString AskSaveFileName() override { return m_file; }
    bool AskYesNo(const QString& caption, const QString& text) override
    {
        m_agreed = m_yes || (m_ctx.interactive && AskTerminal(caption, text));
        return m_agreed;
    }
    bool Agreed() const { return m_agreed; }
    // The read-out's end tells it, once, with its exit status.
    void ShowWriteError(const QString&, const QString&) override {}
    // Drawn only when standard error is a terminal, at most every 250 ms once drawn. The rate is
    // bytes per second: 50000 bytes after 2000 ms gives 25000, and 0 ms counts as 1. '\r' returns
    // to the line start and the erase sequence removes what a longer earlier line left.
    void ShowReadProgress(qint64 lines, qint64 bytes, qint64 elapsedMs) override
    {
        if (!m_ctx.errIsTerminal || (m_drawn && m_sinceDrawn.elapsed() < 250))
            return;
        const qint64 rate = bytes * 1000 / std::max<qint64>(elapsedMs, 1);
        m_ctx.err << '\r' << CtlText(QStringLiteral("ReadProgress"), {lines, bytes, rate}) << QStringLiteral("\x1b[K");
        m_ctx.err.flush();
        m_drawn = true;
        m_sinceDrawn.start();
    }
    // Writes only while a line is drawn, so a second call writes nothing; callers clear before a
    // report so it does not land on the progress line.
    void ClearLine()
    {
        if (!m_drawn)
            return;
        m_ctx.err << QStringLiteral("\r\x1b[K");
        m_ctx.err.flush();
        m_drawn = false;
    }

private:
    bool AskTerminal(const QString& caption, const QString& text)
    {
        // The accepted answers are the lowercased alternatives of AnswerYes separated by '|', the
        // first shown as the hint; the prompt goes to standard error, and an empty or other answer
        // is a no.
        const QStringList yes = CtlText(QStringLiteral("AnswerYes")).toLower().split(QLatin1Char('|'));
        m_ctx.err << caption << ": " << text << " [" << yes.value(0) << "] ";
        m_ctx.err.flush();
        QTextStream in(stdin);
        const QString answer = in.readLine().trimmed().toLower();
        return !answer.isEmpty() && yes.contains(answer);
    }

    TCtlContext& m_ctx;
    QString m_file;
    bool m_yes;
    bool m_agreed = false;
    bool m_drawn = false;
    QElapsedTimer m_sinceDrawn;
};

// While our own progress line is drawn, the progress window's line stays off.
class TProgressOff {
public:
    // Saves the global ProgressSuppressed and turns it on when asked or already on, restoring the
    // saved value in the destructor; nested guards restore in reverse order, and copying is
    // deleted so the value is restored once.
    explicit TProgressOff(bool off) : m_old(ProgressSuppressed) { ProgressSuppressed = m_old || off; }
    ~TProgressOff() { ProgressSuppressed = m_old; }
    TProgressOff(const TProgressOff&) = delete;
    TProgressOff& operator=(const TProgressOff&) = delete;

private:
    bool m_old;
};

// An incomplete read-out ends the command with the status of its cause.
void ThrowIfIncomplete(const TReadOutResult& r, const QString& report)
{
    // A file that could not take the data is the cause of whatever
    // silence followed the "X" that stopped the printout.
    if (r.writeFailures > 0 && r.end != TReadOutResult::Cancelled)
        throw ECtlFailure{CtlFailed, report};
    // Etx and NotStarted return normally and the caller reports success; a cancel puts the
    // interrupted text before the report, and the other ends map to no port, refused or no
    // reaction.
    switch (r.end) {
    case TReadOutResult::Etx:
    case TReadOutResult::NotStarted:
        break;
    case TReadOutResult::Cancelled:
        throw ECtlFailure{CtlInterrupted, CtlText(QStringLiteral("Interrupted")) + QLatin1Char(' ') + report};
    case TReadOutResult::PortGone:
        throw ECtlFailure{CtlNoPort, report};
    case TReadOutResult::Refused:
        throw ECtlFailure{CtlRefused, report};
    case TReadOutResult::Silence:
    case TReadOutResult::LineTooLong:
    case TReadOutResult::TooLarge:
    case TReadOutResult::NoEcho:
        throw ECtlFailure{CtlNoReaction, report};
    }
}

// The read-out into standard output. Nothing else goes there; a failure is
// told on standard error with how far the output got.
int ReadMemoryToStdout(TCtlContext& ctx, const TDeviceContext& device, const TReadOutOptions& options,
                       TCtlMemoryUi& ui)
{
    // Flushed first because the read-out writes to the descriptor directly, past ctx.out's buffer;
    // text still buffered would otherwise land after or inside the data.
    ctx.out.flush();
    const QString shown = CtlText(QStringLiteral("StandardOutput"));
    const TReadOutResult r = ReadOutMemoryInto(device, options, STDOUT_FILENO, shown, ui);
    ui.ClearLine();
    // A complete read-out returns without a report. Otherwise the report gives the stop reason and
    // how many lines reached standard output, and an end that ThrowIfIncomplete lets through still
    // returns CtlOk.
    if (r.Complete())
        return int(CtlOk);
    const QString report = ReadOutStopReason(r) + QLatin1Char(' ') + CtlText(QStringLiteral("StdoutLinesSent"), {r.lines});
    ThrowIfIncomplete(r, report);
    return int(CtlOk);
}

} // namespace

// Three words set a device setting, four a point setting: "05 name value" versus "05 3 name
// value", the point parsed by PointNumber.
int CtlSet(TCtlContext& ctx, const QStringList& words)
{
    CtlExpectWords(words, 3, 4, "set");
    const int address = CtlAddress(words[0]);
    if (words.size() == 3)
        return SetDevice(ctx, address, words[1], words[2]);
    return SetPoint(ctx, address, PointNumber(words[1]), words[2], words[3]);
}

int CtlSaveConfig(TCtlContext& ctx, const QStringList& words)
{
    CtlExpectWords(words, 2, 2, "save-config");
    const int address = CtlAddress(words[0]);
    const QString file = words[1];
    // The instrument is read before its settings are opened and saved; SaveDeviceConfig returning
    // false ends with CtlFailed and its error text.
    CtlReadDevice(address);
    return Guarded([&] {
        OpenDevSettings(address);
        QString error;
        if (!SaveDeviceConfig(address, file, &error))
            throw ECtlFailure{CtlFailed, error};
        TellDone(ctx, CtlText(QStringLiteral("Saved"), {file}),
                 {{QStringLiteral("address"), address}, {QStringLiteral("file"), file}});
        return int(CtlOk);
    });
}

int CtlLoadConfig(TCtlContext& ctx, const QStringList& args)
{
    QStringList words = args;
    const bool dryRun = CtlTakeFlag(words, QStringLiteral("--dry-run"));
    CtlExpectWords(words, 2, 2, "load-config");
    const int address = CtlAddress(words[0]);
    const QString file = words[1];
    // The dry run stops before OpenDevSettings and the link, so nothing is sent.
    CtlReadDevice(address);
    if (dryRun)
        return Guarded([&] { return CtlConfigPlan(ctx, address, file); });
    return Guarded([&] {
        OpenDevSettings(address);
        // No link means no port to send on, which ends with CtlNoPort.
        TCOMMLink* link = CommLink();
        if (!link)
            throw ECtlFailure{CtlNoPort, CtlText(QStringLiteral("NoComAccess"))};
        // The window refills itself afterwards, the clock included.
        const TDevConfLoadResult r = LoadDeviceConfig(*link, address, file, [](int a) {
            // Called with the address after the load, rereading the instrument's time and date.
            const TDeviceContext device(a);
            ReadSysTime(device);
            ReadSysDate(device);
        });
        // The load told its outcome already, as the window's message box,
        // naming the key or the refused line.
        switch (r.status) {
        // Loaded prints only in JSON mode, since the message box already told it in text; a file
        // error maps to CtlBadFile.
        case TDevConfLoadStatus::Loaded:
            if (ctx.json)
                CtlPrintJson(ctx.out, QJsonObject{{QStringLiteral("address"), address}, {QStringLiteral("file"), file}});
            return int(CtlOk);
        case TDevConfLoadStatus::FileError:
            return int(CtlBadFile);
        case TDevConfLoadStatus::StepFailed:
            break;
        }
        // A failed step with a refused line was refused by the instrument; without one it counts
        // as no reaction.
        return int(r.refusedLine.isEmpty() ? CtlNoReaction : CtlRefused);
    });
}

int CtlSaveConnector(TCtlContext& ctx, const QStringList& words)
{
    CtlExpectWords(words, 3, 3, "save-connector");
    const int address = CtlAddress(words[0]);
    const int point = PointNumber(words[1]);
    // The point's range is checked by PointNumber before the instrument is read; no presence check
    // happens here.
    CtlReadDevice(address);
    return Guarded([&] {
        SaveConnectorOf(address, point, words[2]);
        TellDone(ctx, CtlText(QStringLiteral("Saved"), {words[2]}),
                 {{QStringLiteral("address"), address}, {QStringLiteral("point"), point}, {QStringLiteral("file"), words[2]}});
        return int(CtlOk);
    });
}

int CtlSaveChannel(TCtlContext& ctx, const QStringList& words)
{
    CtlExpectWords(words, 3, 3, "save-channel");
    const int address = CtlAddress(words[0]);
    const int point = PointNumber(words[1]);
    CtlReadDevice(address);
    return Guarded([&] {
        SaveChannelOf(address, point, words[2]);
        TellDone(ctx, CtlText(QStringLiteral("Saved"), {words[2]}),
                 {{QStringLiteral("address"), address}, {QStringLiteral("point"), point}, {QStringLiteral("file"), words[2]}});
        return int(CtlOk);
    });
}

int CtlRestoreConnector(TCtlContext& ctx, const QStringList& args)
{
    QStringList words = args;
    const bool dryRun = CtlTakeFlag(words, QStringLiteral("--dry-run"));
    CtlExpectWords(words, 3, 3, "restore-connector");
    const int address = CtlAddress(words[0]);
    const int point = PointNumber(words[1]);
    CtlReadDevice(address);
    if (dryRun)
        return Guarded([&] {
            // The point list the window reads before it shows a point.
            TNoListSink none;
            // Built before CtlConnectorPlan, which checks the point's Present flag and maps it to
            // its connector.
            BuildPointList(none, nullptr, address);
            return CtlConnectorPlan(ctx, address, point, words[2]);
        });
    return Guarded([&] {
        // The file is sent with the link's messages going to Inform; the "Restored" line comes
        // only after it returns.
        RestoreConnectorOf(address, point, words[2], Inform);
        TellDone(ctx, CtlText(QStringLiteral("Restored"), {words[2]}),
                 {{QStringLiteral("address"), address}, {QStringLiteral("point"), point}, {QStringLiteral("file"), words[2]}});
        return int(CtlOk);
    });
}

int CtlRestoreChannel(TCtlContext& ctx, const QStringList& args)
{
    QStringList words = args;
    const bool dryRun = CtlTakeFlag(words, QStringLiteral("--dry-run"));
    CtlExpectWords(words, 3, 3, "restore-channel");
    const int address = CtlAddress(words[0]);
    const int point = PointNumber(words[1]);
    CtlReadDevice(address);
    if (dryRun)
        return Guarded([&] {
            // The point list the window reads before it shows a point.
            TNoListSink none;
            // Built before CtlChannelPlan, which checks the point's Present flag.
            BuildPointList(none, nullptr, address);
            return CtlChannelPlan(ctx, address, point, words[2]);
        });
    return Guarded([&] {
        RestoreChannelOf(address, point, words[2], Inform);
        TellDone(ctx, CtlText(QStringLiteral("Restored"), {words[2]}),
                 {{QStringLiteral("address"), address}, {QStringLiteral("point"), point}, {QStringLiteral("file"), words[2]}});
        return int(CtlOk);
    });
}

int CtlReadMemory(TCtlContext& ctx, const QStringList& args)
{
    QStringList words = args;
    // The options are taken out before the word count, leaving exactly the address and the file.
    const QString format = CtlTakeValue(words, QStringLiteral("--format"));
    const QString spanText = CtlTakeValue(words, QStringLiteral("--span"));
    const QString number = CtlTakeValue(words, QStringLiteral("--number"));
    const bool cpu = CtlTakeFlag(words, QStringLiteral("--cpu"));
    CtlExpectWords(words, 2, 2, "read-memory");
    const int address = CtlAddress(words[0]);
    const QString file = words[1];
    // "-": the read-out itself is the output.
    const bool toStdout = file == QLatin1String("-");
    // With "-" the data itself fills standard output, so JSON output there is refused.
    if (toStdout && ctx.json)
        throw ECtlFailure{CtlBadArgs, CtlText(QStringLiteral("StdoutNoJson"))};

    int formatIndex = -1;
    if (!format.isNull()) {
        bool ok = false;
        formatIndex = format.toInt(&ok);
        // --format must be one digit from 0 to 3: "10" and "-1" fail the size test, "x" fails
        // toInt.
        if (!ok || format.size() != 1 || formatIndex < 0 || formatIndex > 3)
            throw ECtlFailure{CtlBadArgs, CtlText(QStringLiteral("BadFormat"), {format})};
    }
    if (!spanText.isNull() && !number.isNull())
        throw ECtlFailure{CtlBadArgs, CtlText(QStringLiteral("SpanAndNumber"))};
    TMemoryTimes span;
    if (!spanText.isNull() && !ParseSpan(spanText, span))
        throw ECtlFailure{CtlBadArgs, CtlText(QStringLiteral("BadSpan"), {spanText})};
    // Only the length of the number is limited here, to six characters; its content is not
    // checked.
    if (!number.isNull() && number.size() > 6)
        throw ECtlFailure{CtlBadArgs, CtlText(QStringLiteral("BadNumber"), {number})};
    // 1 when --span is given, 2 when --number is, 0 for neither; passed on to ReadOutOptionsFor.
    const int mode = !spanText.isNull() ? 1 : !number.isNull() ? 2 : 0;

    CtlReadDevice(address);
    return Guarded([&] {
        const TDeviceContext device(address);
        TMemoryTimes& times = StoredMemoryTimes();
        // The stored times prepared here are the same ones StoreMemoryField gets below.
        PrepareDataMemory(device, times);
        const TDeviceData& d = device.Device();
        if (mode == 1) {
            // Each edit of the span is stored in the instrument as it is left.
            const std::pair<TMemoryField, QString> edits[] = {
                {TMemoryField::StartTime, span.StartTime}, {TMemoryField::StopTime, span.StopTime},
                {TMemoryField::StartDate, span.StartDate}, {TMemoryField::StopDate, span.StopDate}};
            // Stored in the order start time, stop time, start date, stop date; the first non-zero
            // code ends the command, naming --span.
            for (const auto& [field, text] : edits)
                if (const int rc = StoreMemoryField(device, field, text, times); rc != 0)
                    throw InstrumentFailure(rc, QStringLiteral("--span"));
        }
        // Without --format the instrument's own d.Format is used; an absent number is passed as a
        // null string.
        const TReadOutOptions options = ReadOutOptionsFor(device, mode, cpu, formatIndex >= 0 ? formatIndex : d.Format,
                                                          number.isNull() ? QString() : number);
        TCtlMemoryUi ui(ctx, file, false);
        // Only when standard error is a terminal, where this command draws its own progress line.
        const TProgressOff progressOff(ctx.errIsTerminal);
        if (toStdout)
            return ReadMemoryToStdout(ctx, device, options, ui);
        const TReadOutResult r = ReadOutMemory(device, options, ui);
        ui.ClearLine();
        // The old file stays; what came is in the partial file.
        const QString report = ReadOutReport(r);
        // An incomplete read-out throws here; otherwise the report is the success text, and JSON
        // adds lines, bytes and the empty flag.
        ThrowIfIncomplete(r, report);
        TellDone(ctx, report,
                 {{QStringLiteral("address"), address}, {QStringLiteral("file"), file},
                  {QStringLiteral("lines"), r.lines}, {QStringLiteral("bytes"), r.bytes},
                  {QStringLiteral("empty"), r.empty}});
        return int(CtlOk);
    });
}

int CtlClearMemory(TCtlContext& ctx, const QStringList& args)
{
    QStringList words = args;
    const bool withValues = CtlTakeFlag(words, QStringLiteral("--with-values"));
    const bool cpu = CtlTakeFlag(words, QStringLiteral("--cpu"));
    const bool yes = CtlTakeFlag(words, QStringLiteral("--yes"));
    CtlExpectWords(words, 1, 1, "clear-memory");
    const int address = CtlAddress(words[0]);
    // Nobody could answer the window's question.
    if (!yes && !ctx.interactive)
        throw ECtlFailure{CtlBadArgs, CtlText(QStringLiteral("ClearNeedsYes"))};

    CtlReadDevice(address);
    return Guarded([&] {
        const TDeviceContext device(address);
        PrepareDataMemory(device, StoredMemoryTimes());
        // With --yes the question is agreed without asking; a declined question leaves Agreed
        // false.
        TCtlMemoryUi ui(ctx, QString(), yes);
        int rc = 0;
        try {
            // --with-values picks 4, else 3. ClearMemory fills rc, and when it is rcRefused at the
            // error, the error becomes CtlRefused; other errors go on to Guarded.
            ClearMemory(device, withValues ? 4 : 3, cpu, ui, &rc);
        } catch (const EOtlError& e) {
            if (rc == rcRefused)
                throw ECtlFailure{CtlRefused, e.Text()};
            throw;
        }
        // Not agreed, including when no question was asked, counts as declined and still ends with
        // CtlOk.
        if (!ui.Agreed()) {
            TellDone(ctx, CtlText(QStringLiteral("ClearDeclined")),
                     {{QStringLiteral("address"), address}, {QStringLiteral("cleared"), false}});
            return int(CtlOk);
        }
        TellDone(ctx, CtlText(QStringLiteral("Cleared"), {Two(address)}),
                 {{QStringLiteral("address"), address}, {QStringLiteral("cleared"), true}});
        return int(CtlOk);
    });
}
