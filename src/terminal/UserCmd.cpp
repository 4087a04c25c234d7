/*
 * A modal dialog that edits one button's title and command. Execute fills the fields, showing the
 * command with EncodeEscapes, and runs exec. OKClick measures the decoded command against
 * MaxCommandLength and either refuses it through ShowRefusal or accepts the dialog. On acceptance,
 * Execute reads back the title and the decoded command.
 */
#include "UserCmd.h"

#include "LangBoxes.h"
#include "Language.h"
#include "LanguageComponent.h"
#include "TerminalButtons.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TUserCmdForm::TUserCmdForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("UserCmdForm"));
    setWindowTitle(QStringLiteral("Tastenbelegung ändern"));
    Label1 = new QLabel(QStringLiteral("&Bezeichnung:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Title = new QLineEdit(this);
    Title->setObjectName(QStringLiteral("Title"));
    // The buddy makes the label's "&" mnemonic move the focus to the line edit.
    Label1->setBuddy(Title);
    Label2 = new QLabel(QStringLiteral("&Kommando:"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    CmdStr = new QLineEdit(this);
    CmdStr->setObjectName(QStringLiteral("CmdStr"));
    CmdStr->setMinimumWidth(320);
    Label2->setBuddy(CmdStr);
    OK = new QPushButton(QStringLiteral("OK"), this);
    OK->setObjectName(QStringLiteral("OK"));
    OK->setDefault(true);
    Quit = new QPushButton(QStringLiteral("&Abbrechen"), this);
    Quit->setObjectName(QStringLiteral("Quit"));

    auto* fields = new QGridLayout;
    fields->addWidget(Label1, 0, 0);
    fields->addWidget(Title, 0, 1);
    fields->addWidget(Label2, 1, 0);
    fields->addWidget(CmdStr, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OK);
    buttons->addWidget(Quit);
    auto* main = new QVBoxLayout(this);
    main->addLayout(fields);
    main->addLayout(buttons);

    connect(OK, &QPushButton::clicked, this, &TUserCmdForm::OKClick);
    // Cancel rejects the dialog directly; only OK goes through the length check.
    connect(Quit, &QPushButton::clicked, this, &QDialog::reject);

    // By default the refusal is a LangWarning with this dialog as its parent; replacing
    // ShowRefusal changes only how the refusal is shown, not the check itself.
    ShowRefusal = [this](const QString& caption, const QString& text) { LangWarning(this, caption, text); };

    Language1 = new TLanguage(this);
    Language1->setObjectName(QStringLiteral("Language1"));
    Language1->SetFormAlias(QStringLiteral("UserCmdForm"));
}

QString TUserCmdForm::Command() const
{
    return DecodeEscapes(CmdStr->text());
}

void TUserCmdForm::OKClick()
{
    // The length is taken after decoding, so it counts what will be sent, not what was typed: the
    // three typed characters "^M|" are one carriage return.
    const int length = int(Command().size());
    if (length > MaxCommandLength) {
        // Refused, not cut: a cut command would send something the user did
        // not write.
        if (ShowRefusal)
            ShowRefusal(windowTitle(), FormatText(LangText(QStringLiteral("CmdTooLong")), {length, MaxCommandLength}));
        // The dialog stays open with the focus back in the command, so the user can shorten it.
        CmdStr->setFocus();
        return;
    }
    accept();
}

bool TUserCmdForm::Execute(QString& title, QString& command)
{
    Title->setText(title);
    // The command is shown encoded, so a closing carriage return appears as its escape and can be
    // edited.
    CmdStr->setText(EncodeEscapes(command));
    Title->setFocus();
    Title->selectAll();
    // On cancel, `title` and `command` keep the values the caller passed in.
    if (exec() != QDialog::Accepted)
        return false;
    title = Title->text();
    command = Command();
    return true;
}
