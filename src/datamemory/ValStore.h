#pragma once
// The data memory window: reads an instrument's memory into a text file,
// completely, for a time span or by block number, or clears it. A thin view
// over DataMemory.h; it works on SelectedDevice.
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

    // Run before every opening: selects the device and reads the stored
    // time span. Throws EOtlError ("NoDevSelect", "NoReaction").
    void PrepareDataMemory();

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

    void EditExit(TMaskEdit* edit, TMemoryField field);
    void ShowStoredTimes();
    void ShowNumberList();
    int m_device = -1;
};
