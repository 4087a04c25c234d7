// The trend chart and the CSV recording of the measured-value window: what
// the chart and the file get from the grid, the 24-hour ring, gaps, reading
// a recording back, and a recording that runs out of disk.
#include "TestPaths.h"
#include "DiskFull.h"
#include "../devices/SimBus.h"
#include "ChanMeas.h"
#include "COMMLink.h"
#include "CsvRecorder.h"
#include "DeviceScan.h"
#include "FileDialogTexts.h"
#include "Language.h"
#include "LanguageComponent.h"
#include "LinkUi.h"
#include "PortWatch.h"
#include "Printout.h"
#include "Settings.h"
#include "Transaction.h"
#include "TrendChart.h"
#include "TrendData.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "MqttBroker.h"
#include "MqttPublisher.h"

#include <cmath>
#include <limits>

namespace {

// Checks how measured values reach the trend store, the chart and CSV recordings, using hand-built
// blocks and a simulated instrument bus. Pure tests build TTrendBlock values with Block and feed
// them straight into TTrendData, TTrendRing, the CSV helpers or a TTrendChart. Window tests first
// call OpenBus to open a TChanMeasForm on instrument kAddr, then drive its cyclic display through
// RunCycles or their own poll timers. Errors shown by the link layer collect in g_ui and recording
// messages in m_messages. Both are cleared in OpenBus, and cleanup removes the form before the
// link and the bus. Every written file goes into m_dir, one temporary directory for the whole run.
constexpr int kAddr = 5;

// Link UI that stores each error text instead of showing it, so tests can compare the exact
// messages. It is installed once, in initTestCase.
class TErrorUi : public TLinkUi {
public:
    // Errors pile up across tests until something clears them; OpenBus and exports clear them
    // before they check.
    QStringList errors;
    void ShowError(const QString& text) override { errors << text; }
};
// One instance serves the whole run; initTestCase passes its address to SetLinkUi.
TErrorUi g_ui;

// Builds an absolute path into the source tree's fixtures folder, so the files are found whatever
// the working directory is.
QString Fixture(const QString& name)
{
    return TestSourceDir() + QStringLiteral("/tests/measvalues/fixtures/") + name;
}

// Returns the whole file as UTF-8 text. A file that cannot be opened gives the marker
// "<unreadable>", so a compare fails visibly instead of matching an empty expectation.
QString ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<unreadable>");
}

// Needs a date, a time with exactly three millisecond digits, and a signed hh:mm offset. For
// example "2026-12-17T05:50:26.046+01:00" matches, while a time without an offset does not.
const QRegularExpression kIsoTime(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d$"));

// The rows of a recording with the time column checked and blanked.
QStringList RowsWithoutTime(const QString& csv)
{
    // Rows end in CRLF, so a file ending in CRLF leaves an empty last element.
    QStringList rows = csv.split(QStringLiteral("\r\n"));
    // Starts at 1, so the header row is compared as it stands.
    for (int i = 1; i < rows.size(); ++i) {
        const int comma = int(rows[i].indexOf(QLatin1Char(',')));
        // The empty trailing element has no comma and is left alone.
        if (comma < 0)
            continue;
        const QString time = rows[i].left(comma);
        // A malformed time stays visible behind a prefix, so a failing compare shows the offending
        // row instead of hiding it as TIME.
        if (!kIsoTime.match(time).hasMatch())
            rows[i] = QStringLiteral("bad time: ") + rows[i];
        else
            rows[i] = QStringLiteral("TIME") + rows[i].mid(comma);
    }
    return rows;
}

// Each pair gives a point number and its printed text. The point is named P<n> and gets a
// degrees-Celsius unit; for example {3, "+0001.0"} makes point P3 with that text, stamped at the
// given epoch milliseconds.
TTrendBlock Block(qint64 ms, const QList<std::pair<int, QString>>& values)
{
    TTrendBlock b;
    b.time = QDateTime::fromMSecsSinceEpoch(ms);
    for (const auto& [n, text] : values) {
        TTrendSample s;
        s.point = {n, QStringLiteral("P%1").arg(n), QStringLiteral("\u00B0C")};
        s.text = text;
        b.samples << s;
    }
    return b;
}

// Gives all values of the point's ring in ring order, or an empty list when the point has no ring.
QList<double> Values(const TTrendData& d, int point)
{
    QList<double> out;
    if (const TTrendRing* r = d.Ring(point))
        for (int i = 0; i < r->Size(); ++i)
            out << r->At(i).value;
    return out;
}

// NaN compares unequal to itself; a gap is written as -999 here.
QList<double> Gapped(QList<double> l)
{
    // Without this, comparing two lists that hold NaN would always fail.
    for (double& v : l)
        if (std::isnan(v))
            v = -999;
    return l;
}

} // namespace

// QtTest runs the private slots in declaration order and calls cleanup after each one. Tests that
// use m_form or m_bus must call OpenBus first.
class TstTrend : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void csvCells_data();
    void csvCells();
    void ringKeeps24Hours();
    void ringGivesBackWhatCame_data();
    void ringGivesBackWhatCame();
    void ringDropsAcrossChunks();
    void segments();
    void columnLine_data();
    void columnLine();
    void axesByUnit_data();
    void axesByUnit();
    void readBack_data();
    void readBack();
    void isoTimes_data();
    void isoTimes();
    void readBackBadInput_data();
    void readBackBadInput();

    // From here on the tests use the window or a shown chart widget, not only data classes.
    void chartGetsGridValues();
    void recordingOfThreeCycles();
    void publishingOfCycles();
    void recordingDiskFull_data();
    void recordingDiskFull();
    void recordingAndChartPerInstrument();
    void portLossDuringRecording_data();
    void portLossDuringRecording();
    void openRecordingFromMenu();
    void zoomPauseAndReset();
    void exports();
    void drawnDayKeepsSpikeAndGap();

private:
    // With `viaLink` the port is reached through a link in m_dir, so that it
    // can be pulled and plugged in again.
    void OpenBus(bool viaLink = false);
    // Runs the cyclic display until `blocks` blocks were read; `atBlock`
    // runs after each read with its number.
    void RunCycles(int blocks, const std::function<void(int)>& atBlock = {});

    // Rebuilt by every OpenBus from the same ini file, so each window test starts from the same
    // instrument model.
    std::unique_ptr<TSimBus> m_bus;
    // The window under test. It is destroyed in cleanup before the link and the bus.
    std::unique_ptr<TChanMeasForm> m_form;
    // Texts the form reports through ShowRecordingMessage, in order.
    QStringList m_messages;
    // Stays for the whole run, so file names must differ between tests that must not share a file.
    QTemporaryDir m_dir;
};

void TstTrend::initTestCase()
{
    // The UI is installed before any link exists, so errors from the first OpenBus are captured as
    // well.
    SetLinkUi(&g_ui);
    // Language files come from the build directory. Switching to 1033 fixes the texts that the
    // LangText comparisons below expect.
    SetLanguageFileMask(TestBinDir() + QStringLiteral("/OTLv5_%d.lng"));
    QVERIFY(SwitchLanguage(1033));
    // EtxTime and the timeout timer interval are set to the same 4000.
    EtxTime = 4000;
    TimeOutTimer()->setInterval(EtxTime);
    QVERIFY(m_dir.isValid());
}

void TstTrend::OpenBus(bool viaLink)
{
    // The bus model is read from the same fixture folder that the expected recording comes from.
    m_bus = std::make_unique<TSimBus>(Fixture(QStringLiteral("recording.ini")));
    // The link file lives in m_dir, so that portLossDuringRecording can unplug it and plug it in
    // again.
    if (viaLink)
        QVERIFY(m_bus->UseLink(m_dir.filePath(QStringLiteral("ttyADAPTER"))));
    CreateCommLink(Serial1());
    QByteArray answer;
    // A result of 0 counts as success. The instrument must answer at kAddr before its data can be
    // read.
    QCOMPARE(RunCommand(AddressCommand(kAddr), answer, 100), 0);
    // A fresh entry keeps data from an earlier test out of ReadDevice's result.
    DeviceTable()[kAddr] = TDeviceData();
    ReadDevice(kAddr, DeviceTable()[kAddr]);
    QVERIFY(DeviceTable()[kAddr].Programmable);
    m_form = std::make_unique<TChanMeasForm>();
    // Texts are applied before the hook and the open, so buttons and messages carry the language's
    // texts.
    ApplyFormTexts(m_form.get());
    m_messages.clear();
    // Some tests replace this hook; recordingDiskFull does so in order to lift its disk limit.
    m_form->ShowRecordingMessage = [this](const QString& t) { m_messages << t; };
    g_ui.errors.clear();
    // The opening read already puts one entry into every ring; recordingDiskFull counts it as the
    // "1" in 1 + 4.
    QVERIFY(m_form->OpenMeasuredList(kAddr));
}

