#pragma once
// How the link layer gives feedback to the user. otlcore never touches a
// widget: the windows library installs an implementation with the progress
// window and the override cursor; tests and the command-line tool install
// their own or keep the silent default.
#include <QString>
#include <QVariantList>

class TLinkUi {
public:
    virtual ~TLinkUi() = default;

    virtual void SetBusyCursor(bool /*busy*/) {}

    // The progress window. Nesting and ProgressSuppressed are handled by the
    // caller (ShowProgress/HideProgress); these only create, change and
    // destroy the one window.
    virtual void OpenProgressWindow(const QString& /*text*/, bool /*showBar*/, bool /*showCancel*/) {}
    virtual void CloseProgressWindow() {}
    virtual bool ProgressWindowExists() const { return false; }
    virtual void SetProgressWindowMax(int /*n*/) {}
    virtual void SetProgressWindowPosition(int /*n*/) {}
    virtual void SetProgressWindowText(const QString& /*text*/) {}

    virtual void Beep() {}

    // A plain message box with an OK button (the "MakeLink" box, start-up
    // errors, the language switch error).
    virtual void ShowMessage(const QString& /*caption*/, const QString& /*text*/) {}
    // As ShowMessage, for something that stops the user's work (no port).
    virtual void ShowWarning(const QString& caption, const QString& text) { ShowMessage(caption, text); }
    // The error message box of the top-level handler.
    virtual void ShowError(const QString& /*text*/) {}

    // The advice after a port that cannot be opened ("NoComAccess",
    // "NoSerialPort", "NoComPermission"), formatted with `args`: the windows
    // point to their menus, the command-line tool to its options.
    virtual QString PortAdvice(const QString& key, const QVariantList& args);
};

// The installed implementation; a silent default when none is installed.
TLinkUi& LinkUi();
void SetLinkUi(TLinkUi* ui);   // nullptr restores the silent default
