/*
 * Draws measured values over time. TTrendChart owns the data, a checkable point list with buttons,
 * and a TTrendView child that hands its painting, resizing and mouse input back to the chart.
 * Redraw chooses the time window, either following the newest data or held fixed by a zoom. Layout
 * turns data and window into cached lines, legend, axis scales and the plot rectangle, and Paint
 * draws only from that cache, so Layout must run after every change of data or size. Lines with
 * more points than pixel columns are written by TLineLayer straight into an image. TTrendForm puts
 * a chart of recorded data into its own window.
 */
#include "TrendChart.h"

#include "FileDialogTexts.h"
#include "Language.h"
#include "LanguageComponent.h"
#include "LinkUi.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMouseEvent>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRubberBand>
#include <QSaveFile>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Returns the widget, so creating and naming fit in one expression.
template <class W>
W* Named(W* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// Ten fixed colours that repeat from the eleventh on, so index 12 takes the third. SyncPointList
// and Layout both pass the point's place in the full point list, so hiding lines leaves the other
// lines' colours unchanged.
QColor SeriesColor(int i)
{
    static const QColor colors[] = {QColor(31, 119, 180), QColor(214, 39, 40),  QColor(44, 160, 44),
                                    QColor(255, 127, 14), QColor(148, 103, 189), QColor(140, 86, 75),
                                    QColor(227, 119, 194), QColor(127, 127, 127), QColor(188, 189, 34),
                                    QColor(23, 190, 207)};
    return colors[i % int(std::size(colors))];
}

// An empty or flat range still needs some height to draw in.
void Widen(double* lo, double* hi)
{
    // A flat range gets a margin of 5 % of its value, at least 1: 200..200 becomes 190..210, and
    // 0..0 becomes -1..1. Any other range gains 5 % of its width on each side, so 0..100 becomes
    // -5..105.
    if (*hi - *lo < 1e-9) {
        const double d = std::max(1.0, std::fabs(*lo) * 0.05);
        *lo -= d;
        *hi += d;
        return;
    }
    const double m = (*hi - *lo) * 0.05;
    *lo -= m;
    *hi += m;
}

// The narrowest window ShowSpan allows; a chart that is not live keeps at least this much in
// Redraw.
constexpr qint64 kMinSpanMs = 1000;

// A day's lines are thousands of short strokes each: set straight into an
// image they cost a fraction of what a painter's stroke does, and a line
// one pixel wide needs no smoothing.
class TLineLayer {
public:
    // An empty area gives no image and no bits, so every Segment returns at once; Paint passes an
    // empty rect when nothing is dense. The stride counts pixels per row, taken from bytesPerLine.
    explicit TLineLayer(const QRect& area) : m_origin(area.topLeft())
    {
        if (area.isEmpty())
            return;
        m_image = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
        m_image.fill(Qt::transparent);
        m_bits = reinterpret_cast<QRgb*>(m_image.bits());
        m_stride = m_image.bytesPerLine() / qsizetype(sizeof(QRgb));
        m_width = m_image.width();
        m_height = m_image.height();
    }
    QPoint Origin() const { return m_origin; }
    const QImage& Image() const { return m_image; }

    // Points arrive in view coordinates and are moved into the image's by subtracting its origin.
    void Polyline(const QPolygonF& line, QRgb color)
    {
        for (qsizetype i = 1; i < line.size(); ++i)
            Segment(line[i - 1] - m_origin, line[i] - m_origin, color);
    }

private:
    // Cut to the image first (Liang-Barsky): a value beyond the edge may lie
    // far outside.
    void Segment(QPointF a, QPointF b, QRgb color)
    {
        if (!m_bits)
            return;
        const double w = m_width - 1, h = m_height - 1;
        if (a.x() >= 0 && a.x() <= w && a.y() >= 0 && a.y() <= h && b.x() >= 0 && b.x() <= w && b.y() >= 0 && b.y() <= h)
            return Stroke(int(a.x() + 0.5), int(a.y() + 0.5), int(b.x() + 0.5), int(b.y() + 0.5), color);
        // p and q stand for the left, right, top and bottom edges. A p of 0 means the segment is
        // parallel to that edge and wholly outside when q is negative. t0 rises to the last entry
        // and t1 falls to the first exit. Example with width 100: (-10,5) to (10,5) gives dx 20
        // and t0 = -10 / -20 = 0.5, so the stroke starts at x 0.
        double t0 = 0, t1 = 1;
        const double dx = b.x() - a.x(), dy = b.y() - a.y();
        const double p[4] = {-dx, dx, -dy, dy};
        const double q[4] = {a.x(), w - a.x(), a.y(), h - a.y()};
        for (int k = 0; k < 4; ++k) {
            if (p[k] == 0) {
                if (q[k] < 0)
                    return;
                continue;
            }
            const double t = q[k] / p[k];
            if (p[k] < 0)
                t0 = std::max(t0, t);
            else
                t1 = std::min(t1, t);
        }
        // The segment leaves before it enters: it misses the image.
        if (t0 > t1)
            return;
        // Inside the image now: no negative values to round.
        Stroke(int(a.x() + t0 * dx + 0.5), int(a.y() + t0 * dy + 0.5), int(a.x() + t1 * dx + 0.5),
               int(a.y() + t1 * dy + 0.5), color);
    }

    // Bresenham for all eight directions with one combined error term; ex is the x distance and ey
    // the negated y distance. Each pixel is checked against the image and overwritten, not
    // blended.
    void Stroke(int x0, int y0, int x1, int y1, QRgb color)
    {
        const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        const int ex = std::abs(x1 - x0), ey = -std::abs(y1 - y0);
        int err = ex + ey;
        for (;;) {
            if (x0 >= 0 && x0 < m_width && y0 >= 0 && y0 < m_height)
                m_bits[y0 * m_stride + x0] = color;
            if (x0 == x1 && y0 == y1)
                break;
            const int e2 = 2 * err;
            if (e2 >= ey) {
                err += ey;
                x0 += sx;
            }
            if (e2 <= ex) {
                err += ex;
                y0 += sy;
            }
        }
    }

    QPoint m_origin;
    QImage m_image;
    QRgb* m_bits = nullptr;
    qsizetype m_stride = 0;
    int m_width = 0, m_height = 0;
};

} // namespace

