/*
 * Builds a dialog with fields for the broker address, the user and the password file, filled from
 * the MQTT section of the settings file when there is one. Every edit runs Check without a target,
 * which only validates the fields and updates the problem label, the OK button's enabled state and
 * its tooltip. Ask runs the dialog modally and, on OK, calls Check again with a target, which also
 * reads the password file. Only when that succeeds are the three fields stored in the settings and
 * true returned.
 */
#include "MqttDialog.h"

#include "FileDialogTexts.h"
#include "IniFile.h"
#include "Language.h"
#include "Settings.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString kSection = QStringLiteral("MQTT");
}

TMqttDialog::TMqttDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("MqttDialog"));
    setWindowTitle(LangText(QStringLiteral("MqttDialogTitle")));
    Url = new QLineEdit(this);
    Url->setObjectName(QStringLiteral("Url"));
    Url->setPlaceholderText(QStringLiteral("mqtt://broker.local/plant"));
    Url->setMinimumWidth(360);
    User = new QLineEdit(this);
    User->setObjectName(QStringLiteral("User"));
    PasswordFile = new QLineEdit(this);
    PasswordFile->setObjectName(QStringLiteral("PasswordFile"));
    Browse = new QPushButton(LangText(QStringLiteral("MqttDialogBrowse")), this);
    Browse->setObjectName(QStringLiteral("Browse"));
    Problem = new QLabel(this);
    Problem->setObjectName(QStringLiteral("Problem"));
    Problem->setWordWrap(true);

    auto* form = new QFormLayout;
    auto* urlLabel = new QLabel(LangText(QStringLiteral("MqttDialogUrl")), this);
    urlLabel->setBuddy(Url);
    auto* userLabel = new QLabel(LangText(QStringLiteral("MqttDialogUser")), this);
    userLabel->setBuddy(User);
    auto* fileLabel = new QLabel(LangText(QStringLiteral("MqttDialogPasswordFile")), this);
    fileLabel->setBuddy(PasswordFile);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(PasswordFile, 1);
    fileRow->addWidget(Browse);
    form->addRow(urlLabel, Url);
    form->addRow(userLabel, User);
    form->addRow(fileLabel, fileRow);

    auto* buttons = new QDialogButtonBox(this);
    Ok = buttons->addButton(LangText(QStringLiteral("ButtonOK")), QDialogButtonBox::AcceptRole);
    Ok->setObjectName(QStringLiteral("Ok"));
    buttons->addButton(LangText(QStringLiteral("ButtonCancel")), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(Problem);
    layout->addWidget(buttons);

    if (const TIniFile* ini = SettingsFile()) {
        Url->setText(ini->ReadString(kSection, QStringLiteral("Url"), QString()));
        User->setText(ini->ReadString(kSection, QStringLiteral("User"), QString()));
        PasswordFile->setText(ini->ReadString(kSection, QStringLiteral("PasswordFile"), QString()));
    }
    connect(Browse, &QPushButton::clicked, this, [this] {
        // The label text carries '&' as a keyboard-shortcut marker, which would show literally in
        // a window title.
        QFileDialog dialog(this, LangText(QStringLiteral("MqttDialogPasswordFile")).remove(QLatin1Char('&')));
        dialog.setFileMode(QFileDialog::ExistingFile);
        const QString path = ExecFileDialog(dialog, QStringLiteral("password"), PasswordFile->text());
        // On an empty result the field keeps its text.
        if (!path.isEmpty())
            PasswordFile->setText(path);
    });
    for (QLineEdit* e : {Url, User, PasswordFile})
        connect(e, &QLineEdit::textChanged, this, [this] { Check(nullptr); });
    // Sets the OK button and the problem label for the loaded settings before the dialog is first
    // shown.
    Check(nullptr);
}

bool TMqttDialog::Check(TMqttTarget* target)
{
    TMqttTarget t;
    QString error;
    bool ok = ParseMqttUrl(Url->text().trimmed(), &t, &error);
    // A password file is only used together with a user name, so a file without a user blocks OK.
    if (ok && User->text().isEmpty() && !PasswordFile->text().isEmpty()) {
        ok = false;
        error = LangText(QStringLiteral("MqttDialogNeedsUser"));
    }
    if (ok && target) {
        t.user = User->text();
        // The file is read only when a target is asked for, so typing never touches the disk; an
        // unreadable file shows up only on OK.
        if (!PasswordFile->text().isEmpty())
            ok = ReadMqttPasswordFile(PasswordFile->text(), &t.password, &error);
        // The target is written only on full success, so a failed check leaves the caller's value
        // unchanged.
        if (ok)
            *target = t;
    }
    // An empty address is no mistake yet: the line says what OK waits for.
    if (!ok && Url->text().trimmed().isEmpty())
        error = LangText(QStringLiteral("MqttDialogNeedsUrl"));
    Problem->setText(ok ? QString() : error);
    Problem->setVisible(!Problem->text().isEmpty());
    Ok->setEnabled(ok);
    // The mouse finds the reason on the greyed-out button too.
    Ok->setToolTip(Problem->text());
    return ok;
}

bool TMqttDialog::Ask(TMqttTarget* target)
{
    // A failed Check here, such as a password file that cannot be read, shows its reason and runs
    // the dialog again instead of closing it; cancelling returns false with nothing saved.
    while (exec() == QDialog::Accepted) {
        if (!Check(target))
            continue;
        if (TIniFile* ini = SettingsFile()) {
            // Auto-flush is off while the three keys are written, so they reach the disk together
            // in the one Flush whose result is reported.
            ini->SetAutoFlush(false);
            ini->WriteString(kSection, QStringLiteral("Url"), Url->text().trimmed());
            ini->WriteString(kSection, QStringLiteral("User"), User->text());
            ini->WriteString(kSection, QStringLiteral("PasswordFile"), PasswordFile->text());
            ini->SetAutoFlush(true);
            ReportSettingsSave(ini->Flush());
        }
        return true;
    }
    return false;
}
