#pragma once
// The main window: a narrow strip with the menu bar, the hub from which
// every other window is opened.
#include "SerDialogs.h"
#include "SerPort.h"

#include <QMainWindow>
#include <QStringList>

#include <functional>

class QAction;
class QLabel;
class QMenu;
class QToolBar;
class TLanguage;
class TLanguageMenu;
class TPortWatch;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(const QStringList& args, QWidget* parent = nullptr);
    ~TMainForm() override;

    QString ProgramDirectory;
    // Asks for the folder of a bus snapshot; empty when cancelled. Tests
    // stand in for the folder dialog here.
    std::function<QString(bool save)> AskSnapshotFolder;

    // Menus and commands, named as in the command table.
    QMenu* Datei1;
    QAction* Editor;
    QAction* Terminal1;
    QAction* SaveSnapshot1;
    QAction* RestoreSnapshot1;
    QAction* N1;
    QAction* Beenden1;
    QMenu* Geraete1;
    QAction* DevList1;
    QAction* N2;
    QAction* Programmieren1;
    QAction* Messwertspeicher1;
    QAction* Funktionen;
    QMenu* Messstellen1;
    QAction* Mestellenliste1;
    QAction* N3;
    QAction* Steckerprog1;
    QAction* MeasValues;
    QMenu* Ausgangsmodule1;
    QAction* Liste1;
    QAction* N4;
    QAction* OutModulProg;
    QMenu* Setup1;
    QAction* Schnittstelle1;
    QMenu* Mi_Language;
    QAction* ProtocolTrace1;
    QAction* T1;
    QAction* T2;
    QAction* ITT1;
    QMenu* Hilfe1;
    QAction* Hilfe2;
    QAction* Info1;
    QToolBar* CoolBar1;
    TLanguage* Language1;
    TLanguageMenu* LanguageMenu = nullptr;
    // Where the link goes and whether its port is there, beside the menus.
    QLabel* PortStatus;
    TPortWatch* PortWatch;
    // Placed on the window, used by no command: SerPort1 is never activated.
    TSerPort SerPort1;
    TSerSel SerSel1;
    TSerStdDlg SerStdDlg1;
    TSerExtDlg SerExtDlg1;

    // Builds the language entries and checks the language files; false when
    // there is none (the program must end).
    bool BuildLanguageMenu();

    void DevList1Click();
    void Programmieren1Click();
    void Messwertspeicher1Click();
    void Termnal1Click();
    void Mestellenliste1Click();
    void MeasValuesClick();
    void Schnittstelle1Click();
    void ProtocolTrace1Click();
    void InfoClick();
    void SaveSnapshot1Click();
    void RestoreSnapshot1Click();
    void EditorClick();
    void HilfeClick();
    void T1Click();
    void ITT1Click();
    void OutModulListeClick();
    void OutModulProgClick();
    void FunktionenClick();
    void Beenden1Click();

    // Enables the commands whose windows exist; the others stay visible but
    // disabled.
    void UpdateCommands();
    void FitToMenu();
    // After every deliberate open or close of the port: follow the port the
    // user chose and show its state.
    void SyncPortStatus();
    QString PortStatusText() const { return m_portStatus; }

Q_SIGNALS:
    // Once for each change of what the status says.
    void PortStatusChanged(const QString& text);

public:

    // Brings the window to the front (a second start of the program).
    void Activate();
    // The window a dialog of the menu opens over.
    QWidget* DialogOwner();

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    QAction* addCommand(QMenu* menu, const char* name, const QString& caption);
    QAction* addSeparator(QMenu* menu, const char* name);
    QMenu* addMenu(const char* name, const QString& caption);
    void FormResize();
    void ShowPortStatus();
    QString m_portStatus;
};
