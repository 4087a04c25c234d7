#pragma once
// The measuring-point programming window: every parameter of one point,
// sent field by field when a field is left or a choice picked, and shown
// as the instrument holds it after the read-back. A thin view over
// PointProgramming.h.
#include "ConnectorFiles.h"
#include "PointProgramming.h"
#include "Snapshot.h"

#include <QHash>
#include <QMainWindow>
#include <functional>
#include <optional>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class TPortNotice;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QTableWidget;
class TChanScalForm;
class TFileDialogTexts;
class TLanguage;
class TMaskEdit;

class TChanConfForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TChanConfForm(QWidget* parent = nullptr);
    ~TChanConfForm() override;

    // Fills the window for a point and selects it on the instrument; 0, or
    // -1 when the device or the point does not exist (nothing shown then).
    // Throws EOtlError("NoReaction") when the instrument does not answer.
    int OpenPoint(int address, int point);

    // The scaling window opened by Scalieren; it refills this window when
    // it has sent new values.
    void SetScalingWindow(TChanScalForm* form);

    // A field was left (or, for a pick list, a choice picked): its rule runs.
    void FieldExit(QWidget* field);
    void ChanChanNrExit();
    void ChanSteckerNrExit();
    void PointButtonClick(QPushButton* button);
    void FlagClick(int box, bool checkedNow);
    void ScalierenClick();
    void ServicePrompt();
    // The file menu: connector and channel files. Errors go to the error
    // message box.
    void SaveStckClick();
    void LoadStckClick();
    void SaveChannelAsClick();
    void LoadChannelfromClick();

    // Hooks the application sets.
    std::function<void()> OnRefreshPointList;
    std::function<void()> OnRefreshMeasuredList;
    std::function<void()> OnStopTerminalTimer;
    // The service prompt: the entered text, or nothing when cancelled.
    std::function<std::optional<QString>(const QString& prompt)> RunServicePrompt;
    // Rebuilds the measuring-point list of the instrument at `address`
    // after a restore; unset, the device is re-read without a list to show it.
    std::function<void(int address)> OnBuildPointList;
    // A file dialog: the chosen file, empty when cancelled.
    std::function<QString(TFileDialogTexts* dialog, bool save)> RunFileDialog;

    const TPointPage& Page() const { return m_page; }
    // The instrument and point the window shows; every command goes there.
    const TDeviceContext& Device() const { return m_device; }

    QScrollArea* ScrollBox = nullptr;
    QLabel* LabelStecker = nullptr;
    QComboBox* ChanSteckerNr = nullptr;
    QLabel* LabelChanNr = nullptr;
    QComboBox* ChanChanNr = nullptr;
    QPushButton* ChanChanNr2 = nullptr;
    QPushButton* ChanChanNr3 = nullptr;
    QPushButton* ChanChanNr4 = nullptr;
    QComboBox* ChanRange = nullptr;
    TMaskEdit* ChanRefChan1 = nullptr;
    TMaskEdit* ChanRefChan2 = nullptr;
    QComboBox* ChanMux = nullptr;
    QLineEdit* ChanFlags = nullptr;
    QGroupBox* Elementflags = nullptr;
    QCheckBox* FlagStrom = nullptr;
    QCheckBox* FlagInfrarot = nullptr;
    QCheckBox* FlagBruecke = nullptr;
    QCheckBox* FlagMauer = nullptr;
    QCheckBox* FlagAverage = nullptr;
    QCheckBox* FlagCode20 = nullptr;
    QCheckBox* FlagFuehler = nullptr;
    QCheckBox* Flag4mA = nullptr;
    QComboBox* ChanOutFunct = nullptr;
    QLineEdit* ChanDimension = nullptr;
    QLineEdit* ChanName = nullptr;
    TMaskEdit* ChanLockMode = nullptr;
    QLineEdit* ChanEichOffset = nullptr;
    QLineEdit* ChanEichFaktor = nullptr;
    QLineEdit* ChanNullpunkt = nullptr;
    QLineEdit* ChanSteigung = nullptr;
    QLineEdit* ChanBasiswert = nullptr;
    QLineEdit* ChanFaktor = nullptr;
    TMaskEdit* ChanExponent = nullptr;
    QComboBox* ChanMittelMode = nullptr;
    QLineEdit* ChanMaxVal = nullptr;
    QComboBox* ChanMaxAction = nullptr;
    QLineEdit* ChanMinVal = nullptr;
    QComboBox* ChanMinAction = nullptr;
    TMaskEdit* ChanAlarmRelaisMax = nullptr;
    TMaskEdit* ChanAlarmRelaisMin = nullptr;
    TMaskEdit* ChanSensorUmin = nullptr;
    QLineEdit* ChanAnaOutBegin = nullptr;
    QLineEdit* ChanAnaOutEnd = nullptr;
    QLineEdit* ChanDruckFaktor = nullptr;
    QTableWidget* ChanData2_4 = nullptr;
    // In the grid's place when the connector has no other point.
    QLabel* NoOtherPoint = nullptr;
    QPushButton* Scalieren = nullptr;
    QPushButton* Quit = nullptr;
    // Says that a change cannot be sent while no port is open.
    TPortNotice* PortNotice = nullptr;
    QMenu* Datei1 = nullptr;
    QAction* SaveChannelAs = nullptr;
    QAction* LoadChannelfrom = nullptr;
    QAction* SaveStck = nullptr;
    QAction* LoadStck = nullptr;
    QAction* Beenden1 = nullptr;
    TFileDialogTexts* SaveDialog1 = nullptr;   // connector file
    TFileDialogTexts* OpenDialog1 = nullptr;
    TFileDialogTexts* SaveDialog2 = nullptr;   // channel file
    TFileDialogTexts* OpenDialog2 = nullptr;
    TLanguage* Language1 = nullptr;

    std::array<QCheckBox*, 8> FlagBoxes() const;

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    struct TBinding {
        QWidget* widget;
        TPointField field;
    };
    void ShowPage();
    void ShowField(TPointField field, bool afterEdit);
    // Puts a text into a field and remembers it as what the field showed.
    void Show(QLineEdit* edit, const QString& text);
    void ShowPick(QComboBox* box, const QString& stored, int row);
    // The user changed the field: its text is not what the window put there.
    bool Edited(QWidget* field) const;
    void ShowFlags();
    void ShowCaption();
    // The other points' buttons and grid columns, titled in the language.
    void ShowOtherPoints();
    void UpdateCalibrationLock();
    void CalibrationExit(QLineEdit* edit, bool factor);
    void OpenPointGuarded(int address, int point);
    void OpenFlags();
    void FocusChanged(QWidget* old, QWidget* now);
    TRestoreContext RestoreContext();
    // What restoring the file would change on the point or its connector.
    TPlan RestorePlan(const QString& fileName, bool channel) const;
    TChanData* Record() const;
    const TBinding* BindingOf(QWidget* w) const;
    // Runs an action from a control: its error goes to the error message box.
    void Guarded(const std::function<void()>& action);

    QList<TBinding> m_bindings;
    // The field labels, in the order of the grid's rows.
    QList<QLabel*> m_rowLabels;
    TPointPage m_page;
    TDeviceContext m_device;
    QHash<const QWidget*, QString> m_shown;
    int m_address = -1;
    QString m_deviceName;
    TChanScalForm* m_scalForm = nullptr;
    QString m_lastFile;
};