TTrendView::TTrendView(TTrendChart* owner) : QWidget(owner), m_owner(owner)
{
    // Paint fills the whole view itself, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(false);
}

void TTrendView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    m_owner->Paint(p);
}

void TTrendView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Redraw skips the layout while the view is hidden, so showing the view must lay it out.
    m_owner->Redraw();
}

void TTrendView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    m_owner->Redraw();
}

void TTrendView::wheelEvent(QWheelEvent* e)
{
    // 120 is one notch; smaller deltas, such as touchpads send, round to 0 and are passed on. Each
    // notch up zooms in by 0.8 and each notch down out by 1.25, around the time under the cursor:
    // two notches up make the window 0.64 as wide.
    const int steps = e->angleDelta().y() / 120;
    if (steps == 0) {
        e->ignore();
        return;
    }
    m_owner->ZoomAt(std::pow(0.8, steps), m_owner->TimeAtViewX(int(e->position().x())));
    e->accept();
}

void TTrendView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(e);
    // Only the left button starts a span; the band is made once and reused, starting one pixel
    // wide.
    m_origin = e->pos();
    if (!m_band)
        m_band = new QRubberBand(QRubberBand::Rectangle, this);
    m_band->setGeometry(QRect(m_origin, QSize(1, height())));
    m_band->show();
    e->accept();
}

void TTrendView::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_band || !m_band->isVisible())
        return QWidget::mouseMoveEvent(e);
    const QRect plot = m_owner->PlotRect();
    // The band covers the plot's height between the press and the cursor.
    m_band->setGeometry(QRect(QPoint(std::min(m_origin.x(), e->pos().x()), plot.top()),
                              QPoint(std::max(m_origin.x(), e->pos().x()), plot.bottom())));
    e->accept();
}

void TTrendView::mouseReleaseEvent(QMouseEvent* e)
{
    if (!m_band || !m_band->isVisible())
        return QWidget::mouseReleaseEvent(e);
    m_band->hide();
    // A click is no drag.
    if (std::abs(e->pos().x() - m_origin.x()) >= 4) {
        // TimeAtViewX clamps to the plot, so a drag beyond its edges ends at the window's edge;
        // ShowSpan also stops following.
        const qint64 a = m_owner->TimeAtViewX(m_origin.x());
        const qint64 b = m_owner->TimeAtViewX(e->pos().x());
        m_owner->ShowSpan(std::min(a, b), std::max(a, b));
    }
    e->accept();
}

