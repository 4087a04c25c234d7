#pragma once
// The message box and the one-line input box. A box is a modal window made
// for one call and freed after it.
#include "MsgboxLogic.h"

#include <QDialog>
#include <QList>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QPrinter;
class QPushButton;
class QTextDocument;
class QTextEdit;

// Shows text (formatted with args when args is not empty) with the buttons
// that flags asks for; returns the result of the button pressed, mrCancel
// when the box is closed any other way.
int ShowMsgBx(const QString& text, const QVariantList& args, int defaultButton, quint32 flags);
// As ShowMsgBx, with a one-line edit that starts with value and offers the
// entries of history list number history. value changes only on mrOk/mrYes.
int InputMsgBx(const QString& text, const QVariantList& args, int history, QString& value, quint32 flags);

// A box with an OK button under a caption of the caller's choice (the text
// is shown as it is, not formatted); `kind` gives its icon.
int ShowMsgBxCaption(const QString& caption, const QString& text, quint32 kind = MsgKindPlain);

// The window a box belongs to when no window is active (the main window,
// handed down at start-up): the box opens centred over it.
void SetMsgBxOwner(QWidget* owner);

// Moves a window that is about to open over the window it belongs to:
// centred on its frame, or just below it when the owner is a strip lower
// than the window; always inside the owner's screen. The window keeps the
// size it was given (or remembered), at least what its layout needs.
void PlaceOverOwner(QWidget* window, const QWidget* owner);

// Prints a message text as the document "Message".
void PrintMsgDocument(QTextDocument* doc, QPrinter* printer);

class TMsgBx : public QDialog {
    Q_OBJECT
public:
    // history < 0 builds the plain message box without an edit.
    TMsgBx(QWidget* parent, const QString& preparedText, int defaultButton, quint32 flags,
           int history = -1, const QString& value = QString());

    int Result() const { return m_result; }
    QTextEdit* TextView() const { return m_text; }
    QComboBox* Edit() const { return m_edit; }
    const QList<QPushButton*>& Buttons() const { return m_buttons; }
    QPushButton* DefaultButton() const { return m_default; }
    QString EnteredText() const;

    // Runs the box modally; the result of the pressed button or mrCancel.
    int Execute();

    void PrintText();

private:
    void BuildText(const QString& preparedText, quint32 flags);
    void FitText();
    void ShowTextMenu(const QPoint& pos);

    QLabel* m_icon = nullptr;
    QHBoxLayout* m_buttonRow = nullptr;
    QTextEdit* m_text = nullptr;
    QComboBox* m_edit = nullptr;
    QList<QPushButton*> m_buttons;
    QPushButton* m_default = nullptr;
    int m_result = mrCancel;
    int* m_resultOut = nullptr;   // the running Execute's result
};