void TstTrend::cleanup()
{
    // Tests that never called OpenBus have no bus, so the link teardown is skipped for them.
    m_form.reset();
    if (m_bus) {
        DestroyCommLink();
        m_bus.reset();
    }
    // Reset so the next test starts with no device chosen.
    SelectedDevice = -1;
}

// Clicking Button2 starts the display and returns only once the display has ended. Meanwhile the
// poll timer, fired by the events processed during the run, watches the reads and clicks Button2
// again to stop.
void TstTrend::RunCycles(int blocks, const std::function<void(int)>& atBlock)
{
    m_form->show();
    // After clearing, the number of "P18" log entries counts only this run's block reads.
    m_bus->host.ClearLog();
    int seen = 0;
    QTimer poll;
    poll.setInterval(5);
    // A block is read completely once the button is back after its read.
    connect(&poll, &QTimer::timeout, this, [&] {
        // Each "P18" entry in the host log counts as one block read.
        const int reads = int(m_bus->host.Log().count(QStringLiteral("P18")));
        // Nothing happens while there is no new read, while the button is still disabled mid-read,
        // or once a stop is already requested. This keeps the stop from being clicked twice.
        if (reads <= seen || !m_form->Button2->isEnabled() || MeasStopRequested)
            return;
        seen = reads;
        if (atBlock)
            atBlock(seen);
        // The stop click still lets the display finish cleanly, which the CyclicRunning check
        // below confirms.
        if (seen >= blocks)
            m_form->Button2->click();
    });
    poll.start();
    m_form->Button2->click();
    poll.stop();
    QVERIFY(!m_form->CyclicRunning());
}

// Each row gives printed instrument text and the two cells it must become: a number cell, then a
// text cell. A plain number such as "+0021.5 " gives "21.5" and an empty text cell. Any other
// text, such as "+0099.9H", is kept as text, with its number if one can be read.
void TstTrend::csvCells_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cells");   // number cell, text cell

    QTest::newRow("plain value") << "+0021.5 " << "21.5,";
    QTest::newRow("below zero") << "-0003.25" << "-3.25,";
    // The minus sign goes but the decimal stays: "-0000.0" becomes "0.0".
    QTest::newRow("minus zero is zero") << "-0000.0" << "0.0,";
    QTest::newRow("no decimals") << "+01234." << "1234,";
    QTest::newRow("alarm mark kept as text") << "+0099.9H" << "99.9,+0099.9H";
    QTest::newRow("over-range is a gap") << "+OVERFL" << ",+OVERFL";
    QTest::newRow("under-range is a gap") << "-OVERFL" << ",-OVERFL";
    QTest::newRow("no value") << " - - - " << ",- - -";
    // CSV quoting applies: text with a comma is wrapped in quotes, and a quote inside is doubled.
    QTest::newRow("text with a comma quoted") << "1,5" << ",\"1,5\"";
    QTest::newRow("text with a quote") << "5\"" << ",\"5\"\"\"";
    QTest::newRow("empty") << "" << ",";
}

void TstTrend::csvCells()
{
    QFETCH(QString, text);
    QFETCH(QString, cells);
    // 7 ms in the time shows that milliseconds are written in the time cell.
    const QDateTime t(QDate(2024, 5, 3), QTime(14, 22, 5, 7));
    // The points are given as {number, comment, unit} and the samples as {number, text}. Point 7
    // has an empty comment and an empty unit here.
    const QString row = CsvRowLine(t, {{7, QString(), QString()}}, {{7, text}});
    QCOMPARE(row, IsoTimeText(t) + QLatin1Char(',') + cells + QStringLiteral("\r\n"));
    // A point the block did not measure gives two empty cells.
    QCOMPARE(CsvRowLine(t, {{7, QString(), QString()}}, {}), IsoTimeText(t) + QStringLiteral(",,\r\n"));
}

// Point 1 gets 144 further blocks 10 minutes apart, so its last block is exactly 24 hours after
// t0. One block 1 ms later then pushes t0 out of the window. Point 2, whose only entry is at t0,
// loses its ring entirely.
void TstTrend::ringKeeps24Hours()
{
    constexpr qint64 t0 = 1714740000000;
    constexpr qint64 hour = 3600 * 1000;
    TTrendData d;
    // Point 2 stops after the first block; point 1 goes on every 10 minutes,
    // which wraps its ring several times.
    d.Add(Block(t0, {{1, "+0000.0"}, {2, "+0002.0"}}));
    for (int i = 1; i <= 6 * 24; ++i)
        d.Add(Block(t0 + i * hour / 6, {{1, QStringLiteral("+%1.0").arg(i, 4, 10, QLatin1Char('0'))}}));
    // Exactly 24 hours old is still kept.
    QCOMPARE(d.Ring(1)->Size(), 6 * 24 + 1);
    QCOMPARE(d.Ring(1)->At(0).ms, t0);
    QVERIFY(d.Ring(2));

    // One ms past the limit drops the t0 entry, so the size stays 145 and the first value becomes
    // 1.0, the one at t0 + 10 min.
    d.Add(Block(t0 + 24 * hour + 1, {{1, "+0999.0"}}));
    QCOMPARE(d.Ring(1)->Size(), 6 * 24 + 1);
    QCOMPARE(d.Ring(1)->At(0).value, 1.0);
    QCOMPARE(d.Ring(1)->At(d.Ring(1)->Size() - 1).value, 999.0);
    QVERIFY(!d.Ring(2));
    // Points lists only points that still hold a ring.
    QCOMPARE(d.Points(), QList<int>{1});
    // Times stay strictly increasing in ring order even after the ring has wrapped several times.
    for (int i = 1; i < d.Ring(1)->Size(); ++i)
        QVERIFY(d.Ring(1)->At(i).ms > d.Ring(1)->At(i - 1).ms);
    QCOMPARE(d.FirstMs(), t0 + hour / 6);
}

// A value is kept compactly; what comes back is what came, whatever the
// number, its decimals or its time.
void TstTrend::ringGivesBackWhatCame_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("laterMs");   // after the first value of the ring
    QTest::addRow("one decimal") << "+0021.5" << qint64(1000);
    QTest::addRow("below zero, three decimals") << "-0004.125" << qint64(1000);
    QTest::addRow("more digits than a float holds") << "+1234567.891" << qint64(1000);
    QTest::addRow("exponent a float does not hold") << "+1.234567891E+02" << qint64(1000);
    QTest::addRow("alarm mark") << "+0099.9H" << qint64(1000);
    QTest::addRow("no number") << "+OVERFL" << qint64(1000);
    QTest::addRow("fifty days later") << "+0001.0" << qint64(50) * 24 * 3600 * 1000;
    QTest::addRow("clock set back a month") << "+0002.0" << qint64(-31) * 24 * 3600 * 1000;
}

void TstTrend::ringGivesBackWhatCame()
{
    QFETCH(QString, text);
    QFETCH(qint64, laterMs);
    constexpr qint64 t0 = 1714740000000;
    TTrendData d;
    // With a keep time of 0 nothing is dropped, as the 50-day row shows: its first entry is still
    // there.
    d.SetKeepMs(0);
    d.Add(Block(t0, {{1, "+0000.0"}}));
    d.Add(Block(t0 + laterMs, {{1, text}}));
    const TTrendRing* r = d.Ring(1);
    QVERIFY(r);
    QCOMPARE(r->Size(), 2);
    const TTrendRing::Entry e = r->At(1);
    QCOMPARE(e.ms, t0 + laterMs);
    double value = 0;
    int decimals = 0;
    // ReadPrintedValue reports whether the text holds a number and, if so, its value and decimals.
    // Text without a number must be stored as NaN.
    if (ReadPrintedValue(text, &value, &decimals)) {
        QCOMPARE(e.value, value);   // exactly, not only nearly
        QCOMPARE(int(e.decimals), decimals);
    } else {
        QVERIFY(std::isnan(e.value));
    }
    // The note keeps the printed text only when it is not a plain number. "+0099.9H" keeps a note,
    // "+0021.5" has an empty one.
    QCOMPARE(e.note, IsPlainNumber(text) ? QString() : text);
    QCOMPARE(r->At(0).ms, t0);
    QCOMPARE(r->At(0).value, 0.0);
}

