/*
 * Shows modal message boxes whose buttons carry texts from the open language file, looked up with
 * the keys ButtonYes, ButtonNo, ButtonCancel and ButtonOK. Each function builds the box without
 * standard buttons, adds its own with roles, sets the default and Escape buttons, runs it, and
 * maps the clicked button to its result.
 */
#include "LangBoxes.h"

#include "Language.h"

#include <QMessageBox>
#include <QPushButton>

static QPushButton* AddButton(QMessageBox& box, const char* key, QMessageBox::ButtonRole role)
{
    // With no language file open LangText returns an empty text, so the button shows no caption.
    return box.addButton(LangText(QString::fromLatin1(key)), role);
}

bool LangAskYesNo(QWidget* parent, const QString& caption, const QString& text)
{
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::NoButton, parent);
    QPushButton* yes = AddButton(box, "ButtonYes", QMessageBox::YesRole);
    QPushButton* no = AddButton(box, "ButtonNo", QMessageBox::NoRole);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    // Closing the box with Escape counts as clicking No, so it returns false.
    return box.clickedButton() == yes;
}

TYesNoCancel LangAskYesNoCancel(QWidget* parent, const QString& caption, const QString& text)
{
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::NoButton, parent);
    QPushButton* yes = AddButton(box, "ButtonYes", QMessageBox::YesRole);
    QPushButton* no = AddButton(box, "ButtonNo", QMessageBox::NoRole);
    QPushButton* cancel = AddButton(box, "ButtonCancel", QMessageBox::RejectRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == yes)
        return TYesNoCancel::Yes;
    return box.clickedButton() == no ? TYesNoCancel::No : TYesNoCancel::Cancel;
}

bool LangWarning(QWidget* parent, const QString& caption, const QString& text, bool withCancel)
{
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::NoButton, parent);
    QPushButton* ok = AddButton(box, "ButtonOK", QMessageBox::AcceptRole);
    // Without Cancel, Escape falls on OK, so closing the box that way also returns true.
    QPushButton* cancel = withCancel ? AddButton(box, "ButtonCancel", QMessageBox::RejectRole) : ok;
    box.setDefaultButton(ok);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == ok;
}
