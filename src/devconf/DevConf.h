#pragma once
// The device programming window: the settings of one instrument, changed
// one at a time and shown as the instrument reports them after the
// read-back. A thin view over DevProgramming.h.
//
// The window keeps the instrument it was opened for (its device context)
// and sends every command, its configuration save and load included, to
// that instrument, whatever another window selected on the bus meanwhile.
#include "DevConfFile.h"
#include "DevProgramming.h"

#include <QHash>
#include <QMainWindow>
#include <functional>

class QAction;
class QCheckBox;
class TPortNotice;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QToolButton;
class TLanguage;
class TMaskEdit;

class TDevConfForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TDevConfForm(QWidget* parent = nullptr);
    ~TDevConfForm() override;

    // The two-digit addresses of the programmable devices; selects address.
    void FillAddressBox(int address);
    // Makes address the window's instrument and loads every control from
    // its record and its clock: 0, or the failing command's result, or -1
    // for a device that is not present. SelectedDevice is address
    // afterwards. Throws EOtlError for a conversion rate the window has no
    // entry for.
    int FillDeviceProgramming(int address);
    // FillDeviceProgramming, then shows the window; nothing is shown when
    // the filling failed.
    int ShowDeviceProgramming(int address);

    // The instrument the window shows; not set before the first filling.
    const TDeviceContext& Device() const { return m_device; }
    // What the controls show now, as a configuration file holds it.
    TDevConfValues ShownValues() const;

    // Hooks the application sets.
    std::function<void()> OnFillDeviceGrid;
    std::function<void()> OnOpenPointList;
    // The configuration file commands need an instrument, and loading needs
    // the link.
    void UpdateCommands();

    // A control was left (or a choice picked): its rule runs.
    void ControlExit(QWidget* control);
    void DevTakePCTimeClick();
    // A switch box pressed while it showed markedBefore.
    void SwitchClick(QCheckBox* box, bool markedBefore);
    void RelaisChange(int relay, bool marked);
    void DevAdrBoxChange();

    QScrollArea* ScrollBox = nullptr;
    QComboBox* DevAdrBox = nullptr;
    QLineEdit* DevVersion = nullptr;
    TMaskEdit* DevSysTime = nullptr;
    TMaskEdit* DevSysDate = nullptr;
    QPushButton* DevTakePCTime = nullptr;
    QLineEdit* DevName = nullptr;
    QLineEdit* DevMaxChan = nullptr;
    QLineEdit* DevActChan = nullptr;
    QComboBox* DevMeasDevice = nullptr;
    QComboBox* DevMux = nullptr;
    TMaskEdit* DevPrintCycle = nullptr;
    QCheckBox* DevSpeicherPrint = nullptr;
    QComboBox* DevFormat = nullptr;
    TMaskEdit* DevMeasCycle = nullptr;
    QCheckBox* DevSpeicherMeas = nullptr;
    QComboBox* DevRate = nullptr;
    QCheckBox* DevContiScan = nullptr;
    QCheckBox* DevContiStore = nullptr;
    QCheckBox* DevContiPrint = nullptr;
    TMaskEdit* DevMeasStartTime = nullptr;
    TMaskEdit* DevMeasStartDate = nullptr;
    TMaskEdit* DevMeasStopTime = nullptr;
    TMaskEdit* DevMeasStopDate = nullptr;
    TMaskEdit* DevNumber = nullptr;
    QComboBox* DevFrequenz = nullptr;
    TMaskEdit* DevLuftdruck = nullptr;
    QCheckBox* DevClearOnStart = nullptr;
    TMaskEdit* DevHysterese = nullptr;
    QCheckBox* DevRingspeicher = nullptr;
    TMaskEdit* DevUSensor = nullptr;
    QCheckBox* DevYear4Digit = nullptr;
    QLineEdit* DevRefTemp = nullptr;
    QCheckBox* DevDeakStoer = nullptr;
    TMaskEdit* DevAnaOutVal = nullptr;
    QCheckBox* DevDeakSignal = nullptr;
    TMaskEdit* DevAnaOutRefChan = nullptr;
    QCheckBox* DevKonfig7 = nullptr;
    QToolButton* DevRelais = nullptr;
    QCheckBox* DevKonfig8 = nullptr;
    QPushButton* ChanList2 = nullptr;
    QPushButton* Quit = nullptr;
    // Says that a change cannot be sent while no port is open.
    TPortNotice* PortNotice = nullptr;
    QMenu* Datei1 = nullptr;
    QAction* SaveConfig = nullptr;
    QAction* OpenConfig = nullptr;
    QAction* Beenden1 = nullptr;
    QMenu* Bearbeiten1 = nullptr;
    QAction* ChanList1 = nullptr;
    TLanguage* Language1 = nullptr;

    // The check marks of DevRelais' items R0..R3.
    std::array<QAction*, 4> RelayItems() const { return m_relayItems; }

public Q_SLOTS:
    void SaveConfigClick();
    void OpenConfigClick();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    struct TFieldBinding {
        QWidget* widget;
        TDevField field;
    };
    struct TSwitchBinding {
        QCheckBox* box;
        TDevSwitch sw;
    };
    // Shows a text in a field and keeps it as what the field showed.
    void ShowText(QLineEdit* edit, const QString& text);
    void ShowField(TDevField field);
    void ShowSwitches();
    void ShowRelays();
    void ShowRate(const char* errorKey);
    void ShowAnalogOutput();
    void Failed(QWidget* control);
    // False with no port: the notice shows, a choice shows the record's
    // value again, an edit keeps what was typed for the next leaving.
    bool PortReady(QWidget* control);
    void RebuildGrid();
    void FitToContent();
    TDeviceData* Record() const;
    // Runs an action from a control: its error goes to the error message box.
    void Guarded(const std::function<void()>& action);
    bool FilterComboKey(QObject* watched, QEvent* e);
    bool FilterNumberKey(QEvent* e);
    bool FilterSwitch(QCheckBox* box, QEvent* e);

    TDeviceContext m_device;
    // The text each edit showed before the user changed it.
    QHash<const QWidget*, QString> m_shown;
    QList<TFieldBinding> m_fields;
    QList<TSwitchBinding> m_switches;
    std::array<QAction*, 4> m_relayItems{};
    QList<QLabel*> m_switchLabels;
};
