/*
 * Builds the destination dialog: three device radio buttons inside a group box, and a file radio
 * button placed directly in the dialog. All four share one button group whose ids are the choice
 * values, so checking any button writes its id into m_choice. Ask sets the title when it is given
 * one, re-checks the button for the kept choice, runs the dialog modally and returns that choice,
 * or -1 on cancel. m_choice survives between calls, so a later Ask opens on the last choice.
 */
#include "DestDlg.h"

#include "LanguageComponent.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TDestDlg1::TDestDlg1(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("DestDlg1"));
    setWindowTitle(QStringLiteral("Ziel"));
    GB_Device = new QGroupBox(QStringLiteral("Gerät"), this);
    GB_Device->setObjectName(QStringLiteral("GB_Device"));
    // The lambda only creates and names a radio button. Its parent decides whether the button sits
    // inside the device box or directly in the dialog.
    auto radio = [](QWidget* parent, const char* name, const QString& text) {
        auto* r = new QRadioButton(text, parent);
        r->setObjectName(QLatin1String(name));
        return r;
    };
    RB_U1 = radio(GB_Device, "RB_U1", QStringLiteral("U&1"));
    RB_U2 = radio(GB_Device, "RB_U2", QStringLiteral("U&2"));
    RB_U3 = radio(GB_Device, "RB_U3", QStringLiteral("U&3"));
    RB_File = radio(this, "RB_File", QStringLiteral("&Datei"));
    auto* device = new QHBoxLayout(GB_Device);
    device->addWidget(RB_U1);
    device->addWidget(RB_U2);
    device->addWidget(RB_U3);

    // One group across the box and the file choice: exactly one is set.
    auto* group = new QButtonGroup(this);
    group->addButton(RB_U1, 0);
    group->addButton(RB_U2, 1);
    group->addButton(RB_U3, 2);
    group->addButton(RB_File, ChoiceFile);
    // Only the "on" half of a toggle writes m_choice. The "off" signal from the button just left
    // is ignored, so m_choice holds the id of the checked button.
    connect(group, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on)
            m_choice = id;
    });

    B_OK = new QPushButton(QStringLiteral("O&K"), this);
    B_OK->setObjectName(QStringLiteral("B_OK"));
    B_OK->setDefault(true);
    B_Cancel = new QPushButton(QStringLiteral("&Abbrechen"), this);
    B_Cancel->setObjectName(QStringLiteral("B_Cancel"));
    connect(B_OK, &QPushButton::clicked, this, &QDialog::accept);
    connect(B_Cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(B_OK);
    buttons->addWidget(B_Cancel);
    auto* main = new QVBoxLayout(this);
    main->addWidget(GB_Device);
    main->addWidget(RB_File);
    main->addLayout(buttons);

    Language1 = new TLanguage(this);
    Language1->setObjectName(QStringLiteral("Language1"));
    Language1->SetFormAlias(QStringLiteral("DestDlg1"));
    // Starting on U1 gives the exclusive group one checked button before the first Ask.
    SetChoice(0);
}

void TDestDlg1::SetChoice(int choice)
{
    // Any value other than 1, 2 or ChoiceFile falls back to U1 and choice 0. For example,
    // SetChoice(3) or SetChoice(-1) checks RB_U1 and stores 0.
    QRadioButton* button = choice == 1 ? RB_U2 : choice == 2 ? RB_U3 : choice == ChoiceFile ? RB_File : RB_U1;
    m_choice = choice == 1 || choice == 2 || choice == ChoiceFile ? choice : 0;
    button->setChecked(true);
}

int TDestDlg1::Ask(const QString& caption)
{
    if (!caption.isEmpty())
        setWindowTitle(caption);
    // Puts the checked button back in line with m_choice before the dialog is shown.
    SetChoice(m_choice);
    return exec() == QDialog::Accepted ? m_choice : -1;
}
