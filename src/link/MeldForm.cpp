/*
 * TMeldForm is the progress dialog: a text, an optional bar and a Cancel button that sets
 * CancelRequested, which a running command batch polls to give up. It refuses Escape and closing
 * until AllowClose() is called. TGuiLinkUi owns at most one such form. OpenProgressWindow disables
 * every other enabled top-level window and remembers the active one. CloseProgressWindow undoes
 * both before deleting the form. Message boxes go to the installed callbacks when set, otherwise
 * to QMessageBox.
 */
#include "MeldForm.h"

#include "LanguageComponent.h"
#include "Transaction.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDrag>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

TMeldForm::TMeldForm(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("MeldForm"));
    setModal(false);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    // Fixed geometry: cutting the height at the button must hide exactly it.
    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::Box);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(8, 8, 389, 49);

    Info = new QLabel(this);
    Info->setObjectName(QStringLiteral("Info"));
    Info->setAlignment(Qt::AlignCenter);
    Info->setWordWrap(true);
    Info->setGeometry(12, 12, 381, 41);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setGeometry(8, 64, 389, 18);
    ProgressBar->setVisible(false);

    Quit = new QPushButton(QStringLiteral("&Cancel Process"), this);
    Quit->setObjectName(QStringLiteral("Quit"));
    Quit->setGeometry(127, 92, 151, 27);
    Quit->setDefault(true);
    connect(Quit, &QPushButton::clicked, this, &TMeldForm::QuitClick);

    m_language = new TLanguage(this);
    m_language->SetFormAlias(QStringLiteral("MeldForm"));

    setFixedSize(405, 127);
}

void TMeldForm::Present(const QString& text, bool showBar, bool showCancel)
{
    ApplyFormTexts(this);
    setWindowTitle(QGuiApplication::applicationDisplayName());
    Info->setText(text);
    ProgressBar->setVisible(showBar);
    // Without Cancel the height is cut just above the button: Quit->y() is 92, so 90 hides it,
    // while 127 is 92 + 27 + 8.
    setFixedSize(405, showCancel ? 127 : Quit->y() - 2);
    show();
    Quit->setVisible(showCancel);
    Quit->setEnabled(true);
    if (showCancel)
        Quit->setFocus();
}

void TMeldForm::SetMax(int n)
{
    // A negative maximum, such as -1, hides the bar.
    ProgressBar->setVisible(n >= 0);
    if (n >= 0)
        ProgressBar->setMaximum(n);
}

void TMeldForm::SetPosition(int n)
{
    // A position shows the bar even when Present hid it.
    if (!ProgressBar->isVisible())
        ProgressBar->setVisible(true);
    ProgressBar->setValue(n);
}

void TMeldForm::QuitClick()
{
    // Disabled until the next Present, so one press is one request.
    CancelRequested = true;
    Quit->setEnabled(false);
}

void TMeldForm::closeEvent(QCloseEvent* e)
{
    // Stays open until AllowClose, so the user cannot end the window while the operation runs.
    if (m_allowClose)
        e->accept();
    else
        e->ignore();
}

void TMeldForm::reject()
{
    // Escape and the close command do not end the operation.
    if (m_allowClose)
        QDialog::reject();
}

// ---- TGuiLinkUi ------------------------------------------------------------

TGuiLinkUi::~TGuiLinkUi()
{
    // The form must allow closing before it is deleted, or its own close handling would refuse.
    if (m_form) {
        m_form->AllowClose();
        delete m_form.data();
    }
    // Only a cursor this object set is restored, keeping Qt's override stack balanced.
    if (m_cursorSet)
        QApplication::restoreOverrideCursor();
}

void TGuiLinkUi::SetBusyCursor(bool busy)
{
    // Override cursors stack, so repeating the same state must not push or pop again.
    if (busy == m_cursorSet)
        return;
    m_cursorSet = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TGuiLinkUi::OpenProgressWindow(const QString& text, bool showBar, bool showCancel)
{
    // Closing first re-enables the windows; otherwise the loop below would see them disabled, skip
    // them, and leave them disabled for good.
    if (m_form)
        CloseProgressWindow();
    QDrag::cancel();
    m_remembered = QApplication::activeWindow();
    m_form = new TMeldForm;
    m_disabled.clear();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Windows already disabled by someone else are not recorded, so closing will not enable
        // them.
        if (w == m_form || !w->isEnabled())
            continue;
        w->setEnabled(false);
        m_disabled << w;
    }
    m_form->Present(text, showBar, showCancel);
}

void TGuiLinkUi::CloseProgressWindow()
{
    TMeldForm* form = m_form;
    // Cleared before anything else, so ProgressWindowExists already answers false while the
    // windows come back.
    m_form = nullptr;
    if (form) {
        form->AllowClose();
        form->hide();
    }
    // Windows destroyed meanwhile are null and skipped.
    for (const QPointer<QWidget>& w : std::as_const(m_disabled))
        if (w)
            w->setEnabled(true);
    m_disabled.clear();
    if (m_remembered)
        m_remembered->activateWindow();
    m_remembered = nullptr;
    // Deleted last, after focus has gone back to the remembered window.
    delete form;
}

bool TGuiLinkUi::ProgressWindowExists() const
{
    return !m_form.isNull();
}

void TGuiLinkUi::SetProgressWindowMax(int n)
{
    if (m_form)
        m_form->SetMax(n);
}

void TGuiLinkUi::SetProgressWindowPosition(int n)
{
    if (m_form)
        m_form->SetPosition(n);
}

void TGuiLinkUi::SetProgressWindowText(const QString& text)
{
    if (m_form)
        m_form->Info->setText(text);
}

void TGuiLinkUi::Beep()
{
    QApplication::beep();
}

void TGuiLinkUi::ShowMessage(const QString& caption, const QString& text)
{
    // An installed callback replaces the standard box.
    if (ShowMessageBox) {
        ShowMessageBox(caption, text);
        return;
    }
    QMessageBox::information(QApplication::activeWindow(), caption, text);
}

void TGuiLinkUi::ShowWarning(const QString& caption, const QString& text)
{
    if (ShowWarningBox) {
        ShowWarningBox(caption, text);
        return;
    }
    QMessageBox::warning(QApplication::activeWindow(), caption, text);
}

void TGuiLinkUi::ShowError(const QString& text)
{
    if (ShowErrorBox) {
        ShowErrorBox(text);
        return;
    }
    // The caption is always the application's display name.
    QMessageBox::critical(QApplication::activeWindow(), QGuiApplication::applicationDisplayName(), text);
}
