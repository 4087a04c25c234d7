/*
 * Turns the bytes a program sends into commands, echoes them, and answers for the selected
 * instrument through an outgoing queue, changing the answers as the scenario's faults say. Input
 * passes each byte to Byte, which echoes it and asks Frame whether the command is done. A CR, a
 * complete frame or, through Tick, a quiet gap of kQuietGapMs hands the command to Dispatch.
 * Dispatch uses a selection, a fixture or the instrument's Handle, and Respond turns the reply and
 * its faults into OutItems on m_out. The host reads PendingOutput, reports what it sent with
 * Consume and waits for NextOutputTime; while any printout item is queued, input other than a lone
 * "X" is held in m_held until Tick replays it.
 */
#include "Bus.h"

#include <algorithm>

#include "SimCp437.h"
#include "Scenario.h"
#include "ToolCommands.h"

namespace otlsim {

namespace {

constexpr char kEtx = 0x03;
constexpr char kCr = 0x0D;
constexpr char kLf = 0x0A;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The address is not zero-padded: address 5 and command "P15" give "5|P15". SetReply, LoadScenario
// and Dispatch all build keys here, so they match.
QString FixtureKey(int address, const QString& command)
{
    return QString::number(address) + QLatin1Char('|') + command;
}

} // namespace

Bus::Bus() = default;

Instrument* Bus::Device(int address)
{
    // Addresses outside 0..99 give nullptr rather than an index past m_devices.
    if (address < 0 || address > 99)
        return nullptr;
    return m_devices[address].get();
}

Instrument& Bus::AddDevice(int address)
{
    // Any instrument already at the address is destroyed, so a pointer to it from Device no longer
    // points to a live object.
    m_devices[address] = std::make_unique<Instrument>(address);
    return *m_devices[address];
}

void Bus::RemoveDevice(int address)
{
    if (address >= 0 && address <= 99)
        m_devices[address].reset();
}

bool Bus::LoadScenario(const QString& text, QString* error)
{
    // Devices are built in a local array first. A failure in any section therefore leaves the
    // current devices, fixtures and faults as they were; only full success swaps them in.
    Scenario sc;
    if (!sc.Parse(text, error))
        return false;
    std::array<std::unique_ptr<Instrument>, 100> devices;
    for (const QString& section : sc.Sections()) {
        int address = -1;
        // Sections that DeviceAddress rejects are skipped.
        if (!Scenario::DeviceAddress(section, &address))
            continue;
        if (devices[address]) {
            // The address is printed with two digits: 7 reads "address 07 appears twice".
            if (error)
                *error = QStringLiteral("address %1 appears twice").arg(address, 2, 10, QLatin1Char('0'));
            return false;
        }
        auto dev = std::make_unique<Instrument>(address);
        QString why;
        if (!dev->Load(sc.Section(section), &why)) {
            if (error)
                *error = QStringLiteral("[%1]: %2").arg(section, why);
            return false;
        }
        devices[address] = std::move(dev);
    }
    m_devices = std::move(devices);
    // Fixtures set before with SetReply are dropped along with the old scenario's.
    m_fixtures.clear();
    for (const Scenario::FixtureReply& f : sc.Fixtures())
        m_fixtures.insert(FixtureKey(f.address, f.command), Fixture{f.bytes, f.raw});
    m_faults = sc.Faults();
    return true;
}

// Where a command ends: the command grammar, else a closing CR, else a quiet gap.
Bus::Framing Bus::Frame(const QByteArray& cmd) const
{
    const int n = cmd.size();
    // Frame is only called from Byte after a byte has been appended, so cmd holds at least one
    // byte.
    const char c0 = cmd.at(0);
    // A tool command is checked before the letters below and can only be Complete or Incomplete,
    // never Prefix.
    if (const ToolFraming t = FrameToolCommand(cmd); t != ToolFraming::NotMine)
        return t == ToolFraming::Complete ? Framing::Complete : Framing::Incomplete;
    switch (c0) {
    case 'f':
        // "f3" is a prefix, which Byte dispatches at once with isPrefix. "fX" is left for a CR or
        // the quiet gap.
        if (n >= 2)
            return IsDigit(cmd.at(1)) ? Framing::Prefix : Framing::ByGap;
        return Framing::Incomplete;
    case 'G':
    case 'E':
    case 'P':
    case 'C':
    case 'R': {
        // "P15", and the signed forms "P-04", "E+03", "E-00"
        if (n >= 2 && (cmd.at(1) == '-' || cmd.at(1) == '+'))
            return n >= 4 ? Framing::Complete : Framing::Incomplete;
        // The unsigned form is complete at three bytes ("P15"); the signed form needs four
        // ("P-04").
        return n >= 3 ? Framing::Complete : Framing::Incomplete;
    }
    case 'N':
    case 't':
        return n >= 2 ? Framing::Complete : Framing::Incomplete;
    case 'X':
        return Framing::Complete;
    case 'U':
    case 'd':
        // a time or date with its separators ("12:00:00", "24.12.26"), or six digits
        if (n >= 4 && (cmd.at(3) == ':' || cmd.at(3) == '.'))
            return n >= 9 ? Framing::Complete : Framing::Incomplete;
        // The digit-only form is the letter plus six digits, for example "U120000" at 7 bytes; the
        // separated form "U12:00:00" needs 9.
        return n >= 7 ? Framing::Complete : Framing::Incomplete;
    case 'k':
        // switch commands: "k" + digit, "k-" + digit
        if (n >= 2 && cmd.at(1) == '-')
            return n >= 3 ? Framing::Complete : Framing::Incomplete;
        return n >= 2 ? Framing::Complete : Framing::Incomplete;
    case 'O':
        // a value in its seven-character form
        return n >= 8 ? Framing::Complete : Framing::Incomplete;
    case 'i':
    case 'o':
        // "i"/"o" + two digits; "o" also signed: "o-05", "o+05"
        if (n >= 2 && c0 == 'o' && (cmd.at(1) == '-' || cmd.at(1) == '+'))
            return n >= 4 ? Framing::Complete : Framing::Incomplete;
        return n >= 3 ? Framing::Complete : Framing::Incomplete;
    case 'F': case 'H': case 'L': case 'a': case 'e': // shorter forms end by the gap
        // Only the eight-byte form completes at once; a CR or the gap ends shorter forms, which
        // stay Incomplete here.
        return n >= 8 ? Framing::Complete : Framing::Incomplete;
    case 's': case 'h': case 'l': case 'm': case 'S': case 'B': case 'M': case 'z': case 'u': case 'w':
        // point commands of fixed length: "s", "h1", "B04", "u125", "w063244"
        return n >= (c0 == 's' ? 1 : c0 == 'u' ? 4 : c0 == 'w' ? 7 : QByteArray("hlmS").contains(c0) ? 2 : 3)
            ? Framing::Complete : Framing::Incomplete;
    case 'Z': case 'I': case 'g': case 'Y':
        // Since n grows one byte at a time, the command completes exactly when it reaches the
        // length that SettingLength gives.
        return n >= Instrument::SettingLength(cmd) ? Framing::Complete : Framing::Incomplete;
    case 'V': // "V" + a signed one-digit exponent
        // "V" alone and "V-" are incomplete; "V3" and "V-3" complete on their last digit.
        return IsDigit(cmd.at(n - 1)) ? Framing::Complete : Framing::Incomplete;
    default:
        // Unknown commands wait for a CR or the quiet gap.
        return Framing::ByGap;
    }
}

bool Bus::Responsive(int address) const
{
    // A count of 0 means the fault is used up, so it no longer silences. A negative count never
    // runs down in CountSilence, so such a fault silences for good.
    if (address < 0 || address > 99 || !m_devices[address])
        return false;
    for (const Fault& f : m_faults)
        if (f.kind == Fault::SilentAddress && f.command.isEmpty() && f.count != 0
            && (f.address == -1 || f.address == address))
            return false;
    return true;
}

void Bus::CountSilence(int address)
{
    if (address < 0 || address > 99 || !m_devices[address])
        return;
    // Only the first matching counted fault loses one use, so two matching faults silence one
    // after the other.
    for (Fault& f : m_faults)
        if (f.kind == Fault::SilentAddress && f.command.isEmpty() && f.count > 0
            && (f.address == -1 || f.address == address)) {
            --f.count;
            return;
        }
}

void Bus::Input(const QByteArray& bytes, qint64 nowMs)
{
    for (char c : bytes) {
        if (PrintoutRunning()) {
            // A running printout listens only for "X"; anything else waits.
            if (c == 'X' && m_held.isEmpty() && m_cur.isEmpty()) {
                if (Instrument* d = Device(m_selected))
                    d->StopCycle();
                Log("X");
                CutPrintout();
            } else {
                // Held bytes are replayed in order by Tick once no printout item is queued.
                m_held.append(c);
            }
            continue;
        }
        Byte(c, nowMs);
    }
}

void Bus::Byte(char c, qint64 nowMs)
{
    // Every byte, even a stray line end, restarts the quiet-gap timer.
    m_lastByteMs = nowMs;
    if (m_cur.isEmpty() && (c == kCr || c == kLf))
        return; // a stray line end between commands
    // A CR ends the command whatever Frame would say, including commands that wait for the gap.
    if (c == kCr) {
        Dispatch(m_cur, false);
        m_cur.clear();
        return;
    }
    m_cur.append(c);
    // Echo at once, except a selection, which the addressed instrument echoes
    // as a whole; and the quiet instrument of a silent-address fault.
    if (m_cur.at(0) != 'G' && Responsive(m_selected)) {
        OutItem echo;
        echo.bytes = QByteArray(1, c);
        Queue(echo);
    }
    switch (Frame(m_cur)) {
    case Framing::Incomplete:
    case Framing::ByGap:
        break;
    case Framing::Complete:
        Dispatch(m_cur, false);
        m_cur.clear();
        break;
    case Framing::Prefix:
        // The prefix is dispatched and cleared from m_cur. Dispatch keeps it in m_prefix for the
        // command that follows.
        Dispatch(m_cur, true);
        m_cur.clear();
        break;
    }
}

void Bus::Tick(qint64 nowMs)
{
    // This matches NextInputDeadline: a last byte at 1000 ms is dispatched by the first tick at
    // 1300 ms or later.
    if (!m_cur.isEmpty() && nowMs - m_lastByteMs >= kQuietGapMs) {
        const QByteArray cmd = m_cur;
        m_cur.clear();
        Dispatch(cmd, false);
    }
    // Cyclic output of "S2"; a measuring cycle that falls into a running printout waits for its end.
    if (Instrument* d = Responsive(m_selected) && !PrintoutRunning() ? Device(m_selected) : nullptr) {
        OutItem block;
        block.bytes = d->CycleOutput(nowMs);
        // Marking the block as printout lets "X" cut it and holds further input behind it.
        block.printout = true;
        if (!block.bytes.isEmpty())
            Queue(block);
    }
    // Input held back by a printout is taken up once it has gone out.
    while (!m_held.isEmpty() && !PrintoutRunning()) {
        const char c = m_held.at(0);
        m_held.remove(0, 1);
        Byte(c, nowMs);
    }
}

qint64 Bus::NextCycleTime() const
{
    // m_selected is either -1 or an address built from two digits, so the index stays within
    // 0..99. Silent faults are not checked, so a time is reported even when Tick will not use it.
    const Instrument* d = m_selected >= 0 ? m_devices[m_selected].get() : nullptr;
    return d ? d->NextCycleMs() : -1;
}

qint64 Bus::NextInputDeadline() const
{
    if (m_cur.isEmpty())
        return -1;
    // This is the same deadline that Tick tests.
    return m_lastByteMs + kQuietGapMs;
}

void Bus::Log(const QByteArray& cmd)
{
    // The log keeps each dispatched command as text converted from CP437, and the observer gets
    // the same text.
    const QString text = FromCp437(cmd);
    m_log.append(text);
    if (m_observer)
        m_observer(text);
}

QList<Fault> Bus::TakeFaults(int address, const QByteArray& cmd)
{
    QList<Fault> hit;
    const QString plain = FromCp437(cmd);
    const QString full = FromCp437(m_prefix + cmd);
    // A fault matches by address (-1 matches any address) and by command. An empty command matches
    // every command; otherwise the command must equal the command alone or with the pending
    // prefix. Positive counts lose one use per match, and count 0 is skipped. The copies returned
    // carry the count from before the decrement.
    for (Fault& f : m_faults) {
        if (f.count == 0)
            continue;
        if (f.address != -1 && f.address != address)
            continue;
        if (!f.command.isEmpty() && f.command != plain && f.command != full)
            continue;
        hit.append(f);
        if (f.count > 0)
            --f.count;
    }
    return hit;
}

void Bus::Dispatch(const QByteArray& cmd, bool isPrefix)
{
    if (cmd.isEmpty())
        return;
    Log(cmd);

    if (cmd.at(0) == 'G') {
        m_prefix.clear();
        m_selected = -1;
        // Any 'G' command drops the prefix and the selection. Only "G" plus two digits selects:
        // "G07" selects 7, while "G7" leaves nothing selected.
        if (cmd.size() == 3 && IsDigit(cmd.at(1)) && IsDigit(cmd.at(2)))
            m_selected = (cmd.at(1) - '0') * 10 + (cmd.at(2) - '0');
        // A silent selection gets no echo. CountSilence does nothing for -1.
        if (!Responsive(m_selected)) {
            CountSilence(m_selected);
            return;
        }
        Reply r; // the selection's body is empty
        OutItem echo;
        echo.bytes = cmd;
        // The selection is echoed as a whole, after any delay or garbage.
        Respond(m_selected, cmd, r, echo.bytes);
        return;
    }

    // With nothing selected, or a silent instrument, the command goes unanswered, and a pending
    // prefix is dropped with it.
    if (!Responsive(m_selected)) {
        CountSilence(m_selected);
        m_prefix.clear();
        return;
    }

    Reply r;
    // The key includes the pending prefix: prefix "f2" and command "P15" at address 3 look up
    // "3|f2P15".
    const QString key = FixtureKey(m_selected, FromCp437(m_prefix + cmd));
    auto fx = m_fixtures.constFind(key);
    // A prefix is answered with an empty reply through Respond and kept; fixtures are not
    // consulted for it.
    if (isPrefix) {
        // The prefix is answered on its own; the command that follows uses it.
        Respond(m_selected, cmd, r, QByteArray());
        m_prefix = cmd;
        return;
    }
    if (fx != m_fixtures.constEnd()) {
        // A raw fixture is queued exactly as stored, without the CR LF, ETX or echo that Respond
        // adds. Only a silent fault keeps it back; other matching faults are used up without
        // effect.
        if (fx->raw) {
            const QList<Fault> faults = TakeFaults(m_selected, cmd);
            m_prefix.clear();
            bool silent = false;
            for (const Fault& f : faults)
                silent = silent || f.kind == Fault::SilentAddress;
            if (!silent) {
                OutItem item;
                item.bytes = fx->bytes;
                item.printout = true;
                Queue(item);
            }
            return;
        }
        // A fixture body replaces the instrument's answer, and Handle is not called. Respond takes
        // the faults itself.
        r.body = fx->bytes;
        Respond(m_selected, cmd, r, QByteArray());
    } else {
        // The faults are taken once here and passed to Respond, so each counted fault loses only
        // one use.
        const QList<Fault> faults = TakeFaults(m_selected, cmd);
        // A refused or unheard command leaves the instrument as it was.
        const bool heard = std::none_of(faults.begin(), faults.end(), [](const Fault& f) {
            return f.kind == Fault::Refuse || f.kind == Fault::SilentAddress;
        });
        if (heard)
            r = m_devices[m_selected]->Handle(m_prefix, cmd);
        Respond(m_selected, cmd, r, QByteArray(), &faults);
    }
    // The prefix is used up by this command, whatever the branch.
    m_prefix.clear();
}

void Bus::Respond(int address, const QByteArray& cmd, Reply r, const QByteArray& lead, const QList<Fault>* taken)
{
    // With taken given, the faults are not looked up again, so counts are not decremented twice.
    const QList<Fault> faults = taken ? *taken : TakeFaults(address, cmd);
    int delay = 0;
    QByteArray garbage;
    bool etx = true;
    int cutAt = -1;
    int cutEnd = 0;
    int stallAt = -1;
    int stallMs = 0;
    bool vanish = false;
    int endless = -1;
    // Matching faults combine: delays add up, garbage is concatenated, the smallest cut or vanish
    // point wins, as does the largest Cut. For stalls and endless printouts the last one in the
    // list wins.
    for (const Fault& f : faults) {
        switch (f.kind) {
        case Fault::SilentAddress:
            // A silent fault drops even the lead, so a selection gets no echo.
            return; // this command gets no answer at all
        case Fault::Refuse:
            r.refused = true;
            break;
        case Fault::NoEtx:
            etx = false;
            break;
        case Fault::Delay:
            delay += f.ms;
            break;
        case Fault::Garbage:
            garbage += f.bytes;
            break;
        case Fault::Stall:
            if (f.ms > 0) {
                stallAt = f.afterBytes;
                stallMs = f.ms;
            } else {
                cutAt = cutAt < 0 ? f.afterBytes : qMin(cutAt, f.afterBytes);
            }
            break;
        case Fault::Cut:
            cutEnd = qMax(cutEnd, f.beforeBytes);
            break;
        case Fault::Vanish:
            cutAt = cutAt < 0 ? f.afterBytes : qMin(cutAt, f.afterBytes);
            vanish = true;
            break;
        case Fault::EndlessPrintout:
        case Fault::EndlessNoLf:
            endless = f.kind;
            break;
        }
    }
    if (r.refused)
        r.body = QByteArrayLiteral("ERROR\r\n");

    // An endless item sends garbage and lead once, then its repeat without end. Consume never
    // removes it from the queue.
    if (endless >= 0) {
        OutItem item;
        item.delayMs = delay;
        item.printout = true;
        item.bytes = garbage + lead;
        item.repeat = CyclicLines(address, r);
        if (endless == Fault::EndlessPrintout) {
            item.bytes += QByteArray(1, kCr) + kLf;
        } else {
            // EndlessNoLf repeats without line feeds. If nothing is left after that, it repeats
            // the command text itself.
            item.repeat.replace(kLf, QByteArray());
            if (item.repeat.isEmpty())
                item.repeat = cmd;
        }
        Queue(item);
        return;
    }

    // Body "OK\r\n" gives "\r\nOK\r\n\x03", 7 bytes. A Cut of 1 drops the ETX; a cut or vanish at
    // 3 leaves "\r\nO".
    QByteArray answer = QByteArray(1, kCr) + kLf + r.body;
    if (etx)
        answer.append(kEtx);
    answer.chop(qMin<qsizetype>(cutEnd, answer.size()));
    if (cutAt >= 0 && cutAt < answer.size())
        answer.truncate(cutAt);

    // The first half carries the garbage, the lead and the fault delay. The second half waits
    // stallMs once it reaches the head, and only it carries the vanish.
    if (stallAt >= 0 && stallAt < answer.size()) {
        // The stream pauses mid-way and then goes on; "X" cuts both halves.
        OutItem first;
        first.bytes = garbage + lead + answer.left(stallAt);
        first.delayMs = delay;
        first.printout = true;
        OutItem rest;
        rest.bytes = answer.mid(stallAt);
        rest.delayMs = stallMs;
        rest.printout = true;
        rest.vanishAfter = vanish;
        Queue(first);
        Queue(rest);
        return;
    }

    OutItem item;
    item.bytes = garbage + lead + answer;
    item.delayMs = delay;
    // Only an answer with a body counts as a printout, so a bare echo with CR LF and ETX is not
    // cut by "X" and holds no input.
    item.printout = r.body.size() > 0;
    item.vanishAfter = vanish;
    // An empty item is queued only to carry a vanish, for example a vanish after 0 bytes with no
    // garbage or lead.
    if (item.bytes.isEmpty() && !vanish)
        return;
    Queue(item);
}

// What a stuck instrument prints over and over: the answer it was giving,
// else its measuring-point list, else its version line.
QByteArray Bus::CyclicLines(int address, const Reply& r)
{
    if (!r.body.isEmpty())
        return r.body;
    Instrument* dev = Device(address);
    if (!dev)
        return QByteArrayLiteral("\r\n");
    // "P15" is tried first, then "t0". A refused or empty reply moves on to the next, and CR LF
    // remains if both fail.
    for (const char* cmd : {"P15", "t0"}) {
        const Reply own = dev->Handle(QByteArray(), cmd);
        if (!own.refused && !own.body.isEmpty())
            return own.body;
    }
    return QByteArrayLiteral("\r\n");
}

void Bus::Queue(OutItem item)
{
    // An empty vanishing item with nothing ahead sets the flag at once. With items ahead it is
    // queued, so the vanish comes after them.
    if (item.bytes.isEmpty() && item.vanishAfter && m_out.empty()) {
        m_vanishDue = true;
        return;
    }
    m_out.push_back(std::move(item));
}

bool Bus::PrintoutRunning() const
{
    // This includes a head item that has been partly sent.
    for (const OutItem& it : m_out)
        if (it.printout)
            return true;
    return false;
}

void Bus::CutPrintout()
{
    // The printout stops where it is and ends with the echo of "X".
    std::deque<OutItem> kept;
    // Non-printout items, such as echoes, stay in order. The end marker is not a printout, so a
    // later "X" cannot cut it.
    for (OutItem& it : m_out)
        if (!it.printout)
            kept.push_back(std::move(it));
    // The item at the head may be partly sent; what went out stays out.
    m_out = std::move(kept);
    m_prefix.clear();
    OutItem end;
    end.bytes = QByteArrayLiteral("X\r\n\x03");
    Queue(end);
}

void Bus::PrepareHead(qint64 nowMs)
{
    if (m_out.empty())
        return;
    OutItem& head = m_out.front();
    // The delay becomes an absolute time only once, when the item first reaches the head. delayMs
    // 500 at 1000 ms gives notBefore 1500, and later calls keep that.
    if (head.notBefore < 0) {
        head.notBefore = nowMs + head.delayMs;
        head.delayMs = 0;
    }
}

QByteArray Bus::PendingOutput(qint64 nowMs, int max)
{
    // An empty item whose time has come has nothing to send but its vanishing.
    for (PrepareHead(nowMs); !m_out.empty() && Left(m_out.front()) == 0
         && m_out.front().notBefore <= nowMs; PrepareHead(nowMs)) {
        if (m_out.front().vanishAfter)
            m_vanishDue = true;
        m_out.pop_front();
    }
    QByteArray out;
    // This only reads: positions change in Consume alone, so the host reports back how many bytes
    // it really sent.
    for (auto it = m_out.begin(); it != m_out.end() && out.size() < max; ++it) {
        if (it == m_out.begin())
            PrepareHead(nowMs);
        else if (it->delayMs > 0)
            break; // waits for its delay once it is at the head
        if (it->notBefore > nowMs)
            break;
        out.append(it->bytes.constData() + it->pos, qMin(Left(*it), max - int(out.size())));
        if (!it->repeat.isEmpty()) {
            // Enough to fill the line for a while; nothing behind it ever goes.
            while (out.size() < qMin(4096, max))
                out.append(it->repeat);
            break;
        }
        // Collection stops after a vanishing item, so nothing behind it goes out before the
        // vanish.
        if (it->vanishAfter)
            break;
    }
    if (out.size() > max)
        out.truncate(max);
    return out;
}

void Bus::Consume(int n, qint64 nowMs)
{
    while (n > 0 && !m_out.empty()) {
        OutItem& head = m_out.front();
        // A partial send only advances pos; the head keeps its place and its notBefore.
        if (n < Left(head)) {
            head.pos += n;
            return;
        }
        n -= Left(head);
        // Bytes counted past an endless item's end were repeats from PendingOutput. The repeat
        // becomes the new bytes, so the item never leaves the queue.
        if (!head.repeat.isEmpty()) {
            head.bytes = head.repeat;
            head.pos = 0;
            continue;
        }
        if (head.vanishAfter)
            m_vanishDue = true;
        m_out.pop_front();
        // The next head's delay starts from the time of this Consume.
        PrepareHead(nowMs);
    }
    // A fault that vanishes after zero bytes has nothing to send.
    while (!m_out.empty() && Left(m_out.front()) == 0) {
        if (m_out.front().vanishAfter)
            m_vanishDue = true;
        m_out.pop_front();
        PrepareHead(nowMs);
    }
}

qint64 Bus::NextOutputTime() const
{
    if (m_out.empty())
        return -1;
    const OutItem& head = m_out.front();
    // This is -1 while the head has not yet been prepared by PendingOutput or Consume.
    return head.notBefore;
}

void Bus::SetReply(int address, const QString& command, const QByteArray& body, bool raw)
{
    // A fixture with the same address and command is replaced. LoadScenario clears all fixtures.
    m_fixtures.insert(FixtureKey(address, command), Fixture{body, raw});
}

} // namespace otlsim
