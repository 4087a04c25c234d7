#pragma once
// Measured values over time, without widgets: what the trend chart draws,
// what a recording writes, and what reading a recording back gives. Values
// stay the instrument's own text as well as a number, so an over-range or a
// missing value becomes a gap and its text is kept.
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <vector>

// "+0021.5" -> 21.5 with 1 decimal. An alarm mark after the number
// ("+0099.9H") still reads; "+OVERFL", " - - - " or an empty text do not.
bool ReadPrintedValue(const QString& text, double* value, int* decimals = nullptr);
// True when the text is nothing but a number, so the number says it all.
bool IsPlainNumber(const QString& text);
// With a decimal point and exactly `decimals` places, no leading zeros.
QString CsvNumber(double value, int decimals);

struct TTrendPoint {
    int number = -1;
    QString comment;
    QString unit;
};

struct TTrendSample {
    TTrendPoint point;
    QString text;            // as the grid shows it
    bool measured = true;    // false: not in this block's printout
};

// One refresh of the list: every shown point once, with its arrival time.
// The points are those of the instrument at `address` (-1: not told, a
// recording read back).
struct TTrendBlock {
    QDateTime time;
    QList<TTrendSample> samples;
    int address = -1;
};

// One point's values in arrival order; older ones are dropped from the front.
// A day of a hundred points at one a second is millions of values: each is
// kept in 9 bytes (time offset, value as float, decimals), in fixed chunks
// that are freed as the front is dropped. What a float cannot give back
// exactly at the printed decimals, a time far from its chunk's start and the
// instrument's text are kept beside, for the few values that need them.
// Every 16 and every 32 values note where their lowest and highest lie, so that
// a day's chart reads a few values per pixel column, not all of them.
class TTrendRing {
public:
    struct Entry {
        qint64 ms = 0;
        double value = 0;     // NaN: a gap
        qint8 decimals = 0;   // as printed; -1 for a number with exponent
        QString note;         // the instrument's text when it is not a plain number
    };
    TTrendRing() = default;
    TTrendRing(const TTrendRing& other);
    TTrendRing& operator=(const TTrendRing& other);
    TTrendRing(TTrendRing&&) noexcept = default;
    TTrendRing& operator=(TTrendRing&&) noexcept = default;

    void Append(Entry e);
    void DropBefore(qint64 ms);
    int Size() const { return m_size; }
    Entry At(int i) const;
    qint64 MsAt(int i) const;
    double ValueAt(int i) const;
    // First index with ms >= `ms` (Size() when none).
    int LowerBound(qint64 ms) const;
    // Bytes held for the values, chunks and side tables together.
    qint64 MemoryBytes() const;

    // The line over [from, to] as drawn `columns` pixel columns wide: x in
    // columns (0 the left edge of `from`), y the value. Where more than two
    // values fall on a column on average, each column gives its first,
    // lowest, highest and last value, so a single spike stays visible; a
    // gap starts a new polyline. One value beyond each edge, so the line
    // runs to the border.
    QList<QList<QPointF>> Line(qint64 from, qint64 to, int columns) const;
    bool Range(qint64 from, qint64 to, double* lo, double* hi) const;

private:
    static constexpr int kChunk = 4096;
    // Values per summary: small against a pixel column of a day's view, so
    // that few values at the column edges are read one by one.
    static constexpr int kBlock = 16;
    static constexpr quint8 kGapBlock = 0xFF;
    static constexpr qint32 kFarTime = std::numeric_limits<qint32>::min();
    struct Chunk {
        qint64 baseMs = 0;
        qint32 offset[kChunk];
        float value[kChunk];
        qint8 decimals[kChunk];
        // Per block of kBlock values: where its lowest and highest value
        // lie in it; kGapBlock when it holds a gap (read value by value).
        quint8 lowAt[kChunk / kBlock];
        quint8 highAt[kChunk / kBlock];
        // The same for pairs of blocks: a day's column holds about five.
        quint8 lowAt2[kChunk / (2 * kBlock)];
        quint8 highAt2[kChunk / (2 * kBlock)];
    };
    // Index i counted from the first value ever appended.
    quint64 Seq(int i) const { return m_firstSeq + quint64(i); }
    const Chunk& ChunkOf(quint64 seq) const { return *m_chunks[size_t(seq / kChunk - m_firstSeq / kChunk)]; }

