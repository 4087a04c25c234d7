/*
 * Builds the user-menu designer. TDisplayGrid carries a catalogue row as decimal text under its
 * own MIME type and hands each drag and drop to callbacks. TDisplayCellDelegate paints a cell from
 * the catalogue row stored under kRowRole. TDisp4470 wires both grids and the buttons to the
 * TUserMenu model: every edit asks m_menu for the change, then ShowMenu rebuilds the menu grid
 * from the model and selects the line the model returns. m_filling keeps the item and title
 * signals that the view fires while writing its own texts out of the model.
 */
#include "Disp4470.h"

#include "COMMLink.h"
#include "DestDlg.h"
#include "DisplayPictures.h"
#include "FileDialogTexts.h"
#include "FormTeardown.h"
#include "Language.h"
#include "LanguageComponent.h"
#include "LinkUi.h"

#include <QAction>
#include <QBitmap>
#include <QComboBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QPushButton>
#include <QVBoxLayout>

using namespace usermenu;

namespace {

// Names the widget and returns the same pointer, so creating, naming and storing a widget fit in
// one expression.
template <class W>
W* Named(W* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// -1 marks the hidden non-function catalogue rows and menu lines without a function; paint draws
// such cells as a plain fill.
constexpr int kRowRole = Qt::UserRole;   // the catalogue row a cell shows, -1 none
// The function number's strip at the cell's left, beside the picture, so
// that it hides none of the picture's characters.
constexpr int kNumberWidth = 16;
// The widest picture with 21 characters beside it, after the number.
constexpr int kCellWidth = 264 + kNumberWidth + 2;

} // namespace

// ---- TDisplayGrid --------------------------------------------------------

const char* const TDisplayGrid::MimeType = "application/x-otl-display-function";

// One column that stretches, with horizontal scrolling off, makes each row a single cell as wide
// as the grid. Drops are accepted on the viewport as well, because drop events arrive there.
TDisplayGrid::TDisplayGrid(QWidget* parent)
    : QTableWidget(parent)
{
    setColumnCount(1);
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    // A small minimum lets setRowHeight go below the style's default, since row heights follow the
    // picture heights.
    verticalHeader()->setMinimumSectionSize(4);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Editing opens only on a double-click or the edit key; the item flags still decide which
    // cells may be edited.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setShowGrid(false);
    setWordWrap(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// Gives -1 for null data, data without the MIME type, text that is not an integer, and integers
// that are not function rows. For example, "7" gives 7 only when IsFunctionRow(7) holds.
int TDisplayGrid::FunctionOf(const QMimeData* data)
{
    if (!data || !data->hasFormat(QLatin1String(MimeType)))
        return -1;
    bool ok = false;
    const int row = data->data(QLatin1String(MimeType)).toInt(&ok);
    return ok && IsFunctionRow(row) ? row : -1;
}

void TDisplayGrid::startDrag(Qt::DropActions)
{
    const int row = currentRow();
    // Without a DragStarted callback no drag begins. The callback runs before any drag object
    // exists, and on the menu grid it already empties the line; a negative answer ends the drag
    // here.
    const int function = DragStarted ? DragStarted(row) : -1;
    if (function < 0)
        return;
    auto* data = new QMimeData;
    // The payload is the function's catalogue row in decimal, which FunctionOf reads back on the
    // receiving grid.
    data->setData(QLatin1String(MimeType), QByteArray::number(function));
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    if (DragImage) {
        const QPixmap image = DragImage(function);
        drag->setPixmap(image);
        drag->setHotSpot(QPoint(8, 8));
    }
    // Move is the default action. exec runs until the drop or cancel, and its result is not used
    // here.
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

void TDisplayGrid::dragEnterEvent(QDragEnterEvent* e)
{
    // Enter and move accept only data that FunctionOf can read, so foreign drags show no drop
    // target over either grid.
    if (FunctionOf(e->mimeData()) >= 0)
        e->acceptProposedAction();
    else
        e->ignore();
}

void TDisplayGrid::dragMoveEvent(QDragMoveEvent* e)
{
    if (FunctionOf(e->mimeData()) >= 0)
        e->acceptProposedAction();
    else
        e->ignore();
}

void TDisplayGrid::dropEvent(QDropEvent* e)
{
    const int function = FunctionOf(e->mimeData());
    if (function < 0) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    // rowAt gives -1 below the last row, and Dropped receives that as a drop beside the rows.
    const int row = rowAt(e->position().toPoint().y());
    if (Dropped)
        Dropped(row, function);
}

// ---- TDisplayCellDelegate ------------------------------------------------

TDisplayCellDelegate::TDisplayCellDelegate(std::function<QPixmap(int)> picture, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_picture(std::move(picture))
{
}

// Fills the whole cell with the highlight or base brush. For function rows it then draws the
// picture right of the number strip, lays the user's text over the rest of the line for editable
// functions, and writes the number in the strip. Rows without a function stay a plain fill.
void TDisplayCellDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    p->save();
    const bool selected = option.state & QStyle::State_Selected;
    p->fillRect(option.rect, selected ? option.palette.highlight() : option.palette.base());
    const int row = index.data(kRowRole).toInt();
    if (IsFunctionRow(row)) {
        const TDisplayFunction& f = CatalogueEntry(row);
        const QPixmap picture = m_picture(row);
        // The picture starts after a 1-pixel margin, the 16-pixel number strip and one more pixel:
        // x = left + 18, y = top + 1.
        const QPoint at = option.rect.topLeft() + QPoint(1 + kNumberWidth + 1, 1);
        p->drawPixmap(at, picture);
        if (f.editable) {
            // The user's text continues the display line beside the label.
            const QRect line(at.x() + f.width, at.y(), PictureWidth - f.width, LineHeight);
            p->fillRect(line, DisplayBackground());
            p->setFont(DisplayFont());
            p->setPen(DisplayInk());
            p->drawText(line.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::EditRole).toString());
        }
        QFont small = option.font;
        small.setPixelSize(8);
        p->setFont(small);
        // The number is zero-padded to two digits, so function 7 shows as "07".
        const QString number = QStringLiteral("%1").arg(f.number, 2, 10, QLatin1Char('0'));
        const QRect box(option.rect.left() + 1, option.rect.top() + 1, kNumberWidth, 10);
        // The strip's fill runs the full cell height below its 10-pixel text box, so tall pictures
        // keep a clean strip.
        p->fillRect(QRect(box.topLeft(), QSize(kNumberWidth, option.rect.height() - 1)), option.palette.window());
        p->setPen(option.palette.windowText().color());
        p->drawText(box, Qt::AlignCenter, number);
    }
    p->restore();
}

// Caps the default editor at MaxTextLength characters, the same limit as the title edit. Editors
// that are not a QLineEdit are returned unchanged.
QWidget* TDisplayCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QWidget* w = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setMaxLength(MaxTextLength);
    return w;
}

void TDisplayCellDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int row = index.data(kRowRole).toInt();
    // The editor starts f.width + 1 pixels from the cell's left edge, leaving the label uncovered;
    // cells without a function give the editor the whole cell.
    const int left = IsFunctionRow(row) ? CatalogueEntry(row).width + 1 : 0;
    editor->setGeometry(option.rect.adjusted(left, 0, 0, 0));
}

// ---- TDisp4470 -----------------------------------------------------------

TDisp4470::TDisp4470(int address, TDestDlg1* destination, QWidget* parent)
    : QDialog(parent)
    , m_device(address)
    , m_dest(destination ? destination : new TDestDlg1(this))
{
    setObjectName(QStringLiteral("Disp4470"));
    setWindowTitle(QStringLiteral("Konfiguration der Benutzermenüs  Z4470-e"));

    MenuBar = Named(new QMenuBar(this), "MenuBar");
    Datei1 = Named(MenuBar->addMenu(QStringLiteral("&Datei")), "Datei1");
    Menueladen1 = Named(Datei1->addAction(QStringLiteral("Menü &laden ...")), "Menueladen1");
    Menuespeichern1 = Named(Datei1->addAction(QStringLiteral("Menü &speichern ...")), "Menuespeichern1");
    Datei1->addSeparator();
    Beenden1 = Named(Datei1->addAction(QStringLiteral("&Beenden")), "Beenden1");

    // Both delegates share one picture source, so the catalogue and the menu draw the same pixmaps
    // from m_pictures.
    auto picture = [this](int row) { return Picture(row); };
    L_SRC = Named(new QLabel(QStringLiteral("&Funktionen"), this), "L_SRC");
    OG_SRC = Named(new TDisplayGrid(this), "OG_SRC");
    OG_SRC->setItemDelegate(new TDisplayCellDelegate(picture, OG_SRC));
    L_SRC->setBuddy(OG_SRC);
    L_DModel = Named(new QLabel(QStringLiteral("Benutzer&menü"), this), "L_DModel");
    OG_DModel = Named(new TDisplayGrid(this), "OG_DModel");
    OG_DModel->setItemDelegate(new TDisplayCellDelegate(picture, OG_DModel));
    L_DModel->setBuddy(OG_DModel);
    L_Mtit = Named(new QLabel(QStringLiteral("Benutzermenü&titel:"), this), "L_Mtit");
    E_Mtit = Named(new QComboBox(this), "E_Mtit");
    E_Mtit->setEditable(true);
    E_Mtit->setInsertPolicy(QComboBox::NoInsert);
    E_Mtit->lineEdit()->setMaxLength(MaxTextLength);
    L_Mtit->setBuddy(E_Mtit);
    // Each grid is fixed to one cell plus its frame and scroll bar, so the cell never needs
    // horizontal scrolling.
    for (TDisplayGrid* grid : {OG_SRC, OG_DModel})
        grid->setFixedWidth(kCellWidth + 2 * grid->frameWidth() + grid->verticalScrollBar()->sizeHint().width());
    OG_SRC->setMinimumHeight(DisplayLines * LineHeight + 8);
    // The menu grid is sized to DisplayLines lines of LineHeight and has its vertical scroll bar
    // off, so it shows the menu as one screen.
    OG_DModel->setFixedHeight(DisplayLines * LineHeight + 2 * OG_DModel->frameWidth() + 2);
    OG_DModel->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto button = [this](const char* name, const QString& text) { return Named(new QPushButton(text, this), name); };
    B_Repl = button("B_Repl", QStringLiteral("&Ersetzen"));
    B_Add = button("B_Add", QStringLiteral("&Hinzufügen"));
    B_Ins = button("B_Ins", QStringLiteral("E&infügen"));
    B_Edit = button("B_Edit", QStringLiteral("E&ditieren"));
    B_Del = button("B_Del", QStringLiteral("&Löschen"));
    B_UP = button("B_UP", QStringLiteral("Nach &oben"));
    B_Dn = button("B_Dn", QStringLiteral("Nach &unten"));
    B_OpenF = button("B_OpenF", QStringLiteral("Menü l&aden ..."));
    B_SaveAs = button("B_SaveAs", QStringLiteral("Menü &speichern ..."));

    Memo1 = Named(new QPlainTextEdit(this), "Memo1");
    Memo1->setReadOnly(true);
    Memo1->setPlainText(QStringLiteral("Bitte beachten:\nMenü U1,U2  nur  1 Messkanal !\nMenü       U3  max 4 Messkanäle !"));
    Memo1->setAccessibleName(QStringLiteral("Memo1"));
    // Four text lines plus 12 pixels of padding fit the three-line note without a scroll bar.
    Memo1->setFixedHeight(Memo1->fontMetrics().lineSpacing() * 4 + 12);

    SaveDialog1 = Named(new TFileDialogTexts(this), "SaveDialog1");
    SaveDialog1->SetTitle(QStringLiteral("Menü speichern"));
    SaveDialog1->SetFilter(QStringLiteral("Usermenus *.mvb|*.mvb"));
    SaveDialog1->SetDefaultExt(QStringLiteral("mvb"));
    OpenDialog1 = Named(new TFileDialogTexts(this), "OpenDialog1");
    OpenDialog1->SetTitle(QStringLiteral("Menü laden"));
    OpenDialog1->SetFilter(QStringLiteral("Usermenus *.mvb|*.mvb"));
    OpenDialog1->SetDefaultExt(QStringLiteral("mvb"));

    auto* source = new QVBoxLayout;
    source->addWidget(L_SRC);
    source->addWidget(OG_SRC, 1);
    auto* buttons = new QVBoxLayout;
    // The spacing lines the first button up with the top of the grids, below their labels.
    buttons->addSpacing(L_SRC->sizeHint().height());
    for (QPushButton* b : {B_Repl, B_Add, B_Ins, B_Edit, B_Del, B_UP, B_Dn})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(B_OpenF);
    buttons->addWidget(B_SaveAs);
    auto* menu = new QVBoxLayout;
    menu->addWidget(L_DModel);
    menu->addWidget(OG_DModel);
    menu->addWidget(L_Mtit);
    menu->addWidget(E_Mtit);
    menu->addWidget(Memo1);
    menu->addStretch(1);
    auto* columns = new QHBoxLayout(this);
    columns->setMenuBar(MenuBar);
    columns->addLayout(source);
    columns->addLayout(buttons);
    columns->addLayout(menu);

    connect(B_Repl, &QPushButton::clicked, this, [this] { B_ReplClick(); });
    connect(B_Add, &QPushButton::clicked, this, [this] { B_AddClick(); });
    connect(B_Ins, &QPushButton::clicked, this, [this] { B_InsClick(); });
    connect(B_Edit, &QPushButton::clicked, this, [this] { B_EditClick(); });
    connect(B_Del, &QPushButton::clicked, this, [this] { B_DelClick(); });
    connect(B_UP, &QPushButton::clicked, this, [this] { B_UPClick(); });
    connect(B_Dn, &QPushButton::clicked, this, [this] { B_DnClick(); });
    connect(B_OpenF, &QPushButton::clicked, this, [this] { B_OpenFClick(); });
    connect(B_SaveAs, &QPushButton::clicked, this, [this] { B_SaveAsClick(); });
    connect(Menueladen1, &QAction::triggered, this, [this] { B_OpenFClick(); });
    connect(Menuespeichern1, &QAction::triggered, this, [this] { B_SaveAsClick(); });
    connect(Beenden1, &QAction::triggered, this, &QDialog::accept);
    // Only the menu grid's current line decides which edit buttons are enabled.
    connect(OG_DModel, &QTableWidget::currentCellChanged, this, [this] { UpdateButtons(); });
    for (TDisplayGrid* grid : {OG_SRC, OG_DModel})
        connect(grid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) { CellTextEdited(item); });
    connect(E_Mtit, &QComboBox::editTextChanged, this, [this](const QString& text) { TitleTyped(text); });
    connect(E_Mtit->lineEdit(), &QLineEdit::editingFinished, this, [this] { KeepTitleInHistory(); });

