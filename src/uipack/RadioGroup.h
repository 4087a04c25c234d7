#pragma once
// A titled group with one column of radio buttons; the title is the caption.
#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QRadioButton;
class QVBoxLayout;

class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit TRadioGroup(QWidget* parent = nullptr);

    QStringList Items() const;
    void SetItems(const QStringList& items);   // keeps the index when it still exists
    int Count() const { return int(m_buttons.size()); }
    QString ItemText(int index) const;
    void SetItemText(int index, const QString& text);

    int ItemIndex() const { return m_index; }   // -1: none chosen
    void SetItemIndex(int index);
    QRadioButton* Button(int index) const;

Q_SIGNALS:
    // The user or the program chose another item (Delphi's OnClick).
    void ItemIndexChanged(int index);

private:
    void buttonToggled(int id, bool checked);

    QVBoxLayout* m_layout;
    QButtonGroup* m_group;
    QList<QRadioButton*> m_buttons;
    int m_index = -1;
};
