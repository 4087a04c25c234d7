#pragma once
// The measured-value list of the selected device, with the clear, zero and
// calibrate buttons and the cyclic display. A view over MeasValues.h.
#include "MeasValues.h"

#include <QMainWindow>
#include <QPointer>
#include <functional>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTableWidget;
class TLanguage;

class TChanMeasForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TChanMeasForm(QWidget* parent = nullptr);
    ~TChanMeasForm() override;

    // Set by the application: the point list's OpenPointProgramming, and the
    // point last opened for programming (-1 for none).
    std::function<void()> OnOpenPointProgramming;
    std::function<int()> CurrentPointOf;

    // Throws EOtlError ("NoDevSelect", "NoProgramming", "NoReaction").
    bool BuildMeasuredList(bool withProgress);
    void RefreshMeasuredList();
    void ClearOrAbgleichClick(QPushButton* button);
    void Btn_ManualClick();
    // Starts the cyclic display, or asks the running one to stop.
    void Button2Click();
    bool CyclicRunning() const { return m_cyclic; }

    QTableWidget* ChanMeasList = nullptr;
    QPushButton* ReadChanList = nullptr;
    QPushButton* SetZero = nullptr;
    QPushButton* Calibrate = nullptr;
    QPushButton* ClearMax = nullptr;
    QPushButton* ClearMin = nullptr;
    QPushButton* ClearMittel = nullptr;
    QPushButton* ClearAll = nullptr;
    QPushButton* Btn_Manual = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Quit = nullptr;
    QLabel* Panel1 = nullptr;
    QMenu* Datei1 = nullptr;
    QAction* Beenden1 = nullptr;
    QMenu* Bearbeiten1 = nullptr;
    QAction* Listeaktualisieren1 = nullptr;
    QAction* ChanProg = nullptr;
    TLanguage* Language1 = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    class TGridSink;
    void Guarded(const std::function<void()>& action);
    void SetTitles(const QStringList& titles);
    void RowChanged(int row, int previousRow);
    void RunCyclicDisplay();
    void SetCyclicControls(bool running);
    void DisableOtherWindows();
    void EnableOtherWindows();
    QList<int> SelectedPoints() const;

    int m_address = -1;
    QString m_name;
    bool m_filling = false;   // the grid is being refilled: no row commands
    bool m_cyclic = false;
    QList<QPointer<QWidget>> m_disabled;
};