    // The catalogue keeps its rows: a drag from it only carries the row, and a drop on it does
    // nothing.
    OG_SRC->DragStarted = [this](int row) { return IsFunctionRow(row) ? row : -1; };
    OG_SRC->DragImage = [this](int function) { return DragPixmap(function); };
    // A function dragged out of the menu and dropped here is gone.
    OG_SRC->Dropped = [](int, int) {};
    // A drag out of the menu empties the line as soon as it starts, through DragFromMenu; the
    // function travels in the drag data.
    OG_DModel->DragStarted = [this](int line) { return DragFromMenu(line); };
    OG_DModel->DragImage = [this](int function) { return DragPixmap(function); };
    OG_DModel->Dropped = [this](int line, int function) { DropOnMenu(line, function); };

    // The questions go through these function members so that tests can swap them. The open dialog
    // starts in the folder of the last file used, and the save dialog starts from that file.
    RunDestDialog = [this](const QString& caption) { return m_dest->Ask(caption); };
    RunSaveDialog = [this] { return SaveDialog1->AskSave(this, m_lastFile); };
    RunOpenDialog = [this] { return OpenDialog1->AskOpen(this, QFileInfo(m_lastFile).path()); };

    Language1 = Named(new TLanguage(this), "Language1");
    Language1->SetFormAlias(QStringLiteral("Disp4470"));
    // On a language change the pictures are rebuilt first, because the catalogue and menu cells
    // draw them. The grids are then refilled with the selected line kept, and the width fits the
    // new texts.
    connect(Language1, &TLanguage::LanguageChanged, this, [this] {
        BuildPictures();
        FillCatalogue();
        ShowMenu(SelectedLine());
        FitWidth();
    });

