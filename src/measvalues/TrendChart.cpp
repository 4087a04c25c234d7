#include "TrendChart.h"

#include "FileDialogTexts.h"
#include "Language.h"
#include "LanguageComponent.h"
#include "LinkUi.h"

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QListWidget>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QRubberBand>
#include <QSaveFile>
#include <QValueAxis>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

template <class W>
W* Named(W* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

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

constexpr qint64 kMinSpanMs = 1000;

} // namespace

// Wheel zooms the time around the pointer; a drag across the plot shows the
// dragged time.
class TTrendView : public QChartView {
public:
    TTrendView(QChart* chart, TTrendChart* owner) : QChartView(chart, owner), m_owner(owner) {}

protected:
    void wheelEvent(QWheelEvent* e) override
    {
        const int steps = e->angleDelta().y() / 120;
        if (steps == 0) {
            e->ignore();
            return;
        }
        m_owner->ZoomAt(std::pow(0.8, steps), m_owner->TimeAtViewX(int(e->position().x())));
        e->accept();
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton)
            return QChartView::mousePressEvent(e);
        m_origin = e->pos();
        if (!m_band)
            m_band = new QRubberBand(QRubberBand::Rectangle, viewport());
        m_band->setGeometry(QRect(m_origin, QSize(1, height())));
        m_band->show();
        e->accept();
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (!m_band || !m_band->isVisible())
            return QChartView::mouseMoveEvent(e);
        const QRectF plot = chart()->plotArea();
        m_band->setGeometry(QRect(QPoint(std::min(m_origin.x(), e->pos().x()), int(plot.top())),
                                  QPoint(std::max(m_origin.x(), e->pos().x()), int(plot.bottom()))));
        e->accept();
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (!m_band || !m_band->isVisible())
            return QChartView::mouseReleaseEvent(e);
        m_band->hide();
        // A click is no drag.
        if (std::abs(e->pos().x() - m_origin.x()) >= 4) {
            const qint64 a = m_owner->TimeAtViewX(m_origin.x());
            const qint64 b = m_owner->TimeAtViewX(e->pos().x());
            m_owner->ShowSpan(std::min(a, b), std::max(a, b));
        }
        e->accept();
    }

private:
    TTrendChart* m_owner;
    QRubberBand* m_band = nullptr;
    QPoint m_origin;
};

TTrendChart::TTrendChart(QWidget* parent) : QWidget(parent)
{
    Chart = new QChart;
    Chart->legend()->setAlignment(Qt::AlignBottom);
    Chart->setMargins(QMargins(4, 4, 4, 4));
    m_time = new QDateTimeAxis;
    Chart->addAxis(m_time, Qt::AlignBottom);
    const Qt::Alignment sides[3] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignRight};
    for (int i = 0; i < 3; ++i) {
        m_axes[i] = new QValueAxis;
        Chart->addAxis(m_axes[i], sides[i]);
    }
    // Normalised series share a 0..1 scale that would only mislead as numbers.
    m_axes[2]->setRange(0, 1);
    m_axes[2]->setVisible(false);
    m_axes[1]->setVisible(false);

    TrendView = Named(new TTrendView(Chart, this), "TrendView");
    TrendView->setRenderHint(QPainter::Antialiasing);
    TrendView->setMinimumSize(240, 160);

    TrendPointsLabel = Named(new QLabel(QStringLiteral("&Messstellen:"), this), "TrendPointsLabel");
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
    connect(TrendPoints, &QListWidget::itemChanged, this, [this] {
        m_userTicked = true;
        Redraw();
    });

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
    const bool otherInstrument = block.address != m_data.Address() && !m_data.IsEmpty();
    // A new chart, ticked and shown as a new one is.
    if (otherInstrument)
        m_userTicked = false;
    m_data.Add(block);
    SyncPointList();
    if (otherInstrument) {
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
    m_live = false;
    m_userTicked = false;
    m_selected.clear();
    SyncPointList();
    ResetView();
}

void TTrendChart::SyncPointList()
{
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
    m_selected = points;
    if (m_userTicked)
        return;
    ApplyTicks(m_selected.isEmpty() ? m_data.Points() : m_selected);
    Redraw();
}

QList<int> TTrendChart::ShownPoints() const
{
    QList<int> shown;
    for (int i = 0; i < TrendPoints->count(); ++i)
        if (TrendPoints->item(i)->checkState() == Qt::Checked)
            shown << TrendPoints->item(i)->data(Qt::UserRole).toInt();
    return shown;
}

void TTrendChart::SetPointShown(int point, bool shown)
{
    for (int i = 0; i < TrendPoints->count(); ++i)
        if (TrendPoints->item(i)->data(Qt::UserRole).toInt() == point)
            TrendPoints->item(i)->setCheckState(shown ? Qt::Checked : Qt::Unchecked);
}

void TTrendChart::SetFollowing(bool on)
{
    m_follow = on;
    {
        QSignalBlocker block(TrendFollow);
        TrendFollow->setChecked(on);
    }
    Redraw();
}

