#pragma once
// The plain text editor for the program's text files (reports,
// configuration and menu files), shown modally from the main menu or by a
// window that shows one of its files.
#include "TxtEditLogic.h"

#include <QDialog>
#include <functional>
#include <memory>

class TDisabledReason;
class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPrinter;
class QPushButton;
class TFileDialogTexts;
class TLanguage;

enum class TSaveAnswer { Yes, No, Cancel };

// Find and replace over the editor's text; one dialog for both, the
// replace row shown only for replacing.
class TFindDialog : public QDialog {
    Q_OBJECT
public:
    explicit TFindDialog(QWidget* parent);
    QLabel* L_Find;
    QLineEdit* E_Find;
    QLabel* L_Replace;
    QLineEdit* E_Replace;
    QCheckBox* CB_Case;
    QCheckBox* CB_Back;
    QPushButton* B_FindNext;
    QPushButton* B_Replace;
    QPushButton* B_ReplaceAll;
    QPushButton* B_Close;
    // Why the main button of the dialog is greyed out.
    TDisabledReason* Reason;
    bool Replacing() const { return m_replacing; }
    void SetReplacing(bool on);
    void ApplyTexts();

private:
    bool m_replacing = false;
};

class TTxtEditForm : public QDialog {
    Q_OBJECT
public:
    explicit TTxtEditForm(QWidget* parent = nullptr);
    ~TTxtEditForm() override;

    QMenuBar* MenuBar;
    QMenu* Datei1;
    QAction* Neu1;
    QAction* Open;
    QAction* Save;
    QAction* SaveAs;
    QAction* Print;
    QAction* Druckereinrichtung1;
    QAction* Beenden1;
    QMenu* Bearbeiten1;
    QAction* Undo;
    QAction* Ausschneiden1;
    QAction* Kopieren1;
    QAction* Einfgen1;
    QAction* Suchen1;
    QAction* Weitersuchen1;
    QAction* Ersetzen1;
    QAction* Gehezu1;
    QPlainTextEdit* TxtEditor;
    TFileDialogTexts* OpenDialog;
    TFileDialogTexts* SaveDialog;
    TFindDialog* FindDialog;
    TLanguage* Language1;

    // Where the file dialogs start; the app hands down the program directory.
    QString ProgramDirectory;

    // The user's choices; tests answer them. Unset: the real dialogs.
    std::function<TSaveAnswer(const QString& question)> RunSaveQuestion;
    std::function<QString()> RunOpenDialog;   // empty: cancelled
    std::function<QString()> RunSaveDialog;   // empty: cancelled
    std::function<void(const QString&)> RunNotice;   // "not found"

    const QString& FileName() const { return m_fileName; }
    bool Untitled() const { return m_untitled; }
    bool Modified() const;

    void NewClick();
    void OpenClick();
    bool SaveClick();     // false when nothing was saved
    bool SaveAsClick();
    void PrintClick();
    void PrinterSetupClick();
    void FindClick();
    void ReplaceClick();
    bool FindNext();      // from the cursor; selects the match
    void ReplaceOne();
    int ReplaceAll();
    void GotoClick();

    // Asks about unsaved changes; true when the action may go on.
    bool AskSaveChanges();
    // Loads a file over the text (the caller has asked about changes);
    // false when it could not be read (the error was shown).
    bool LoadFile(const QString& path, bool readOnly = false);
    // What other windows call: the file in the editor, shown modally.
    void ShowFile(const QString& path);

    // Close, the window's close button and Escape: ask, then hide.
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void SetFileName(const QString& name, bool untitled);
    bool WriteTo(const QString& path);
    QString EditorText() const;
    void ShowError(const QString& text);
    void UpdateFindButtons();
    void NotFound();

    QString m_fileName;
    bool m_untitled = true;
    TTextFileOrigin m_origin;   // how the file was stored, for saving it alike
    std::unique_ptr<QPrinter> m_printer;
};
