/*
 * Keeps a column of radio buttons in an exclusive QButtonGroup whose ids are the buttons'
 * positions in m_buttons, so a toggled id is the item index itself. m_index mirrors the checked
 * button: buttonToggled updates it and emits ItemIndexChanged. SetItems rebuilds the buttons with
 * the group's signals blocked and sets m_index directly, and SetItemIndex with an out-of-range
 * index clears the check by hand and emits the change itself.
 */
#include "RadioGroup.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

TRadioGroup::TRadioGroup(QWidget* parent) : QGroupBox(parent)
{
    m_layout = new QVBoxLayout(this);
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    connect(m_group, &QButtonGroup::idToggled, this, &TRadioGroup::buttonToggled);
}

QStringList TRadioGroup::Items() const
{
    QStringList items;
    for (const QRadioButton* b : m_buttons)
        items << b->text();
    return items;
}

void TRadioGroup::SetItems(const QStringList& items)
{
    // The index survives only if it still exists: with index 2, shrinking to two items drops it to
    // -1.
    const int keep = m_index < items.size() ? m_index : -1;
    // Blocked so that deleting, adding and rechecking emit no ItemIndexChanged; m_index is set by
    // hand below instead.
    const QSignalBlocker block(m_group);
    for (QRadioButton* b : m_buttons) {
        m_group->removeButton(b);
        delete b;
    }
    m_buttons.clear();
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items.at(i), this);
        m_layout->addWidget(b);
        // The id equals the position, which buttonToggled relies on to read the index.
        m_group->addButton(b, i);
        m_buttons << b;
    }
    m_index = -1;
    if (keep >= 0) {
        m_buttons.at(keep)->setChecked(true);
        m_index = keep;
    }
}

QString TRadioGroup::ItemText(int index) const
{
    return index >= 0 && index < m_buttons.size() ? m_buttons.at(index)->text() : QString();
}

void TRadioGroup::SetItemText(int index, const QString& text)
{
    if (index >= 0 && index < m_buttons.size())
        m_buttons.at(index)->setText(text);
}

QRadioButton* TRadioGroup::Button(int index) const
{
    return index >= 0 && index < m_buttons.size() ? m_buttons.at(index) : nullptr;
}

void TRadioGroup::SetItemIndex(int index)
{
    if (index < 0 || index >= m_buttons.size()) {
        if (m_index < 0)
            return;
        // An exclusive group cannot uncheck its last button by itself.
        m_group->setExclusive(false);
        m_buttons.at(m_index)->setChecked(false);
        m_group->setExclusive(true);
        m_index = -1;
        Q_EMIT ItemIndexChanged(-1);
        return;
    }
    m_buttons.at(index)->setChecked(true);
}

void TRadioGroup::buttonToggled(int id, bool checked)
{
    // Ignores the unchecking half of a switch and a recheck of the item already chosen.
    if (!checked || id == m_index)
        return;
    m_index = id;
    Q_EMIT ItemIndexChanged(id);
}
