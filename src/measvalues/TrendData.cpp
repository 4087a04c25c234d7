/*
 * Keeps the measured values of each measuring point in a compact ring and reads and writes them as
 * CSV. TTrendData routes each block's samples by point number into a TTrendRing. The ring stores
 * times as 32-bit offsets from a chunk base and values as floats, and keeps full times, exact
 * doubles and text notes in side maps keyed by sequence number; DropOld trims every ring to the
 * kept time after each value. Per block and per pair of blocks the ring notes where the lowest and
 * highest value sit, so Line and Range can take a whole gap-free block in one step. The CSV side
 * writes one row per distinct time with a number cell and a text cell per point, and reads that
 * layout back into a fresh TTrendData that keeps everything.
 */
#include "TrendData.h"

#include "FileReadText.h"
#include "Language.h"

#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

// A missing value: NaN compares unequal even to itself, so every test for a gap goes through
// std::isnan.
constexpr double kGap = std::numeric_limits<double>::quiet_NaN();

// An optional sign, optional blanks, then digits with an optional fraction or a bare fraction such
// as ".5", and an optional exponent; the whole trimmed text must match. Built once, on first use.
const QRegularExpression& NumberPattern()
{
    static const QRegularExpression re(QStringLiteral("^([+-]?)\\s*(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    return re;
}


// A sample that wasn't measured, or text that doesn't read as a number, gets a NaN value. Text
// that isn't a plain number is kept as the note even when a value was read from it: "12.5H" gives
// value 12.5 with 1 decimal and the note "12.5H"; "OVER" gives a gap with the note "OVER".
TTrendRing::Entry EntryOf(qint64 ms, const QString& text, bool measured)
{
    TTrendRing::Entry e;
    e.ms = ms;
    e.value = kGap;
    if (!measured)
        return e;
    int decimals = 0;
    double v = 0;
    if (ReadPrintedValue(text, &v, &decimals)) {
        e.value = v;
        e.decimals = qint8(decimals);
    }
    if (!IsPlainNumber(text))
        e.note = text.trimmed();
    return e;
}

// The number cell and the text cell of one value; both empty for no value.
void AppendCells(QString& line, const TTrendRing::Entry* e)
{
    line += QLatin1Char(',');
    // A gap leaves the number cell empty; with no entry the text cell is empty too, so a row keeps
    // two cells per point either way.
    if (e && !std::isnan(e->value))
        line += CsvNumber(e->value, e->decimals);
    line += QLatin1Char(',');
    if (e)
        line += CsvField(e->note);
}

QString TextColumnTitle(const QString& title)
{
    return title + QStringLiteral(" text");
}

// Reads back what TrendPointTitle writes: "05 Pump [bar]" gives number 5, comment "Pump", unit
// "bar"; "05 [bar]" leaves the comment empty. Only one or two digits match, and the unit may hold
// no brackets. Without a match p is left as it was.
bool ParseTitle(const QString& title, TTrendPoint* p)
{
    static const QRegularExpression re(QStringLiteral("^(\\d{1,2})(?: (.*))? \\[([^\\[\\]]*)\\]$"),
                                       QRegularExpression::DotMatchesEverythingOption);
    const auto m = re.match(title);
    if (!m.hasMatch())
        return false;
    p->number = m.captured(1).toInt();
    p->comment = m.captured(2);
    p->unit = m.captured(3);
    return true;
}

// Counts the digits right after the first dot: "12.340" gives 3, "12" gives 0, "1.5e3" gives 1
// since counting stops at the e.
int DecimalsOf(const QString& number)
{
    const int dot = number.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return 0;
    int n = 0;
    while (dot + 1 + n < number.size() && number.at(dot + 1 + n).isDigit())
        ++n;
    return n;
}

} // namespace

// Strips trailing H and L marks, as many as there are ("3.2HH" reads as 3.2), then the whole rest
// must match NumberPattern. The sign is glued to the digits before converting, so "- 4" reads as
// -4. Non-finite results fail. decimals is -1 when an exponent was printed, which makes CsvNumber
// use general format; on failure neither output is written.
bool ReadPrintedValue(const QString& text, double* value, int* decimals)
{
    QString t = text.trimmed();
    // The instrument marks a value beyond a limit with H or L behind it.
    while (t.endsWith(QLatin1Char('H')) || t.endsWith(QLatin1Char('L')))
        t.chop(1);
    const auto m = NumberPattern().match(t.trimmed());
    if (!m.hasMatch())
        return false;
    bool ok = false;
    const double v = (m.captured(1) + m.captured(2) + m.captured(3)).toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    *value = v;
    if (decimals)
        *decimals = m.captured(3).isEmpty() ? DecimalsOf(m.captured(2)) : -1;
    return true;
}

// Unlike ReadPrintedValue no H or L is stripped, so a marked value counts as not plain and EntryOf
// keeps its text.
bool IsPlainNumber(const QString& text)
{
    return NumberPattern().match(text.trimmed()).hasMatch();
}

// Fixed notation with the given decimals, or 12 significant digits when decimals is negative.
// Example: -0.04 at 1 decimal prints as "-0.0", whose rest reads as zero, so "0.0" is written.
QString CsvNumber(double value, int decimals)
{
    QString s = decimals < 0 ? QString::number(value, 'g', 12) : QString::number(value, 'f', decimals);
    // "-0.0" would read as a value below zero.
    if (s.startsWith(QLatin1Char('-')) && s.mid(1).toDouble() == 0)
        s.remove(0, 1);
    return s;
}

namespace {

// The value a float gives back at the printed decimals; the float itself
// for a number with exponent.
double Restored(float f, int decimals)
{
    // A float holding 0.1 lies slightly above it; round(1.0000000149) / 10 gives 0.1 again.
    // Negative decimals (an exponent) or more than 9 fall back to the float widened as it is.
    static const double scale[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    if (decimals < 0 || decimals > 9 || std::isnan(f))
        return double(f);
    return std::round(double(f) * scale[decimals]) / scale[decimals];
}

} // namespace

// Each chunk is owned through a unique_ptr, so the copy gets chunks of its own rather than sharing
// them.
TTrendRing::TTrendRing(const TTrendRing& other)
    : m_firstSeq(other.m_firstSeq), m_size(other.m_size), m_notes(other.m_notes), m_exact(other.m_exact),
      m_farMs(other.m_farMs)
{
    for (const auto& c : other.m_chunks)
        m_chunks.push_back(std::make_unique<Chunk>(*c));
}

// Self-assignment is skipped; otherwise the copy is built by the copy constructor and then moved
// in.
TTrendRing& TTrendRing::operator=(const TTrendRing& other)
{
    if (this != &other) {
        TTrendRing copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// seq is the running sequence number of the new value and keys the side maps. A chunk opens at
// each multiple of kChunk, or when no chunk exists, and takes this value's time as its base.
void TTrendRing::Append(Entry e)
{
    const quint64 seq = Seq(m_size);
    if (seq % kChunk == 0 || m_chunks.empty()) {
        m_chunks.push_back(std::make_unique<Chunk>());
        m_chunks.back()->baseMs = e.ms;
    }
    Chunk& c = *m_chunks.back();
    const int pos = int(seq % kChunk);
    const qint64 offset = e.ms - c.baseMs;
    // A time that doesn't fit a 32-bit offset from the base, or that would collide with the
    // kFarTime marker, is kept in full in m_farMs and only marked in the chunk.
    if (offset > std::numeric_limits<qint32>::max() || offset <= kFarTime) {
        c.offset[pos] = kFarTime;
        m_farMs.emplace(seq, e.ms);
    } else {
        c.offset[pos] = qint32(offset);
    }
    const float f = float(e.value);
    c.value[pos] = f;
    c.decimals[pos] = e.decimals;
    // The value's place within its block of kBlock values and within its pair of blocks; each
    // keeps the offsets of its lowest and highest value so Line and Range can take the block
    // whole.
    const int block = pos / kBlock;
    const int at = pos % kBlock;
    // A NaN marks the block as kGapBlock for the rest of it, because later values skip the update
    // once low is kGapBlock; only a block's first value resets both marks to itself. Strict
    // comparisons keep the earlier offset on ties.
    auto note = [&](quint8& low, quint8& high, int first, int at) {
        if (std::isnan(f)) {
            low = high = kGapBlock;
        } else if (at == 0) {
            low = high = 0;
        } else if (low != kGapBlock) {
            if (f < c.value[first + low])
                low = quint8(at);
            if (f > c.value[first + high])
                high = quint8(at);
        }
    };
    note(c.lowAt[block], c.highAt[block], block * kBlock, at);
    const int pair = pos / (2 * kBlock);
    note(c.lowAt2[pair], c.highAt2[pair], pair * 2 * kBlock, pos % (2 * kBlock));
    // Only values that the float plus Restored doesn't give back are kept exact: 123456789 at 0
    // decimals comes back from a float as 123456792, so it goes into m_exact; 12.5 at 1 decimal
    // doesn't.
    if (!std::isnan(e.value) && Restored(f, e.decimals) != e.value)
        m_exact.emplace(seq, e.value);
    if (!e.note.isEmpty())
        m_notes.emplace(seq, std::move(e.note));
    ++m_size;
}

// Index i counts from the oldest kept value; Seq turns it into the sequence number that finds the
// chunk and the slot.
qint64 TTrendRing::MsAt(int i) const
{
    const quint64 seq = Seq(i);
    const Chunk& c = ChunkOf(seq);
    const qint32 offset = c.offset[seq % kChunk];
    if (offset == kFarTime)
        return m_farMs.at(seq);
    return c.baseMs + offset;
}

// An exact double from m_exact wins over the float. The map is searched only when it holds
// anything, so the common case is one array read.
double TTrendRing::ValueAt(int i) const
{
    const quint64 seq = Seq(i);
    const Chunk& c = ChunkOf(seq);
    const float f = c.value[seq % kChunk];
    if (!m_exact.empty()) {
        const auto it = m_exact.find(seq);
        if (it != m_exact.end())
            return it->second;
    }
    return Restored(f, c.decimals[seq % kChunk]);
}

TTrendRing::Entry TTrendRing::At(int i) const
{
    const quint64 seq = Seq(i);
    Entry e;
    e.ms = MsAt(i);
    e.value = ValueAt(i);
    e.decimals = ChunkOf(seq).decimals[seq % kChunk];
    if (const auto it = m_notes.find(seq); it != m_notes.end())
        e.note = it->second;
    return e;
}

void TTrendRing::DropBefore(qint64 ms)
{
    // Times need not rise everywhere (a clock set back): drop only the run
    // at the front that is older, as one value at a time would.
    int drop = 0;
    while (drop < m_size && MsAt(drop) < ms)
        ++drop;
    if (drop == 0)
        return;
    // end is the sequence number of the first value kept. The side maps are keyed by seq, so all
    // keys below end go in one erase each.
    const quint64 end = Seq(drop);
    m_notes.erase(m_notes.begin(), m_notes.lower_bound(end));
    m_exact.erase(m_exact.begin(), m_exact.lower_bound(end));
    m_farMs.erase(m_farMs.begin(), m_farMs.lower_bound(end));
    // Whole chunks before end's chunk go; the chunk holding end stays even when partly dropped,
    // and its leading slots are simply no longer reached.
    while (!m_chunks.empty() && (m_firstSeq / kChunk) < (end / kChunk)) {
        m_chunks.pop_front();
        m_firstSeq = (m_firstSeq / kChunk + 1) * kChunk;
    }
    // m_firstSeq ends at end, whatever the loop advanced it to.
    m_firstSeq = end;
    m_size -= drop;
    if (m_size == 0) {
        // Start afresh: the next value opens its own chunk.
        m_chunks.clear();
        m_firstSeq = 0;
    }
}

// Binary search for the first index whose time is at least ms, or m_size if there is none. It
// relies on the times rising by index.
int TTrendRing::LowerBound(qint64 ms) const
{
    int lo = 0, hi = m_size;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (MsAt(mid) < ms)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

qint64 TTrendRing::MemoryBytes() const
{
    // A map node holds its key and value beside three links and a colour.
    constexpr qint64 node = 4 * sizeof(void*);
    // An estimate: the chunk arrays, each note's node and its UTF-16 characters at two bytes
    // apiece, and for the exact and far-time maps a node plus 16 bytes of key and value.
    qint64 bytes = qint64(m_chunks.size()) * qint64(sizeof(Chunk));
    for (const auto& [seq, note] : m_notes)
        bytes += node + qint64(sizeof seq + sizeof note) + note.capacity() * 2;
    bytes += qint64(m_exact.size()) * (node + 16) + qint64(m_farMs.size()) * (node + 16);
    return bytes;
}

// A block from a different address than the one before starts the data afresh, points and times
// included. Every sample of the block gets the block's time.
void TTrendData::Add(const TTrendBlock& block)
{
    if (block.address != m_address) {
        Clear();
        m_address = block.address;
    }
    const qint64 ms = block.time.toMSecsSinceEpoch();
    for (const TTrendSample& s : block.samples)
        AddEntry(s.point, EntryOf(ms, s.text, s.measured));
}

// Negative point numbers are ignored. The point's description is replaced by the newest one on
// each value, and m_lastMs only rises, so a time set back doesn't pull the keep limit back.
void TTrendData::AddEntry(const TTrendPoint& point, TTrendRing::Entry e)
{
    if (point.number < 0)
        return;
    m_info[point.number] = point;
    m_lastMs = std::max(m_lastMs, e.ms);
    m_rings[point.number].Append(std::move(e));
    DropOld();
}

// Resetting m_droppedAt makes DropOld look at the fronts again even when the limit is unchanged; 0
// or below keeps everything.
void TTrendData::SetKeepMs(qint64 ms)
{
    m_keepMs = ms;
    m_droppedAt = std::numeric_limits<qint64>::min();
    DropOld();
}

void TTrendData::DropOld()
{
    if (m_keepMs <= 0 || m_lastMs < 0)
        return;
    // Example: newest value at 100000 ms and 60000 ms kept: values older than 40000 ms go.
    const qint64 limit = m_lastMs - m_keepMs;
    // Every value of a block comes with the same time: the front need only
    // be looked at when the limit moved.
    if (limit == m_droppedAt)
        return;
    m_droppedAt = limit;
    for (auto it = m_rings.begin(); it != m_rings.end();) {
        it->DropBefore(limit);
        // An emptied ring is removed together with its point's description, so the point leaves
        // the list.
        if (it->Size() == 0) {
            m_info.remove(it.key());
            it = m_rings.erase(it);
        } else {
            ++it;
        }
    }
}

// The keep time stays as set; m_lastMs of -1 makes DropOld do nothing until a value arrives.
void TTrendData::Clear()
{
    m_info.clear();
    m_rings.clear();
    m_lastMs = -1;
    m_droppedAt = std::numeric_limits<qint64>::min();
    m_address = -1;
}

// nullptr for a point with no kept value.
const TTrendRing* TTrendData::Ring(int point) const
{
    const auto it = m_rings.constFind(point);
    return it == m_rings.cend() ? nullptr : &*it;
}

// The earliest first time over all rings, or -1 with none. Only the front of each ring is looked
// at.
qint64 TTrendData::FirstMs() const
{
    qint64 first = -1;
    for (const TTrendRing& r : m_rings)
        if (r.Size() > 0 && (first < 0 || r.MsAt(0) < first))
            first = r.MsAt(0);
    return first;
}

// Like TTrendRing::Line, but x is the time in ms and y the exact value, and thinning works in time
// buckets rather than view columns.
QList<QList<QPointF>> TTrendData::Segments(int point, qint64 from, qint64 to, int buckets) const
{
    QList<QList<QPointF>> out;
    const TTrendRing* ring = Ring(point);
    if (!ring || ring->Size() == 0 || to < from)
        return out;
    // One value beyond each edge, so the line runs to the border.
    const int begin = std::max(0, ring->LowerBound(from) - 1);
    const int end = std::min(ring->Size(), ring->LowerBound(to + 1) + 1);
    // Thinning starts at more than two values per bucket. Example: from 0, to 999 and 10 buckets
    // give a width of 100 ms, so a value at 250 ms falls in bucket 2; the value before from gets a
    // negative bucket.
    const bool thin = buckets > 0 && end - begin > 2 * buckets;
    const double width = thin ? double(to - from + 1) / buckets : 1;

    QList<QPointF> segment;
    struct {
        qint64 bucket = std::numeric_limits<qint64>::min();
        QPointF first, low, high, last;
        int count = 0;
    } b;
    // Each bucket gives up to four points (first, lowest, highest and last) put back in time
    // order. A point equal to the one before it is dropped, so a bucket of one value adds one
    // point.
    auto flushBucket = [&] {
        if (b.count == 0)
            return;
        std::array<QPointF, 4> pts{b.first, b.low, b.high, b.last};
        std::stable_sort(pts.begin(), pts.end(), [](const QPointF& x, const QPointF& y) { return x.x() < y.x(); });
        for (const QPointF& p : pts)
            if (segment.isEmpty() || segment.last() != p)
                segment << p;
        b.count = 0;
    };
    auto endSegment = [&] {
        flushBucket();
        if (!segment.isEmpty())
            out << segment;
        segment.clear();
    };
    for (int i = begin; i < end; ++i) {
        const double value = ring->ValueAt(i);
        // A gap ends the polyline, so the line breaks there instead of bridging it.
        if (std::isnan(value)) {
            endSegment();
            continue;
        }
        const qint64 ms = ring->MsAt(i);
        const QPointF p(double(ms), value);
        if (!thin) {
            segment << p;
            continue;
        }
        const qint64 bucket = qint64(std::floor(double(ms - from) / width));
        if (bucket != b.bucket)
            flushBucket();
        b.bucket = bucket;
        if (b.count == 0) {
            b.first = b.low = b.high = p;
        } else {
            if (p.y() < b.low.y())
                b.low = p;
            if (p.y() > b.high.y())
                b.high = p;
        }
        b.last = p;
        ++b.count;
    }
    endSegment();
    return out;
}

// x is in view columns (column plus fraction) and y is the stored float, not the exact value. With
// at most two values per column each value gets its own x; otherwise each column collapses into
// its first, lowest, highest and last value at the column's centre.
QList<QList<QPointF>> TTrendRing::Line(qint64 from, qint64 to, int columns) const
{
    QList<QList<QPointF>> out;
    if (m_size == 0 || to <= from || columns <= 0)
        return out;
    const int begin = std::max(0, LowerBound(from) - 1);
    const int end = std::min(m_size, LowerBound(to + 1) + 1);
    // Example: from 0, to 1000 and 4 columns give 250 ms per column; a value at 300 ms lies at x
    // 1.2, in column 1.
    const double perColumn = double(to - from) / columns;
    auto xOf = [&](qint64 ms) { return double(ms - from) / perColumn; };
    auto columnOf = [&](qint64 ms) { return std::min(columns - 1, int(double(ms - from) / perColumn)); };
    // The times of the column last asked for: most values and blocks fall
    // on the same column as the one before, found without dividing.
    int cursor = -1;
    qint64 cursorFirst = 0, cursorLast = -1;
    // Finds the column and the full span of time it covers. For 250 ms per column and 300 ms: the
    // first guess 249 walks up to 250, the last guess 498 walks up to 499, so 250..499 is column
    // 1. The last column runs to `to`, since columnOf clamps there.
    auto columnAt = [&](qint64 ms) {
        if (ms >= cursorFirst && ms <= cursorLast)
            return cursor;
        cursor = columnOf(ms);
        cursorFirst = std::max(from, from + qint64(std::ceil(cursor * perColumn)) - 1);
        while (columnOf(cursorFirst) < cursor)
            ++cursorFirst;
        cursorLast = cursor == columns - 1 ? to : std::max(ms, from + qint64(std::ceil((cursor + 1) * perColumn)) - 2);
        while (cursorLast < to && columnOf(cursorLast + 1) == cursor)
            ++cursorLast;
        while (columnOf(cursorLast) > cursor)
            --cursorLast;
        return cursor;
    };
    auto floatAt = [&](quint64 seq) { return ChunkOf(seq).value[seq % kChunk]; };

    QList<QPointF> line;
    if (end - begin <= 2 * columns) {
        for (int i = begin; i < end; ++i) {
            const float v = floatAt(Seq(i));
            if (std::isnan(v)) {
                if (!line.isEmpty())
                    out << line;
                line.clear();
                continue;
            }
            line << QPointF(xOf(MsAt(i)), v);
        }
        if (!line.isEmpty())
            out << line;
        return out;
    }

    line.reserve(4 * columns + 4);
    int column = -1;
    bool open = false;
    float first = 0, low = 0, high = 0, last = 0;
    // Skips a point equal to the one before, so a column whose four values coincide adds one
    // point.
    auto put = [&](double x, float y) {
        if (line.isEmpty() || line.last().y() != double(y) || line.last().x() != x)
            line << QPointF(x, y);
    };
    auto closeColumn = [&] {
        if (!open)
            return;
        const double x = column + 0.5;
        put(x, first);
        put(x, low);
        put(x, high);
        put(x, last);
        open = false;
    };
    auto closeLine = [&] {
        closeColumn();
        if (!line.isEmpty()) {
            out << line;
            line = QList<QPointF>();
            line.reserve(64);
        }
    };
    // Merges into the open column when the column matches, keeping that column's first value; any
    // other column closes the open one first.
    auto add = [&](int c, float f, float lo, float hi, float l) {
        if (open && c == column) {
            low = std::min(low, lo);
            high = std::max(high, hi);
            last = l;
            return;
        }
        closeColumn();
        column = c;
        first = f;
        low = lo;
        high = hi;
        last = l;
        open = true;
    };
    // Chunk by chunk, reading its arrays directly: this loop is most of a
    // redraw.
    for (int i = begin; i < end;) {
        const quint64 seq0 = Seq(i);
        const Chunk& c = ChunkOf(seq0);
        const int pos0 = int(seq0 % kChunk);
        const int stop = pos0 + std::min(end - i, kChunk - pos0);
        auto msOf = [&](int pos) {
            const qint32 offset = c.offset[pos];
            return offset == kFarTime ? m_farMs.at(seq0 - pos0 + quint64(pos)) : c.baseMs + offset;
        };
        for (int pos = pos0; pos < stop;) {
            // A pair of blocks goes in one step when it lies wholly in this chunk's stretch, holds
            // no gap, starts and ends inside the view and ends in the column it starts in; the
            // block test below does the same for one block, and anything else goes value by value.
            if (pos % (2 * kBlock) == 0 && pos + 2 * kBlock <= stop && c.lowAt2[pos / (2 * kBlock)] != kGapBlock) {
                const qint64 ms0 = msOf(pos);
                const qint64 ms1 = msOf(pos + 2 * kBlock - 1);
                if (ms0 >= from && ms1 <= to) {
                    const int col = columnAt(ms0);
                    // The block counts as ending in its start column when its last time does; the
                    // values between are taken to lie there too.
                    if (ms1 <= cursorLast) {
                        const int pair = pos / (2 * kBlock);
                        add(col, c.value[pos], c.value[pos + c.lowAt2[pair]], c.value[pos + c.highAt2[pair]],
                            c.value[pos + 2 * kBlock - 1]);
                        pos += 2 * kBlock;
                        continue;
                    }
                }
            }
            if (pos % kBlock == 0 && pos + kBlock <= stop && c.lowAt[pos / kBlock] != kGapBlock) {
                const qint64 ms0 = msOf(pos);
                const qint64 ms1 = msOf(pos + kBlock - 1);
                if (ms0 >= from && ms1 <= to) {
                    const int col = columnAt(ms0);
                    if (ms1 <= cursorLast) {
                        const int block = pos / kBlock;
                        add(col, c.value[pos], c.value[pos + c.lowAt[block]], c.value[pos + c.highAt[block]],
                            c.value[pos + kBlock - 1]);
                        pos += kBlock;
                        continue;
                    }
                }
            }
            const float v = c.value[pos];
            const qint64 ms = msOf(pos);
            ++pos;
            if (std::isnan(v)) {
                closeLine();
            } else if (ms < from || ms > to) {
                // The value beyond the edge keeps its own time.
                closeColumn();
                put(xOf(ms), v);
            } else {
                add(columnAt(ms), v, v, v, v);
            }
        }
        // Advances by the values this chunk supplied; the next round starts at the next chunk's
        // first slot.
        i += stop - pos0;
    }
    closeLine();
    return out;
}

bool TTrendRing::Range(qint64 from, qint64 to, double* lo, double* hi) const
{
    // Compared as stored; the two values found are then given back exactly.
    int lowAt = -1, highAt = -1;
    float low = 0, high = 0;
    auto take = [&](float v, int i) {
        if (std::isnan(v))
            return;
        if (lowAt < 0 || v < low) {
            low = v;
            lowAt = i;
        }
        if (highAt < 0 || v > high) {
            high = v;
            highAt = i;
        }
    };
    // Only values with from <= time <= to count, no edge values. A gap-free block lying wholly in
    // range gives just its lowest and highest; other values are read one by one.
    const int end = LowerBound(to + 1);
    for (int i = LowerBound(from); i < end;) {
        const quint64 seq0 = Seq(i);
        const Chunk& c = ChunkOf(seq0);
        const int pos0 = int(seq0 % kChunk);
        const int stop = pos0 + std::min(end - i, kChunk - pos0);
        for (int pos = pos0; pos < stop;) {
            const int index = i + (pos - pos0);
            if (pos % kBlock == 0 && pos + kBlock <= stop && c.lowAt[pos / kBlock] != kGapBlock) {
                const int block = pos / kBlock;
                take(c.value[pos + c.lowAt[block]], index + c.lowAt[block]);
                take(c.value[pos + c.highAt[block]], index + c.highAt[block]);
                pos += kBlock;
                continue;
            }
            take(c.value[pos], index);
            ++pos;
        }
        i += stop - pos0;
    }
    // False when every value in range is a gap or none lies in range; lo and hi are then left
    // untouched.
    if (lowAt < 0)
        return false;
    *lo = ValueAt(lowAt);
    *hi = ValueAt(highAt);
    return true;
}

QList<QList<QPointF>> TTrendData::Line(int point, qint64 from, qint64 to, int columns) const
{
    const TTrendRing* ring = Ring(point);
    return ring ? ring->Line(from, to, columns) : QList<QList<QPointF>>();
}

qint64 TTrendData::MemoryBytes() const
{
    qint64 bytes = 0;
    for (const TTrendRing& r : m_rings)
        bytes += qint64(sizeof r) + r.MemoryBytes();
    return bytes;
}

bool TTrendData::ValueRange(int point, qint64 from, qint64 to, double* lo, double* hi) const
{
    const TTrendRing* ring = Ring(point);
    return ring && ring->Range(from, to, lo, hi);
}

// The first two distinct units take axis 0 and 1; any later new unit gets 2 and is drawn
// normalised. Example: V, A, V, bar give 0, 1, 0, 2.
QList<int> AssignAxes(const QStringList& units)
{
    QStringList seen;
    QList<int> axes;
    for (const QString& u : units) {
        int i = int(seen.indexOf(u));
        if (i < 0 && seen.size() < 2) {
            seen << u;
            i = int(seen.size()) - 1;
        }
        axes << (i < 0 ? 2 : i);
    }
    return axes;
}

// Example: point 5, comment " Pump ", unit "bar" gives "05 Pump [bar]".
QString TrendPointTitle(const TTrendPoint& p)
{
    QString t = QString::number(p.number).rightJustified(2, QLatin1Char('0'));
    const QString comment = p.comment.trimmed();
    if (!comment.isEmpty())
        t += QLatin1Char(' ') + comment;
    return t + QStringLiteral(" [") + p.unit.trimmed() + QLatin1Char(']');
}

// Local time with its UTC offset in hours and minutes; an offset of 90 minutes behind UTC ends in
// "-01:30".
QString IsoTimeText(const QDateTime& time)
{
    const int offset = time.offsetFromUtc() / 60;
    const int minutes = std::abs(offset);
    return time.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) + QLatin1Char(offset < 0 ? '-' : '+')
        + QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// Quotes only when the text holds a comma, quote, CR or LF, and doubles inner quotes: a"b,c
// becomes "a""b,c".
QString CsvField(const QString& text)
{
    static const QRegularExpression special(QStringLiteral("[,\"\\r\\n]"));
    if (!text.contains(special))
        return text;
    QString q = text;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// After a first "time" column come two columns per point: its title, then the title with " text".
// ReadTrendCsv expects this shape.
QString CsvHeaderLine(const QList<TTrendPoint>& columns)
{
    QString line = QStringLiteral("time");
    for (const TTrendPoint& p : columns) {
        const QString title = TrendPointTitle(p);
        line += QLatin1Char(',') + CsvField(title) + QLatin1Char(',') + CsvField(TextColumnTitle(title));
    }
    return line + QStringLiteral("\r\n");
}

// A point with no text gets two empty cells. The others are read as measured, so a text that
// yields no number keeps only its note. The time 0 given to EntryOf is not written.
QString CsvRowLine(const QDateTime& time, const QList<TTrendPoint>& columns, const QHash<int, QString>& texts)
{
    QString line = IsoTimeText(time);
    for (const TTrendPoint& p : columns) {
        const auto it = texts.constFind(p.number);
        if (it == texts.cend()) {
            AppendCells(line, nullptr);
        } else {
            const TTrendRing::Entry e = EntryOf(0, *it, true);
            AppendCells(line, &e);
        }
    }
    return line + QStringLiteral("\r\n");
}

// Gathers every kept time of the chosen points in range into one map sorted by time, so each row
// holds all points measured at that time; a point with no value at that time gets empty cells.
// Points with no ring get no column. Two values of one point at the same time keep the later one.
bool WriteTrendCsv(const TTrendData& data, const QList<int>& points, qint64 from, qint64 to, const QString& path,
                   QString* error)
{
    QList<TTrendPoint> columns;
    QMap<qint64, QHash<int, int>> rows;   // time -> point -> index in its ring
    for (int n : points) {
        const TTrendRing* ring = data.Ring(n);
        if (!ring)
            continue;
        columns << data.Info(n);
        // Stops at the first time past to, relying on the times rising.
        for (int i = ring->LowerBound(from); i < ring->Size() && ring->MsAt(i) <= to; ++i)
            rows[ring->MsAt(i)].insert(n, i);
    }
    QString text = CsvHeaderLine(columns);
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        text += IsoTimeText(QDateTime::fromMSecsSinceEpoch(it.key()));
        for (const TTrendPoint& p : columns) {
            const auto at = it->constFind(p.number);
            if (at == it->cend()) {
                AppendCells(text, nullptr);
                continue;
            }
            const TTrendRing::Entry e = data.Ring(p.number)->At(*at);
            AppendCells(text, &e);
        }
        text += QStringLiteral("\r\n");
    }
    // QSaveFile writes to a temporary file and replaces path only on commit, so a failed write
    // leaves an existing file as it was.
    QSaveFile f(path);
    if (f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) >= 0 && f.commit())
        return true;
    *error = FormatText(LangText(QStringLiteral("TrendCsvWriteError")), {path, f.errorString()});
    return false;
}

// A quote opens quoting only as a field's first character; inside it a doubled quote stands for
// one, and line breaks are kept. CR, LF or CRLF end a record. lines receives the line each record
// starts on, counting breaks inside quotes. An empty line gives one empty field; a last record
// with no line break is still taken.
QList<QStringList> ParseCsv(const QString& text, QList<int>* lines)
{
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false, fieldStarted = false;
    int line = 1, recordLine = 1;
    auto endField = [&] {
        record << field;
        field.clear();
        fieldStarted = false;
    };
    auto endRecord = [&] {
        endField();
        records << record;
        if (lines)
            *lines << recordLine;
        record.clear();
    };
    const int n = int(text.size());
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                if (c == QLatin1Char('\n'))
                    ++line;
                field += c;
            }
            continue;
        }
        if (c == QLatin1Char('"') && !fieldStarted && field.isEmpty()) {
            quoted = true;
            fieldStarted = true;
        } else if (c == QLatin1Char(',')) {
            endField();
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            endRecord();
            recordLine = ++line;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    if (fieldStarted || !field.isEmpty() || !record.isEmpty())
        endRecord();
    return records;
}

// Replaces what data held and keeps all values. The header must be time plus pairs of columns,
// each number column titled as ParseTitle reads; otherwise data is left untouched and error is
// set. Rows with the wrong field count, a time not in ISO form with milliseconds or a number that
// doesn't convert are skipped whole and counted; warning names the count and the first such line.
bool ReadTrendCsv(const QString& path, TTrendData* data, QString* error, QString* warning)
{
    const TFileRead f = ReadRegularFile(path, MaxRecordingCsvBytes);
    if (!f.ok()) {
        *error = FileReadErrorText(path, f, QStringLiteral("TrendCsvReadError"), MaxRecordingCsvBytes);
        return false;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(f.bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QList<int> lines;
    const QList<QStringList> records = ParseCsv(text, &lines);

    QList<TTrendPoint> columns;
    // Time plus at least one pair, and an odd count: 1 + 2 per point.
    bool header = !records.isEmpty() && records.first().size() >= 3 && records.first().size() % 2 == 1;
    for (int c = 1; header && c < records.first().size(); c += 2) {
        TTrendPoint p;
        header = ParseTitle(records.first().at(c), &p);
        columns << p;
    }
    if (!header) {
        *error = FormatText(LangText(QStringLiteral("TrendCsvNoRecording")), {path});
        return false;
    }

    data->Clear();
    data->SetKeepMs(0);
    int bad = 0, firstBad = 0;
    for (int r = 1; r < records.size(); ++r) {
        const QStringList& rec = records[r];
        // Blank lines are passed over without counting as bad.
        if (rec.size() == 1 && rec.first().isEmpty())
            continue;
        bool ok = rec.size() == records.first().size();
        const QDateTime t = ok ? QDateTime::fromString(rec.first(), Qt::ISODateWithMs) : QDateTime();
        ok = ok && t.isValid();
        QList<TTrendRing::Entry> entries;
        for (int c = 0; ok && c < columns.size(); ++c) {
            // An empty number cell is a gap; the text cell is taken as it stands. Decimals are
            // capped at 20 to fit qint8.
            const QString number = rec.at(1 + 2 * c).trimmed();
            TTrendRing::Entry e;
            e.ms = t.toMSecsSinceEpoch();
            e.note = rec.at(2 + 2 * c);
            e.value = kGap;
            if (!number.isEmpty()) {
                e.value = number.toDouble(&ok);
                e.decimals = qint8(std::min(DecimalsOf(number), 20));
            }
            entries << e;
        }
        if (!ok) {
            if (bad++ == 0)
                firstBad = lines.value(r);
            continue;
        }
        // Entries go in only after the whole row has passed, so a bad row adds nothing to any
        // point; gaps go in as NaN entries too.
        for (int c = 0; c < columns.size(); ++c)
            data->AddEntry(columns[c], entries[c]);
    }
    warning->clear();
    if (bad > 0)
        *warning = FormatText(LangText(QStringLiteral("TrendCsvBadRows")), {bad, path, firstBad});
    return true;
}