void TTrendChart::ShowSpan(qint64 fromMs, qint64 toMs)
{
    if (toMs - fromMs < kMinSpanMs) {
        const qint64 mid = (fromMs + toMs) / 2;
        fromMs = mid - kMinSpanMs / 2;
        toMs = fromMs + kMinSpanMs;
    }
    m_from = fromMs;
    m_to = toMs;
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
    const QRectF plot = Chart->plotArea();
    const QPointF scene = TrendView->mapToScene(QPoint(x, 0));
    const QPointF inChart = Chart->mapFromScene(scene);
    if (plot.width() <= 0)
        return m_from;
    const double f = std::clamp((inChart.x() - plot.left()) / plot.width(), 0.0, 1.0);
    return m_from + qint64(std::llround(f * double(m_to - m_from)));
}

void TTrendChart::Redraw()
{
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

    Chart->removeAllSeries();
    const QList<int> all = m_data.Points();
    const QList<int> shown = ShownPoints();
    QStringList units;
    for (int n : shown)
        units << m_data.Info(n).unit.trimmed();
    const QList<int> axisOf = AssignAxes(units);
    const int buckets = std::max(50, int(Chart->plotArea().width()));

    double lo[2] = {0, 0}, hi[2] = {1, 1};
    bool used[2] = {false, false}, any[2] = {false, false};
    for (int i = 0; i < shown.size(); ++i) {
        const int a = axisOf[i];
        if (a > 1)
            continue;
        used[a] = true;
        double l = 0, h = 0;
        if (!m_data.ValueRange(shown[i], m_from, m_to, &l, &h))
            continue;
        lo[a] = any[a] ? std::min(lo[a], l) : l;
        hi[a] = any[a] ? std::max(hi[a], h) : h;
        any[a] = true;
    }
    for (int a = 0; a < 2; ++a) {
        if (any[a])
            Widen(&lo[a], &hi[a]);
        m_axes[a]->setRange(lo[a], hi[a]);
        m_axes[a]->applyNiceNumbers();
        m_axes[a]->setVisible(used[a] || a == 0);
        m_axes[a]->setTitleText(used[a] ? units[int(axisOf.indexOf(a))] : QString());
    }
    // Within a few seconds the labels would all read the same.
    m_time->setFormat(LangText(QStringLiteral("TrendTimeAxis"))
                      + (m_to - m_from < 10000 ? QStringLiteral(".zzz") : QString()));
    m_time->setRange(QDateTime::fromMSecsSinceEpoch(m_from), QDateTime::fromMSecsSinceEpoch(m_to));

    for (int i = 0; i < shown.size(); ++i) {
        const int n = shown[i];
        const int a = axisOf[i];
        double nlo = 0, nhi = 1;
        if (a == 2 && m_data.ValueRange(n, m_from, m_to, &nlo, &nhi) && nhi - nlo < 1e-12)
            nhi = nlo + 1;
        QString name = TrendPointTitle(m_data.Info(n));
        if (a == 2)
            name = FormatText(LangText(QStringLiteral("TrendNormalised")), {name});
        QPen pen(SeriesColor(int(all.indexOf(n))));
        pen.setWidthF(1.5);
        QList<QList<QPointF>> segments = m_data.Segments(n, m_from, m_to, buckets);
        if (segments.isEmpty())
            segments << QList<QPointF>();   // still named in the legend
        for (int s = 0; s < segments.size(); ++s) {
            QList<QPointF>& pts = segments[s];
            if (a == 2)
                for (QPointF& p : pts)
                    p.setY((p.y() - nlo) / (nhi - nlo));
            auto* series = new QLineSeries;
            series->setName(name);
            series->setPen(pen);
            series->setColor(pen.color());
            // A value between two gaps is no line; show it as a dot.
            series->setPointsVisible(pts.size() == 1);
            series->replace(pts);
            Chart->addSeries(series);
            series->attachAxis(m_time);
            series->attachAxis(m_axes[a]);
            if (s > 0)
                for (QLegendMarker* m : Chart->legend()->markers(series))
                    m->setVisible(false);
        }
    }
}

void TTrendChart::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    Redraw();
}

bool TTrendChart::ExportPicture(const QString& path, QString* error)
{
    const QImage image = TrendView->grab().toImage();
    QSaveFile f(path);
    if (f.open(QIODevice::WriteOnly) && image.save(&f, "PNG") && f.commit())
        return true;
    *error = FormatText(LangText(QStringLiteral("TrendPictureWriteError")), {path, f.errorString()});
    return false;
}

bool TTrendChart::ExportValues(const QString& path, QString* error)
{
    return WriteTrendCsv(m_data, ShownPoints(), m_from, m_to, path, error);
}

void TTrendChart::SaveClick(TFileDialogTexts* dialog, bool picture)
{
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
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Aufzeichnung"));
    Chart = new TTrendChart(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Chart);
    resize(820, 480);
    Language1 = new TLanguage(this);
    Language1->setObjectName(QStringLiteral("Language1"));
    Language1->SetFormAlias(QStringLiteral("TrendForm"));
    connect(Language1, &TLanguage::LanguageChanged, this, [this] {
        setWindowTitle(FormatText(LangText(QStringLiteral("TrendFormTitle")), {QFileInfo(m_path).fileName()}));
        Chart->Redraw();
    });
    ApplyFormTexts(this);
    Chart->SetData(std::move(data));
}