// Many values over several chunks: dropping the front keeps every later
// value, note and time in its place, and a copy is a copy.
void TstTrend::ringDropsAcrossChunks()
{
    constexpr qint64 t0 = 1714740000000;
    constexpr int count = 10000;
    TTrendRing ring;
    for (int i = 0; i < count; ++i) {
        TTrendRing::Entry e;
        e.ms = t0 + i * 1000LL;
        e.value = i % 7 == 0 ? std::numeric_limits<double>::quiet_NaN() : i / 10.0;
        e.decimals = 1;
        if (i % 7 == 0)
            e.note = QStringLiteral("N%1").arg(i);
        ring.Append(e);
    }
    const TTrendRing copy = ring;
    // Drops entries 0 to 4999, leaving 10000 - 5000 = 5000.
    ring.DropBefore(t0 + 5000 * 1000LL);
    QCOMPARE(ring.Size(), count - 5000);
    // LowerBound indexes the remaining entries: entry 9000 sits at 9000 - 5000 = 4000.
    QCOMPARE(ring.LowerBound(t0 + 9000 * 1000LL), 4000);
    // A stride of 333 visits both NaN entries and number entries across the kept range.
    for (int i = 5000; i < count; i += 333) {
        const TTrendRing::Entry e = ring.At(i - 5000);
        QCOMPARE(e.ms, t0 + i * 1000LL);
        if (i % 7 == 0) {
            QVERIFY(std::isnan(e.value));
            QCOMPARE(e.note, QStringLiteral("N%1").arg(i));
        } else {
            QCOMPARE(e.value, i / 10.0);
            QVERIFY(e.note.isEmpty());
        }
    }
    // The copy, taken before any drop, still holds all entries and notes.
    QCOMPARE(copy.Size(), count);
    QCOMPARE(copy.At(7).note, QStringLiteral("N7"));
    // A cut-off after the last entry empties the ring; a following Append must still work from
    // empty.
    ring.DropBefore(t0 + count * 1000LL);
    QCOMPARE(ring.Size(), 0);
    TTrendRing::Entry e;
    e.ms = t0;
    e.value = 1.5;
    e.decimals = 1;
    ring.Append(e);
    QCOMPARE(ring.At(0).value, 1.5);
    QCOMPARE(ring.At(0).ms, t0);
}

// Eight values 1 s apart. "+OVERFL" at 2000, " - - - " at 4000 and the empty text at 5000 all
// become NaN gaps.
void TstTrend::segments()
{
    TTrendData d;
    const QStringList texts{"+0001.0", "+0002.0", "+OVERFL", "+0003.0", " - - - ", "", "+0004.0", "+0005.0"};
    for (int i = 0; i < texts.size(); ++i)
        d.Add(Block(i * 1000, {{1, texts[i]}}));
    QCOMPARE(Gapped(Values(d, 1)), (QList<double>{1, 2, -999, 3, -999, -999, 4, 5}));
    QCOMPARE(d.Ring(1)->At(2).note, QStringLiteral("+OVERFL"));
    // Segments split at each NaN, giving [0, 1000], [3000] and [6000, 7000]; the last argument
    // asks for up to 100 buckets.
    const auto segs = d.Segments(1, 0, 7000, 100);
    QCOMPARE(segs.size(), 3);
    QCOMPARE(segs[0], (QList<QPointF>{{0, 1}, {1000, 2}}));
    QCOMPARE(segs[1], (QList<QPointF>{{3000, 3}}));
    QCOMPARE(segs[2], (QList<QPointF>{{6000, 4}, {7000, 5}}));
    double lo = 0, hi = 0;
    // Between 2500 and 6500 lie only the values at 3000 and 6000, so the range is 3 to 4.
    QVERIFY(d.ValueRange(1, 2500, 6500, &lo, &hi));
    QCOMPARE(lo, 3.0);
    QCOMPARE(hi, 4.0);

    // Thinned to buckets, a one-value spike still shows.
    TTrendData many;
    // 5000 values of 1 with a single 500 at index 2345, thinned to 50 buckets.
    for (int i = 0; i < 5000; ++i)
        many.Add(Block(i * 1000, {{1, i == 2345 ? QStringLiteral("+0500.0") : QStringLiteral("+0001.0")}}));
    const auto thin = many.Segments(1, 0, 4999 * 1000, 50);
    QCOMPARE(thin.size(), 1);
    // The test allows at most 4 points per bucket, counted over one bucket more than asked.
    QVERIFY(thin[0].size() <= 4 * 51);
    QVERIFY(std::any_of(thin[0].begin(), thin[0].end(), [](const QPointF& p) { return p.y() == 500; }));
    // The thinned line still starts and ends at the first and last times.
    QCOMPARE(thin[0].first().x(), 0.0);
    QCOMPARE(thin[0].last().x(), 4999000.0);
}

// Columns: number of values, values dropped from the front, and columns to draw. The last row has
// 3 values per column, not more than 2 * columns in total, so the per-column check is skipped for
// it.
void TstTrend::columnLine_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("dropped");   // values dropped from the front
    QTest::addColumn<int>("columns");
    QTest::newRow("many values a column") << 5000 << 0 << 60;
    QTest::newRow("front dropped inside a summary block") << 5000 << 4103 << 20;
    QTest::newRow("few values a column") << 300 << 0 << 100;
}

// Each column of the drawn line holds exactly the lowest and highest value
// that fall on it, whatever the summaries skipped, and a gap breaks it.
void TstTrend::columnLine()
{
    QFETCH(int, count);
    QFETCH(int, dropped);
    QFETCH(int, columns);
    TTrendRing ring;
    for (int i = 0; i < count; ++i) {
        TTrendRing::Entry e;
        e.ms = i * 1000LL;
        e.decimals = 1;
        // Uneven values, a spike, a gap every so often.
        e.value = i % 397 == 5 ? std::numeric_limits<double>::quiet_NaN()
                               : (i == count - 777 ? 900.0 : std::round(std::fmod(i * 7.3, 31.0) * 10) / 10);
        ring.Append(e);
    }
    ring.DropBefore(dropped * 1000LL);
    // The window starts 3.5 s after the first kept value and ends 2.5 s before the last, so both
    // edges fall between samples.
    const qint64 from = ring.MsAt(0) + 3500, to = ring.MsAt(ring.Size() - 1) - 2500;
    // For 5000 values with none dropped: from = 3500 and to = 4996500, so each of the 60 columns
    // covers 4993000 / 60, about 83217 ms.
    const double perColumn = double(to - from) / columns;

    QMap<int, std::pair<double, double>> expected;
    int gaps = 0;
    for (int i = 0; i < ring.Size(); ++i) {
        const qint64 ms = ring.MsAt(i);
        const double v = ring.ValueAt(i);
        if (ms < from || ms > to)
            continue;
        // Each NaN inside the window is one gap. Because gaps are 397 apart, each one splits the
        // line once more.
        if (std::isnan(v)) {
            ++gaps;
            continue;
        }
        // The min keeps a value lying exactly at `to` in the last column instead of column
        // `columns`.
        const int c = std::min(columns - 1, int(double(ms - from) / perColumn));
        auto it = expected.find(c);
        if (it == expected.end())
            expected.insert(c, {v, v});
        else
            *it = {std::min(it->first, v), std::max(it->second, v)};
    }
    // Line returns x in column units, with points inside the window at the column centre, column +
    // 0.5.
    const QList<QList<QPointF>> parts = ring.Line(from, to, columns);
    QCOMPARE(parts.size(), gaps + 1);
    if (count > 2 * columns) {
        QMap<int, std::pair<double, double>> drawn;
        for (const QList<QPointF>& part : parts)
            for (const QPointF& q : part) {
                // Points beyond 0 and `columns` are the line's continuation past the edges; they
                // are not per-column points.
                if (q.x() < 0 || q.x() > columns)
                    continue;
                const int c = int(q.x());
                QCOMPARE(q.x(), c + 0.5);
                auto it = drawn.find(c);
                if (it == drawn.end())
                    drawn.insert(c, {q.y(), q.y()});
                else
                    *it = {std::min(it->first, q.y()), std::max(it->second, q.y())};
            }
        QCOMPARE(drawn.keys(), expected.keys());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            // Compared at float precision, so differences below float resolution do not fail the
            // test.
            QCOMPARE(float(drawn[it.key()].first), float(it->first));
            QCOMPARE(float(drawn[it.key()].second), float(it->second));
        }
    }
    // The line runs past both edges.
    QVERIFY(parts.first().first().x() < 0);
    QVERIFY(parts.last().last().x() > columns);
    double lo = 0, hi = 0;
    // Range must give the lowest and highest of all non-NaN values inside the window, which are
    // the extremes over all expected columns.
    QVERIFY(ring.Range(from, to, &lo, &hi));
    QCOMPARE(lo, std::min_element(expected.cbegin(), expected.cend(), [](auto a, auto b) { return a.first < b.first; })->first);
    QCOMPARE(hi, std::max_element(expected.cbegin(), expected.cend(), [](auto a, auto b) { return a.second < b.second; })->second);
}

