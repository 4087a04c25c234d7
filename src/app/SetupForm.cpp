/*
 * Edits the three link timeouts in a modal dialog, keeping one set of values for when radioLink is
 * true and another set otherwise. The settings file is opened on construction. Each show loads the
 * chosen set into the edits. OK checks the ranges and writes the edits back into the set chosen at
 * that moment. The destructor saves the timeouts again and closes the file.
 */
#include "SetupForm.h"

#include "LanguageLocale.h"

#include "IntEdit.h"
#include "Language.h"
#include "LanguageComponent.h"
#include "Settings.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// With three decimals, a stored integer such as 1500 shows as 1.500 beside the "s" unit; the
// minimum width fits "0000.0000" plus 16 px.
TIntEdit* makeSecondsEdit(QWidget* parent, const char* name)
{
    auto* e = new TIntEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->SetDecimals(3);
    e->SetMinValue(MinTimeoutMs);
    e->SetMaxValue(MaxTimeoutMs);
    e->setMaxLength(8);
    e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("0000.0000")) + 16);
    return e;
}
} // namespace

TSetupForm::TSetupForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SetupForm"));
    setWindowTitle(QStringLiteral("SetupForm"));
    setModal(true);

    I_TmEtx = makeSecondsEdit(this, "I_TmEtx");
    I_TmOutMemory = makeSecondsEdit(this, "I_TmOutMemory");
    I_TmClear = makeSecondsEdit(this, "I_TmClear");

    auto* grid = new QGridLayout;
    // setBuddy ties each label's & mnemonic to its edit, so for example Alt+T moves focus to the
    // timeout field.
    auto addRow = [&](int row, QLabel*& label, const char* name, const QString& text, TIntEdit* edit, const char* unitName) {
        label = new QLabel(text, this);
        label->setObjectName(QLatin1String(name));
        label->setBuddy(edit);
        auto* unit = new QLabel(QStringLiteral("s"), this);
        unit->setObjectName(QLatin1String(unitName));
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        grid->addWidget(unit, row, 2);
    };
    addRow(0, Label2, "Label2", QStringLiteral("&Timeout"), I_TmEtx, "Label5");
    addRow(1, Label3, "Label3", QStringLiteral("&Speicher Op Timeout"), I_TmOutMemory, "Label6");
    addRow(2, Label4, "Label4", QStringLiteral("&Clear Op Timeout"), I_TmClear, "Label7");
    grid->setColumnStretch(1, 1);

    btnDEFAULT = new QPushButton(QStringLiteral("&Default"), this);
    btnDEFAULT->setObjectName(QStringLiteral("btnDEFAULT"));
    btnDEFAULT->setAutoDefault(false);
    OkBtn = new QPushButton(QStringLiteral("&Ok"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Abbrechen"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnDEFAULT);
    buttons->addStretch(1);
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);

    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addSpacing(8);
    top->addLayout(buttons);
    top->setSizeConstraint(QLayout::SetFixedSize);

    connect(btnDEFAULT, &QPushButton::clicked, this, &TSetupForm::btnDEFAULTClick);
    connect(OkBtn, &QPushButton::clicked, this, &TSetupForm::OkBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TSetupForm::CancelBtnClick);

    Language1 = new TLanguage(this);
    Language1->setObjectName(QStringLiteral("Language1"));
    Language1->SetFormAlias(QStringLiteral("SetupForm"));

    OpenSettingsFile();
}

TSetupForm::~TSetupForm()
{
    SaveTimeouts();
    CloseSettingsFile();
}

// When a RadioLinkChecked callback is set, it decides which set applies; otherwise the global
// UseFU does.
bool TSetupForm::radioLink() const { return RadioLinkChecked ? RadioLinkChecked() : UseFU; }

void TSetupForm::showEvent(QShowEvent* e)
{
    // FormShow runs before the base showEvent, so the values are in place when the dialog appears.
    FormShow();
    QDialog::showEvent(e);
}

void TSetupForm::FormShow()
{
    const bool radio = radioLink();
    // Seconds read with the language's decimal separator: "1.000 s" is a
    // thousand to a German reader.
    const QChar point = DisplayLocale().decimalPoint().at(0);
    for (TIntEdit* e : {I_TmEtx, I_TmOutMemory, I_TmClear})
        e->SetDecimalPoint(point);
    I_TmEtx->SetValue(radio ? wEtxTime : nEtxTime);
    I_TmOutMemory->SetValue(radio ? wOutOpMemory : nOutOpMemory);
    I_TmClear->SetValue(radio ? wClearMemoryOp : nClearMemoryOp);
}

void TSetupForm::btnDEFAULTClick()
{
    const bool radio = radioLink();
    // Radio-link defaults are 5000/20000/8000 and direct-link defaults 1000/10000/5000; they only
    // fill the edits and are stored only through OK.
    I_TmEtx->SetValue(radio ? 5000 : 1000);
    I_TmOutMemory->SetValue(radio ? 20000 : 10000);
    I_TmClear->SetValue(radio ? 8000 : 5000);
}

void TSetupForm::OkBtnClick()
{
    for (TIntEdit* e : {I_TmEtx, I_TmOutMemory, I_TmClear}) {
        // The first edit that is enabled, visible and out of range gets focus with its text
        // selected, and the dialog stays open with nothing stored.
        if (e->isEnabled() && e->isVisible() && !e->InRange()) {
            e->setFocus();
            e->selectAll();
            return;
        }
    }
    // radioLink is asked again here, so the values go into the set in effect when OK is pressed.
    if (radioLink()) {
        wEtxTime = I_TmEtx->Value();
        wOutOpMemory = I_TmOutMemory->Value();
        wClearMemoryOp = I_TmClear->Value();
    } else {
        nEtxTime = I_TmEtx->Value();
        nOutOpMemory = I_TmOutMemory->Value();
        nClearMemoryOp = I_TmClear->Value();
    }
    // The values are written at once; the destructor saves them again.
    SaveTimeouts();
    accept();
}

void TSetupForm::CancelBtnClick() { reject(); }