    // ApplyFormTexts runs before FitWidth, so the fixed width fits the texts actually shown.
    BuildPictures();
    FillCatalogue();
    ShowMenu(0);
    ApplyFormTexts(this);
    FitWidth();
}

TDisp4470::~TDisp4470()
{
    DetachSlotsOf(this);
}

// Clears the old width limits so sizeHint is free to change, then fixes the width to the hint; the
// height stays resizable.
void TDisp4470::FitWidth()
{
    setMinimumWidth(0);
    setMaximumWidth(QWIDGETSIZE_MAX);
    setFixedWidth(sizeHint().width());
}

void TDisp4470::BuildPictures()
{
    // One picture per catalogue row, built for the current language at the window's device pixel
    // ratio so it stays sharp on scaled screens.
    const qreal scale = devicePixelRatioF();
    for (int row = 0; row < CatalogueRows; ++row)
        m_pictures[size_t(row)] = QPixmap::fromImage(FunctionPicture(row, CurrentLanguageId(), scale));
}

QPixmap TDisp4470::Picture(int function) const
{
    // Any row outside the catalogue, -1 included, gives a null pixmap, which draws nothing.
    return function >= 0 && function < CatalogueRows ? m_pictures[size_t(function)] : QPixmap();
}

QPixmap TDisp4470::DragPixmap(int function) const
{
    QPixmap pixmap = Picture(function);
    if (pixmap.isNull())
        return pixmap;
    const QImage image = pixmap.toImage();
    // The bottom-left pixel is taken as the display background, and every pixel of that colour
    // becomes transparent in the drag image.
    const QColor clear = image.pixelColor(0, image.height() - 1);
    pixmap.setMask(pixmap.createMaskFromColor(clear, Qt::MaskInColor));
    return pixmap;
}

