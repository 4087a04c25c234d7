#pragma once
// The activation window: switches one measuring point of a connector on or
// off. A view over Activation.h; the measuring-point list shows it modally.
#include "Activation.h"

#include <QDialog>
#include <array>

class QGroupBox;
class QPushButton;
class QRadioButton;
class TLanguage;

class TChanSwitchForm : public QDialog {
    Q_OBJECT
public:
    explicit TChanSwitchForm(QWidget* parent = nullptr);
    ~TChanSwitchForm() override;

    void PrepareActivation(int address, int connector);
    // Switches the chosen point and closes with OK; with nothing chosen it
    // closes with Cancel and sends nothing.
    void OkClick();
    // The point each choice stands for, -1 for none.
    int ChoicePoint(int index) const { return m_points[size_t(index)]; }

    QGroupBox* GroupBox1 = nullptr;
    std::array<QRadioButton*, ActivationChoices> SwitchChan{};
    QPushButton* Ok = nullptr;
    QPushButton* Quit = nullptr;
    TLanguage* Language1 = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    int m_address = -1;
    std::array<int, ActivationChoices> m_points{-1, -1, -1, -1};
};
