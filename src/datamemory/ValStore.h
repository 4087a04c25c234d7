#pragma once
// The data memory window: reads an instrument's memory into a text file,
// completely, for a time span or by block number, or clears it. A thin view
// over DataMemory.h; it works on the instrument it was opened for.
#include "DataMemory.h"

#include <QDialog>
#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class TFileDialogTexts;
class TLanguage;
class TMaskEdit;
class TRadioGroup;

class TValStoreForm : public QDialog, public TDataMemoryUi {
    Q_OBJECT
public:
    explicit TValStoreForm(QWidget* parent = nullptr);
    ~TValStoreForm() override;

    // Run before every opening: takes the device list's selection as the
    // window's instrument, selects it and reads the stored time span.
    // Throws EOtlError ("NoDevSelect", "NoReaction").
    void PrepareDataMemory();
    // The instrument the window works on; -1 before it was prepared.
    int Address() const { return m_device.Address(); }

    void ModeClick();
    void WorkClick();
    void FillClick();
    void QuitClick();

    // The questions to the user; tests put their own answers here.
    std::function<QString()> RunSaveDialog;
    std::function<bool(const QString& caption, const QString& text)> RunYesNoBox;
    std::function<void(const QString& caption, const QString& text)> RunWriteErrorBox;

    TRadioGroup* Mode = nullptr;
    QGroupBox* DurationGroupBox = nullptr;
    QLabel* LabelStart = nullptr;
    QLabel* LabelStop = nullptr;
    TMaskEdit* ValStartTime = nullptr;
    TMaskEdit* ValStopTime = nullptr;
    TMaskEdit* ValStartDate = nullptr;
    TMaskEdit* ValStopDate = nullptr;
    QGroupBox* NumberGroupBox = nullptr;
    QLabel* LabelNumber = nullptr;
    QComboBox* NumberBox = nullptr;
    QPushButton* Fill = nullptr;
    QLabel* LabelFormat = nullptr;
    QComboBox* ValFormat = nullptr;
    QCheckBox* WithCPUBox = nullptr;
    QPushButton* Work = nullptr;
    QPushButton* Quit = nullptr;
    QMenuBar* MenuBar = nullptr;
    QMenu* Datei1 = nullptr;
    QAction* Beenden1 = nullptr;
    TFileDialogTexts* SaveDialog = nullptr;
    TLanguage* Language1 = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    QString AskSaveFileName() override;
    bool AskYesNo(const QString& caption, const QString& text) override;
    void ShowWriteError(const QString& caption, const QString& text) override;

    // What the window is doing while its waits process events: a field
    // left or a button pressed meanwhile waits for it.
    enum class TActivity { Idle, Storing, Working };

    void EditExit(TMaskEdit* edit, TMemoryField field);
    void StoreField(TMemoryField field);
    void FinishActivity();
    TMaskEdit* EditOf(TMemoryField field) const;
    void ShowStoredTimes();
    void ShowStoredTime(TMemoryField field);
    void ShowNumberList();

    TDeviceContext m_device;
    TActivity m_activity = TActivity::Idle;
    QList<TMemoryField> m_pendingFields;   // left while busy, in that order
    bool m_workPending = false;            // Work pressed while a field was stored
    bool m_fillPending = false;
};