TTrendChart::TTrendChart(QWidget* parent) : QWidget(parent)
{
    TrendView = Named(new TTrendView(this), "TrendView");
    TrendView->setMinimumSize(240, 160);

    TrendPointsLabel = Named(new QLabel(QStringLiteral("&Messstellen:"), this), "TrendPointsLabel");
    // Each item keeps its point number in Qt::UserRole and a check box for showing its line;
    // SyncPointList fills the list.
    TrendPoints = Named(new QListWidget(this), "TrendPoints");
    TrendPointsLabel->setBuddy(TrendPoints);
    TrendFollow = Named(new QPushButton(QStringLiteral("&Folgen"), this), "TrendFollow");
    TrendFollow->setCheckable(true);
    TrendFollow->setChecked(true);
    TrendReset = Named(new QPushButton(QStringLiteral("&Zoom zurücksetzen"), this), "TrendReset");
    TrendSavePicture = Named(new QPushButton(QStringLiteral("&Bild speichern ..."), this), "TrendSavePicture");
    TrendSaveData = Named(new QPushButton(QStringLiteral("&Werte speichern ..."), this), "TrendSaveData");
    TrendPictureDialog = Named(new TFileDialogTexts(this), "TrendPictureDialog");
    TrendPictureDialog->SetTitle(QStringLiteral("Diagramm speichern unter"));
    TrendPictureDialog->SetFilter(QStringLiteral("PNG-Bilder (*.png)|*.PNG"));
    TrendPictureDialog->SetDefaultExt(QStringLiteral("png"));
    TrendDataDialog = Named(new TFileDialogTexts(this), "TrendDataDialog");
    TrendDataDialog->SetTitle(QStringLiteral("Werte speichern unter"));
    TrendDataDialog->SetFilter(QStringLiteral("CSV-Dateien (*.csv)|*.CSV"));
    TrendDataDialog->SetDefaultExt(QStringLiteral("csv"));

    auto* side = new QVBoxLayout;
    side->setContentsMargins(0, 0, 0, 0);
    side->addWidget(TrendPointsLabel);
    side->addWidget(TrendPoints, 1);
    for (QPushButton* b : {TrendFollow, TrendReset, TrendSavePicture, TrendSaveData})
        side->addWidget(b);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(TrendView, 1);
    layout->addLayout(side);
    TrendPoints->setMaximumWidth(220);

    connect(TrendFollow, &QPushButton::toggled, this, [this](bool on) { SetFollowing(on); });
    connect(TrendReset, &QPushButton::clicked, this, [this] { ResetView(); });
    connect(TrendSavePicture, &QPushButton::clicked, this, [this] { SaveClick(TrendPictureDialog, true); });
    connect(TrendSaveData, &QPushButton::clicked, this, [this] { SaveClick(TrendDataDialog, false); });
    // SyncPointList and ApplyTicks tick items under a QSignalBlocker, so their changes never
    // arrive here. Any other change counts as the user's, and automatic ticking stops until
    // SetData or a block of another instrument clears the flag.
    connect(TrendPoints, &QListWidget::itemChanged, this, [this] {
        m_userTicked = true;
        Redraw();
    });

    // A replaceable function member: SaveClick asks it for a path and treats an empty one as
    // cancelled.
    RunSaveDialog = [this](TFileDialogTexts* d) {
        QFileDialog dialog(this, d->Title(), QString(), d->QtFilter());
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(d->DefaultExt());
        return ExecFileDialog(dialog, d->Kind());
    };
    Redraw();
}

TTrendChart::~TTrendChart() = default;

void TTrendChart::AddBlock(const TTrendBlock& block)
{
    // A block from another address makes a new chart only when data is already held; the first
    // block into an empty chart does not.
    const bool otherInstrument = block.address != m_data.Address() && !m_data.IsEmpty();
    // A new chart, ticked and shown as a new one is.
    if (otherInstrument)
        m_userTicked = false;
    m_data.Add(block);
    // The point list follows the data even while paused.
    SyncPointList();
    if (otherInstrument) {
        // ResetView also redraws, following the whole data.
        ResetView();
        return;
    }
    // Paused, the view stays where the user put it.
    if (m_follow)
        Redraw();
}

void TTrendChart::SetData(TTrendData data)
{
    m_data = std::move(data);
    // A recording, not live: Redraw shows its full time and does not stretch it to a minute.
    m_live = false;
    m_userTicked = false;
    m_selected.clear();
    SyncPointList();
    ResetView();
}

void TTrendChart::SyncPointList()
{
    // Items whose point is gone are removed from the back, so the indices ahead stay valid. Each
    // point is then put at its index, with a new item inserted where the list differs, so the
    // list's order, and with it the colours, follows Points(). Unless the user has ticked, the
    // selected points are ticked, or all of them when none are selected.
    const QList<int> points = m_data.Points();
    QSignalBlocker block(TrendPoints);
    for (int i = TrendPoints->count() - 1; i >= 0; --i)
        if (!points.contains(TrendPoints->item(i)->data(Qt::UserRole).toInt()))
            delete TrendPoints->takeItem(i);
    for (int i = 0; i < points.size(); ++i) {
        const QString title = TrendPointTitle(m_data.Info(points[i]));
        QListWidgetItem* item = i < TrendPoints->count() ? TrendPoints->item(i) : nullptr;
        if (!item || item->data(Qt::UserRole).toInt() != points[i]) {
            item = new QListWidgetItem;
            item->setData(Qt::UserRole, points[i]);
            item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            item->setCheckState(Qt::Unchecked);
            TrendPoints->insertItem(i, item);
        }
        item->setText(title);
        item->setToolTip(title);
        // The list names each line in full where the legend runs short.
        QPixmap swatch(12, 12);
        swatch.fill(SeriesColor(i));
        item->setIcon(QIcon(swatch));
    }
    if (!m_userTicked)
        ApplyTicks(m_selected.isEmpty() ? points : m_selected);
}