void TDisp4470::FillCatalogue()
{
    // While m_filling is set, the itemChanged signals fired by new items do not reach the model.
    m_filling = true;
    OG_SRC->setRowCount(CatalogueRows);
    for (int row = 0; row < CatalogueRows; ++row) {
        auto* item = new QTableWidgetItem;
        // Non-function rows get -1 and are hidden but keep their place, so the grid row number
        // always equals the catalogue row.
        item->setData(kRowRole, IsFunctionRow(row) ? row : -1);
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (IsFunctionRow(row))
            flags |= Qt::ItemIsDragEnabled;
        if (CatalogueEntry(row).editable)
            flags |= Qt::ItemIsEditable;
        item->setFlags(flags);
        OG_SRC->setItem(row, 0, item);
        // Two extra pixels leave room for the 1-pixel top margin that paint uses.
        OG_SRC->setRowHeight(row, PictureHeight(row) + 2);
        OG_SRC->setRowHidden(row, !IsFunctionRow(row));
    }
    m_filling = false;
    ShowTexts();
}

void TDisp4470::ShowMenu(int selectLine)
{
    m_filling = true;
    OG_DModel->setRowCount(m_menu.LineCount());
    for (int line = 0; line < m_menu.LineCount(); ++line) {
        auto* item = new QTableWidgetItem;
        const int row = m_menu.Row(line);
        item->setData(kRowRole, row);
        // Every menu line accepts drops, empty ones included; only lines that hold a function can
        // be dragged.
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
        if (row >= 0)
            flags |= Qt::ItemIsDragEnabled;
        if (m_menu.CanEdit(line))
            flags |= Qt::ItemIsEditable;
        item->setFlags(flags);
        OG_DModel->setItem(line, 0, item);
        OG_DModel->setRowHeight(line, m_menu.LineHeightOf(line));
    }
    m_filling = false;
    ShowTexts();
    // SelectLine clamps the line, so the model may return a line past the end.
    SelectLine(selectLine);
}

