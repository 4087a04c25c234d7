#pragma once
// The interface selection window: port, bit rate and radio module.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class TLanguage;
class TSetupForm;

class TComWahlForm : public QDialog {
    Q_OBJECT
public:
    explicit TComWahlForm(TSetupForm* setup, QWidget* parent = nullptr);

    QRadioButton* COM[4];       // COM1..COM4
    QLabel* PortPathLabel[4];   // the device path each port maps to
    QLabel* UsbDevicesLabel;
    QTreeWidget* UsbDevices;    // the by-id adapters with their USB identity
    QLabel* Label1;
    QComboBox* Baudrate;
    QCheckBox* cb_Funk;
    QPushButton* Ok;
    QPushButton* Quit;
    QPushButton* Button1;
    TLanguage* Language1;

    void InitComPanel();
    void FormShow();
    void OkClick();
    void QuitClick();
    void Button1Click();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void showPortPaths();
    void showUsbDevices();
    void showUsbTexts();
    void fitUsbDevices();
    TSetupForm* m_setup;
};
