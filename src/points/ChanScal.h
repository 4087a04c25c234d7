#pragma once
// The scaling window: two measured values and the values they shall read as
// become base, factor and exponent of the point, sent on request. A thin
// view over Scaling.h.
#include "Scaling.h"

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TDisabledReason;
class TLanguage;

class TChanScalForm : public QDialog {
    Q_OBJECT
public:
    explicit TChanScalForm(QWidget* parent = nullptr);
    ~TChanScalForm() override;

    void PrepareScaling(int address, int point);
    void CalcClick();
    void TakeValuesClick();

    // Refills the programming window after the values were sent.
    std::function<void()> OnPointChanged;

    // The two lines of Info.
    QString InfoLine(int line) const;

    QLabel* LabelMeas = nullptr;
    QLabel* LabelValue1 = nullptr;
    QLabel* LabelValue2 = nullptr;
    QLabel* LabelScaled = nullptr;
    QLineEdit* MeasValue1 = nullptr;
    QLineEdit* MeasValue2 = nullptr;
    QLineEdit* ScalValue1 = nullptr;
    QLineEdit* ScalValue2 = nullptr;
    QPlainTextEdit* Info = nullptr;
    QPushButton* Calc = nullptr;
    QPushButton* TakeValues = nullptr;
    TDisabledReason* TakeValuesReason = nullptr;   // why it cannot be sent yet
    QPushButton* Quit = nullptr;
    TLanguage* Language1 = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // ParseNumber on the edit (with the decimal comma of the interface
    // language): it shows the number read; false when the text was no number.
    bool ParseEdit(QLineEdit* edit, double& x);
    void EditExit(QLineEdit* edit);
    void SetInfo(const QString& line0, const QString& line1);
    // Nothing to send: the button is greyed out with the text of `key`.
    void NotCalculated(const QString& key);

    TDeviceContext m_device;
    QString m_reasonKey;   // empty while a result can be sent
    TScaling m_scaling;
};
