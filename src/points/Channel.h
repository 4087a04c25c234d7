#pragma once
// The measuring-point list of the selected device: the way into point
// programming and activation. A view over PointList.h.
#include "PointList.h"

#include <QMainWindow>
#include <functional>

class QAction;
class QMenu;
class QPushButton;
class QTableWidget;
class TChanSwitchForm;
class TLanguage;

class TChannelForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TChannelForm(QWidget* parent = nullptr);
    ~TChannelForm() override;

    // Opens the programming window for (address, point); set by the
    // application once that window exists.
    std::function<void(int address, int point)> OnOpenProgramming;
    // The device list's OpenPointList: builds and shows this window.
    std::function<void()> OnOpenPointList;
    // The activation window; created here when the application sets none.
    TChanSwitchForm* SwitchForm = nullptr;

    // Builds the list for the device list's selection (SelectedDevice, read
    // here once); from then on the window works on that instrument. Throws
    // EOtlError ("NoDevSelect", "NoProgramming", "NoReaction").
    bool OpenList();
    // Rebuilds the list of the instrument it shows (SelectedDevice while it
    // has never been built); throws as OpenList.
    bool BuildPointList();
    // After a change to the instrument at `address`: the list is rebuilt
    // when it shows that instrument, else the instrument is only re-read.
    void RebuildFor(int address);
    void RefreshPointList();
    // The instrument the list shows, -1 before it was first built.
    int Address() const { return m_address; }
    // Column 1 / column 0 of the selected row as a number; -1 when empty.
    int SelectedPoint() const;
    int SelectedConnector() const;
    // Throws EOtlError ("NoDevSelect", "NoProgramming", "NoMeasPointSelect",
    // "NoReaction").
    void OpenPointProgramming();
    // Throws EOtlError ("NoDevSelect", "NoMeasPlugSelect", "NoReaction").
    void ChanSwitchActiveStateClick();
    // The activation window's modal run; tests answer it themselves.
    std::function<bool(TChanSwitchForm*)> RunSwitchForm;

    QTableWidget* ChannelList = nullptr;
    QPushButton* ReadChanList = nullptr;
    QPushButton* ChanProgram = nullptr;
    QPushButton* ChanSwitchActiveState = nullptr;
    QPushButton* Quit = nullptr;
    QMenu* Datei1 = nullptr;
    QAction* Beenden1 = nullptr;
    QMenu* Bearbeiten1 = nullptr;
    QAction* Listeaktualisieren1 = nullptr;
    QAction* ChanProg = nullptr;
    TLanguage* Language1 = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    class TGridSink;
    void Guarded(const std::function<void()>& action);
    void SetTitles(const QStringList& titles);
    bool BuildFor(int address);
    int ListAddress() const;
    QString SelectedText(int column) const;
    int SelectedNumber(int column) const;
    void FitColumns();
    void GrowToColumns();

    int m_address = -1;
    QString m_name;
};
