/*
 * Holds an instrument's stored measurement blocks and prints them. Load fills the blocks from
 * scenario keys: explicit "block N" entries sorted by N, then, if MemoryBlocks is given, generated
 * blocks from MemoryStart spaced MemoryStep seconds apart. Printout renders the blocks that pass
 * the span and number selection as a list, columns, a spreadsheet or an alarm list, and repeats a
 * head whenever the point layout changes. NumberList names each block number once. ParseDate,
 * ParseTime and DateText convert between six-digit command text and dates.
 */
#include "DataMemory.h"

#include "SimCp437.h"

#include <QSet>

#include <algorithm>
#include <cstdio>

namespace otlsim {

namespace {

QByteArray Fit(const QByteArray& v, int width)
{
    // Pads with spaces or truncates to exactly width: "ab" at 4 gives "ab  ", and "abcdef" gives
    // "abcd".
    return v.leftJustified(width, ' ', true);
}

QByteArray Two(int n)
{
    // 7 gives "07"; 123 stays "123".
    return QByteArray::number(n).rightJustified(2, '0');
}

// Formatted by hand: a memory of some megabytes prints a date and time per block.
QByteArray TimeText(const QTime& t)
{
    char buf[16];
    // "hh:mm:ss" takes 8 characters plus the terminator, well within the buffer.
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour(), t.minute(), t.second());
    return QByteArray(buf);
}

bool AllDigits(const QByteArray& b)
{
    return std::all_of(b.begin(), b.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The blocks' point layout: a column printout starts a new head when it changes.
QByteArray Layout(const MemoryBlock& b)
{
    QByteArray l;
    // Points 1 and 2 with dimensions "C" and "V" give "01C|02V|"; equal layouts share one head.
    for (const StoredValue& v : b.values)
        l += Two(v.point) + v.dimension + '|';
    return l;
}

} // namespace

QByteArray DataMemory::DateText(const QDate& d, bool year4)
{
    char buf[24];
    // 24 Dec 2026 gives "24.12.2026" with year4 and "24.12.26" without.
    std::snprintf(buf, sizeof buf, "%02d.%02d.%0*d", d.day(), d.month(), year4 ? 4 : 2,
                  year4 ? d.year() : d.year() % 100);
    return QByteArray(buf);
}

QByteArray DataMemory::FitNumber(const QByteArray& n)
{
    // Numbers are always six characters, so the comparison with sel.number and NumberList's
    // duplicate check work on the padded form.
    return Fit(n, 6);
}

// "aa?bb?cc" with the separator, or "aabbcc": the six digits, else empty.
static QByteArray SixDigits(const QByteArray& text, char separator)
{
    QByteArray digits;
    // With ':' as the separator, "12:30:45" gives "123045", and "123045" passes as it is. "1230"
    // or "12-30-45" give empty.
    if (text.size() == 8 && text.at(2) == separator && text.at(5) == separator)
        digits = text.left(2) + text.mid(3, 2) + text.mid(6, 2);
    else if (text.size() == 6)
        digits = text;
    return digits.size() == 6 && AllDigits(digits) ? digits : QByteArray();
}

bool DataMemory::ParseTime(const QByteArray& text, QTime* t)
{
    const QByteArray digits = SixDigits(text, ':');
    if (digits.isEmpty())
        return false;
    // Out-of-range parts, such as "25:00:00", make an invalid QTime, and *t is left untouched.
    const QTime v(digits.left(2).toInt(), digits.mid(2, 2).toInt(), digits.mid(4, 2).toInt());
    if (!v.isValid())
        return false;
    *t = v;
    return true;
}

bool DataMemory::ParseDate(const QByteArray& text, QDate* d)
{
    const QByteArray digits = SixDigits(text, '.');
    if (digits.isEmpty())
        return false;
    // The two-digit year is taken as 20xx: "24.12.26" is 24 Dec 2026. "31.02.26" is invalid and
    // rejected.
    const QDate v(2000 + digits.mid(4, 2).toInt(), digits.mid(2, 2).toInt(), digits.left(2).toInt());
    if (!v.isValid())
        return false;
    *d = v;
    return true;
}

bool DataMemory::Load(const QHash<QString, QString>& keys, const QList<Column>& columns, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    auto dateTime = [](const QString& text, QDate* d, QTime* t) {
        // The date needs a four-digit year and exactly one space before the time, after
        // simplified() has merged any runs of whitespace.
        const QStringList p = text.simplified().split(QLatin1Char(' '));
        if (p.size() != 2)
            return false;
        *d = QDate::fromString(p[0], QStringLiteral("dd.MM.yyyy"));
        *t = QTime::fromString(p[1], QStringLiteral("hh:mm:ss"));
        return d->isValid() && t->isValid();
    };

    blocks.clear();
    QList<QPair<int, QString>> written;   // "Block N" keys in the order of N
    // Hash order is arbitrary, which is why the keys are sorted by N below. Only the lowercase
    // "block" matches, followed by a single number.
    for (auto it = keys.constBegin(); it != keys.constEnd(); ++it) {
        const QStringList kp = it.key().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (kp.size() != 2 || kp[0] != QLatin1String("block"))
            continue;
        bool ok = false;
        const int n = kp[1].toInt(&ok);
        // "block x" or "block -1" fails the whole load. Blocks appended so far stay in blocks.
        if (!ok || n < 0)
            return fail(QStringLiteral("bad block number in key %1").arg(it.key()));
        written.append({n, it.value()});
    }
    std::sort(written.begin(), written.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [n, v] : written) {
        const QString key = QStringLiteral("Block %1").arg(n);
        // A value reads "date time|number|values", for example "01.02.2026 10:00:00|A1|1 +020.5 C,
        // 2 +001.0 V".
        const QStringList f = v.split(QLatin1Char('|'));
        MemoryBlock b;
        if (f.size() < 1 || !dateTime(f[0], &b.date, &b.time))
            return fail(QStringLiteral("%1: date and time must read dd.mm.yyyy hh:mm:ss").arg(key));
        // A missing number field gives six spaces, which Printout treats as unnumbered.
        b.number = FitNumber(f.size() > 1 ? ToCp437(f[1].trimmed()) : QByteArray());
        if (f.size() > 2) {
            for (const QString& entry : f[2].split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const QStringList e = entry.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
                bool ok = false;
                StoredValue sv;
                sv.point = e.value(0).toInt(&ok);
                if (!ok || e.size() < 2 || sv.point < 0 || sv.point > 99)
                    return fail(QStringLiteral("%1: a value reads \"point value dimension\"").arg(key));
                sv.value = ToCp437(e[1]);
                // The dimension is every word after the value, joined by single spaces; it may be
                // empty.
                sv.dimension = ToCp437(e.mid(2).join(QLatin1Char(' ')));
                b.values.append(sv);
            }
        }
        blocks.append(b);
    }

    const QString countText = keys.value(QStringLiteral("memoryblocks"));
    // Without MemoryBlocks only the explicit blocks exist. Generated blocks are appended after
    // them.
    if (countText.isEmpty())
        return true;
    bool ok = false;
    const int count = countText.trimmed().toInt(&ok);
    if (!ok || count < 0 || count > 10000000)
        return fail(QStringLiteral("MemoryBlocks must be a count of 0 or more"));
    // The defaults are 01.01.2026 00:00:00 and 60 seconds per block.
    QDate date(2026, 1, 1);
    QTime time(0, 0, 0);
    const QString startText = keys.value(QStringLiteral("memorystart"));
    if (!startText.isEmpty() && !dateTime(startText, &date, &time))
        return fail(QStringLiteral("MemoryStart must read dd.mm.yyyy hh:mm:ss"));
    int step = 60;
    const QString stepText = keys.value(QStringLiteral("memorystep"));
    if (!stepText.isEmpty()) {
        step = stepText.trimmed().toInt(&ok);
        if (!ok || step < 1)
            return fail(QStringLiteral("MemoryStep must be a number of seconds, 1 or more"));
    }
    QList<QByteArray> numbers;
    // Numbers cycle through the blocks: with "A,B" they run A, B, A, B.
    for (const QString& s : keys.value(QStringLiteral("memorynumbers")).split(QLatin1Char(','), Qt::SkipEmptyParts))
        numbers.append(FitNumber(ToCp437(s.trimmed())));
    // Without columns, a single column at point 0 with a default dimension is generated.
    const QList<Column> cols = columns.isEmpty() ? QList<Column>{{0, QByteArray("\xF8" "C")}} : columns;

    QDateTime at(date, time);
    blocks.reserve(blocks.size() + count);
    for (int i = 0; i < count; ++i) {
        MemoryBlock b;
        b.date = at.date();
        b.time = at.time();
        b.number = numbers.isEmpty() ? QByteArray(6, ' ') : numbers.at(i % numbers.size());
        for (const Column& c : cols) {
            // Values wander through a range wide enough to cross typical limits.
            const double v = 20.0 + ((i * 7 + c.point * 13) % 400) / 10.0 - 5.0 * (c.point % 3);
            char buf[16];
            std::snprintf(buf, sizeof buf, "%+07.1f", v);
            b.values.append({c.point, QByteArray(buf), c.dimension});
        }
        blocks.append(std::move(b));
        // The time runs on across midnight into the next date.
        at = at.addSecs(step);
    }
    return true;
}

bool DataMemory::InSpan(const MemoryBlock& b) const
{
    // A bound without a date limits the time of day only; without a time, the whole day counts.
    if (spanStartDate.isValid()) {
        // With a start date of 01.02.2026 and a start time of 08:00, a block on 01.02 at 07:00 is
        // excluded, but one on 02.02 at 07:00 is included.
        if (b.date < spanStartDate)
            return false;
        if (b.date == spanStartDate && spanStartTime.isValid() && b.time < spanStartTime)
            return false;
    } else if (spanStartTime.isValid() && b.time < spanStartTime) {
        return false;
    }
    if (spanEndDate.isValid()) {
        if (b.date > spanEndDate)
            return false;
        if (b.date == spanEndDate && spanEndTime.isValid() && b.time > spanEndTime)
            return false;
    } else if (spanEndTime.isValid() && b.time > spanEndTime) {
        return false;
    }
    return true;
}

QByteArray DataMemory::Printout(const Style& s, const Selection& sel) const
{
    const QByteArray kDate = s.german ? "DATUM" : "DATE";
    const QByteArray kTime = s.german ? "ZEIT" : "TIME";
    const QByteArray kNumber = s.german ? "NUMMER" : "NUMBER";
    // These widths keep the column head in line with the date, time and number of each line.
    const int dateWidth = s.year4 ? 10 : 8;
    QByteArray out;
    QByteArray layout;
    for (const MemoryBlock& b : blocks) {
        if (sel.span && !InSpan(b))
            continue;
        // Both numbers are compared in their padded six-character form.
        if (sel.byNumber && b.number != sel.number)
            continue;
        const QByteArray date = DateText(b.date, s.year4);
        const QByteArray time = TimeText(b.time);
        const bool numbered = b.number.trimmed().size() > 0;
        switch (s.format) {
        case 1: { // columns: a head whenever the points change, then a line per block
            const QByteArray l = Layout(b);
            if (l != layout) {
                layout = l;
                // Each column head starts with an empty line, separating it from the lines of the
                // previous layout.
                QByteArray head = "\r\n" + Fit(kDate, dateWidth) + ' ' + Fit(kTime, 8) + ' ' + Fit(kNumber, 6);
                for (const StoredValue& v : b.values)
                    head += ' ' + Fit(Two(v.point) + ' ' + v.dimension, 10);
                out += head + "\r\n";
            }
            QByteArray line = date + ' ' + time + ' ' + b.number;
            for (const StoredValue& v : b.values)
                line += ' ' + Fit(v.value, 10);
            out += line + "\r\n";
            break;
        }
        case 2: { // spreadsheet: quoted texts, semicolons, plain numbers
            const QByteArray l = Layout(b);
            if (l != layout) {
                layout = l;
                QByteArray head = '"' + kDate + "\";\"" + kTime + "\";\"" + kNumber + '"';
                for (const StoredValue& v : b.values)
                    head += ";\"" + Two(v.point) + ' ' + v.dimension + '"';
                out += head + "\r\n";
            }
            QByteArray line = '"' + date + "\";\"" + time + "\";\"" + b.number + '"';
            for (const StoredValue& v : b.values)
                line += ';' + v.value;
            out += line + "\r\n";
            break;
        }
        default: { // list, and the alarm list of values beyond their limits only
            QByteArray lines;
            for (const StoredValue& v : b.values) {
                // The alarm callback returns 'H' for high and any other nonzero mark for low.
                // Without a callback the alarm list prints nothing.
                const char mark = s.format == 3 && s.alarm ? s.alarm(v.point, v.value.toDouble()) : 0;
                if (s.format == 3 && !mark)
                    continue;
                QByteArray line = Two(v.point) + ": " + v.value + ' ' + v.dimension;
                if (s.format == 3)
                    line += mark == 'H' ? " MAX" : " MIN";
                lines += line + "\r\n";
            }
            // In the alarm list, a block with no value beyond its limits is left out, head and
            // all.
            if (s.format == 3 && lines.isEmpty())
                break;
            QByteArray head = "\r\n" + kDate + ": " + date + "  " + kTime + ": " + time;
            // The number is shown only when it is not blank.
            if (numbered)
                head += "  " + kNumber + ": " + b.number;
            out += head + "\r\n" + lines;
            break;
        }
        }
    }
    return out;
}

QByteArray DataMemory::NumberList(bool german) const
{
    QByteArray out = QByteArray(german ? "NUMMER:" : "NUMBER:") + "\r\n";
    QSet<QByteArray> seen;
    for (const MemoryBlock& b : blocks) {
        // Blank numbers are skipped, and each other number appears once, in the order it first
        // occurs.
        if (b.number.trimmed().isEmpty() || seen.contains(b.number))
            continue;
        seen.insert(b.number);
        out += b.number + "\r\n";
    }
    return out;
}

} // namespace otlsim