// Each distinct unit, in order of first appearance, gets the next axis index. For example "°C",
// "V", "mA", "V", "mA" gives 0, 1, 2, 1, 2, and an empty unit is a distinct unit too.
void TstTrend::axesByUnit_data()
{
    QTest::addColumn<QStringList>("units");
    QTest::addColumn<QList<int>>("axes");
    QTest::newRow("one unit shares the left axis") << QStringList{"°C", "°C"} << QList<int>{0, 0};
    QTest::newRow("second unit on the right") << QStringList{"°C", "V", "°C"} << QList<int>{0, 1, 0};
    QTest::newRow("third unit normalised")
        << QStringList{"°C", "V", "mA", "V", "mA"} << QList<int>{0, 1, 2, 1, 2};
    QTest::newRow("empty unit counts as one") << QStringList{"", "°C", "%"} << QList<int>{0, 1, 2};
}

void TstTrend::axesByUnit()
{
    QFETCH(QStringList, units);
    QFETCH(QList<int>, axes);
    QCOMPARE(AssignAxes(units), axes);
}

// Today's recording, and one of the earlier layout (a translated header,
// local times without offset) that must still read.
void TstTrend::readBack_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::newRow("recording") << "recording.csv";
    QTest::newRow("recording of the earlier layout") << "recording-earlier.csv";
}

void TstTrend::readBack()
{
    QFETCH(QString, fixture);
    TTrendData d;
    QString error, warning;
    // ReadTrendCsv returns false with an error, or true with a warning that may be empty.
    QVERIFY2(ReadTrendCsv(Fixture(fixture), &d, &error, &warning), qPrintable(error));
    QVERIFY2(warning.isEmpty(), qPrintable(warning));
    QCOMPARE(d.Points(), (QList<int>{1, 2, 3, 4, 5}));
    // The comment's quotes and the unit's comma survive CSV quoting on the way in.
    QCOMPARE(d.Info(1).comment, QStringLiteral("Kessel \"A\""));
    QCOMPARE(d.Info(1).unit, QStringLiteral("m,"));
    QCOMPARE(d.Info(5).unit, QStringLiteral("\u00B0C"));
    QCOMPARE(Values(d, 1), (QList<double>{21.5, 21.5, 21.5}));
    QCOMPARE(Gapped(Values(d, 2)), (QList<double>{-999, -999, -999}));
    QCOMPARE(d.Ring(2)->At(1).note, QStringLiteral("+OVERFL"));
    QCOMPARE(Values(d, 4), (QList<double>{20, 20, 20}));
    QCOMPARE(d.Ring(4)->At(0).note, QStringLiteral("+0020.0H"));
    QCOMPARE(Gapped(Values(d, 5)), (QList<double>{35.2, 35.2, -999}));
    // Consecutive rows 251 ms apart keep that spacing exactly in milliseconds.
    QCOMPARE(d.Ring(1)->At(1).ms - d.Ring(1)->At(0).ms, qint64(251));

    // Saved again from the chart, either takes today's layout: the header
    // in keys, the times with the offset of this computer's zone; and it
    // reads back to the same values at the same instants.
    TTrendChart chart;
    chart.SetData(d);
    // With nothing unticked, the chart shows every point after SetData.
    QCOMPARE(chart.ShownPoints(), (QList<int>{1, 2, 3, 4, 5}));
    const QString again = m_dir.filePath(QStringLiteral("again.csv"));
    QVERIFY2(chart.ExportValues(again, &error), qPrintable(error));
    const QStringList old = ReadAll(Fixture(fixture)).split(QStringLiteral("\r\n"));
    const QStringList now = ReadAll(again).split(QStringLiteral("\r\n"));
    QCOMPARE(now.size(), old.size());
    // Only the first column's name may differ, and it takes exactly four characters in both files.
    QCOMPARE(now[0], QStringLiteral("time") + old[0].mid(4));
    for (int i = 1; i < old.size(); ++i) {
        // Lines whose first cell is not a valid time, such as the empty element after the last
        // CRLF, are skipped.
        const QDateTime at = QDateTime::fromString(old[i].section(QLatin1Char(','), 0, 0), Qt::ISODateWithMs);
        if (!at.isValid())
            continue;
        // Each row must be the same instant written with this computer's offset, followed by the
        // original cells unchanged.
        QCOMPARE(now[i], IsoTimeText(QDateTime::fromMSecsSinceEpoch(at.toMSecsSinceEpoch())) + QLatin1Char(',')
                             + old[i].section(QLatin1Char(','), 1));
        QVERIFY2(kIsoTime.match(now[i].section(QLatin1Char(','), 0, 0)).hasMatch(), qPrintable(now[i]));
    }
    TTrendData back;
    QVERIFY2(ReadTrendCsv(again, &back, &error, &warning), qPrintable(error));
    QVERIFY2(warning.isEmpty(), qPrintable(warning));
    for (int n : d.Points()) {
        QCOMPARE(back.Ring(n)->Size(), d.Ring(n)->Size());
        for (int i = 0; i < d.Ring(n)->Size(); ++i) {
            QCOMPARE(back.Ring(n)->At(i).ms, d.Ring(n)->At(i).ms);
            QCOMPARE(back.Ring(n)->At(i).note, d.Ring(n)->At(i).note);
        }
    }
}

// 46 ms must be written as ".046", so the three-digit padding shows. The offsets cover east, UTC
// and a negative half-hour.
void TstTrend::isoTimes_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("text");
    const QDate day(2026, 12, 17);
    const QTime at(5, 50, 26, 46);
    QTest::newRow("an hour east") << QDateTime(day, at, Qt::OffsetFromUTC, 3600) << "2026-12-17T05:50:26.046+01:00";
    // UTC is written as +00:00, never with a letter, so kIsoTime matches it.
    QTest::newRow("UTC has its offset too") << QDateTime(day, at, Qt::UTC) << "2026-12-17T05:50:26.046+00:00";
    QTest::newRow("west, half hours") << QDateTime(day, at, Qt::OffsetFromUTC, -(3 * 3600 + 1800))
                                      << "2026-12-17T05:50:26.046-03:30";
}

void TstTrend::isoTimes()
{
    QFETCH(QDateTime, time);
    QFETCH(QString, text);
    QCOMPARE(IsoTimeText(time), text);
    // Read back as the same instant.
    QCOMPARE(QDateTime::fromString(text, Qt::ISODateWithMs).toMSecsSinceEpoch(), time.toMSecsSinceEpoch());
}