void TTrendChart::ApplyTicks(const QList<int>& ticked)
{
    QSignalBlocker block(TrendPoints);
    for (int i = 0; i < TrendPoints->count(); ++i) {
        QListWidgetItem* item = TrendPoints->item(i);
        item->setCheckState(ticked.contains(item->data(Qt::UserRole).toInt()) ? Qt::Checked : Qt::Unchecked);
    }
}

void TTrendChart::SetSelectedPoints(const QList<int>& points)
{
    // Stored even when the user has ticked, so that it takes effect the next time the flag is
    // cleared.
    m_selected = points;
    if (m_userTicked)
        return;
    ApplyTicks(m_selected.isEmpty() ? m_data.Points() : m_selected);
    Redraw();
}

QList<int> TTrendChart::ShownPoints() const
{
    // In list order, which is the order of Points().
    QList<int> shown;
    for (int i = 0; i < TrendPoints->count(); ++i)
        if (TrendPoints->item(i)->checkState() == Qt::Checked)
            shown << TrendPoints->item(i)->data(Qt::UserRole).toInt();
    return shown;
}

void TTrendChart::SetPointShown(int point, bool shown)
{
    // Signals are not blocked here, so itemChanged marks the ticks as the user's and redraws.
    for (int i = 0; i < TrendPoints->count(); ++i)
        if (TrendPoints->item(i)->data(Qt::UserRole).toInt() == point)
            TrendPoints->item(i)->setCheckState(shown ? Qt::Checked : Qt::Unchecked);
}

void TTrendChart::SetFollowing(bool on)
{
    m_follow = on;
    {
        // Blocked so that the toggled connection does not call this again.
        QSignalBlocker block(TrendFollow);
        TrendFollow->setChecked(on);
    }
    Redraw();
}

void TTrendChart::ShowSpan(qint64 fromMs, qint64 toMs)
{
    // Example: 5000..5400 is only 400 ms, so it is widened around 5200 to 4700..5700.
    if (toMs - fromMs < kMinSpanMs) {
        const qint64 mid = (fromMs + toMs) / 2;
        fromMs = mid - kMinSpanMs / 2;
        toMs = fromMs + kMinSpanMs;
    }
    m_from = fromMs;
    m_to = toMs;
    // Kept for following: Follow then shows the latest m_span ms, and ResetView sets 0 for the
    // whole data.
    m_span = toMs - fromMs;
    m_follow = false;
    {
        QSignalBlocker block(TrendFollow);
        TrendFollow->setChecked(false);
    }
    Redraw();
}

void TTrendChart::ZoomAt(double factor, qint64 centreMs)
{
    // The centre keeps its place in the window: 0..10000 around 2000 with factor 0.8 gives
    // 400..8400.
    const double from = double(centreMs) - (centreMs - m_from) * factor;
    const double to = double(centreMs) + (m_to - centreMs) * factor;
    ShowSpan(qint64(std::llround(from)), qint64(std::llround(to)));
}

void TTrendChart::ResetView()
{
    m_span = 0;
    SetFollowing(true);
}

qint64 TTrendChart::TimeAtViewX(int x) const
{
    // Before the first layout the plot has no width.
    if (m_plot.width() <= 0)
        return m_from;
    // Example: with plot left 50 and width 500, x 300 gives f 0.5, the middle of the window; any x
    // outside the plot clamps to its ends.
    const double f = std::clamp(double(x - m_plot.left()) / m_plot.width(), 0.0, 1.0);
    return m_from + qint64(std::llround(f * double(m_to - m_from)));
}

void TTrendChart::Redraw()
{
    // While following, no data shows the last minute up to now, a zoomed width shows the latest
    // m_span ms, and otherwise everything from the first value to the last. Example: live with one
    // block at t gives t..t+60000, so the values fill from the left.
    if (m_follow) {
        const qint64 last = m_data.LastMs();
        if (last < 0) {
            m_to = QDateTime::currentMSecsSinceEpoch();
            m_from = m_to - 60000;
        } else if (m_span > 0) {
            m_to = last;
            m_from = last - m_span;
        } else {
            m_from = m_data.FirstMs();
            m_to = last;
        }
        // A live chart starts on a minute's scale and fills it from the left.
        m_to = std::max(m_to, m_from + (m_live ? 60000 : kMinSpanMs));
    }
    // A hidden chart is laid out when it shows: a day's lines cost tens of
    // milliseconds with every block.
    if (!TrendView->isVisible())
        return;
    // Layout fills the cache that Paint reads.
    Layout();
    TrendView->update();
}

