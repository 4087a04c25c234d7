#pragma once
// The function sets of the selected instrument: a grid of the 29 functions
// with a mark for set 1, set 2 or none. A left click on a mark cell assigns
// or removes the function; the marks always show what the instrument read back.
#include "DeviceContext.h"
#include "Functions.h"

#include <QDialog>

class QAction;
class QMenu;
class QMenuBar;
class QTableWidget;
class TLanguage;

class TFunctForm : public QDialog {
    Q_OBJECT
public:
    explicit TFunctForm(QWidget* parent = nullptr);
    ~TFunctForm() override;

    // Opening: takes SelectedDevice once, selects it and reads its functions;
    // the window then works on that instrument whatever is selected later,
    // and is shown only when this returns 0. Throws EOtlError
    // ("NoDevSelect", "NoReaction", "NoFunction").
    int PrepareFunctions();
    const TDeviceContext& Device() const { return m_device; }
    int ReadFunctions();
    // A click on grid row `function`, column 0..4.
    void ListClick(int function, int column);
    void Language1LanguageChanged();

    QTableWidget* List = nullptr;
    QMenuBar* MenuBar = nullptr;
    QMenu* Datei1 = nullptr;
    QAction* Beenden = nullptr;
    TLanguage* Language1 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void ShowValues(const TFunctionValues& values);
    TDeviceContext m_device;
    QString m_deviceName;
    int m_pressedRow = -1;   // the cell a left button went down on
    int m_pressedColumn = -1;
};
