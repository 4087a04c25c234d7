#pragma once
// The progress window with its cancel button, and the program's feedback
// implementation for the link layer (override cursor, this window, beep,
// message boxes).
#include "LinkUi.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <functional>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class TLanguage;

class TMeldForm : public QDialog {
    Q_OBJECT
public:
    explicit TMeldForm(QWidget* parent = nullptr);

    QLabel* Info;
    QProgressBar* ProgressBar;
    QPushButton* Quit;
    QFrame* Bevel1;

    // Shows the window for a new operation. Without the cancel button the
    // window ends just above it.
    void Present(const QString& text, bool showBar, bool showCancel);
    void SetMax(int n);
    void SetPosition(int n);

    // Only HideProgress may close the window.
    void AllowClose() { m_allowClose = true; }

    void QuitClick();

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    TLanguage* m_language;
    bool m_allowClose = false;
};

class TGuiLinkUi : public TLinkUi {
public:
    ~TGuiLinkUi() override;

    void SetBusyCursor(bool busy) override;
    void OpenProgressWindow(const QString& text, bool showBar, bool showCancel) override;
    void CloseProgressWindow() override;
    bool ProgressWindowExists() const override;
    void SetProgressWindowMax(int n) override;
    void SetProgressWindowPosition(int n) override;
    void SetProgressWindowText(const QString& text) override;
    void Beep() override;
    void ShowMessage(const QString& caption, const QString& text) override;
    void ShowError(const QString& text) override;
    void ShowWarning(const QString& caption, const QString& text) override;

    // The project's message box; a plain QMessageBox while unset.
    std::function<void(const QString& text)> ShowErrorBox;
    std::function<void(const QString& caption, const QString& text)> ShowMessageBox;
    std::function<void(const QString& caption, const QString& text)> ShowWarningBox;

    TMeldForm* Form() const { return m_form; }

private:
    QPointer<TMeldForm> m_form;
    QList<QPointer<QWidget>> m_disabled;
    QPointer<QWidget> m_remembered;
    bool m_cursorSet = false;
};
