#pragma once
// The output module list: what is plugged into the sockets A1 and A2 of the
// instrument highlighted in the device list; opens the programming of A2.
#include "DeviceContext.h"

#include <QDialog>
#include <functional>

class QAction;
class QMenu;
class QMenuBar;
class QPushButton;
class QTableWidget;
class TLanguage;
class TOutConfForm;

class TOutputForm : public QDialog {
    Q_OBJECT
public:
    explicit TOutputForm(QWidget* parent = nullptr);
    ~TOutputForm() override;

    // The address of the device list's highlighted row, -1 for none; set at start.
    std::function<int()> RowAddress;

    // Opening from the main menu: the window takes the device list's
    // highlighted row once and works on that instrument until it is opened
    // again. Throw as ReadModuleList and ModulProgClick.
    bool OpenModuleList();
    void OpenModuleProgramming();

    // Reads the list of the instrument the window shows. Throws EOtlError
    // ("NoDevSelect", "NoProgramming", "NoReaction").
    bool ReadModuleList();
    // Fills the programming window for the instrument this window shows and
    // shows it modally. Throws EOtlError ("NoDevSelect", "NoOutputModul",
    // "NoReaction").
    void ModulProgramClick();
    // The list first, then the programming window.
    void ModulProgClick();
    const TDeviceContext& Device() const { return m_device; }

    QTableWidget* ModulList = nullptr;
    QPushButton* ReadModulList = nullptr;
    QPushButton* ModulProgram = nullptr;
    QPushButton* Quit = nullptr;
    QMenuBar* MenuBar = nullptr;
    QMenu* Datei1 = nullptr;
    QAction* Beenden1 = nullptr;
    QMenu* Bearbeiten1 = nullptr;
    QAction* Listeaktualisieren1 = nullptr;
    QAction* ModulProg = nullptr;
    TLanguage* Language1 = nullptr;
    TOutConfForm* OutConf = nullptr;

    // Shows the programming window modally; tests replace it.
    std::function<void(TOutConfForm*)> RunOutConf;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void Guarded(const std::function<void()>& action);
    void SetTitles();
    void FitColumns();
    TDeviceContext m_device;
};
