/*
 * A label paired with one button: Update enables or disables the button and shows the reason both
 * in the label and as the button's tooltip, then restores the button's own tooltip once the button
 * is enabled again.
 */
#include "DisabledReason.h"

#include <QAbstractButton>

TDisabledReason::TDisabledReason(QAbstractButton* button, QWidget* parent)
    : QLabel(parent), m_button(button), m_ownTip(button->toolTip())
{
    setObjectName(button->objectName() + QStringLiteral("Reason"));
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setVisible(false);
}

void TDisabledReason::Update(bool enabled, const QString& reason)
{
    // The current tooltip is taken as the button's own only while the button is not blocked. While
    // it is disabled, the tooltip holds the reason, and re-reading it then would store the reason
    // as the button's own tooltip.
    if (!m_blocked)
        m_ownTip = m_button->toolTip();
    m_blocked = !enabled;
    const QString shown = enabled ? QString() : reason;
    m_button->setEnabled(enabled);
    m_button->setToolTip(enabled ? m_ownTip : shown);
    setText(shown);
    setAccessibleName(shown);
    // Screen readers that land on the disabled button hear the reason too.
    m_button->setAccessibleDescription(shown);
    // The line is hidden when the button is enabled, and also when it is disabled with an empty
    // reason.
    setVisible(!shown.isEmpty());
}