// Columns: the file's bytes, whether reading succeeds, parts of the message joined by '|', and the
// number of non-NaN values read.
void TstTrend::readBackBadInput_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("message");   // a part of the message
    QTest::addColumn<int>("rows");

    // The header the bad rows follow: a time column, then a number column and a text column for
    // point 07.
    const QByteArray head = "Time,07 Kessel [\xC2\xB0""C],07 Kessel [\xC2\xB0""C] text\r\n";
    QTest::newRow("not a recording") << QByteArray("Name,Value\r\nx,1\r\n") << false
                                     << QStringLiteral("is not a recording") << 0;
    QTest::newRow("empty file") << QByteArray() << false << QStringLiteral("is not a recording") << 0;
    QTest::newRow("bad time and short row left out")
        << head + "2024-05-03T14:22:05.000,1.0,\r\nyesterday,2.0,\r\n2024-05-03T14:22:07.000,3.0\r\n"
                  "2024-05-03T14:22:08.000,4.0,\r\n"
        << true << QStringLiteral("2 rows") + QStringLiteral("|line 3") << 2;
    QTest::newRow("a number that is none") << head + "2024-05-03T14:22:05.000,abc,\r\n" << true
                                           << QStringLiteral("line 2") << 0;
    QTest::newRow("quoted line break counts lines")
        << QByteArray("Time,\"07 Kessel\nNord [V]\",x\r\n2024-05-03T14:22:05.000,1,\r\nbad\r\n") << true
        << QStringLiteral("line 4") << 1;
    // A byte order mark and LF-only line ends read without any warning.
    QTest::newRow("with byte order mark, LF only")
        << QByteArray("\xEF\xBB\xBFTime,07 [V],t\n2024-05-03T14:22:05.000,1,\n") << true << QString() << 1;
}

void TstTrend::readBackBadInput()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, read);
    QFETCH(QString, message);
    QFETCH(int, rows);
    const QString path = m_dir.filePath(QStringLiteral("bad.csv"));
    QFile f(path);
    // Truncate makes sure no bytes from the previous data row remain.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(file);
    f.close();
    TTrendData d;
    QString error, warning;
    QCOMPARE(ReadTrendCsv(path, &d, &error, &warning), read);
    // A successful read reports through the warning, a failed one through the error.
    const QString said = read ? warning : error;
    for (const QString& part : message.split(QLatin1Char('|'), Qt::SkipEmptyParts))
        QVERIFY2(said.contains(part), qPrintable(said));
    // Any message must name the file's path; no message means nothing may be said at all.
    if (message.isEmpty())
        QVERIFY2(said.isEmpty(), qPrintable(said));
    else
        QVERIFY(said.contains(path));
    const QList<int> points = d.Points();
    int count = 0;
    // Counts non-NaN values over all points. With the single point of these headers, this equals
    // the rows kept.
    for (int n : points)
        for (double v : Values(d, n))
            count += std::isnan(v) ? 0 : 1;
    QCOMPARE(count, rows);
}

// The opening read and two ReadChanList clicks give every ring 3 entries. Point 5 is switched off
// before the third read, so its last entry is NaN while the grid still shows its old text.
void TstTrend::chartGetsGridValues()
{
    OpenBus();
    m_form->ReadChanList->click();
    QVERIFY2(g_ui.errors.isEmpty(), qPrintable(g_ui.errors.join('\n')));
    // A technician switches point 5 off at the instrument.
    m_bus->host.Lock();
    for (otlsim::Point& p : m_bus->host.Model().Device(kAddr)->points)
        if (p.number == 5)
            p.active = false;
    m_bus->host.Unlock();
    m_form->ReadChanList->click();

    const QTableWidget* grid = m_form->ChanMeasList;
    const TTrendData& d = m_form->Trend->Data();
    QCOMPARE(grid->rowCount(), 5);
    QCOMPARE(d.Points(), (QList<int>{1, 2, 3, 4, 5}));
    for (int r = 0; r < grid->rowCount(); ++r) {
        // Grid columns used: 0 is the point number, 2 the comment, 3 the shown value and 4 the
        // unit.
        const int n = grid->item(r, 0)->text().toInt();
        const QString shown = grid->item(r, 3)->text();
        const TTrendRing* ring = d.Ring(n);
        QVERIFY(ring);
        QCOMPARE(ring->Size(), 3);
        QCOMPARE(d.Info(n).unit, grid->item(r, 4)->text());
        QCOMPARE(d.Info(n).comment, grid->item(r, 2)->text());
        for (int i = 0; i < 3; ++i) {
            const TTrendRing::Entry& e = ring->At(i);
            // The grid still shows point 5's last value, but no new one came.
            if (n == 5 && i == 2) {
                QVERIFY(std::isnan(e.value));
                QCOMPARE(shown, QStringLiteral("+0035.2 "));
                continue;
            }
            double v = 0;
            // Texts without a number, such as "+OVERFL", must have been stored as NaN.
            if (ReadPrintedValue(shown, &v))
                QCOMPARE(e.value, v);
            else
                QVERIFY2(std::isnan(e.value), qPrintable(shown));
        }
    }
    QCOMPARE(d.Ring(2)->At(0).note, QStringLiteral("+OVERFL"));
    QCOMPARE(d.Ring(3)->At(0).note, QStringLiteral("-OVERFL"));
    QCOMPARE(d.Ring(1)->At(0).value, 21.5);

    // Shown by default: the selected row, or every point when none is.
    QCOMPARE(m_form->Trend->ShownPoints(), (QList<int>{1, 2, 3, 4, 5}));
    // Row 3 holds point 4, so only that point is shown.
    m_form->ChanMeasList->selectRow(3);
    QCOMPARE(m_form->Trend->ShownPoints(), QList<int>{4});
    // Once the user ticks, the selection no longer decides.
    m_form->Trend->SetPointShown(2, true);
    m_form->ChanMeasList->selectRow(0);
    QCOMPARE(m_form->Trend->ShownPoints(), (QList<int>{2, 4}));
}

// RunRecordDialog returns the path instead of showing a dialog. Point 5 is switched off after
// block 2, so the third row's cells for it come out empty, as the fixture expects.
void TstTrend::recordingOfThreeCycles()
{
    OpenBus();
    QVERIFY(m_form->BuildMeasuredList(true));
    const QString path = m_dir.filePath(QStringLiteral("three.csv"));
    m_form->RunRecordDialog = [&] { return path; };
    m_form->Record->click();
    QVERIFY(m_form->Recording());
    QCOMPARE(m_form->Record->text(), LangText(QStringLiteral("RecordStop")));
    // The manual refresh before the display is not recorded.
    QVERIFY(m_form->BuildMeasuredList(true));
    RunCycles(3, [&](int block) {
        if (block != 2)
            return;
        m_bus->host.Lock();
        for (otlsim::Point& p : m_bus->host.Model().Device(kAddr)->points)
            if (p.number == 5)
                p.active = false;
        m_bus->host.Unlock();
    });
    QVERIFY(m_messages.isEmpty());
    QVERIFY(m_form->Recording());
    m_form->Record->click();
    QVERIFY(!m_form->Recording());
    QCOMPARE(m_form->Record->text(), LangText(QStringLiteral("RecordStart")));

    const QString written = ReadAll(path);
    // Times differ from run to run, so both sides are compared with their time cells blanked and
    // checked for shape.
    QCOMPARE(RowsWithoutTime(written), RowsWithoutTime(ReadAll(Fixture(QStringLiteral("recording.csv")))));
    // Rows in arrival order.
    const QStringList rows = written.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), 4);
    // The first 23 characters are the date and time up to the milliseconds. Strings of this fixed
    // width sort like times, so rows must increase strictly. Row 0 is the header.
    for (int i = 2; i < rows.size(); ++i)
        QVERIFY(rows[i].left(23) > rows[i - 1].left(23));
}

