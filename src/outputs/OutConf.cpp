/*
 * Shows a modal dialog for socket A2 with a fixed-font list of module variants and a close button.
 * PrepareModuleProgramming fills the list for m_device and remembers which item it selected. When
 * focus leaves the list, eventFilter calls ModuleBoxChange, which switches the module only if
 * another item is chosen, then rebuilds the module list window through OnRefreshList and refills
 * itself. m_changing keeps a focus-out during a switch from starting another switch.
 */
#include "OutConf.h"

#include "Language.h"
#include "LanguageComponent.h"
#include "LinkUi.h"
#include "OtlError.h"
#include "OutputModules.h"
#include "Transaction.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TOutConfForm::TOutConfForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("OutConfForm"));
    setWindowTitle(QStringLiteral("Programmierung   A2"));
    setModal(true);

    ModuleLabel = new QLabel(QStringLiteral("&Modul:"), this);
    ModuleLabel->setObjectName(QStringLiteral("ModuleLabel"));
    ModuleBox = new QComboBox(this);
    ModuleBox->setObjectName(QStringLiteral("ModuleBox"));
    ModuleBox->setEditable(false);
    // The items are columns of code, name and text: they must line up.
    ModuleBox->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Sizes the box for at least 40 characters of the fixed font, so the code, name and text
    // columns of an item fit.
    ModuleBox->setMinimumContentsLength(40);
    ModuleBox->installEventFilter(this);
    ModuleLabel->setBuddy(ModuleBox);
    Beenden = new QPushButton(QStringLiteral("Beenden"), this);
    Beenden->setObjectName(QStringLiteral("Beenden"));

    auto* row = new QHBoxLayout;
    row->addWidget(ModuleLabel);
    row->addWidget(ModuleBox, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Beenden);
    auto* main = new QVBoxLayout(this);
    main->addLayout(row);
    main->addLayout(buttons);

    connect(Beenden, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });

    Language1 = new TLanguage(this);
    Language1->setObjectName(QStringLiteral("Language1"));
    Language1->SetFormAlias(QStringLiteral("OutConfForm"));
}

TOutConfForm::~TOutConfForm() = default;

void TOutConfForm::PrepareModuleProgramming()
{
    ModuleBox->clear();
    // Stays -1 if the fill below throws: the list is then empty, and an empty list never triggers
    // a switch.
    m_filledIndex = -1;
    const TModuleChoice choice = ::PrepareModuleProgramming(m_device);
    ModuleBox->addItems(choice.Items);
    ModuleBox->setCurrentIndex(choice.Selected);
    // From now on, only a current index other than this one counts as a new choice.
    m_filledIndex = choice.Selected;
}

void TOutConfForm::ModuleBoxChange()
{
    // Leaving the list without choosing another variant switches nothing.
    if (m_changing || ModuleBox->currentIndex() < 0 || ModuleBox->currentIndex() == m_filledIndex)
        return;
    m_changing = true;
    TBusyGuard busy;
    const TModuleSwitch result = SelectModule(m_device, ModuleBox->currentText());
    // Result 1 returns without refresh or refill. m_filledIndex keeps its old value, so the next
    // focus-out tries the chosen item again.
    if (result.Result == 1) {
        m_changing = false;
        return;
    }
    if (result.Result != 0) {
        LinkUi().Beep();
        ModuleBox->setFocus();
    }
    // The module stays as it was; a beep alone would not say why.
    if (result.Refused)
        LinkUi().ShowError(FormatText(LangText(QStringLiteral("OutModuleRefused")), {result.Command}));
    // The list window is rebuilt before this list is refilled. An EOtlError from either is shown
    // here instead of leaving the event filter.
    try {
        if (OnRefreshList)
            OnRefreshList();
        PrepareModuleProgramming();
    } catch (const EOtlError& e) {
        LinkUi().ShowError(e.Text());
    }
    m_changing = false;
}

bool TOutConfForm::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == ModuleBox) {
        if (e->type() == QEvent::KeyPress) {
            // Only choosing an item counts, not typing; Tab, Return and Escape still work.
            const QString text = static_cast<QKeyEvent*>(e)->text();
            if (!text.isEmpty() && text.at(0).isPrint())
                return true;
        }
        // Focus moving into the box's own popup does not count as leaving the list.
        if (e->type() == QEvent::FocusOut && static_cast<QFocusEvent*>(e)->reason() != Qt::PopupFocusReason)
            ModuleBoxChange();
    }
    return QDialog::eventFilter(watched, e);
}

void TOutConfForm::showEvent(QShowEvent* e)
{
    if (isMinimized())
        showNormal();
    QDialog::showEvent(e);
}
