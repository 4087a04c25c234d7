#include "MeasValues.h"

#include "COMMLink.h"
#include "Cp437.h"
#include "Language.h"
#include "OtlError.h"
#include "PortWatch.h"
#include "Printout.h"
#include "Serial.h"
#include "Settings.h"
#include "Transaction.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace {

QString TwoDigits(int n)
{
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
}

int NextLineStart(const QByteArray& text, int pos)
{
    const int crlf = text.indexOf("\r\n", pos);
    return crlf < 0 ? -1 : crlf + 2;
}

// The point number of a values line ("07:..."), -1 for any other line.
// A line the program cannot read is left out; the next cycle brings it again.
int PointOfLine(const QByteArray& a, int pos)
{
    if (pos + 2 >= a.size() || a[pos + 2] != ':')
        return -1;
    const QByteArray digits = a.mid(pos, 2);
    for (char c : digits)
        if (c != ' ' && (c < '0' || c > '9'))
            return -1;
    bool ok = false;
    const int n = digits.trimmed().toInt(&ok);
    return ok && n >= 0 && n < MaxPoints ? n : -1;
}


void FillRows(const TDeviceData& d, TMeasListSink& sink)
{
    for (int n = 0; n < MaxPoints; ++n)
        if (d.Chans[size_t(n)].Present)
            sink.AddRow(MeasRowTexts(d.Chans[size_t(n)], n));
}

} // namespace

QString ClearCommand(int tag)
{
    if (tag == tagCalibrate)
        return QStringLiteral("f1C01");
    return tag < 10 ? QStringLiteral("C0") + QString::number(tag) : QLatin1Char('C') + QString::number(tag);
}

QString SelectPointCommand(int point)
{
    return QLatin1Char('E') + TwoDigits(point);
}

QString DisplayPointCommand(const QString& pointText)
{
    const QString t = pointText.trimmed();
    if (t.isEmpty())
        return QString();
    return QLatin1Char('M') + t.rightJustified(2, QLatin1Char('0'));
}

int ParseMeasuredValues(const QByteArray& raw, TDeviceData& d, QList<int>* listed)
{
    const int nul = raw.indexOf('\0');
    const QByteArray a = nul < 0 ? raw : raw.left(nul);
    const int header = FindKeyword(a, "MS MESSWERT", "CH MEAS.VAL", false);
    if (header < 0)
        return -1;
    int pos = NextLineStart(a, header);
    if (pos < 0)
        return -1;
    for (; pos >= 0; pos = NextLineStart(a, pos)) {
        const int n = PointOfLine(a, pos);
        if (n < 0)
            continue;
        TChanData& p = d.Chans[size_t(n)];
        p.Present = true;
        if (listed)
            *listed << n;
        p.MeasValue = CopyPrintable(a, pos + 3, 8);
        p.MaxValue = CopyPrintable(a, pos + 12, 7);
        p.MinValue = CopyPrintable(a, pos + 20, 7);
        p.AvgValue = CopyPrintable(a, pos + 28, 7);
        p.MeasValue5 = CopyPrintable(a, pos + 36, 8);
    }
    return 0;
}

int ReadMeasuredValues(TDeviceData& d, QList<int>* listed)
{
    QByteArray answer;
    int result = RunCommand(QStringLiteral("N1"), answer, ListAnswerCapacity);
    if (result != 0)
        return result;
    result = RunCommand(QStringLiteral("P18"), answer, ListAnswerCapacity);
    if (result != 0)
        return result;
    // Without the table the instrument stays in the list format, as the
    // other list readers leave it.
    if (ParseMeasuredValues(answer, d, listed) != 0)
        return -1;
    return RunCommand(QLatin1Char('N') + QString::number(d.Format), answer, ListAnswerCapacity);
}

QStringList MeasRowTexts(const TChanData& p, int n)
{
    return {QString::number(n), p.Range,    p.Comment,  p.MeasValue,   p.Dimension,
            p.MaxValue,         p.MinValue, p.AvgValue, p.AverageMode, p.MeasValue5};
}