    std::deque<std::unique_ptr<Chunk>> m_chunks;
    quint64 m_firstSeq = 0;
    int m_size = 0;
    std::map<quint64, QString> m_notes;
    std::map<quint64, double> m_exact;
    std::map<quint64, qint64> m_farMs;
};

class TTrendData {
public:
    static constexpr qint64 KeepMs = 24LL * 3600 * 1000;

    // A block of another instrument than the values held starts anew:
    // point 01 of one instrument is not point 01 of another.
    void Add(const TTrendBlock& block);
    void AddEntry(const TTrendPoint& point, TTrendRing::Entry e);
    void Clear();
    // The instrument the values belong to; -1 when not told.
    int Address() const { return m_address; }
    // How far back values are kept; 0 keeps everything (a recording read back).
    void SetKeepMs(qint64 ms);

    QList<int> Points() const { return m_info.keys(); }
    TTrendPoint Info(int point) const { return m_info.value(point); }
    const TTrendRing* Ring(int point) const;
    bool IsEmpty() const { return m_info.isEmpty(); }
    qint64 FirstMs() const;   // -1 without values
    qint64 LastMs() const { return m_lastMs; }

    // Lines to draw for the time span: a new segment after every gap. With
    // more values than 2 x `buckets`, each bucket keeps its first, lowest,
    // highest and last value, so peaks survive.
    QList<QList<QPointF>> Segments(int point, qint64 from, qint64 to, int buckets) const;
    // What the chart draws: see TTrendRing::Line.
    QList<QList<QPointF>> Line(int point, qint64 from, qint64 to, int columns) const;
    // Lowest and highest value in the span; false when it holds none.
    bool ValueRange(int point, qint64 from, qint64 to, double* lo, double* hi) const;
    // Bytes held for all points' values.
    qint64 MemoryBytes() const;

private:
    void DropOld();
    QMap<int, TTrendPoint> m_info;
    QHash<int, TTrendRing> m_rings;
    qint64 m_lastMs = -1;
    qint64 m_keepMs = KeepMs;
    qint64 m_droppedAt = std::numeric_limits<qint64>::min();   // the limit last applied
    int m_address = -1;
};

// Axis of each series by unit, in order: 0 the left axis, 1 the right one,
// 2 normalised (more than two units).
QList<int> AssignAxes(const QStringList& units);

// Legend and column title: "07 Kessel [°C]".
QString TrendPointTitle(const TTrendPoint& p);

// ISO 8601 with milliseconds and the offset from UTC, as a spreadsheet, a
// script and a reader in another time zone all take it the same way:
// "2026-12-17T05:50:26.046+01:00" (UTC as "+00:00").
QString IsoTimeText(const QDateTime& time);

// RFC 4180: quoted when it holds a comma, quote, CR or LF.
QString CsvField(const QString& text);
// The same in every language, so that a script finds its columns: "time",
// then per point its title ("07 Kessel [°C]") and that title with " text".
QString CsvHeaderLine(const QList<TTrendPoint>& columns);
// Time (IsoTimeText), then per column the number (empty when there is
// none) and the instrument's text when it is not a plain number. `texts`
// holds the measured points only.
QString CsvRowLine(const QDateTime& time, const QList<TTrendPoint>& columns, const QHash<int, QString>& texts);

// The shown points between `from` and `to` in the recording's layout,
// written whole or not at all. False with a message.
bool WriteTrendCsv(const TTrendData& data, const QList<int>& points, qint64 from, qint64 to, const QString& path,
                   QString* error);
// Reads a recording, also one of the earlier layout (translated header,
// local times without offset). Rows that cannot be read are left out and told in
// `warning`; a file that is no recording at all gives false and `error`.
bool ReadTrendCsv(const QString& path, TTrendData* data, QString* error, QString* warning);
// The records of an RFC 4180 text; `lines` gets the line each record starts on.
QList<QStringList> ParseCsv(const QString& text, QList<int>* lines = nullptr);