// The window's Publish button sends the cyclic display's blocks to a real
// broker under the instrument's address; the manual refresh is not sent.
void TstTrend::publishingOfCycles()
{
    TBroker broker;
    QVERIFY(broker.Start());
    TSubscriber sub(broker.Port(), QStringLiteral("desk/#"));
    QTRY_VERIFY_WITH_TIMEOUT(sub.Subscribed(), 10000);
    OpenBus();
    // The dialog hook fills the target from the broker's URL with the prefix "desk".
    m_form->RunPublishDialog = [&](TMqttTarget* t) { return ParseMqttUrl(broker.Url(QStringLiteral("desk")), t, nullptr); };
    m_form->show();
    QTest::mouseClick(m_form->Publish, Qt::LeftButton);
    QVERIFY(m_form->Publishing());
    QCOMPARE(m_form->Publish->text(), LangText(QStringLiteral("PublishStop")));
    // Starting to publish sends "online" on the status topic before any values.
    QTRY_COMPARE_WITH_TIMEOUT(sub.Payloads(QStringLiteral("desk/05/status")).value(0), QByteArray("online"), 10000);
    QVERIFY(m_form->BuildMeasuredList(true));
    RunCycles(2);
    // After the last point's second payload has arrived, every point topic must hold exactly 2
    // payloads, one per cycle.
    QTRY_COMPARE_WITH_TIMEOUT(sub.Payloads(QStringLiteral("desk/05/05")).size(), 2, 10000);
    for (int point = 1; point <= 5; ++point)
        QCOMPARE(sub.Payloads(QStringLiteral("desk/05/%1").arg(point, 2, 10, QLatin1Char('0'))).size(), 2);
    // value(1) is the second cycle's payload for point 01.
    const QJsonObject o = QJsonDocument::fromJson(sub.Payloads(QStringLiteral("desk/05/01")).value(1)).object();
    QCOMPARE(o.value(QStringLiteral("value")).toDouble(), 21.5);
    QCOMPARE(o.value(QStringLiteral("device")).toString(), QStringLiteral("TROCKNER NORD"));
    QCOMPARE(o.value(QStringLiteral("comment")).toString(), QStringLiteral("Kessel \"A\""));
    QCOMPARE(o.value(QStringLiteral("unit")).toString(), QStringLiteral("m,"));
    // Over range: no number, the instrument's text.
    const QJsonObject over = QJsonDocument::fromJson(sub.Payloads(QStringLiteral("desk/05/02")).value(0)).object();
    // Over range gives a JSON null value, with the instrument's text sent instead.
    QVERIFY(over.value(QStringLiteral("value")).isNull());
    QVERIFY(!over.value(QStringLiteral("text")).toString().isEmpty());

    QTest::mouseClick(m_form->Publish, Qt::LeftButton);
    QVERIFY(!m_form->Publishing());
    QCOMPARE(m_form->Publish->text(), LangText(QStringLiteral("PublishStart")));
    // Stopping sends "offline" as the second status payload.
    QTRY_COMPARE_WITH_TIMEOUT(sub.Payloads(QStringLiteral("desk/05/status")).value(1), QByteArray("offline"), 10000);
    QVERIFY(m_messages.isEmpty());
}

void TstTrend::recordingDiskFull_data()
{
    // Writing onto /dev/full fails at the first cycle row. Otherwise a disk limit set after block
    // 1 fails the second row, leaving 2 CRLF-ended lines: the header and the first row.
    QTest::addColumn<bool>("devFull");
    QTest::addColumn<int>("keptRows");   // complete rows left in the file, -1 unchecked
    QTest::newRow("onto /dev/full") << true << -1;
    QTest::newRow("disk full at the second row") << false << 2;
}

void TstTrend::recordingDiskFull()
{
    QFETCH(bool, devFull);
    QFETCH(int, keptRows);
    OpenBus();
    const QString path = devFull ? QStringLiteral("/dev/full") : m_dir.filePath(QStringLiteral("full.csv"));
    QVERIFY(m_form->StartRecording(path));
    std::unique_ptr<TDiskFull> full;
    // The limit is lifted at the first message, so the rest of the run and the file read below
    // work normally.
    m_form->ShowRecordingMessage = [&](const QString& t) {
        full.reset();
        m_messages << t;
    };
    int failedAt = 0;
    RunCycles(4, [&](int block) {
        if (block == 1 && !devFull) {
            // The limit allows only 5 bytes beyond the current size, too few for a whole row.
            full = std::make_unique<TDiskFull>(QFileInfo(path).size() + 5);
            QVERIFY(full->Active());
        }
        if (!m_messages.isEmpty() && failedAt == 0)
            failedAt = block;
    });
    full.reset();
    QCOMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages.first().contains(path), qPrintable(m_messages.first()));
    QVERIFY(!m_form->Recording());
    QCOMPARE(m_form->Record->text(), LangText(QStringLiteral("RecordStart")));
    // The display went on after the failure, and the chart with it.
    QCOMPARE(failedAt, devFull ? 1 : 2);
    // All 4 blocks are still read after the failure, and the chart keeps the opening read plus 4.
    QCOMPARE(m_bus->host.Log().count(QStringLiteral("P18")), 4);
    QCOMPARE(m_form->Trend->Data().Ring(1)->Size(), 1 + 4);   // the opening's read, then the cycles
    // The failure is reported only through the recording message, never as an error dialog.
    QVERIFY(g_ui.errors.isEmpty());
    if (keptRows >= 0) {
        const QString text = ReadAll(path);
        // The file ends on CRLF, so no partial row is left behind.
        QVERIFY(text.endsWith(QStringLiteral("\r\n")));
        QCOMPARE(text.count(QStringLiteral("\r\n")), keptRows);
    }
}

// The adapter pulled while the display records: a row marks the gap in the
// file and the chart's lines break there. Plugged in again, the display
// goes on by itself; left out past the wait, the display ends and says so.
void TstTrend::portLossDuringRecording_data()
{
    QTest::addColumn<bool>("comesBack");
    QTest::newRow("port comes back") << true;
    QTest::newRow("port stays away") << false;
}

void TstTrend::portLossDuringRecording()
{
    QFETCH(bool, comesBack);
    // The port is reached through a link, so Unplug and Replug below can take it away and bring it
    // back.
    OpenBus(true);
    TPortWatch watch(Serial1());
    watch.Watch(1);
    m_form->PortWatch = &watch;
    const int savedWait = PortReturnWaitMs;
    // 30 s leaves plenty of time for the replug; 1 s lets the display give up quickly.
    PortReturnWaitMs = comesBack ? 30000 : 1000;
    // The guard restores the wait even when a check returns early.
    auto restore = qScopeGuard([&] { PortReturnWaitMs = savedWait; });
    const QString path = m_dir.filePath(QStringLiteral("gap.csv"));
    m_form->RunRecordDialog = [&] { return path; };
    m_form->show();
    QTest::mouseClick(m_form->Record, Qt::LeftButton);
    QVERIFY(m_form->Recording());

    // Built with an empty first argument and the wait in whole seconds; only the end of the panel
    // text is compared.
    const QString waitingEnd = FormatText(LangText(QStringLiteral("MeasPortWaiting")), {QString(), PortReturnWaitMs / 1000});
    QString waitingShown;
    // Recording: waiting for two reads. Pulled: port gone. Back: port plugged in again.
    enum { Recording, Pulled, Back } phase = Recording;
    int readsBack = 0;
    QElapsedTimer pulledAt;
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, [&] {
        const int reads = int(m_bus->host.Log().count(QStringLiteral("P18")));
        switch (phase) {
        case Recording:
            // Two blocks read in full: the adapter goes.
            if (reads >= 2 && m_form->Button2->isEnabled()) {
                m_bus->Unplug();
                pulledAt.start();
                phase = Pulled;
            }
            break;
        case Pulled:
            if (m_form->Panel1->text().endsWith(waitingEnd))
                waitingShown = m_form->Panel1->text();
            // Replugging waits until the waiting text has been shown and 300 ms have passed.
            if (comesBack && !waitingShown.isEmpty() && pulledAt.elapsed() > 300) {
                QVERIFY(m_bus->Replug());
                // The read count at the replug is the base for the two further reads before
                // stopping.
                readsBack = reads;
                phase = Back;
            }
            break;
        case Back:
            // Two blocks after the return: the user stops.
            if (reads >= readsBack + 2 && m_form->Button2->isEnabled() && !MeasStopRequested)
                QTest::mouseClick(m_form->Button2, Qt::LeftButton);
            break;
        }
    });
    m_bus->host.ClearLog();
    poll.start();
    QTest::mouseClick(m_form->Button2, Qt::LeftButton);
    poll.stop();
    QVERIFY(!m_form->CyclicRunning());
    QVERIFY2(!waitingShown.isEmpty(), qPrintable(m_form->Panel1->text()));
    QCOMPARE(m_form->Button2->text(), LangText(QStringLiteral("MeasCycleStart")));

    // The rows before, the mark, and what came after it; 01 and 04 have numbers.
    const QStringList rows = ReadAll(path).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    const QString mark = LangText(QStringLiteral("TrendPortGap"));
    // Each of the 5 points gets an empty number cell and the mark as its text cell.
    const QString gapCells = QStringLiteral(",,%1").arg(mark).repeated(5);
    qsizetype gap = -1;
    for (qsizetype i = 1; i < rows.size(); ++i) {
        // mid(29) skips the time cell: 23 characters of date and time plus the 6 of an offset such
        // as "+01:00".
        if (rows[i].mid(29) == gapCells) {
            QVERIFY2(gap < 0, qPrintable(rows.join(QLatin1Char('\n'))));
            gap = i;
        } else {
            // Every row except the mark starts with point 01's value 21.5 and its empty text cell.
            QVERIFY2(rows[i].mid(29).startsWith(QStringLiteral(",21.5,")), qPrintable(rows[i]));
        }
        if (i > 1)
            QVERIFY(rows[i].left(23) >= rows[i - 1].left(23));
    }
    // gap >= 3 means at least rows 1 and 2 come before the mark; row 0 is the header.
    QVERIFY2(gap >= 3, qPrintable(rows.join(QLatin1Char('\n'))));
    // The chart: one line before the gap, one after it when the port came back.
    const QList<QList<QPointF>> lines = m_form->Trend->Data().Segments(1, 0, std::numeric_limits<qint64>::max() / 2, 0);
    if (comesBack) {
        QCOMPARE(g_ui.errors, QStringList{LangText(QStringLiteral("PortVanished"))});
        QVERIFY2(rows.size() - gap > 2, qPrintable(rows.join(QLatin1Char('\n'))));
        QCOMPARE(lines.size(), 2);
        QTRY_COMPARE(m_bus->host.Log().last(), QStringLiteral("X"));
    } else {
        // Besides PortVanished, the second error names the link and 1. The mark is then the last
        // row, and the chart has a single line.
        QCOMPARE(g_ui.errors, QStringList({LangText(QStringLiteral("PortVanished")),
                                          FormatText(LangText(QStringLiteral("PortNotBack")), {m_bus->link, 1})}));
        QCOMPARE(gap, rows.size() - 1);
        QCOMPARE(lines.size(), 1);
    }
    // Still recording: a new start writes on into the same file.
    QVERIFY(m_form->Recording());
}