QString MeasListCaption(int address, const QString& deviceName)
{
    return LangText(QStringLiteral("DefChanMeasForm_Cap")) + TwoDigits(address) + QStringLiteral("   ") + deviceName;
}

QStringList MeasListTitles()
{
    QStringList titles;
    for (int c = 0; c < MeasListColumns; ++c)
        titles << LangTextIndexed(QStringLiteral("MscColName_"), c);
    return titles;
}

void BuildMeasuredList(const TDeviceContext& device, bool withProgress, TMeasListSink& sink, int* readResult)
{
    TDeviceData& d = device.Device();
    if (!d.Programmable)
        throw EOtlError(LangText(QStringLiteral("NoProgramming")));
    // Sent even when the bus has it selected: an instrument that stopped
    // answering shows here, before the list is emptied.
    if (!device.ForceSelect())
        throw EOtlError(LangText(QStringLiteral("NoReaction")));
    sink.SetCaption(MeasListCaption(device.Address(), d.DeviceName));

    struct TReadGuard {
        bool progress;
        TMeasListSink& sink;
        ~TReadGuard()
        {
            if (progress)
                HideProgress();
            else
                sink.ReadEnds();
        }
    };
    if (withProgress)
        ShowProgress(LangText(QStringLiteral("BuildMeasList")), false, true);
    else
        sink.ReadStarts();
    TReadGuard guard{withProgress, sink};

    sink.ClearCells();
    sink.SetTitles(MeasListTitles());
    QList<int> listed;
    const int read = ReadMeasuredValues(d, &listed);
    if (readResult)
        *readResult = read;
    sink.ValuesRead(listed);
    for (int n = 0; n < MaxPoints; ++n) {
        if (withProgress)
            SetProgressPosition(n);
        TChanData& p = d.Chans[size_t(n)];
        if (p.Present) {
            sink.AddRow(MeasRowTexts(p, n));
            // The list numbers by sockets alone until the point list is
            // built again.
            if (d.ConnCount != 0)
                p.Connector = n % d.ConnCount;
        }
        ProcessPendingEvents();
        if (CancelRequested)
            break;
    }
}

bool RefreshMeasuredList(const TDeviceContext& device, TMeasListSink& sink)
{
    if (!device.IsSet())
        return false;
    const TDeviceData& d = device.Device();
    sink.SetCaption(MeasListCaption(device.Address(), d.DeviceName));
    sink.ClearCells();
    sink.SetTitles(MeasListTitles());
    FillRows(d, sink);
    return true;
}

TClearOutcome ClearOrCalibrate(const TDeviceContext& device, int tag, const QList<int>& points, int currentPoint)
{
    TBusyGuard busy;
    TClearOutcome out;
    const QString command = ClearCommand(tag);
    QByteArray answer;
    if (tag == tagClearAll) {
        out.Reread = true;
        out.Failed = device.Run(command, answer, 100) != 0;
        return out;
    }
    for (int n : points) {
        out.Reread = true;
        if (device.Run(SelectPointCommand(n), answer, 100) != 0 || device.Run(command, answer, 100) != 0) {
            out.Failed = true;
            return out;
        }
    }
    if (!points.isEmpty()
        && device.Run(SelectPointCommand(currentPoint < 0 ? 0 : currentPoint), answer, 100) != 0)
        out.Failed = true;
    return out;
}

namespace {

enum class TPortAwait { Back, TimeUp, Stopped };

// Blocks in the event loop until the watch has the port open again, the
// time is up or a stop is asked for.
TPortAwait AwaitPortReturn(const TSerial& port, TPortWatch& watch, int waitMs)
{
    // Without an event loop the watch hears nothing.
    if (!QCoreApplication::instance())
        return TPortAwait::TimeUp;
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer tick;
    tick.setSingleShot(true);
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&watch, &TPortWatch::StateChanged, &loop, &QEventLoop::quit);
    for (;;) {
        if (port.IsOpen())
            return TPortAwait::Back;
        if (MeasStopRequested || QuitRequested()) {
            MeasStopRequested = true;
            return TPortAwait::Stopped;
        }
        const qint64 left = waitMs - clock.elapsed();
        if (left <= 0)
            return TPortAwait::TimeUp;
        // A stop only sets a flag: look at it a few times a second.
        tick.start(int(std::min<qint64>(left, 100)));
        loop.exec();
    }
}

} // namespace

