#pragma once
// The user-menu designer: the catalogue of display functions, the menu being
// designed, the edit buttons, and loading and sending through the
// destination dialog. A thin view over UserMenu.h.
#include "DeviceContext.h"
#include "UserMenu.h"

#include <QDialog>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include <array>
#include <functional>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class TDestDlg1;
class TFileDialogTexts;
class TLanguage;

// A grid of display cells whose functions can be dragged out and dropped in.
class TDisplayGrid : public QTableWidget {
    Q_OBJECT
public:
    static const char* const MimeType;   // the catalogue row in decimal

    explicit TDisplayGrid(QWidget* parent = nullptr);

    // The function a drag from grid row `row` carries (-1: none); the menu
    // empties its line here.
    std::function<int(int row)> DragStarted;
    std::function<QPixmap(int function)> DragImage;
    // A function dropped on grid row `row`, -1 beside the rows.
    std::function<void(int row, int function)> Dropped;

    // The catalogue row a drop event carries, or -1.
    static int FunctionOf(const QMimeData* data);

protected:
    void startDrag(Qt::DropActions actions) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
};

// Draws a cell as the display shows it: the picture, the text of the title
// and comment functions beside it, and the function number in the corner.
class TDisplayCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    TDisplayCellDelegate(std::function<QPixmap(int function)> picture, QObject* parent);
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    std::function<QPixmap(int)> m_picture;
};

class TDisp4470 : public QDialog {
    Q_OBJECT
public:
    // `address`: the device selected in the device list. `destination`: the
    // dialog that lives for the run; without one the window makes its own.
    explicit TDisp4470(int address, TDestDlg1* destination = nullptr, QWidget* parent = nullptr);
    ~TDisp4470() override;

    usermenu::TUserMenu& Menu() { return m_menu; }
    int SelectedLine() const;
    void SelectLine(int line);
    int SelectedFunction() const;             // catalogue row, -1 for none
    void SelectFunction(int row);

    void B_ReplClick();
    void B_AddClick();
    void B_InsClick();
    void B_DelClick();
    void B_EditClick();
    void B_UPClick();
    void B_DnClick();
    void B_OpenFClick();
    void B_SaveAsClick();

    // Dragging a menu line's function away, and dropping one on a line.
    int DragFromMenu(int line);
    void DropOnMenu(int line, int function);
    // The drag image: the picture, clear where it shows the display's background.
    QPixmap DragPixmap(int function) const;
    QPixmap Picture(int function) const;

    // Shows the menu model in both grids and the title edit.
    void ShowMenu(int selectLine);

    // The questions to the user; tests put their own answers here.
    std::function<int(const QString& caption)> RunDestDialog;   // -1: cancelled
    std::function<QString()> RunSaveDialog;                     // empty: cancelled
    std::function<QString()> RunOpenDialog;

    QLabel* L_SRC = nullptr;
    TDisplayGrid* OG_SRC = nullptr;
    QLabel* L_DModel = nullptr;
    TDisplayGrid* OG_DModel = nullptr;
    QLabel* L_Mtit = nullptr;
    QComboBox* E_Mtit = nullptr;
    QPushButton* B_Repl = nullptr;
    QPushButton* B_Add = nullptr;
    QPushButton* B_Ins = nullptr;
    QPushButton* B_Edit = nullptr;
    QPushButton* B_Del = nullptr;
    QPushButton* B_UP = nullptr;
    QPushButton* B_Dn = nullptr;
    QPushButton* B_OpenF = nullptr;
    QPushButton* B_SaveAs = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QMenuBar* MenuBar = nullptr;
    QMenu* Datei1 = nullptr;
    QAction* Menueladen1 = nullptr;
    QAction* Menuespeichern1 = nullptr;
    QAction* Beenden1 = nullptr;
    TFileDialogTexts* SaveDialog1 = nullptr;
    TFileDialogTexts* OpenDialog1 = nullptr;
    TLanguage* Language1 = nullptr;

private:
    void BuildPictures();
    void FillCatalogue();
    void ShowTexts();
    void UpdateButtons();
    void CellTextEdited(QTableWidgetItem* item);
    void TitleTyped(const QString& text);
    void KeepTitleInHistory();
    void SendToDevice(int menuIndex);
    void SaveToFile();
    void LoadFromDevice(int menuIndex);
    void LoadFromFile();
    void FitWidth();

    // The instrument the designer was opened for; it loads from and sends
    // to that one whatever another window selects meanwhile.
    TDeviceContext m_device;
    TDestDlg1* m_dest;
    usermenu::TUserMenu m_menu;
    std::array<QPixmap, usermenu::CatalogueRows> m_pictures;
    QString m_lastFile;
    bool m_filling = false;
};
