#pragma once
// The device test window: runs the recorded test on the instrument
// highlighted in the device list as soon as it comes up, shows the report
// and saves it under another name on request.
#include "DeviceContext.h"
#include "DeviceTest.h"

#include <QDialog>
#include <functional>

class QPlainTextEdit;
class QProgressBar;
class QToolBar;
class QToolButton;
class TFileDialogTexts;
class TLanguage;

class TFrmDevTest : public QDialog {
    Q_OBJECT
public:
    explicit TFrmDevTest(QWidget* parent = nullptr);
    ~TFrmDevTest() override;

    // Set at start: the directory of "LastTest.txt", the address of the
    // device list's highlighted row (-1 for none), and its bus scan.
    QString ProgramDirectory;
    std::function<int()> RowAddress;
    std::function<void()> OnRescanBus;

    // The boxes and the file dialog; tests put their own answers here.
    std::function<void(const QString& text)> RunMessageBox;
    std::function<QString()> RunSaveDialog;

    // ToolButton1: a fresh run on the instrument the window was shown for
    // (the device list's highlighted row when it came up, else
    // SelectedDevice). False when a step failed or nothing ran.
    bool StartTest();
    const TDeviceContext& Device() const { return m_device; }
    // ToolButton4: asks for a file name and saves the report there.
    void SaveAsClick();
    bool Started() const { return m_started; }
    QStringList ReportLinesShown() const;

    QToolBar* ToolBar1 = nullptr;
    QToolButton* ToolButton1 = nullptr;
    QToolButton* ToolButton4 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QProgressBar* PB = nullptr;
    TFileDialogTexts* SaveDialog = nullptr;
    TLanguage* Language1 = nullptr;

protected:
    void changeEvent(QEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void StartOnActivation();
    TDeviceContext m_device;
    bool m_started = false;   // the run of this showing began
    bool m_running = false;
    QStringList m_report;   // as received; the memo shows it readable
};
