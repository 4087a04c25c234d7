#pragma once
// The trend chart of measured values: a line per ticked measuring point over
// time, gaps where the instrument gave no number, one value axis per unit
// (two at most; further units are drawn normalised and named so in the
// legend). Follows the newest values until the user zooms (wheel or drag)
// or pauses. Also a window of its own for a recording read back.
#include "TrendData.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QChart;
class QChartView;
class QDateTimeAxis;
class QLabel;
class QListWidget;
class QPushButton;
class QValueAxis;
class TFileDialogTexts;
class TLanguage;
class TTrendView;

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

    QChartView* TrendView = nullptr;
    QChart* Chart = nullptr;
    QLabel* TrendPointsLabel = nullptr;
    QListWidget* TrendPoints = nullptr;
    QPushButton* TrendFollow = nullptr;
    QPushButton* TrendReset = nullptr;
    QPushButton* TrendSavePicture = nullptr;
    QPushButton* TrendSaveData = nullptr;
    TFileDialogTexts* TrendPictureDialog = nullptr;
    TFileDialogTexts* TrendDataDialog = nullptr;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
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
    QDateTimeAxis* m_time = nullptr;
    QValueAxis* m_axes[3] = {};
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
