#pragma once
// Why a button is greyed out, said in a line beside it that everyone can
// see (a tooltip on a disabled button cannot be reached from the keyboard),
// and as the button's tooltip for the mouse.
#include <QLabel>

class QAbstractButton;

class TDisabledReason : public QLabel {
    Q_OBJECT
public:
    TDisabledReason(QAbstractButton* button, QWidget* parent);
    // Enabled: the line hidden and the button's own tooltip back.
    // Otherwise the button is disabled and `reason` shown.
    void Update(bool enabled, const QString& reason);

private:
    QAbstractButton* m_button;
    bool m_blocked = false;
    QString m_ownTip;
};