namespace {

// 1, 2 or 5 times a power of ten, so that about `count` steps span the range.
double NiceStep(double range, int count)
{
    // Example: range 73 in 5 steps gives raw 14.6, mag 10, norm 1.46 and a step of 20. Layout
    // always passes a range above 0.
    const double raw = range / std::max(1, count);
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    const double norm = raw / mag;
    return (norm <= 1 ? 1 : norm <= 2 ? 2 : norm <= 5 ? 5 : 10) * mag;
}

// Steps of the time axis that fall on whole seconds, minutes and hours.
constexpr qint64 kTimeSteps[] = {1,       2,       5,       10,      20,      50,       100,      200,     500,
                                 1000,    2000,    5000,    10000,   15000,   30000,    60000,    120000,  300000,
                                 600000,  900000,  1800000, 3600000, 7200000, 10800000, 21600000, 43200000, 86400000};

} // namespace

void TTrendChart::Layout()
{
    const QFontMetrics fm(TrendView->font());
    const int lineHeight = fm.height();
    // The view less a margin of 6 px on three sides and 4 px at the bottom.
    const QRect all = TrendView->rect().adjusted(6, 6, -6, -4);

    const QList<int> points = m_data.Points();
    const QList<int> shown = ShownPoints();
    QStringList units;
    for (int n : shown)
        units << m_data.Info(n).unit.trimmed();
    // One entry per shown point, in shown order. Entry 0 is the left axis and 1 the right. Entry 2
    // is a normalised line drawn over the left axis' height and named as normalised.
    const QList<int> axisOf = AssignAxes(units);

    // The lines' names and colours first: the legend's rows take their room.
    m_lines.clear();
    for (int i = 0; i < shown.size(); ++i) {
        TDrawnLine line;
        line.point = shown[i];
        line.axis = axisOf[i];
        // The colour follows the place in the full point list, as in SyncPointList.
        line.color = SeriesColor(int(points.indexOf(shown[i])));
        line.name = TrendPointTitle(m_data.Info(shown[i]));
        if (line.axis == 2)
            line.name = FormatText(LangText(QStringLiteral("TrendNormalised")), {line.name});
        m_lines << line;
    }
    m_legend.clear();
    const int swatch = 16;
    // One to three legend rows, about one row for every four text lines of height.
    const int maxRows = std::max(1, std::min(3, all.height() / (4 * lineHeight)));
    int rows = m_lines.isEmpty() ? 0 : 1;
    int x = all.left();
    // Names are cut to a row's width. An item that would pass the right edge opens a new row
    // unless it is the first in its row, and once the rows are full an uncoloured ellipsis ends
    // the legend.
    for (int i = 0; i < m_lines.size(); ++i) {
        const QString text = fm.elidedText(m_lines[i].name, Qt::ElideRight, all.width() - swatch - 8);
        const int w = swatch + 4 + fm.horizontalAdvance(text) + 12;
        if (x + w > all.right() && x > all.left()) {
            if (rows == maxRows) {
                // The point list beside names every line.
                m_legend << TLegendItem{QRect(x, 0, fm.horizontalAdvance(QStringLiteral("\u2026")), lineHeight),
                                        QStringLiteral("\u2026"), QColor()};
                break;
            }
            ++rows;
            x = all.left();
        }
        m_legend << TLegendItem{QRect(x, (rows - 1) * lineHeight, w, lineHeight), text, m_lines[i].color};
        x += w;
    }
    // Legend items are placed from y 0 and moved below the time labels once the legend's height is
    // known.
    const int legendHeight = rows * lineHeight + (rows ? 4 : 0);
    // Leaves room below the plot for the legend and one line of time labels.
    const int bottom = all.bottom() - legendHeight - lineHeight - 6;
    for (TLegendItem& item : m_legend)
        item.box.translate(0, all.bottom() - legendHeight + 5);
    const int top = all.top() + lineHeight / 2;

    // The lines first, as wide as the plot was: their values give the axes'
    // ranges, and only when the axes' labels change width are they built
    // again.
    int columns = m_plot.width() > 10 ? m_plot.width() : all.width() * 4 / 5;
    // m_data.Line gives points with x in pixel columns from 0 to columns and y as values. Before
    // the first layout the width is guessed as four fifths of the area.
    auto buildLines = [&] {
        for (TDrawnLine& line : m_lines)
            line.parts = m_data.Line(line.point, m_from, m_to, columns);
    };
    buildLines();
    struct TSpan {
        bool any = false;
        double low = 0, high = 0;
    };
    QList<TSpan> spans;
    // Each line's lowest and highest value inside the window; a line with no values there has any
    // false.
    for (const TDrawnLine& line : m_lines) {
        TSpan r;
        for (const QList<QPointF>& part : line.parts)
            for (const QPointF& q : part) {
                // The values beyond the edges only lead the line there.
                if (q.x() < 0 || q.x() > columns)
                    continue;
                r.low = r.any ? std::min(r.low, q.y()) : q.y();
                r.high = r.any ? std::max(r.high, q.y()) : q.y();
                r.any = true;
            }
        spans << r;
    }

    // Value axes: range of their lines in the shown time, in nice steps.
    const int plotHeight = std::max(20, bottom - top);
    int sideWidth[2] = {0, 0};
    // Each axis gathers the lines assigned to it, and normalised lines count for neither. The
    // title is the unit of the last such line, and an axis without values keeps 0..1.
    for (int a = 0; a < 2; ++a) {
        TValueScale& scale = m_scale[a];
        scale = TValueScale();
        bool any = false;
        double lo = 0, hi = 1;
        for (int i = 0; i < m_lines.size(); ++i) {
            if (m_lines[i].axis != a)
                continue;
            scale.used = true;
            scale.title = m_data.Info(m_lines[i].point).unit.trimmed();
            if (!spans[i].any)
                continue;
            lo = any ? std::min(lo, spans[i].low) : spans[i].low;
            hi = any ? std::max(hi, spans[i].high) : spans[i].high;
            any = true;
        }
        if (any)
            Widen(&lo, &hi);
        // About one label for every three text lines, at least two.
        scale.step = NiceStep(hi - lo, std::max(2, plotHeight / (3 * lineHeight)));
        // Rounded out to whole steps: 7.3..81 with step 20 becomes 0..100.
        scale.low = std::floor(lo / scale.step) * scale.step;
        scale.high = std::ceil(hi / scale.step) * scale.step;
        // Decimals come from the step: 0.2 gives 1, while 5 and 20 give 0. The 1e-9 keeps a step
        // of 0.1 at one decimal should its logarithm come out a hair below -1.
        scale.decimals = std::clamp(int(-std::floor(std::log10(scale.step) + 1e-9)), 0, 9);
        // An unused left axis still gets labels and width; an unused right one takes no room.
        if (!scale.used && a == 1)
            continue;
        int widest = 0;
        // Measures every label; the half step covers the rounding of the running sum.
        for (double v = scale.low; v <= scale.high + scale.step / 2; v += scale.step)
            widest = std::max(widest, fm.horizontalAdvance(AxisNumber(v, scale)));
        // The widest label, a gap, and room for a rotated unit title when there is one.
        sideWidth[a] = widest + 8 + (scale.title.isEmpty() ? 0 : lineHeight + 4);
    }
    const int left = all.left() + sideWidth[0];
    // At least half a time label on the right, so that a last label centred on the edge fits.
    const int right = all.right() - std::max(sideWidth[1], fm.horizontalAdvance(QStringLiteral("00:00:00")) / 2);
    m_plot = QRect(QPoint(left, top), QPoint(std::max(left + 10, right), std::max(top + 10, bottom)));

    // Within a few seconds the labels would all read the same.
    m_timeFormat = LangText(QStringLiteral("TrendTimeAxis")) + (m_to - m_from < 10000 ? QStringLiteral(".zzz") : QString());
    // The width of one label plus a gap, measured on the window's start.
    const int labelWidth = fm.horizontalAdvance(QDateTime::fromMSecsSinceEpoch(m_from).toString(m_timeFormat)) + 24;
    const qint64 span = std::max<qint64>(1, m_to - m_from);
    m_timeStep = kTimeSteps[std::size(kTimeSteps) - 1];
    // The finest step whose count of labels fits. Example: one hour over a 600 px plot with 80 px
    // labels allows 7, so 5-minute steps (12) fail and 10-minute steps (6) are taken.
    for (qint64 step : kTimeSteps)
        if (span / step <= std::max(1, m_plot.width() / labelWidth)) {
            m_timeStep = step;
            break;
        }

    // Rebuilt only when the plot's final width differs from the width guessed at the start.
    if (m_plot.width() != columns) {
        columns = m_plot.width();
        buildLines();
    }
    // Normalised lines use their own range; a flat one spans from its low value to that value plus
    // 1.
    for (int i = 0; i < m_lines.size(); ++i) {
        TDrawnLine& line = m_lines[i];
        if (line.axis != 2 || !spans[i].any)
            continue;
        line.normLow = spans[i].low;
        line.normHigh = spans[i].high - spans[i].low < 1e-12 ? spans[i].low + 1 : spans[i].high;
    }
}

