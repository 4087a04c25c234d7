#pragma once
// The help viewer: the help text of the current language, read-only.
#include <QDialog>

#include <functional>

class QAction;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class TLanguage;

class THelpForm : public QDialog {
    Q_OBJECT
public:
    explicit THelpForm(QWidget* parent = nullptr);

    QMenuBar* MenuBar;
    QMenu* Datei1;
    QAction* Beenden1;
    QPlainTextEdit* TxtEditor;
    TLanguage* Language1;

    // Where the help files live; the app hands down the program directory.
    QString ProgramDirectory;

    // Loads the file named by "HelpFileName" and sets the caption. Throws
    // EOtlError when there is no such file (or no language, so no name);
    // the view keeps what it showed.
    void LoadHelp();
    // HilfeClick: load, then show modally; an error is shown and the
    // window stays closed.
    void ShowHelp();

protected:
    void showEvent(QShowEvent* e) override;
};

// F1 in any window of the program calls `open`, also while a modal window
// is up (a shortcut of the main window would be blocked by it). The filter
// lives as long as `owner`.
void InstallHelpKey(QObject* owner, std::function<void()> open);
