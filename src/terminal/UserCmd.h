#pragma once
// The key assignment of one terminal button: its title and its command.
#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class TLanguage;

class TUserCmdForm : public QDialog {
    Q_OBJECT
public:
    explicit TUserCmdForm(QWidget* parent = nullptr);

    // Shows the dialog modally with the title and command filled in; on OK
    // returns true with the entered values. The command is edited with the
    // language files' escapes, so "^M|" stands for a closing carriage return.
    bool Execute(QString& title, QString& command);

    // The command as entered, escapes decoded.
    QString Command() const;

    // The refusal of a command that is too long; tests put their own here.
    std::function<void(const QString& caption, const QString& text)> ShowRefusal;

    QLabel* Label1 = nullptr;
    QLineEdit* Title = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* CmdStr = nullptr;
    QPushButton* OK = nullptr;
    QPushButton* Quit = nullptr;
    TLanguage* Language1 = nullptr;

    void OKClick();
};