// The title and comment texts in every cell that shows them, the picture
// lines as the other cells' accessible text, and the title edit.
void TDisp4470::ShowTexts()
{
    m_filling = true;
    const int lang = CurrentLanguageId();
    for (TDisplayGrid* grid : {OG_SRC, OG_DModel}) {
        for (int r = 0; r < grid->rowCount(); ++r) {
            QTableWidgetItem* item = grid->item(r, 0);
            if (!item)
                continue;
            const int row = item->data(kRowRole).toInt();
            const QString text = m_menu.Text(row);
            // Only changed texts are written, so unchanged items fire no itemChanged.
            if (item->text() != text)
                item->setText(text);
            const QStringList shown = IsFunctionRow(row)
                                          ? PictureLines(PictureName(CatalogueEntry(row).picture, lang))
                                          : QStringList();
            // The picture's lines and the user text form the screen-reader text; trimming removes
            // the stray space when either part is empty.
            item->setData(Qt::AccessibleTextRole, (shown.join(QLatin1Char(' ')) + QLatin1Char(' ') + text).trimmed());
        }
        grid->viewport()->update();
    }
    // TitleTyped calls this while the user types, and the comparison keeps the text being typed
    // from being written back under the cursor.
    if (E_Mtit->currentText() != m_menu.Title())
        E_Mtit->setEditText(m_menu.Title());
    m_filling = false;
}