// With the decimal point of the chosen language.
QString TTrendChart::AxisNumber(double v, const TValueScale& scale)
{
    // "-0.0" would read as a value below zero.
    return QLocale().toString(std::fabs(v) < scale.step / 1e6 ? 0.0 : v, 'f', scale.decimals);
}

double TTrendChart::YOf(int axis, double value) const
{
    const TValueScale& s = m_scale[axis];
    // low and high are whole steps around a range of non-zero width, so the divisor is never 0.
    return m_plot.bottom() - (value - s.low) / (s.high - s.low) * m_plot.height();
}

QList<QPolygonF> TTrendChart::LinePixels(const TDrawnLine& line) const
{
    QList<QPolygonF> out;
    const double left = m_plot.left();
    const double bottom = m_plot.bottom();
    const double height = m_plot.height();
    // Turns a line's columns and values into view pixels, with y counted up from the plot's
    // bottom.
    const int axis = line.axis == 2 ? 0 : line.axis;
    // Normalised lines span the left axis' height.
    const double low = line.axis == 2 ? line.normLow : m_scale[axis].low;
    const double high = line.axis == 2 ? line.normHigh : m_scale[axis].high;
    const double scale = height / (high - low);
    for (const QList<QPointF>& part : line.parts) {
        QPolygonF px(part.size());
        for (qsizetype i = 0; i < part.size(); ++i)
            px[i] = QPointF(left + part[i].x(), bottom - (part[i].y() - low) * scale);
        out << px;
    }
    return out;
}

