#pragma once
// The protocol trace window: the last exchanges with the instruments, live,
// with a filter by command; saves what it shows, clears the record, and
// switches recording on and off. Opened from the Setup menu.
#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class QTimer;
class TFileDialogTexts;
class TLanguage;
class TTraceModel;

class TTraceForm : public QWidget {
    Q_OBJECT
public:
    explicit TTraceForm(QWidget* parent = nullptr);
    ~TTraceForm() override;

    QCheckBox* TraceOn;
    QLabel* FilterLabel;
    QLineEdit* FilterEdit;
    QTableView* TraceList;
    QLabel* FileStatus;
    QLabel* ShownCount;
    QPushButton* SaveButton;
    QPushButton* ClearButton;
    QPushButton* CloseButton;
    TFileDialogTexts* SaveDialog;
    TLanguage* Language1;
    TTraceModel* Model;
    QSortFilterProxyModel* Filtered;

    // Where the save dialog starts; the app hands down the program directory.
    QString ProgramDirectory;
    // The save dialog; tests answer it. Unset: the real dialog. Empty: cancelled.
    std::function<QString()> RunSaveDialog;

    // The menu command: shows the window and starts recording.
    void OpenTrace();
    // --trace FILE: records from now on into the file too. False, with the
    // reason shown in the window, when the file cannot be opened.
    bool StartFileTrace(const QString& path);

    // Writes the rows the window shows, atomically; false when nothing was
    // written (cancelled, or the error was shown).
    bool SaveClick();
    void ClearClick();
    // Takes in what was recorded meanwhile (the window does so on its own
    // a moment after each exchange).
    void Refresh();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void UpdateStatus();
    void UpdateCount();
    void FitColumns();
    void FileFailed(const QString& message);

    QTimer* m_refresh;
};