int TDisp4470::SelectedLine() const
{
    return OG_DModel->currentRow();
}

void TDisp4470::SelectLine(int line)
{
    line = std::clamp(line, 0, m_menu.LineCount() - 1);
    OG_DModel->setCurrentCell(line, 0);
    UpdateButtons();
}

int TDisp4470::SelectedFunction() const
{
    const int row = OG_SRC->currentRow();
    // The hidden rows and "no current row" (-1) both give -1.
    return IsFunctionRow(row) ? row : -1;
}

void TDisp4470::SelectFunction(int row)
{
    OG_SRC->setCurrentCell(row, 0);
}

void TDisp4470::UpdateButtons()
{
    const int line = SelectedLine();
    B_Del->setEnabled(m_menu.CanDelete(line));
    B_Edit->setEnabled(m_menu.CanEdit(line));
    // An empty line, or a menu of one line, has nothing to move.
    const bool movable = m_menu.CanDelete(line) && m_menu.LineCount() > 1;
    B_UP->setEnabled(movable);
    B_Dn->setEnabled(movable);
}

void TDisp4470::B_ReplClick()
{
    // Each edit button asks the model for the change and for the line to select next, then redraws
    // the menu from the model.
    ShowMenu(m_menu.Replace(SelectedLine(), SelectedFunction()));
}

void TDisp4470::B_AddClick()
{
    ShowMenu(m_menu.Add(SelectedLine(), SelectedFunction()));
}

void TDisp4470::B_InsClick()
{
    ShowMenu(m_menu.Insert(SelectedLine(), SelectedFunction()));
}

void TDisp4470::B_DelClick()
{
    ShowMenu(m_menu.Clear(SelectedLine()));
}

void TDisp4470::B_EditClick()
{
    const int line = SelectedLine();
    // Opens the in-place editor only on editable lines. The delegate caps its length and places it
    // right of the label.
    if (m_menu.CanEdit(line))
        OG_DModel->editItem(OG_DModel->item(line, 0));
}

void TDisp4470::B_UPClick()
{
    ShowMenu(m_menu.MoveUp(SelectedLine()));
}

void TDisp4470::B_DnClick()
{
    ShowMenu(m_menu.MoveDown(SelectedLine()));
}

int TDisp4470::DragFromMenu(int line)
{
    // An empty line gives -1, which cancels the drag before the line is touched.
    const int function = m_menu.Row(line);
    if (function < 0)
        return -1;
    ShowMenu(m_menu.Clear(line));
    return function;
}

void TDisp4470::DropOnMenu(int line, int function)
{
    // Drops beside the rows (line -1) and data that is not a function are ignored.
    if (line < 0 || !IsFunctionRow(function))
        return;
    ShowMenu(m_menu.Replace(line, function));
}