// The chart and a recording hold one instrument: opened for another one, the
// window ends the recording and starts a new chart, and point 01 of the one
// never continues the curve or the column of point 01 of the other.
void TstTrend::recordingAndChartPerInstrument()
{
    OpenBus();
    constexpr int kOther = 6;
    m_bus->Add(kOther, [](otlsim::Instrument& i) {
        i.name = QStringLiteral("LUEFTUNG");
        i.cycleMs = 250;
        otlsim::Point p;
        p.number = 1;
        p.dimension = QStringLiteral("mA");
        p.comment = QStringLiteral("Zuluft");
        i.points << p;
    });
    const QString boiler = m_dir.filePath(QStringLiteral("boiler.csv"));
    QVERIFY(m_form->StartRecording(boiler));
    RunCycles(2);

    // The device list moves on to 06 and opens its values.
    QByteArray answer;
    QCOMPARE(RunCommand(AddressCommand(kOther), answer, 100), 0);
    DeviceTable()[kOther] = TDeviceData();
    ReadDevice(kOther, DeviceTable()[kOther]);
    QVERIFY(m_form->OpenMeasuredList(kOther));
    // Opening another instrument ends the recording with one message naming the boiler file. The
    // chart is reset to address 6, holding only the opening read.
    QCOMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages.first().contains(boiler), qPrintable(m_messages.first()));
    QVERIFY(!m_form->Recording());
    QCOMPARE(m_form->Record->text(), LangText(QStringLiteral("RecordStart")));
    const TTrendData& d = m_form->Trend->Data();
    QCOMPARE(d.Address(), kOther);
    QCOMPARE(d.Points(), QList<int>{1});
    QCOMPARE(d.Info(1).unit, QStringLiteral("mA"));
    QCOMPARE(d.Ring(1)->Size(), 1);

    const QString vent = m_dir.filePath(QStringLiteral("vent.csv"));
    QVERIFY(m_form->StartRecording(vent));
    RunCycles(2);
    m_form->StopRecording();
    // Stopping by hand adds no message; the count stays 1.
    QCOMPARE(m_messages.size(), 1);
    const QStringList boilerRows = ReadAll(boiler).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    const QStringList ventRows = ReadAll(vent).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // Each file holds its header and the rows of its own 2 cycles.
    QCOMPARE(boilerRows.size(), 1 + 2);
    const QString boilerHeader = ReadAll(Fixture(QStringLiteral("recording.csv"))).section(QStringLiteral("\r\n"), 0, 0);
    QCOMPARE(boilerRows.first(), boilerHeader);
    QCOMPARE(ventRows.size(), 1 + 2);
    const TTrendPoint ventPoint{1, QStringLiteral("Zuluft"), QStringLiteral("mA")};
    QCOMPARE(ventRows.first() + QStringLiteral("\r\n"), CsvHeaderLine({ventPoint}));
    // Point 1 of instrument 6 holds its opening read plus its own 2 cycles, with nothing from
    // kAddr.
    QCOMPARE(d.Ring(1)->Size(), 1 + 2);

    // The recorder itself takes no block of another instrument.
    const QString mixed = m_dir.filePath(QStringLiteral("mixed.csv"));
    TCsvRecorder recorder;
    QString error;
    QVERIFY(recorder.Open(mixed, &error));
    TTrendBlock block = Block(1714740000000, {{1, QStringLiteral("+0021.5")}});
    // The first write ties the recorder to this address.
    block.address = kAddr;
    QVERIFY(recorder.Write(block, &error));
    block.address = kOther;
    // A block of another address fails with an error naming the file and deactivates the recorder.
    // The file keeps the header and the first row, 2 CRLFs.
    QVERIFY(!recorder.Write(block, &error));
    QVERIFY2(error.contains(mixed), qPrintable(error));
    QVERIFY(!recorder.Active());
    QCOMPARE(ReadAll(mixed).count(QStringLiteral("\r\n")), 2);
}

void TstTrend::openRecordingFromMenu()
{
    OpenBus();
    QString asked = Fixture(QStringLiteral("recording.csv"));
    // The hook reads `asked` at each trigger, so changing it below changes the file that gets
    // opened.
    m_form->RunOpenRecordingDialog = [&] { return asked; };
    m_form->OpenRecording->trigger();
    const QList<TTrendForm*> forms = m_form->findChildren<TTrendForm*>();
    QCOMPARE(forms.size(), 1);
    QVERIFY(forms.first()->isVisible());
    // Each opened recording gets its own child window, titled with the file's name.
    QCOMPARE(forms.first()->windowTitle(), FormatText(LangText(QStringLiteral("TrendFormTitle")), {QStringLiteral("recording.csv")}));
    QCOMPARE(forms.first()->Chart->Data().Points(), (QList<int>{1, 2, 3, 4, 5}));
    QCOMPARE(forms.first()->Chart->ShownPoints().size(), 5);
    QVERIFY(g_ui.errors.isEmpty());

    asked = m_dir.filePath(QStringLiteral("missing.csv"));
    m_form->OpenRecording->trigger();
    // A file that does not exist gives one error naming it, and no further window opens.
    QCOMPARE(g_ui.errors.size(), 1);
    QVERIFY(g_ui.errors.first().contains(asked));
    QCOMPARE(m_form->findChildren<TTrendForm*>().size(), 1);
}

