#pragma once
// The trend chart of measured values: a line per ticked measuring point over
// time, gaps where the instrument gave no number, one value axis per unit
// (two at most; further units are drawn normalised and named so in the
// legend). Follows the newest values until the user zooms (wheel or drag)
// or pauses. Also a window of its own for a recording read back.
#include "TrendData.h"

#include <QColor>
#include <QPointer>
#include <QPolygonF>
#include <QWidget>
#include <functional>

class QLabel;
class QListWidget;
class QPainter;
class QPushButton;
class QRubberBand;
class TFileDialogTexts;
class TLanguage;
class TTrendChart;

// The plot itself: axes, lines and legend, drawn from what the chart laid
// out. Wheel zooms the time around the pointer; a drag across the plot
// shows the dragged time.
class TTrendView : public QWidget {
    Q_OBJECT
public:
    explicit TTrendView(TTrendChart* owner);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    TTrendChart* m_owner;
    QRubberBand* m_band = nullptr;
    QPoint m_origin;
};

class TTrendChart : public QWidget {
    Q_OBJECT
public:
    explicit TTrendChart(QWidget* parent = nullptr);
    ~TTrendChart() override;

    const TTrendData& Data() const { return m_data; }
    void AddBlock(const TTrendBlock& block);
    // After the data was replaced (a recording read back): all points
    // ticked, the whole span shown.
    void SetData(TTrendData data);

    // The grid's selected rows. Until the user ticks a point by hand the
    // ticked points follow them; with no row selected every point shows.
    void SetSelectedPoints(const QList<int>& points);
    QList<int> ShownPoints() const;
    void SetPointShown(int point, bool shown);

    bool Following() const { return m_follow; }
    void SetFollowing(bool on);
    // Shows the span and stops following.
    void ShowSpan(qint64 fromMs, qint64 toMs);
    // Narrows (factor < 1) or widens the shown time around `centreMs`.
    void ZoomAt(double factor, qint64 centreMs);
    // Back to the whole kept time, following.
    void ResetView();
    qint64 ViewFrom() const { return m_from; }
    qint64 ViewTo() const { return m_to; }
    // The time at a horizontal position of the view, and back.
    qint64 TimeAtViewX(int x) const;

    bool ExportPicture(const QString& path, QString* error);
    bool ExportValues(const QString& path, QString* error);
    void Redraw();

    // The save dialogs; tests give their own answers here.
    std::function<QString(TFileDialogTexts*)> RunSaveDialog;

    TTrendView* TrendView = nullptr;
    QLabel* TrendPointsLabel = nullptr;
    QListWidget* TrendPoints = nullptr;
    QPushButton* TrendFollow = nullptr;
    QPushButton* TrendReset = nullptr;
    QPushButton* TrendSavePicture = nullptr;
    QPushButton* TrendSaveData = nullptr;
    TFileDialogTexts* TrendPictureDialog = nullptr;
    TFileDialogTexts* TrendDataDialog = nullptr;

    // What is drawn, for the tests: per shown point its name in the legend
    // and its polylines in view pixels (a gap starts a new one).
    struct TDrawnLine {
        int point = -1;
        QString name;
        QColor color;
        int axis = 0;                  // 0 left, 1 right, 2 normalised
        double normLow = 0, normHigh = 1;
        QList<QList<QPointF>> parts;       // x in columns of the plot, y a value
    };
    const QList<TDrawnLine>& DrawnLines() const { return m_lines; }
    QRect PlotRect() const { return m_plot; }
    // A drawn line's parts mapped to view pixels.
    QList<QPolygonF> LinePixels(const TDrawnLine& line) const;

private:
    friend class TTrendView;
    struct TValueScale {
        bool used = false;
        QString title;
        double low = 0, high = 1, step = 0.2;
        int decimals = 1;
    };
    struct TLegendItem {
        QRect box;
        QString text;
        QColor color;
    };
    static QString AxisNumber(double v, const TValueScale& scale);
    void Layout();
    void Paint(QPainter& p);
    double YOf(int axis, double value) const;
    void SyncPointList();
    void ApplyTicks(const QList<int>& ticked);
    void SaveClick(TFileDialogTexts* dialog, bool picture);

    TTrendData m_data;
    bool m_userTicked = false;
    QList<int> m_selected;
    bool m_follow = true;
    bool m_live = true;  // fed block by block, not read from a file
    qint64 m_span = 0;   // shown time while following; 0: all that is kept
    qint64 m_from = 0;
    qint64 m_to = 0;
    QList<TDrawnLine> m_lines;
    TValueScale m_scale[2];
    QRect m_plot;
    qint64 m_timeStep = 1000;
    QString m_timeFormat;
    QList<TLegendItem> m_legend;
};

// A recording read back from its file, in a window of its own.
class TTrendForm : public QWidget {
    Q_OBJECT
public:
    TTrendForm(const QString& path, TTrendData data, QWidget* parent = nullptr);
    QString Path() const { return m_path; }

    TTrendChart* Chart = nullptr;
    TLanguage* Language1 = nullptr;

private:
    QString m_path;
};