void TDisp4470::CellTextEdited(QTableWidgetItem* item)
{
    // Skips changes the view makes itself while m_filling is set.
    if (m_filling || !item)
        return;
    const int row = item->data(kRowRole).toInt();
    if (!CatalogueEntry(row).editable)
        return;
    // Stores the text under its catalogue row, then ShowTexts repeats it in every cell of that row
    // in both grids.
    m_menu.SetText(row, item->text());
    ShowTexts();
}

void TDisp4470::TitleTyped(const QString& text)
{
    if (m_filling)
        return;
    // The title goes into the same per-row text store, under TitleRow.
    m_menu.SetText(TitleRow, text);
    ShowTexts();
}

void TDisp4470::KeepTitleInHistory()
{
    const QString text = E_Mtit->currentText();
    // Empty titles and titles already in the list are not added; new titles go to the top.
    if (text.isEmpty() || E_Mtit->findText(text, Qt::MatchExactly) >= 0)
        return;
    // Inserting can make the new item current and change the edit text; m_filling keeps TitleTyped
    // out while the typed text is put back.
    m_filling = true;
    E_Mtit->insertItem(0, text);
    E_Mtit->setEditText(text);
    m_filling = false;
}

void TDisp4470::B_SaveAsClick()
{
    // Choice 4 saves to a file and 0 to 2 send to that device menu. -1, or no dialog at all, does
    // nothing.
    const int choice = RunDestDialog ? RunDestDialog(LangText(QStringLiteral("DDSCap"))) : -1;
    if (choice == TDestDlg1::ChoiceFile)
        SaveToFile();
    else if (choice >= 0 && choice <= 2)
        SendToDevice(choice);
}

void TDisp4470::B_OpenFClick()
{
    const int choice = RunDestDialog ? RunDestDialog(LangText(QStringLiteral("DDLCap"))) : -1;
    if (choice == TDestDlg1::ChoiceFile)
        LoadFromFile();
    else if (choice >= 0 && choice <= 2)
        LoadFromDevice(choice);
}

void TDisp4470::SendToDevice(int menuIndex)
{
    // The title enters the history before sending, even when the send then fails.
    KeepTitleInHistory();
    if (!m_device.IsSet() || !CommLink()) {
        LinkUi().ShowError(LangText(QStringLiteral("NoDevSelect")));
        return;
    }
    TCOMMLink& link = *CommLink();
    // SendMenu gives 0 on success, otherwise the step that failed, and that step's number goes
    // into the error text.
    const int step = SendMenu(m_menu, menuIndex, m_device, link);
    if (step == 0)
        return;
    QString text = LangText(QStringLiteral("UmSaveErr")) + QLatin1Char(' ') + QString::number(step);
    // A refusal names its command; an unanswered list has nothing to name.
    const QString refused = link.RefusedLine().trimmed();
    if (!refused.isEmpty())
        text += QLatin1Char('\n') + RefusedLineText(refused);
    LinkUi().ShowError(text);
}

void TDisp4470::SaveToFile()
{
    KeepTitleInHistory();
    const QString name = RunSaveDialog ? RunSaveDialog() : QString();
    if (name.isEmpty())
        return;
    QString error;
    // m_lastFile changes only after a successful write, so the next dialogs start from the last
    // file saved.
    if (SaveMenuFile(m_menu, name, &error))
        m_lastFile = name;
    else
        LinkUi().ShowError(error);
}

void TDisp4470::LoadFromDevice(int menuIndex)
{
    if (!m_device.IsSet() || !CommLink()) {
        LinkUi().ShowError(LangText(QStringLiteral("NoDevSelect")));
        return;
    }
    // On failure the error is shown and the grids are not redrawn.
    if (!LoadMenu(m_menu, menuIndex, m_device, *CommLink())) {
        LinkUi().ShowError(LangText(QStringLiteral("UmLoadErr")));
        return;
    }
    ShowMenu(0);
    KeepTitleInHistory();
}

void TDisp4470::LoadFromFile()
{
    const QString name = RunOpenDialog ? RunOpenDialog() : QString();
    if (name.isEmpty())
        return;
    QString error;
    if (!LoadMenuFile(m_menu, name, &error)) {
        LinkUi().ShowError(error);
        return;
    }
    m_lastFile = name;
    ShowMenu(0);
    KeepTitleInHistory();
}