void RunCyclicDisplay(const TDeviceContext& device, TCOMMLink& link, const TCyclicHooks& hooks)
{
    // The instrument streams until "X": a command from another window's
    // handler would land inside the stream.
    TLineScope lineScope;
    // The instrument goes on printing every cycle until it gets "X": it
    // must go out on every way out, an error and a stop signal included.
    struct TStop {
        TCOMMLink& link;
        const TCyclicHooks& hooks;
        bool started = false;
        ~TStop()
        {
            if (started && link.Port() && link.Port()->IsOpen())
                link.RunLines({QStringLiteral("X")});
            if (hooks.Finished)
                hooks.Finished();
        }
    } stop{link, hooks};
    auto start = [&] {
        device.Select();
        // An unanswered "S2" may have started the stream all the same.
        stop.started = true;
        link.RunLinesChecked({QStringLiteral("S2")});
    };
    const TSerial& port = link.Port() ? *link.Port() : Serial1();
    // Closed for whatever reason, the port brings no further cycle.
    auto gone = [&] { return !port.IsOpen(); };
    start();
    if (hooks.Started)
        hooks.Started();
    for (;;) {
        link.WaitAndDiscard();
        if (!MeasStopRequested && !gone() && hooks.Cycle) {
            try {
                hooks.Cycle();
            } catch (const EOtlError&) {
                // A read cut short by the lost port: the wait below tells it.
                if (!gone())
                    throw;
            }
        }
        if (MeasStopRequested)
            break;
        if (!gone())
            continue;

        stop.started = false;
        const int waitMs = hooks.PortWaitMs >= 0 ? hooks.PortWaitMs : PortReturnWaitMs;
        if (!hooks.Watch || waitMs <= 0)
            throw EOtlError(LangText(QStringLiteral("PortVanished")));
        if (hooks.PortLost)
            hooks.PortLost(QDateTime::currentDateTime());
        switch (AwaitPortReturn(port, *hooks.Watch, waitMs)) {
        case TPortAwait::Stopped:
            return;
        case TPortAwait::TimeUp:
            throw EOtlError(FormatText(LangText(QStringLiteral("PortNotBack")),
                                       {port.DevicePath(), (waitMs + 999) / 1000}));
        case TPortAwait::Back:
            break;
        }
        try {
            start();
        } catch (const EOtlError&) {
            // Gone again at once: wait once more.
            if (!gone())
                throw;
            continue;
        }
        if (hooks.PortBack)
            hooks.PortBack(QDateTime::currentDateTime());
        // The next wait forgets a stop asked for during the restart.
        if (MeasStopRequested)
            break;
    }
}

TTrendBlock PortGapBlock(const TDeviceContext& device, const QDateTime& time)
{
    // The points of a block as the display records them, each marked.
    TTrendBlock block = MeasTrendBlock(device, {}, time);
    const QString mark = LangText(QStringLiteral("TrendPortGap"));
    for (TTrendSample& s : block.samples) {
        s.text = mark;
        s.measured = true;
    }
    return block;
}

TTrendBlock MeasTrendBlock(const TDeviceContext& device, const QList<int>& listed, const QDateTime& time)
{
    TTrendBlock block;
    block.time = time;
    block.address = device.Address();
    const TDeviceData& d = device.Device();
    for (int n = 0; n < MaxPoints; ++n) {
        const TChanData& p = d.Chans[size_t(n)];
        if (!p.Present)
            continue;
        TTrendSample s;
        s.point = {n, p.Comment, p.Dimension};
        s.text = p.MeasValue;
        s.measured = listed.contains(n);
        block.samples << s;
    }
    return block;
}
