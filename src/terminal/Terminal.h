#pragma once
// The terminal: a free command console on the serial line. Typed characters
// go straight to the instrument, received lines are shown (and captured to a
// file on request), 21 buttons send stored commands. It reads the port from
// its own 50 ms timer, below the command transaction.
#include "CaptureFile.h"
#include "CommandHistory.h"
#include "HexDump.h"
#include "TerminalButtons.h"
#include "TerminalReceiver.h"

#include <QDialog>
#include <array>
#include <functional>

class QAction;
class QComboBox;
class QLabel;
class QListWidget;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTimer;
class TFileDialogTexts;
class TIniFile;
class TLanguage;
class TPortNotice;
class TUserCmdForm;

class TTerminalForm : public QDialog {
    Q_OBJECT
public:
    explicit TTerminalForm(QWidget* parent = nullptr);
    ~TTerminalForm() override;

    // Reads the buttons, options and history from the terminal file; they
    // go back to this file at program end (SaveTerminalFile).
    void LoadTerminalFile(const QString& fileName);
    // False when it could not be written; the user has been told.
    bool SaveTerminalFile();
    QString TerminalFileName() const { return m_fileName; }

    // Handed down at start: where key assignments are recorded, how a save
    // of that file is reported, the key assignment window, and the program
    // directory (a command list not found in the working directory is
    // looked up there).
    std::function<TIniFile*()> SettingsIni;
    // The console keeps at most this many lines (the capture file keeps
    // all): beyond it, the oldest tenth goes in one step, so a day of
    // streaming neither fills the memory nor slows every new line.
    int ConsoleLineCap = 100000;
    std::function<void(bool saved)> OnSettingsSaved;
    TUserCmdForm* UserCmdForm = nullptr;
    QString ProgramDirectory;

    // The main window's terminal command: prepares, selects the device at
    // `address` (0..99; else none) and runs the window modally.
    void OpenTerminal(int address);
    // Everything of OpenTerminal before the window is shown; the reading
    // timer runs afterwards. Stops the timer again on an error.
    void PrepareOpening(int address);
    // The reading timer; a tick never restarts it after StopReading.
    void StartReading();
    void StopReading();
    bool Reading() const { return m_reading; }

    void InitButtons();
    void ComReadTimerTimer();
    void ButtonClick(int n);
    void AssignKey(int n);          // right mouse button on a command button
    void HistoryChosen(int index);
    void ScriptFileClick();         // both capture entries: start or stop
    void CommandListClick();
    void EditCopy1Click();
    void EditCut1Click();
    void ClearEditorClick();
    void Beenden1Click();
    void SetTimeStamps(bool on);
    void SetHexView(bool on);
    // Program end: an open capture closes without a question.
    void CloseCapture();

    const TMacroTable& Macros() const { return m_settings.macros; }
    TMacro& Macro(int n) { return m_settings.macros[size_t(n - 1)]; }
    const TCommandHistory& History() const { return m_history; }
    bool CaptureActive() const { return m_capture.IsOpen(); }
    QString CaptureFileName() const { return m_capture.FileName(); }
    int TitleColumnInUse() const { return m_titleColumn; }
    TTerminalReceiver& Receiver() { return m_receiver; }
    // Bytes taken from the port since the window was created.
    qint64 ReceivedBytes() const { return m_received; }

    // The questions to the user; tests put their own answers here.
    std::function<QString()> RunSaveDialog;
    std::function<bool(const QString& caption, const QString& text)> RunYesNoBox;
    std::function<void(const QString& caption, const QString& text)> RunWriteErrorBox;

    QListWidget* Editor = nullptr;
    QPlainTextEdit* CommandListEditor = nullptr;
    QPlainTextEdit* HexView = nullptr;
    QSplitter* Splitter1 = nullptr;
    std::array<QPushButton*, MacroCount> Buttons{};
    QLabel* HistoryLabel = nullptr;
    QComboBox* HistoryBox = nullptr;
    QTimer* ComReadTimer = nullptr;
    QMenuBar* MenuBar = nullptr;
    QMenu* Datei1 = nullptr;
    QAction* ScriptFileOpen = nullptr;
    QAction* ScriptFileClose = nullptr;
    QAction* CommandList = nullptr;
    QAction* ClearEditor = nullptr;
    QAction* Beenden1 = nullptr;
    QMenu* Ansicht1 = nullptr;
    QAction* TimeStampItem = nullptr;
    QAction* HexViewItem = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* EditCopy1 = nullptr;
    QAction* EditCut1 = nullptr;
    QAction* EditPaste1 = nullptr;
    TFileDialogTexts* SaveDialogTerminalFile = nullptr;
    TLanguage* Language1 = nullptr;
    // Says that typing and the buttons send nothing while no port is open.
    TPortNotice* PortNotice = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    class TListConsole;
    void SendTyped(const QString& text);
    void SendCommand(const QString& command);
    void SelectLastLine();
    void TrimConsole();
    void StartCapture();
    void StopCapture();
    void CaptureFailed();
    void UpdateCaptureEntries();
    void UpdateHistoryBox();
    void ShowHexRows(const QStringList& rows);

    TTerminalSettings m_settings;
    QString m_fileName;
    int m_titleColumn = 2;
    TCaptureFile m_capture;
    TTerminalReceiver m_receiver;
    THexDump m_hex;
    bool m_hexOpenRowShown = false;
    TCommandHistory m_history;
    bool m_commandListLoaded = false;
    bool m_reading = false;
    qint64 m_received = 0;
};
