#pragma once
// Asks for the broker the measured-value window publishes to, remembered in
// section [MQTT] of the settings. The password stays in its own file.
#include "MqttMessage.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TMqttDialog : public QDialog {
    Q_OBJECT
public:
    explicit TMqttDialog(QWidget* parent = nullptr);
    // The broker to publish to, with user and password read; false when the
    // user cancelled.
    bool Ask(TMqttTarget* target);

    QLineEdit* Url = nullptr;
    QLineEdit* User = nullptr;
    QLineEdit* PasswordFile = nullptr;
    QPushButton* Browse = nullptr;
    QPushButton* Ok = nullptr;
    QLabel* Problem = nullptr;

private:
    // Checks what was typed; the OK stays greyed out with the reason shown.
    bool Check(TMqttTarget* target);
};