void TTrendChart::Paint(QPainter& p)
{
    const QPalette& pal = TrendView->palette();
    const QFontMetrics fm(TrendView->font());
    p.fillRect(TrendView->rect(), pal.color(QPalette::Base));
    const QColor text = pal.color(QPalette::Text);
    // Opaque: a translucent line costs many times more to draw.
    const QColor base = pal.color(QPalette::Base), mid = pal.color(QPalette::Mid);
    // 65 % base and 35 % mid.
    const QColor grid = QColor::fromRgbF(base.redF() * 0.65f + mid.redF() * 0.35f, base.greenF() * 0.65f + mid.greenF() * 0.35f,
                                         base.blueF() * 0.65f + mid.blueF() * 0.35f);

    // Time axis: ticks on whole steps of local time.
    const qint64 offset = qint64(QDateTime::fromMSecsSinceEpoch(m_from).offsetFromUtc()) * 1000;
    const qint64 span = std::max<qint64>(1, m_to - m_from);
    // The first tick is m_from rounded up to whole steps of local time, so with hourly steps and
    // an offset of one hour the ticks fall on local full hours. Before the epoch, the division
    // rounds toward zero, so the ticks start at m_from instead.
    qint64 tick = ((m_from + offset + m_timeStep - 1) / m_timeStep) * m_timeStep - offset;
    if (m_from + offset < 0)
        tick = m_from;
    QList<QLine> gridLines, tickLines;
    QList<std::pair<QPoint, QString>> labels;
    for (; tick <= m_to; tick += m_timeStep) {
        const int x = m_plot.left() + int(std::lround(double(tick - m_from) / span * m_plot.width()));
        gridLines << QLine(x, m_plot.top(), x, m_plot.bottom());
        tickLines << QLine(x, m_plot.bottom(), x, m_plot.bottom() + 3);
        const QString label = QDateTime::fromMSecsSinceEpoch(tick).toString(m_timeFormat);
        labels << std::make_pair(QPoint(x - fm.horizontalAdvance(label) / 2, m_plot.bottom() + 4 + fm.ascent()), label);
    }

    // Grid lines come from the left axis only; the right axis adds only labels beside the plot.
    for (int a = 0; a < 2; ++a) {
        const TValueScale& s = m_scale[a];
        if (!s.used && a == 1)
            continue;
        // Number of steps from low to high, both whole multiples of the step.
        const int count = int(std::lround((s.high - s.low) / s.step));
        for (int i = 0; i <= count; ++i) {
            const double v = s.low + i * s.step;
            const int y = int(std::lround(YOf(a, v)));
            if (a == 0)
                gridLines << QLine(m_plot.left(), y, m_plot.right(), y);
            const QString label = AxisNumber(v, s);
            // Centres the label on its grid line.
            const int baseline = y - fm.height() / 2 + fm.ascent();
            labels << std::make_pair(a == 0 ? QPoint(m_plot.left() - 4 - fm.horizontalAdvance(label), baseline)
                                            : QPoint(m_plot.right() + 5, baseline),
                                     label);
        }
        if (s.title.isEmpty())
            continue;
        p.save();
        // The unit title is written rotated to read upward, beside its axis at the view's edge.
        const int x = a == 0 ? TrendView->rect().left() + 6 + fm.ascent() : TrendView->rect().right() - 6 - fm.descent();
        p.translate(x, m_plot.center().y());
        p.rotate(-90);
        const int w = fm.horizontalAdvance(s.title);
        p.drawText(QPoint(-w / 2, 0), s.title);
        p.restore();
    }
    // Width 0 draws one pixel whatever the transform.
    QPen gridPen(grid, 0);
    p.setPen(gridPen);
    p.drawLines(gridLines);
    p.setPen(QPen(text, 0));
    p.drawLines(tickLines);
    for (const auto& [at, label] : labels)
        p.drawText(at, label);
    p.drawRect(m_plot);

    // A day's line turns on every pixel column: without antialiasing it is
    // drawn several times faster and looks the same.
    const bool dense = std::any_of(m_lines.begin(), m_lines.end(), [this](const TDrawnLine& l) {
        qsizetype n = 0;
        for (const QList<QPointF>& part : l.parts)
            n += part.size();
        return n > m_plot.width();
    });
    p.setRenderHint(QPainter::Antialiasing, !dense);
    // Only the inside of the frame, so the frame stays uncovered.
    p.setClipRect(m_plot.adjusted(1, 1, 0, 0));
    // An empty rect when nothing is dense, so no image is made.
    TLineLayer layer(dense ? m_plot.adjusted(1, 1, 0, 0) : QRect());
    for (const TDrawnLine& line : m_lines) {
        QPen pen(line.color);
        pen.setWidthF(dense ? 0 : 1.5);
        pen.setCosmetic(true);
        p.setPen(pen);
        // The brush fills the dots.
        p.setBrush(line.color);
        for (const QPolygonF& part : LinePixels(line)) {
            // A value between two gaps is no line; show it as a dot.
            if (std::all_of(part.begin(), part.end(), [&](const QPointF& q) { return q == part[0]; })) {
                p.drawEllipse(part[0], 2.5, 2.5);
            } else if (dense) {
                layer.Polyline(part, line.color.rgba());
            } else {
                p.drawPolyline(part);
            }
        }
    }
    // The layer goes over everything at once after all lines, so dense lines cover the dots drawn
    // directly.
    if (dense)
        p.drawImage(layer.Origin(), layer.Image());
    p.setClipping(false);
    p.setRenderHint(QPainter::Antialiasing, false);

    // Coloured items get a 12 px stroke and text from 20 px in; the ellipsis item, whose colour is
    // invalid, gets only its text.
    for (const TLegendItem& item : m_legend) {
        if (item.color.isValid()) {
            QPen pen(item.color);
            pen.setWidth(3);
            p.setPen(pen);
            const int y = item.box.center().y();
            p.drawLine(item.box.left() + 2, y, item.box.left() + 14, y);
        }
        p.setPen(text);
        p.drawText(item.box.adjusted(item.color.isValid() ? 20 : 0, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, item.text);
    }
}

bool TTrendChart::ExportPicture(const QString& path, QString* error)
{
    // Renders the view alone, without the point list. QSaveFile replaces the file only on commit,
    // so a failed save leaves an existing file as it was.
    QImage image(TrendView->size(), QImage::Format_RGB32);
    TrendView->render(&image);
    QSaveFile f(path);
    if (f.open(QIODevice::WriteOnly) && image.save(&f, "PNG") && f.commit())
        return true;
    *error = FormatText(LangText(QStringLiteral("TrendPictureWriteError")), {path, f.errorString()});
    return false;
}

bool TTrendChart::ExportValues(const QString& path, QString* error)
{
    // Only the ticked points, and only within the window shown.
    return WriteTrendCsv(m_data, ShownPoints(), m_from, m_to, path, error);
}

void TTrendChart::SaveClick(TFileDialogTexts* dialog, bool picture)
{
    // Without RunSaveDialog, or when the dialog yields no path, nothing is saved.
    const QString path = RunSaveDialog ? RunSaveDialog(dialog) : QString();
    if (path.isEmpty())
        return;
    QString error;
    if (!(picture ? ExportPicture(path, &error) : ExportValues(path, &error)))
        LinkUi().ShowError(error);
}

TTrendForm::TTrendForm(const QString& path, TTrendData data, QWidget* parent)
    : QWidget(parent, Qt::Window), m_path(path)
{
    setObjectName(QStringLiteral("TrendForm"));
    // Deletes itself on close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Aufzeichnung"));
    Chart = new TTrendChart(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Chart);
    resize(820, 480);
    Language1 = new TLanguage(this);
    Language1->setObjectName(QStringLiteral("Language1"));
    Language1->SetFormAlias(QStringLiteral("TrendForm"));
    // The title is rebuilt with the file's name, and the chart redrawn because its time format and
    // normalised names come from LangText.
    connect(Language1, &TLanguage::LanguageChanged, this, [this] {
        setWindowTitle(FormatText(LangText(QStringLiteral("TrendFormTitle")), {QFileInfo(m_path).fileName()}));
        Chart->Redraw();
    });
    ApplyFormTexts(this);
    // The data comes last, after the texts are applied.
    Chart->SetData(std::move(data));
}
