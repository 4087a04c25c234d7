#pragma once
// The device list: scans the bus, shows one row per instrument, and is where
// the user picks the instrument the other windows work on.
#include "DeviceScan.h"

#include <QMainWindow>
#include <functional>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTableWidget;
class TLanguage;

class TDeviceForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TDeviceForm(QWidget* parent = nullptr);
    ~TDeviceForm() override;

    // Windows opened from here register themselves when they exist; until
    // then their buttons and entries stay disabled.
    std::function<void(int address)> OnOpenProgramming;
    std::function<void()> OnOpenPointList;       // builds the list for SelectedDevice and shows it
    std::function<void()> OnOpenMeasValueList;   // builds the list with progress and shows it
    std::function<void(int address)> OnOpenUserMenus;
    std::function<void()> OnOpenDeviceTest;
    std::function<void()> OnStopTerminalTimer;

    // Scans the bus; a conversion error ends it and is rethrown (rows stay).
    void InitDeviceList();
    // Rows from DeviceTable, no bus traffic.
    void FillDeviceGrid();
    // Column 0 of the highlighted (selected) row as an address; -1 for none.
    // The button rules read the same row.
    int SelectedRowAddress() const;
    void UpdateDeviceButtons();
    // Throws EOtlError ("NoDevSelect", "NoProgramming", "NoReaction").
    void DevProgramClick();
    void OpenPointList();
    void OpenMeasValueList();
    // Start-up step: buttons, and a scan when the port is open.
    void StartUp();

    // The heading of column 0: empty until a scan or a language switch set
    // the headings, and again after a scan with the port closed.
    QString TopLeftCellText() const;
    int RowCount() const;

    QTableWidget* DeviceList = nullptr;
    QPushButton* ReadDevList = nullptr;
    QPushButton* DevProgram = nullptr;
    QPushButton* UsrMProgramm = nullptr;
    QPushButton* B_Test = nullptr;
    QPushButton* Quit = nullptr;
    QMenu* Datei1 = nullptr;
    QAction* Beenden1 = nullptr;
    QMenu* Bearbeiten1 = nullptr;
    QAction* Listeaktualisieren1 = nullptr;
    QAction* GeraeteProgrammierung1 = nullptr;
    QAction* KanalListe = nullptr;
    QAction* MeasValListe = nullptr;
    TLanguage* Language1 = nullptr;
    // Stands in the empty grid and says why it is empty: no port open, or
    // no instrument answered.
    QLabel* Notice = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    class TGridSink;
    // Widens the columns to their headings and values; narrows them only
    // when mayShrink (a language switch), never while a scan refills.
    void FitColumns(bool mayShrink = false);
    void SetHeadings();
    // The highlighted row; -1 when none is.
    int HighlightedRow() const;
    // Makes the row of address (else the first row) current and selected.
    void SelectRowOf(int address);
    void UpdateNotice();
    void PlaceNotice();
    // The address an action works on: the highlighted row's. Throws
    // "NoDevSelect" when there is none.
    int RowAddressOrError() const;
    void ClearGrid();
    void SetCell(int row, int column, const QString& text);
    // Runs an action from a control: its error goes to the error message box.
    void Guarded(const std::function<void()>& action);
    void ReadDevListClick();

    bool m_scanned = false;   // a scan ran on the open port
    bool m_scanLostPort = false;   // the last scan ended because the port went away
};
