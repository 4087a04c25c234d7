#pragma once
// Programming of socket A2: a list of the variants of the plugged module's
// kind; leaving the list switches the module to the chosen variant.
#include "DeviceContext.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class TLanguage;

class TOutConfForm : public QDialog {
    Q_OBJECT
public:
    explicit TOutConfForm(QWidget* parent = nullptr);
    ~TOutConfForm() override;

    // The instrument whose socket A2 the window programs: the one the module
    // list shows.
    void SetDevice(const TDeviceContext& device) { m_device = device; }
    const TDeviceContext& Device() const { return m_device; }
    // Fills the list for that instrument. Throws EOtlError ("NoDevSelect",
    // "NoOutputModul", "NoReaction").
    void PrepareModuleProgramming();
    // Switches to the chosen variant, then refreshes both windows.
    void ModuleBoxChange();

    // Rebuilds the module list window; set by that window. May throw.
    std::function<void()> OnRefreshList;

    QLabel* ModuleLabel = nullptr;
    QComboBox* ModuleBox = nullptr;
    QPushButton* Beenden = nullptr;
    TLanguage* Language1 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    TDeviceContext m_device;
    int m_filledIndex = -1;   // the item selected when the list was filled
    bool m_changing = false;
};
