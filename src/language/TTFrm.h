#pragma once
// The translation table: one section of the edited language beside the
// reference language. Shown only when the program was started with "T".
#include "Language.h"
#include "TR_Dialog.h"

#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QMenu;
class QMenuBar;
class QPushButton;
class QTableWidget;
class TIniFile;
class TLanguage;

class TTTFrm : public QWidget {
    Q_OBJECT
public:
    explicit TTTFrm(QWidget* parent = nullptr);
    ~TTTFrm() override;

    QMenuBar* MenuBar;
    QMenu* Datei1;
    QAction* Neu1;
    QAction* Edit;
    QAction* Delete1;
    QAction* Load1;
    QAction* Save1;
    QComboBox* E_SECT;
    QPushButton* B_Read;   // 1: read the section
    QPushButton* B_Save;   // 2: save it
    QTableWidget* SG;
    TLanguage* Language1;
    TTR_Dialog* TR_Dialog;

    std::function<void(const QString&)> OnShowProgress;
    std::function<void()> OnHideProgress;
    // A file that could not be written; unset: a warning box.
    std::function<void(const QString&)> OnError;
    // Runs the dialog; unset: exec(). Tests answer it themselves.
    std::function<int(TTR_Dialog&)> RunDialog;

    // T1 and the menu's three entries (which first turn the dialog's page):
    // hide the table, ask the dialog, and on OK open the table.
    void T1Click();
    void OpenWithPage(TTrPage page);
    // Opens the table for the edited language against the reference.
    void OpenTable(int editedId, int referenceId);
    void ReadSection();
    void SaveSection();
    void UpdateHeaders();

    int EditedId() const { return m_edited; }
    int ReferenceId() const { return m_reference; }

private:
    void Error(const QString& text);
    template <typename F>
    void WithProgress(F&& step);

    std::unique_ptr<TIniFile> m_editedFile;
    std::unique_ptr<TIniFile> m_referenceFile;
    int m_edited = 0;
    int m_reference = 0;
};
