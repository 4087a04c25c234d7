#pragma once
// Where the user-menu designer loads from or sends to: one of the device's
// menus U1 to U3, or a file. Lives for the whole run and keeps its choice.
#include <QDialog>

class QGroupBox;
class QPushButton;
class QRadioButton;
class TLanguage;

class TDestDlg1 : public QDialog {
    Q_OBJECT
public:
    static constexpr int ChoiceFile = 4;

    explicit TDestDlg1(QWidget* parent = nullptr);

    // 0, 1, 2 for U1 to U3, 4 for a file.
    int Choice() const { return m_choice; }
    void SetChoice(int choice);

    // Shows the dialog with `caption`; the choice, or -1 when cancelled.
    int Ask(const QString& caption);

    QGroupBox* GB_Device = nullptr;
    QRadioButton* RB_U1 = nullptr;
    QRadioButton* RB_U2 = nullptr;
    QRadioButton* RB_U3 = nullptr;
    QRadioButton* RB_File = nullptr;
    QPushButton* B_OK = nullptr;
    QPushButton* B_Cancel = nullptr;
    TLanguage* Language1 = nullptr;

private:
    int m_choice = 0;
};
