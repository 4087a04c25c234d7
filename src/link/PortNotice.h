#pragma once
// A line inside a window that says it cannot send because no serial port
// is open, instead of a key press or an edit that does nothing. It goes
// away by itself when the port is back.
#include <QLabel>

class TPortNotice : public QLabel {
    Q_OBJECT
public:
    explicit TPortNotice(QWidget* parent);
    ~TPortNotice() override;
    // Shown while no port is open, hidden otherwise; true when the port is
    // open. Windows call it before they send.
    bool Refresh();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    bool m_watching = false;
};

// Every notice looks at the port again: called where the program learns
// that the port opened, closed, went away or came back.
void NotifyPortChanged();
