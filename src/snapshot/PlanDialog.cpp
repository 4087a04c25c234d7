/*
 * Builds the dialog that shows a plan before anything is sent, one tree row per entry with
 * instrument address, setting, current value and value after, and reports whether the user
 * accepted. PlanRowTexts turns each entry into the four column texts, and Shown picks a
 * placeholder for a side that is unset or blank. The constructor creates the widgets and gives
 * each an object name so it can be found by that name. ConfirmPlan runs the dialog modally and
 * maps Apply to true.
 */
#include "PlanDialog.h"

#include "Language.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QString Two(int n) { return QString::number(n).rightJustified(2, QLatin1Char('0')); }

// An unset side of a point's Range reads as off, since that point is switched off on that side.
// Any other unset value, or a set value that is only blanks, reads as not set. For example, Range
// unset on point 3 shows the PlanOff text.
QString Shown(const TPlanEntry& e, bool set, const QString& value)
{
    if (!set)
        return LangText(e.point >= 0 && e.setting == QLatin1String("Range") ? QStringLiteral("PlanOff")
                                                                             : QStringLiteral("PlanNotSet"));
    return value.trimmed().isEmpty() ? LangText(QStringLiteral("PlanNotSet")) : value.trimmed();
}

} // namespace

// For a point entry, the setting column fills the two-digit point number and the key into the
// PlanPointSetting text: point 7 with Range gives "07" and "Range". Entries for the whole
// instrument (point -1) show the bare key.
QStringList PlanRowTexts(const TPlanEntry& e)
{
    const QString setting = e.point >= 0
                                ? FormatText(LangText(QStringLiteral("PlanPointSetting")), {Two(e.point), e.setting})
                                : e.setting;
    return {Two(e.address), setting, Shown(e, e.nowSet, e.now), Shown(e, e.afterSet, e.after)};
}

TPlanDialog::TPlanDialog(QWidget* parent, const TPlan& plan) : QDialog(parent)
{
    setObjectName(QStringLiteral("PlanDialog"));
    setWindowTitle(LangText(QStringLiteral("PlanTitle")));
    auto* layout = new QVBoxLayout(this);
    // An empty plan shows the matching text instead of a count, hides the tree and gets a smaller
    // window.
    Summary = new QLabel(plan.isEmpty() ? LangText(QStringLiteral("PlanMatches"))
                                        : FormatText(LangText(QStringLiteral("PlanCount")), {QString::number(plan.size())}),
                         this);
    Summary->setObjectName(QStringLiteral("Summary"));
    layout->addWidget(Summary);
    Changes = new QTreeWidget(this);
    Changes->setObjectName(QStringLiteral("Changes"));
    Changes->setRootIsDecorated(false);
    Changes->setHeaderLabels({LangText(QStringLiteral("PlanInstrument")), LangText(QStringLiteral("PlanSetting")),
                              LangText(QStringLiteral("PlanNow")), LangText(QStringLiteral("PlanAfter"))});
    for (const TPlanEntry& e : plan)
        Changes->addTopLevelItem(new QTreeWidgetItem(PlanRowTexts(e)));
    Changes->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    Changes->setVisible(!plan.isEmpty());
    layout->addWidget(Changes);
    auto* buttons = new QDialogButtonBox(this);
    ApplyButton = buttons->addButton(LangText(QStringLiteral("PlanApply")), QDialogButtonBox::AcceptRole);
    ApplyButton->setObjectName(QStringLiteral("ApplyButton"));
    CancelButton = buttons->addButton(LangText(QStringLiteral("ButtonCancel")), QDialogButtonBox::RejectRole);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    // Nothing is sent unless the user asks for it: Enter is Cancel also
    // where no list takes the focus first.
    CancelButton->setDefault(true);
    // Without this, Apply could still take Enter as the auto-default button once it has the focus.
    ApplyButton->setAutoDefault(false);
    CancelButton->setFocus();
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(560, plan.isEmpty() ? 120 : 360);
}

bool ConfirmPlan(QWidget* parent, const TPlan& plan)
{
    TPlanDialog dialog(parent, plan);
    return dialog.exec() == QDialog::Accepted;
}
