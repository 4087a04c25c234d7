#pragma once
// The time-out setup window: the three time-outs of one link kind.
#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class TIntEdit;
class TLanguage;

class TSetupForm : public QDialog {
    Q_OBJECT
public:
    explicit TSetupForm(QWidget* parent = nullptr);
    ~TSetupForm() override;

    // Which set the window shows: the interface window's radio-module box
    // at the moment the window opens, not the stored UseFU.
    std::function<bool()> RadioLinkChecked;

    TIntEdit* I_TmEtx;
    TIntEdit* I_TmOutMemory;
    TIntEdit* I_TmClear;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QPushButton* btnDEFAULT;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;
    TLanguage* Language1;

    void FormShow();
    void OkBtnClick();
    void btnDEFAULTClick();
    void CancelBtnClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    bool radioLink() const;
};
