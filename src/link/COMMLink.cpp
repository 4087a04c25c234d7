#include "COMMLink.h"

#include "BusSelection.h"
#include "EchoGate.h"
#include "Language.h"
#include "PortWaiter.h"
#include "Trace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <vector>

#include <algorithm>
#include <poll.h>

int CharTimeout = 2500;
bool MeasStopRequested = false;

namespace {

TCOMMLink* g_link = nullptr;
// Runs of a link waiting in the event loop now. An event handler there may
// destroy the link (the window closed during a scan): the object is kept
// until the run has returned to its caller.
int g_runsWaiting = 0;
std::vector<TCOMMLink*> g_retired;

struct TRunning {
    TRunning() { ++g_runsWaiting; }
    ~TRunning() { --g_runsWaiting; }
};

void FreeRetired()
{
    if (g_runsWaiting > 0)
        return;
    for (TCOMMLink* l : g_retired)
        delete l;
    g_retired.clear();
}

constexpr char ETX = 0x03;
constexpr char CR = 0x0D;

} // namespace

TCOMMLink::TCOMMLink(TSerial* port)
    : m_port(port)
{
}

namespace {

// Waits up to `ms` for the port in the event loop, so that timers and
// repaints go on. With a progress window open, the user's input is taken
// too: its Cancel button works, and the other windows are disabled. Without
// one, the input waits until the run is over: nothing the user does may act
// on the line or on the window meanwhile. Without an application, in poll(),
// on the port and the stop signals only.
void WaitForInput(TSerial& port, TPortWaiter& waiter, QTimer& wake, qint64 ms)
{
    const int waitMs = int(std::clamp<qint64>(ms, 0, 1 << 30));
    if (QCoreApplication::instance()) {
        wake.start(waitMs);
        waiter.Wait(waitMs, LinkUi().ProgressWindowExists() ? QEventLoop::AllEvents
                                                            : QEventLoop::ExcludeUserInputEvents);
        wake.stop();
        return;
    }
    pollfd p[2] = {{port.Handle(), POLLIN, 0}, {QuitRequestFd, POLLIN, 0}};
    ::poll(p, QuitRequestFd >= 0 ? 2 : 1, waitMs);
}

// A stop signal arrived: the application ends the program from its handler
// once events run. Without one, the run just ends.
bool HonourQuitRequest()
{
    if (!QuitRequested())
        return false;
    ProcessPendingEvents();
    return true;
}

} // namespace

bool TCOMMLink::RunLines(const QStringList& lines)
{
    bool result = false;
    m_refusedLine.clear();
    if (!m_port)
        return false;
    if (!lines.isEmpty() && RefuseNestedTransaction(StringToCp437(lines.first())))
        return false;
    TLineScope scope;
    TRunning running;
    int linesSeen = 0;
    BeginBusy();
    struct TRunGuard {
        TCOMMLink* link;
        ~TRunGuard()
        {
            link->LineLimit = 0;
            EndBusy();
        }
    } guard{this};

    TPortWaiter waiter(*m_port);
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.setSingleShot(true);
    QElapsedTimer clock;
    clock.start();
    // A line after an "f" prefix line is a variant of its command ("f9",
    // "E07" is the analogue output's channel): the selection sees them whole.
    QByteArray prefix;
    for (const QString& line : lines) {
        bool done = false;
        m_parser.Reset();
        m_port->Purge();
        if (line.isEmpty())
            continue;
        const QByteArray bytes = StringToCp437(line);
        const QByteArray noted = prefix + bytes;
        prefix = (bytes.size() == 2 && bytes.at(0) == 'f' && bytes.at(1) >= '0' && bytes.at(1) <= '9') ? bytes
                                                                                                     : QByteArray();
        // A line that is not answered in full counts as timed out, one that
        // is given up as cancelled, as in a transaction.
        TTraceExchange trace(bytes);
        if (m_port->Write(bytes.constData(), int(bytes.size())) < bytes.size()) {
            trace.Finish(rcTimedOut);
            BusSelection::Note(*m_port, noted, rcTimedOut);
            return result;
        }
        qint64 deadline = clock.elapsed() + CharTimeout;
        // An answer the parser cannot hold, or one that outlasts this, is a
        // printout that will not end by itself.
        const qint64 giveUpAt = clock.elapsed() + TotalDeadlineMs(CharTimeout, TTextParser::MaxLength, *m_port);
        qint64 received = 0;
        bool runaway = false;
        TEchoGate gate(bytes);
        QByteArray ours;
        for (;;) {
            const int waiting = m_port->InQueue();
            if (waiting > 0) {
                char raw[4096];
                const int got = m_port->Read(raw, std::min<int>(waiting, sizeof raw));
                if (got <= 0)
                    break;
                trace.Received(raw, got);
                ours.clear();
                gate.Feed(raw, got, ours);
                const char* buf = ours.constData();
                const int n = int(ours.size());
                // Up to the byte that ends the answer; what follows it in the
                // batch is nobody's answer, as the next purge would drop it.
                int used = 0;
                bool limitReached = false;
                while (used < n && !done) {
                    const char c = buf[used++];
                    done = c == ETX;
                    if (c == CR && LineLimit > 0) {
                        ++linesSeen;
                        done = limitReached = linesSeen >= LineLimit;
                    }
                }
                m_parser.Append(QByteArray::fromRawData(buf, used));
                if (limitReached) {
                    if (TProtocolTrace* t = ActiveTrace())
                        t->RecordSent(bytes, "X");
                    if (m_port->Write("X", 1) != 1)
                        return result;
                }
                received += used;
                runaway = !done && received > TTextParser::MaxLength;
                deadline = clock.elapsed() + CharTimeout;
            } else if (m_port->IsOpen()) {
                WaitForInput(*m_port, waiter, wake, std::min(deadline, giveUpAt) - clock.elapsed() + 1);
            } else {
                break;   // closed or vanished: nothing more will come
            }
            if (done || clock.elapsed() > deadline)
                break;
            if (HonourQuitRequest()) {
                trace.Finish(rcCancelledOrFull);
                BusSelection::Note(*m_port, noted, rcCancelledOrFull);
                return false;
            }
            if (runaway || CancelRequested || clock.elapsed() > giveUpAt) {
                trace.Finish(rcCancelledOrFull);
                BusSelection::Note(*m_port, noted, rcCancelledOrFull);
                StopPrintout(*m_port, CharTimeout);
                return false;
            }
        }
        const bool refused = done && AnswerRefused(m_parser.Text());
        const int rc = refused ? rcRefused : done ? rcComplete : rcTimedOut;
        trace.Finish(rc);
        BusSelection::Note(*m_port, noted, rc);
        if (refused) {
            // Nothing after a refused line may go out: it would build on a
            // step the instrument did not take.
            m_refusedLine = line;
            return false;
        }
        result = done;
        if (!done)
            break;
    }
    return result;
}

