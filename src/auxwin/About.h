#pragma once
// The about box, also shown cut down as the start-up splash. It doubles as
// a way to enter the service code: Alt+Shift with the digits 1..9 types it,
// Ctrl clears it.
#include <QDialog>
#include <QPointer>

class QEvent;
class QFrame;
class QKeyEvent;
class QLabel;
class QPushButton;

// The digit 1..9 that a key press with Alt+Shift stands for, 0 for none.
// Shift turns the digit keys into symbols on most layouts, so besides the
// key code this looks at the evdev scan code (X11/Wayland number the top
// row 10..18) and at the shifted symbols of the US or German layout.
int ServiceDigit(int key, quint32 nativeScanCode, bool evdevScanCodes, bool germanLayout);

// The service code that a code text stands for: 0 when empty or not a number.
qint64 ServiceCodeOf(const QString& codeText);

// The logo, drawn rather than loaded so that no image file is needed.
class TOtlLogo : public QWidget {
    Q_OBJECT
public:
    explicit TOtlLogo(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
};

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
    ~TAboutBox() override;

    // Turns the box into the start-up splash: titled "Start", no title-bar
    // buttons, only the upper frame left.
    void MakeSplash();

    const QString& CodeText() const { return m_code; }
    // Red while the service code unlocks calibration, green otherwise.
    void UpdateTitleColour();

    QFrame* Bevel1 = nullptr;     // upper frame: title, logo, maker, version
    QLabel* Label3 = nullptr;
    TOtlLogo* Logo = nullptr;
    QLabel* L_Maker1 = nullptr;
    QLabel* L_Maker2 = nullptr;
    QLabel* L_Ver = nullptr;
    QFrame* Bevel2 = nullptr;     // lower frame: the numbered lines and the link
    QLabel* L_Platform = nullptr;
    QLabel* L_DateTime = nullptr;
    QLabel* L_Build = nullptr;
    QLabel* L_HomePage = nullptr;
    QPushButton* OkBtn = nullptr;

    static QString HomePageUrl();

protected:
    bool eventFilter(QObject* obj, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void HandleKey(QKeyEvent* e);

    QString m_code;
    bool m_filtering = false;
    // A key press travels up from the focus widget through its parents and
    // passes the application filter at each step; these tell the repeats
    // apart (the event's address alone is reused by the next press).
    const QEvent* m_lastEvent = nullptr;
    QPointer<QWidget> m_lastReceiver;
};

// The start-up splash: shown at once, without waiting for the event loop.
TAboutBox* ShowSplash();
void DestroySplash(TAboutBox* splash);
