#include "COMMLink.h"

#include "Language.h"
#include "PortWaiter.h"

#include <QElapsedTimer>

#include <poll.h>

int CharTimeout = 2500;
bool MeasStopRequested = false;

namespace {

TCOMMLink* g_link = nullptr;
constexpr char ETX = 0x03;
constexpr char CR = 0x0D;

} // namespace

TCOMMLink::TCOMMLink(TSerial* port)
    : m_port(port)
{
}

bool TCOMMLink::RunLines(const QStringList& lines)
{
    bool result = false;
    if (!m_port)
        return false;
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

    QElapsedTimer clock;
    clock.start();
    for (const QString& line : lines) {
        bool done = false;
        m_parser.Reset();
        m_port->Purge();
        if (line.isEmpty())
            continue;
        const QByteArray bytes = StringToCp437(line);
        if (m_port->Write(bytes.constData(), int(bytes.size())) < bytes.size())
            return result;
        qint64 deadline = clock.elapsed() + CharTimeout;
        for (;;) {
            if (m_port->HasInput()) {
                char c = 0;
                if (m_port->Read(&c, 1) == 0)
                    break;
                done = done || c == ETX;
                m_parser.Append(c);
                if (c == CR && LineLimit > 0) {
                    ++linesSeen;
                    done = linesSeen >= LineLimit;
                    if (done && m_port->Write("X", 1) != 1)
                        return result;
                }
                deadline = clock.elapsed() + CharTimeout;
            } else if (m_port->IsOpen()) {
                const qint64 left = deadline - clock.elapsed() + 1;
                if (left > 0) {
                    pollfd p{m_port->Handle(), POLLIN, 0};
                    ::poll(&p, 1, int(left));
                }
            } else {
                break;   // closed or vanished: nothing more will come
            }
            if (done || clock.elapsed() > deadline)
                break;
        }
        result = done;
        if (!done)
            break;
    }
    return result;
}

void TCOMMLink::RunLinesChecked(const QStringList& lines)
{
    if (!RunLines(lines))
        throw EOtlError(LangText(QStringLiteral("NoReaction")));
}

void TCOMMLink::RunLinesPaced(const QStringList& lines)
{
    RunLinesChecked(lines);
    Delay(80);
}

void TCOMMLink::DrainInput()
{
    if (m_port) {
        while (m_port->InQueue() > 0) {
            ProcessPendingEvents();
            char c;
            if (m_port->Read(&c, 1) != 1)
                break;
        }
    }
    LinkUi().Beep();
}

void TCOMMLink::WaitAndDiscard()
{
    MeasStopRequested = false;
    if (!m_port)
        return;
    TPortWaiter waiter(*m_port);
    while (m_port->InQueue() <= 0) {
        waiter.Wait(50);
        if (MeasStopRequested)
            return;
    }
    while (m_port->InQueue() > 0) {
        char c;
        if (m_port->Read(&c, 1) == 0)
            break;
        Delay(10);
    }
}

TCOMMLink* CommLink()
{
    return g_link;
}

TCOMMLink& CreateCommLink(TSerial& port)
{
    delete g_link;
    g_link = new TCOMMLink(&port);
    InstallVanishNotice(port);
    return *g_link;
}

void DestroyCommLink()
{
    delete g_link;
    g_link = nullptr;
}