void TCOMMLink::RunLinesChecked(const QStringList& lines, const QString& refusedText)
{
    if (RunLines(lines))
        return;
    if (!m_refusedLine.isEmpty())
        throw ERefusedError(refusedText.isEmpty() ? RefusedLineText(m_refusedLine) : refusedText, m_refusedLine);
    throw EOtlError(LangText(QStringLiteral("NoReaction")));
}

void TCOMMLink::RunLinesPaced(const QStringList& lines, const QString& refusedText)
{
    RunLinesChecked(lines, refusedText);
    Delay(80);
}

QString RefusedLineText(const QString& line)
{
    return FormatText(LangText(QStringLiteral("CommandRefusedLine")), {line});
}

bool AnswerRefused(const QByteArray& answer)
{
    // The echo repeats the command, which may itself hold the word (a name,
    // a title): only what the instrument printed after it counts.
    const qsizetype lf = answer.indexOf('\n');
    return lf >= 0 && answer.indexOf("ERROR", lf + 1) >= 0;
}

void TCOMMLink::DrainInput()
{
    if (m_port) {
        TRunning running;
        TTraceExchange trace({}, false);
        while (m_port->InQueue() > 0) {
            ProcessPendingEvents();
            char c;
            if (m_port->Read(&c, 1) != 1)
                break;
            trace.Received(&c, 1);
        }
    }
    LinkUi().Beep();
}

void TCOMMLink::WaitAndDiscard()
{
    // A stop signal stays pending on its descriptor: it ends the wait too.
    MeasStopRequested = QuitRequested();
    if (!m_port || MeasStopRequested)
        return;
    TRunning running;
    TPortWaiter waiter(*m_port);
    while (m_port->InQueue() <= 0) {
        // A port that went away brings no cycle: the caller must hear of it.
        if (!m_port->IsOpen())
            return;
        waiter.Wait(50);
        if (QuitRequested())
            MeasStopRequested = true;
        if (MeasStopRequested)
            return;
    }
    // A block ends when nothing follows for 10 ms. Reading it a byte per
    // pause would take longer than the instrument needs to send the next
    // block, and the wait would never end.
    TTraceExchange trace({}, false);
    while (m_port->InQueue() > 0) {
        char chunk[4096];
        const int n = std::min<int>(m_port->InQueue(), int(sizeof chunk));
        const int got = m_port->Read(chunk, n);
        if (got == 0)
            break;
        trace.Received(chunk, std::max(got, 0));
        Delay(10);
    }
}

TCOMMLink* CommLink()
{
    return g_link;
}

TCOMMLink& CreateCommLink(TSerial& port)
{
    DestroyCommLink();
    g_link = new TCOMMLink(&port);
    InstallVanishNotice(port);
    return *g_link;
}

void DestroyCommLink()
{
    if (g_link)
        g_retired.push_back(g_link);
    g_link = nullptr;
    FreeRetired();
}
