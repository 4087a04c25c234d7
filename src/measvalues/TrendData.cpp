#include "TrendData.h"

#include "FileReadText.h"
#include "Language.h"

#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kGap = std::numeric_limits<double>::quiet_NaN();

const QRegularExpression& NumberPattern()
{
    static const QRegularExpression re(QStringLiteral("^([+-]?)\\s*(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    return re;
}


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

bool IsPlainNumber(const QString& text)
{
    return NumberPattern().match(text.trimmed()).hasMatch();
}

QString CsvNumber(double value, int decimals)
{
    QString s = decimals < 0 ? QString::number(value, 'g', 12) : QString::number(value, 'f', decimals);
    // "-0.0" would read as a value below zero.
    if (s.startsWith(QLatin1Char('-')) && s.mid(1).toDouble() == 0)
        s.remove(0, 1);
    return s;
}

void TTrendRing::Append(Entry e)
{
    if (size_t(m_size) == m_items.size()) {
        std::vector<Entry> grown;
        grown.reserve(std::max<size_t>(64, m_items.size() * 2));
        for (int i = 0; i < m_size; ++i)
            grown.push_back(std::move(m_items[(m_head + size_t(i)) % m_items.size()]));
        grown.resize(grown.capacity());
        m_items = std::move(grown);
        m_head = 0;
    }
    m_items[(m_head + size_t(m_size)) % m_items.size()] = std::move(e);
    ++m_size;
}

void TTrendRing::DropBefore(qint64 ms)
{
    while (m_size > 0 && At(0).ms < ms) {
        m_items[m_head] = Entry();
        m_head = (m_head + 1) % m_items.size();
        --m_size;
    }
}

int TTrendRing::LowerBound(qint64 ms) const
{
    int lo = 0, hi = m_size;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (At(mid).ms < ms)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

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

void TTrendData::AddEntry(const TTrendPoint& point, TTrendRing::Entry e)
{
    if (point.number < 0)
        return;
    m_info[point.number] = point;
    m_lastMs = std::max(m_lastMs, e.ms);
    m_rings[point.number].Append(std::move(e));
    DropOld();
}

void TTrendData::SetKeepMs(qint64 ms)
{
    m_keepMs = ms;
    DropOld();
}

void TTrendData::DropOld()
{
    if (m_keepMs <= 0 || m_lastMs < 0)
        return;
    const qint64 limit = m_lastMs - m_keepMs;
    for (auto it = m_rings.begin(); it != m_rings.end();) {
        it->DropBefore(limit);
        if (it->Size() == 0) {
            m_info.remove(it.key());
            it = m_rings.erase(it);
        } else {
            ++it;
        }
    }
}

void TTrendData::Clear()
{
    m_info.clear();
    m_rings.clear();
    m_lastMs = -1;
    m_address = -1;
}

const TTrendRing* TTrendData::Ring(int point) const
{
    const auto it = m_rings.constFind(point);
    return it == m_rings.cend() ? nullptr : &*it;
}

qint64 TTrendData::FirstMs() const
{
    qint64 first = -1;
    for (const TTrendRing& r : m_rings)
        if (r.Size() > 0 && (first < 0 || r.At(0).ms < first))
            first = r.At(0).ms;
    return first;
}

QList<QList<QPointF>> TTrendData::Segments(int point, qint64 from, qint64 to, int buckets) const
{
    QList<QList<QPointF>> out;
    const TTrendRing* ring = Ring(point);
    if (!ring || ring->Size() == 0 || to < from)
        return out;
    // One value beyond each edge, so the line runs to the border.
    const int begin = std::max(0, ring->LowerBound(from) - 1);
    const int end = std::min(ring->Size(), ring->LowerBound(to + 1) + 1);
    const bool thin = buckets > 0 && end - begin > 2 * buckets;
    const double width = thin ? double(to - from + 1) / buckets : 1;

    QList<QPointF> segment;
    struct {
        qint64 bucket = std::numeric_limits<qint64>::min();
        QPointF first, low, high, last;
        int count = 0;
    } b;
    auto flushBucket = [&] {
        if (b.count == 0)
            return;
        QList<QPointF> pts{b.first, b.low, b.high, b.last};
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
        const TTrendRing::Entry& e = ring->At(i);
        if (std::isnan(e.value)) {
            endSegment();
            continue;
        }
        const QPointF p(double(e.ms), e.value);
        if (!thin) {
            segment << p;
            continue;
        }
        const qint64 bucket = qint64(std::floor((e.ms - from) / width));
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

bool TTrendData::ValueRange(int point, qint64 from, qint64 to, double* lo, double* hi) const
{
    const TTrendRing* ring = Ring(point);
    if (!ring)
        return false;
    bool any = false;
    for (int i = ring->LowerBound(from); i < ring->Size() && ring->At(i).ms <= to; ++i) {
        const double v = ring->At(i).value;
        if (std::isnan(v))
            continue;
        if (!any || v < *lo)
            *lo = v;
        if (!any || v > *hi)
            *hi = v;
        any = true;
    }
    return any;
}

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

QString TrendPointTitle(const TTrendPoint& p)
{
    QString t = QString::number(p.number).rightJustified(2, QLatin1Char('0'));
    const QString comment = p.comment.trimmed();
    if (!comment.isEmpty())
        t += QLatin1Char(' ') + comment;
    return t + QStringLiteral(" [") + p.unit.trimmed() + QLatin1Char(']');
}

QString IsoTimeText(const QDateTime& time)
{
    const int offset = time.offsetFromUtc() / 60;
    const int minutes = std::abs(offset);
    return time.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) + QLatin1Char(offset < 0 ? '-' : '+')
        + QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString CsvField(const QString& text)
{
    static const QRegularExpression special(QStringLiteral("[,\"\\r\\n]"));
    if (!text.contains(special))
        return text;
    QString q = text;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QString CsvHeaderLine(const QList<TTrendPoint>& columns)
{
    QString line = QStringLiteral("time");
    for (const TTrendPoint& p : columns) {
        const QString title = TrendPointTitle(p);
        line += QLatin1Char(',') + CsvField(title) + QLatin1Char(',') + CsvField(TextColumnTitle(title));
    }
    return line + QStringLiteral("\r\n");
}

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

bool WriteTrendCsv(const TTrendData& data, const QList<int>& points, qint64 from, qint64 to, const QString& path,
                   QString* error)
{
    QList<TTrendPoint> columns;
    QMap<qint64, QHash<int, const TTrendRing::Entry*>> rows;
    for (int n : points) {
        const TTrendRing* ring = data.Ring(n);
        if (!ring)
            continue;
        columns << data.Info(n);
        for (int i = ring->LowerBound(from); i < ring->Size() && ring->At(i).ms <= to; ++i)
            rows[ring->At(i).ms].insert(n, &ring->At(i));
    }
    QString text = CsvHeaderLine(columns);
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        text += IsoTimeText(QDateTime::fromMSecsSinceEpoch(it.key()));
        for (const TTrendPoint& p : columns)
            AppendCells(text, it->value(p.number, nullptr));
        text += QStringLiteral("\r\n");
    }
    QSaveFile f(path);
    if (f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) >= 0 && f.commit())
        return true;
    *error = FormatText(LangText(QStringLiteral("TrendCsvWriteError")), {path, f.errorString()});
    return false;
}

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
        if (rec.size() == 1 && rec.first().isEmpty())
            continue;
        bool ok = rec.size() == records.first().size();
        const QDateTime t = ok ? QDateTime::fromString(rec.first(), Qt::ISODateWithMs) : QDateTime();
        ok = ok && t.isValid();
        QList<TTrendRing::Entry> entries;
        for (int c = 0; ok && c < columns.size(); ++c) {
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
        for (int c = 0; c < columns.size(); ++c)
            data->AddEntry(columns[c], entries[c]);
    }
    warning->clear();
    if (bad > 0)
        *warning = FormatText(LangText(QStringLiteral("TrendCsvBadRows")), {bad, path, firstBad});
    return true;
}