void TstTrend::zoomPauseAndReset()
{
    TTrendChart chart;
    chart.resize(700, 400);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    constexpr qint64 t0 = 1714740000000;
    // 601 blocks 1 s apart, so following shows t0 up to t0 + 600000.
    for (int i = 0; i <= 600; ++i)
        chart.AddBlock(Block(t0 + i * 1000, {{1, QStringLiteral("+%1.0").arg(i % 50, 4, 10, QLatin1Char('0'))}}));
    QVERIFY(chart.Following());
    QCOMPARE(chart.ViewFrom(), t0);
    QCOMPARE(chart.ViewTo(), t0 + 600000);

    // The wheel narrows the time around the pointer and pauses.
    QWidget* viewport = chart.TrendView;
    const QPoint centre(viewport->width() / 2, viewport->height() / 2);
    const qint64 atPointer = chart.TimeAtViewX(centre.x());
    // A wheel step of 120 upward zooms in at the viewport centre.
    QWheelEvent wheel(centre, viewport->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    QVERIFY(!chart.Following());
    QVERIFY(!chart.TrendFollow->isChecked());
    QVERIFY(chart.ViewTo() - chart.ViewFrom() < 500000);
    QVERIFY(chart.ViewFrom() < atPointer && atPointer < chart.ViewTo());
    // The time under the pointer moves by less than a twentieth of the new span.
    QVERIFY(std::llabs(chart.TimeAtViewX(centre.x()) - atPointer) < (chart.ViewTo() - chart.ViewFrom()) / 20);

    // Paused, new values leave the view where it is.
    const qint64 from = chart.ViewFrom(), to = chart.ViewTo();
    // The block at t0 + 700000 extends the data while the paused view stays put.
    chart.AddBlock(Block(t0 + 700000, {{1, "+0001.0"}}));
    QCOMPARE(chart.ViewFrom(), from);
    QCOMPARE(chart.ViewTo(), to);

    // A drag shows the dragged time.
    const int x1 = centre.x() - 80, x2 = centre.x() + 40;
    // Since x1 lies left of x2, a < b, and the view becomes exactly [a, b].
    const qint64 a = chart.TimeAtViewX(x1), b = chart.TimeAtViewX(x2);
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(x1, centre.y()));
    QTest::mouseMove(viewport, QPoint(x2, centre.y()));
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(x2, centre.y()));
    QCOMPARE(chart.ViewFrom(), a);
    QCOMPARE(chart.ViewTo(), b);

    // Follow again keeps the zoomed span and slides to the newest value.
    chart.TrendFollow->click();
    QVERIFY(chart.Following());
    // Following again moves the end to the newest block while keeping the span b - a.
    QCOMPARE(chart.ViewTo(), t0 + 700000);
    QCOMPARE(chart.ViewTo() - chart.ViewFrom(), b - a);
    chart.TrendReset->click();
    // Reset shows all data, from t0 up to the block at t0 + 700000.
    QCOMPARE(chart.ViewFrom(), t0);
    QCOMPARE(chart.ViewTo(), t0 + 700000);
}

void TstTrend::exports()
{
    TTrendChart chart;
    chart.resize(600, 360);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    constexpr qint64 t0 = 1714740000000;
    // 20 blocks 1 s apart; point 2 is over range at i = 3.
    for (int i = 0; i < 20; ++i)
        chart.AddBlock(Block(t0 + i * 1000, {{1, "+0001.5"}, {2, i == 3 ? QStringLiteral("+OVERFL") : QStringLiteral("+0002.0")}}));
    chart.SetPointShown(2, false);
    // Point 2 is hidden, and only t0 + 5 s to t0 + 9 s is shown, which holds 5 values.
    chart.ShowSpan(t0 + 5000, t0 + 9000);

    QStringList asked;
    const QString png = m_dir.filePath(QStringLiteral("chart.png"));
    const QString csv = m_dir.filePath(QStringLiteral("shown.csv"));
    // The hook gets the dialog in use: the picture dialog gets the PNG path, the data dialog the
    // CSV path.
    chart.RunSaveDialog = [&](TFileDialogTexts* d) {
        asked << d->objectName();
        return d == chart.TrendPictureDialog ? png : csv;
    };
    chart.TrendSavePicture->click();
    chart.TrendSaveData->click();
    QCOMPARE(asked, (QStringList{"TrendPictureDialog", "TrendDataDialog"}));
    const QImage image(png);
    QVERIFY(!image.isNull());
    // The saved picture has the size of the view's own grab.
    QCOMPARE(image.size(), chart.TrendView->grab().size());
    // Only the ticked point, only the shown time.
    TTrendData back;
    QString error, warning;
    QVERIFY2(ReadTrendCsv(csv, &back, &error, &warning), qPrintable(error));
    QCOMPARE(back.Points(), QList<int>{1});
    QCOMPARE(Values(back, 1), (QList<double>{1.5, 1.5, 1.5, 1.5, 1.5}));
    QCOMPARE(back.Ring(1)->At(0).ms, t0 + 5000);

    g_ui.errors.clear();
    const QString nowhere = m_dir.filePath(QStringLiteral("no/such/dir/x.png"));
    // A path in a directory that does not exist must fail with one error naming that path.
    chart.RunSaveDialog = [&](TFileDialogTexts*) { return nowhere; };
    chart.TrendSavePicture->click();
    QCOMPARE(g_ui.errors.size(), 1);
    QVERIFY(g_ui.errors.first().contains(nowhere));
}

// A full day on screen: a single value far above the rest still reaches its
// height on the painted chart, and a stretch without values leaves a hole.
void TstTrend::drawnDayKeepsSpikeAndGap()
{
    TTrendChart chart;
    chart.resize(700, 400);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    constexpr qint64 t0 = 1714740000000;
    // 21600 values 4 s apart span 86400 s. Index 12345 holds 500, and indexes 17000 to 17599 are
    // over range.
    constexpr int kCount = 86400 / 4, kSpike = 12345, kGapFrom = 17000, kGapTo = 17600;
    TTrendData d;
    for (int i = 0; i < kCount; ++i) {
        const bool gap = i >= kGapFrom && i < kGapTo;
        d.Add(Block(t0 + i * 4000LL, {{1, gap ? QStringLiteral("+OVERFL")
                                              : i == kSpike ? QStringLiteral("+0500.0")
                                                            : QStringLiteral("+%1.0").arg(10 + i % 7, 4, 10, QLatin1Char('0'))}}));
    }
    chart.SetData(d);
    QCOMPARE(chart.ViewFrom(), t0);
    // SetData shows everything: from t0 to (21600 - 1) * 4000 ms later.
    QCOMPARE(chart.ViewTo(), t0 + (kCount - 1) * 4000LL);
    QCOMPARE(chart.DrawnLines().size(), 1);
    const QRect plot = chart.PlotRect();
    // Thinned to the plot's columns: a few points a column, not every value.
    const QList<QPolygonF> parts = chart.LinePixels(chart.DrawnLines().first());
    // The over-range stretch splits the single drawn line into 2 parts.
    QCOMPARE(parts.size(), 2);
    // At most 4 points per pixel column, plus 4, however many values there are.
    QVERIFY(parts[0].size() + parts[1].size() <= 4 * plot.width() + 4);
    // Maps a value's index linearly onto the plot's width.
    auto xAt = [&](int i) { return plot.left() + double(i) / (kCount - 1) * plot.width(); };
    QVERIFY(parts[0].last().x() <= xAt(kGapFrom) + 1);
    QVERIFY(parts[1].first().x() >= xAt(kGapTo) - 1);

    QImage image(chart.TrendView->size(), QImage::Format_RGB32);
    chart.TrendView->render(&image);
    const QRgb color = chart.DrawnLines().first().color.rgb();
    // Looks for the line's exact colour in three neighbouring pixel columns, so a line one pixel
    // off still counts.
    auto drawnBetween = [&](int x, int yFrom, int yTo) {
        for (int dx = -1; dx <= 1; ++dx)
            for (int y = yFrom; y <= yTo; ++y)
                if (image.pixel(x + dx, y) == color)
                    return true;
        return false;
    };
    // The spike reaches the top half of the plot, where the line is
    // nowhere else; next to it the line stays at the bottom.
    const int spikeX = int(std::lround(xAt(kSpike)));
    const int middle = plot.center().y();
    QVERIFY(drawnBetween(spikeX, plot.top() + 1, middle));
    // 20 px to the left of the spike is about 600 values away, where nothing reaches the top half.
    QVERIFY(!drawnBetween(spikeX - 20, plot.top() + 1, middle));
    QVERIFY(drawnBetween(spikeX - 20, middle, plot.bottom() - 1));
    // Nothing drawn in the middle of the gap.
    const int gapX = int(std::lround(xAt((kGapFrom + kGapTo) / 2)));
    QVERIFY(!drawnBetween(gapX, plot.top() + 1, plot.bottom() - 1));
}

// Creates the application for the widget tests and runs all slots.
QTEST_MAIN(TstTrend)
#include "tst_trend.moc"
