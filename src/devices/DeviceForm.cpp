/*
 * Builds the device-list window: a menu bar, a read-only grid with one selectable row at a time, a
 * notice label laid over the grid, and a row of buttons. Every action runs through Guarded, so an
 * EOtlError ends in an error box. Filling goes through TGridSink, which gives the scan or rebuild
 * in DeviceScan the grid's ClearGrid, SetHeadings and SetCell, and collects address troubles so
 * they can be shown in one message afterwards. After each fill the form widens the columns with
 * FitColumns, reselects a row by its address and refreshes the notice. UpdateDeviceButtons derives
 * the enabled states from the highlighted row's column 0, the port state and which On... callbacks
 * are set, so it runs again after selection changes, scans, activation and start-up.
 */
#include "DeviceForm.h"

#include <QScreen>
#include <algorithm>

#include "Language.h"
#include "LanguageComponent.h"
#include "LinkUi.h"
#include "OtlError.h"
#include "Serial.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

// Lets the widget-free scan code write into this form's grid. It holds a raw pointer to the form,
// so it is created on the stack only for the span of one InitDeviceList or FillDeviceGrid call.
class TDeviceForm::TGridSink : public TDeviceRowSink {
public:
    explicit TGridSink(TDeviceForm* form) : m_form(form) {}
    void ClearRows() override { m_form->ClearGrid(); }
    void SetHeadings() override { m_form->SetHeadings(); }
    void SetCell(int row, int column, const QString& text) override { m_form->SetCell(row, column, text); }
    void AddressTrouble(int /*address*/, const QString& text) override { troubles << text; }
    QStringList troubles;

private:
    TDeviceForm* m_form;
};

namespace {
// Design widths in pixels, one per column: the constructor applies them as starting widths, and
// FitColumns treats them as the floor no column goes below.
const int kColumnWidths[DeviceListColumns] = {25, 206, 73, 40, 37, 80, 62, 63};

// Address, number of points and active points are counts: right-aligned.
bool IsNumberColumn(int column)
{
    return column == 0 || column == 3 || column == 4;
}
}

TDeviceForm::TDeviceForm(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("DeviceForm"));
    setWindowTitle(QStringLiteral("Geräteliste"));

    Datei1 = menuBar()->addMenu(QStringLiteral("&Datei"));
    Datei1->setObjectName(QStringLiteral("Datei1"));
    Beenden1 = Datei1->addAction(QStringLiteral("&Beenden"));
    Beenden1->setObjectName(QStringLiteral("Beenden1"));
    Bearbeiten1 = menuBar()->addMenu(QStringLiteral("&Bearbeiten"));
    Bearbeiten1->setObjectName(QStringLiteral("Bearbeiten1"));
    Listeaktualisieren1 = Bearbeiten1->addAction(QStringLiteral("&Liste aktualisieren"));
    Listeaktualisieren1->setObjectName(QStringLiteral("Listeaktualisieren1"));
    GeraeteProgrammierung1 = Bearbeiten1->addAction(QStringLiteral("&Gerät programmieren"));
    GeraeteProgrammierung1->setObjectName(QStringLiteral("GeraeteProgrammierung1"));
    KanalListe = Bearbeiten1->addAction(QStringLiteral("&Meßstellen-Liste"));
    KanalListe->setObjectName(QStringLiteral("KanalListe"));
    // Both list entries start disabled; UpdateDeviceButtons enables each one once its callback has
    // been assigned.
    KanalListe->setEnabled(false);
    MeasValListe = Bearbeiten1->addAction(QStringLiteral("M&eßwert-Liste"));
    MeasValListe->setObjectName(QStringLiteral("MeasValListe"));
    MeasValListe->setEnabled(false);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);

    // The grid starts with zero rows; SetCell raises the row count on demand.
    DeviceList = new QTableWidget(0, DeviceListColumns, central);
    DeviceList->setObjectName(QStringLiteral("DeviceList"));
    DeviceList->setSelectionBehavior(QAbstractItemView::SelectRows);
    DeviceList->setSelectionMode(QAbstractItemView::SingleSelection);
    DeviceList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DeviceList->verticalHeader()->hide();
    DeviceList->setWordWrap(false);
    DeviceList->horizontalHeader()->setSectionsMovable(true);
    DeviceList->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // The address column is narrower than the style's default minimum.
    DeviceList->horizontalHeader()->setMinimumSectionSize(16);
    // The last column stretches, so FitColumns never sets its width and only counts its wanted
    // width toward the window's width.
    DeviceList->horizontalHeader()->setStretchLastSection(true);
    for (int c = 0; c < DeviceListColumns; ++c) {
        // Each heading gets an item now, with empty text, because ClearGrid, SetHeadings,
        // FitColumns and TopLeftCellText all use horizontalHeaderItem(c) and rely on it existing.
        DeviceList->setHorizontalHeaderItem(c, new QTableWidgetItem());
        DeviceList->setColumnWidth(c, kColumnWidths[c]);
    }
    layout->addWidget(DeviceList);

    // The label is a child of the viewport, so it draws over the cells; the event filter on the
    // viewport re-places it on every resize.
    Notice = new QLabel(DeviceList->viewport());
    Notice->setObjectName(QStringLiteral("Notice"));
    Notice->setWordWrap(true);
    Notice->setAlignment(Qt::AlignCenter);
    Notice->setTextFormat(Qt::PlainText);
    Notice->hide();
    DeviceList->viewport()->installEventFilter(this);

    auto* buttons = new QHBoxLayout();
    // Creates each button on the central widget, stores it in the member passed by reference and
    // adds it to the button row in call order.
    auto makeButton = [&](QPushButton*& b, const char* name, const QString& caption) {
        b = new QPushButton(caption, central);
        b->setObjectName(QLatin1String(name));
        buttons->addWidget(b);
    };
    makeButton(ReadDevList, "ReadDevList", QStringLiteral("&Liste aktualisiieren"));
    makeButton(DevProgram, "DevProgram", QStringLiteral("&Gerät programmieren"));
    makeButton(UsrMProgramm, "UsrMProgramm", QStringLiteral("&Usermenüs programmieren"));
    makeButton(B_Test, "B_Test", QStringLiteral("&Test"));
    // The stretch pushes Quit to the right edge, apart from the device actions.
    buttons->addStretch();
    makeButton(Quit, "Quit", QStringLiteral("Beenden"));
    layout->addLayout(buttons);
    setCentralWidget(central);
    resize(620, 300);

    // The grid has no label of its own; screen readers name it by the window.
    DeviceList->setAccessibleName(windowTitle());

    Language1 = new TLanguage(this);
    Language1->setObjectName(QStringLiteral("Language1"));
    Language1->SetFormAlias(QStringLiteral("DeviceForm"));
    // A language switch retranslates the headings and refits with mayShrink, so columns sized for
    // longer words in the previous language can narrow again.
    connect(Language1, &TLanguage::LanguageChanged, this, [this] {
        SetHeadings();
        FitColumns(true);
        UpdateNotice();
        DeviceList->setAccessibleName(windowTitle());
    });

    // Controls reach their actions only through Guarded, so an EOtlError becomes an error box
    // instead of leaving the Qt slot.
    connect(ReadDevList, &QPushButton::clicked, this, [this] { Guarded([this] { ReadDevListClick(); }); });
    connect(Listeaktualisieren1, &QAction::triggered, this, [this] { Guarded([this] { ReadDevListClick(); }); });
    connect(DevProgram, &QPushButton::clicked, this, [this] { Guarded([this] { DevProgramClick(); }); });
    connect(GeraeteProgrammierung1, &QAction::triggered, this, [this] { Guarded([this] { DevProgramClick(); }); });
    connect(DeviceList, &QTableWidget::cellDoubleClicked, this, [this] { Guarded([this] { DevProgramClick(); }); });
    connect(UsrMProgramm, &QPushButton::clicked, this, [this] {
        Guarded([this] {
            // Throws NoDevSelect before the callback runs when no row is highlighted.
            const int address = RowAddressOrError();
            if (OnOpenUserMenus)
                OnOpenUserMenus(address);
        });
    });
    connect(B_Test, &QPushButton::clicked, this, [this] {
        Guarded([this] {
            // The returned address is unused; the call serves only to throw when nothing is
            // highlighted.
            RowAddressOrError();   // the test works on the highlighted row
            if (OnOpenDeviceTest)
                OnOpenDeviceTest();
        });
    });
    connect(KanalListe, &QAction::triggered, this, [this] { Guarded([this] { OpenPointList(); }); });
    connect(MeasValListe, &QAction::triggered, this, [this] { Guarded([this] { OpenMeasValueList(); }); });
    connect(Quit, &QPushButton::clicked, this, &QWidget::close);
    connect(Beenden1, &QAction::triggered, this, &QWidget::close);
    // Current cell, click and selection can change separately, so all three refresh the buttons,
    // which read the selection.
    connect(DeviceList, &QTableWidget::currentCellChanged, this, [this] { UpdateDeviceButtons(); });
    connect(DeviceList, &QTableWidget::cellClicked, this, [this] { UpdateDeviceButtons(); });
    connect(DeviceList, &QTableWidget::itemSelectionChanged, this, [this] { UpdateDeviceButtons(); });

    // Runs here with no callback assigned yet, so every callback-gated control starts disabled.
    UpdateDeviceButtons();
}

TDeviceForm::~TDeviceForm() = default;

// Catches only EOtlError; any other exception still leaves the slot.
void TDeviceForm::Guarded(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EOtlError& e) {
        LinkUi().ShowError(e.Text());
    }
}

void TDeviceForm::ClearGrid()
{
    // clearContents drops the cell items but keeps the header items, and setRowCount(0) then
    // removes the rows. Blank headings make TopLeftCellText empty, which InitDeviceList tests.
    DeviceList->clearContents();
    DeviceList->setRowCount(0);
    for (int c = 0; c < DeviceListColumns; ++c)
        DeviceList->horizontalHeaderItem(c)->setText(QString());
}

void TDeviceForm::SetHeadings()
{
    for (int c = 0; c < DeviceListColumns; ++c)
        DeviceList->horizontalHeaderItem(c)->setText(LangTextIndexed(QStringLiteral("DfrColName_"), c));
    // Refits without shrinking, so widths the user or an earlier fit set are kept.
    FitColumns();
}

// Example: column 3 has a floor of 40. A heading 50 px wide in the header font needs 66, and a
// cell text 60 px wide needs 72, so the column gets 72, or its current width if that is larger and
// mayShrink is false.
void TDeviceForm::FitColumns(bool mayShrink)
{
    // The design widths are a minimum: headings and values in the current
    // language and font are never cut. The last column stretches to the
    // grid's edge, so only its wanted width counts for the window.
    const QFontMetrics header(DeviceList->horizontalHeader()->font());
    const QFontMetrics cells(DeviceList->font());
    int total = 0;
    for (int c = 0; c < DeviceListColumns; ++c) {
        // The heading's text width plus a fixed margin, but never less than the design width.
        int w = std::max(kColumnWidths[c], header.horizontalAdvance(DeviceList->horizontalHeaderItem(c)->text()) + 16);
        for (int r = 0; r < DeviceList->rowCount(); ++r)
            if (const QTableWidgetItem* item = DeviceList->item(r, c))
                w = std::max(w, cells.horizontalAdvance(item->text()) + 12);
        // The stretching last column is left to the header, but its wanted width still goes into
        // total.
        if (c < DeviceListColumns - 1) {
            if (!mayShrink)
                w = std::max(w, DeviceList->columnWidth(c));
            DeviceList->setColumnWidth(c, w);
        }
        total += w;
    }
    // extra is the part of the window's width not taken by the grid's viewport, so wanted is the
    // window width at which every column fits.
    const int extra = width() - DeviceList->viewport()->width();
    const int wanted = total + extra + 4;
    // The window only grows, only while it is visible, and never past the screen's available
    // width. showEvent refits to catch widening that was wanted while the window was hidden.
    if (width() < wanted && isVisible())
        resize(std::min(wanted, screen() ? screen()->availableGeometry().width() : wanted), height());
}

void TDeviceForm::SetCell(int row, int column, const QString& text)
{
    // Rows are created on demand: writing row 3 into a grid of 2 rows sets the count to 4.
    if (row >= DeviceList->rowCount())
        DeviceList->setRowCount(row + 1);
    QTableWidgetItem* item = DeviceList->item(row, column);
    // Only the first write to a cell creates items; later writes replace the text and keep the
    // alignment.
    if (!item) {
        item = new QTableWidgetItem();
        item->setTextAlignment(IsNumberColumn(column) ? Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter)
                                                      : Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        DeviceList->setItem(row, column, item);
        // A row gets all its cells at once, so a half-read row draws and
        // selects as one.
        for (int c = 0; c < DeviceListColumns; ++c)
            if (c != column && !DeviceList->item(row, c)) {
                auto* blank = new QTableWidgetItem();
                blank->setTextAlignment(IsNumberColumn(c) ? Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter)
                                                          : Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
                DeviceList->setItem(row, c, blank);
            }
    }
    item->setText(text);
}

QString TDeviceForm::TopLeftCellText() const
{
    // Reads the heading item, not a cell; the item exists from the constructor on.
    return DeviceList->horizontalHeaderItem(0)->text();
}

int TDeviceForm::RowCount() const
{
    return DeviceList->rowCount();
}

void TDeviceForm::InitDeviceList()
{
    // sink and lost live on this stack frame and finish captures them by reference, so finish runs
    // on both the normal path and the exception path before this returns.
    TGridSink sink(this);
    bool lost = false;
    auto finish = [this, &lost, &sink] {
        // Records whether the port was still open after the scan; together with m_scanLostPort
        // this picks the empty-grid message in UpdateNotice.
        m_scanned = Serial1().IsOpen();
        m_scanLostPort = lost;
        // With the port closed the scan leaves no headings; the window keeps
        // them so that the notice below them reads as part of the list.
        if (TopLeftCellText().isEmpty())
            SetHeadings();
        FitColumns();
        // The scan set SelectedDevice to the first address found, or to -1, in which case
        // SelectRowOf takes row 0.
        SelectRowOf(SelectedDevice);
        UpdateNotice();
        // Told once the list is complete: these addresses are not in it.
        if (!sink.troubles.isEmpty())
            LinkUi().ShowError(sink.troubles.join(QStringLiteral("\r\n")));
    };
    try {
        ScanBus(sink, &lost);
    } catch (...) {
        // A failed scan still gets its headings, widths, selection, notice and trouble message
        // before the error goes on; the rows written so far stay.
        finish();
        throw;
    }
    finish();
}

void TDeviceForm::FillDeviceGrid()
{
    // The user's row stays highlighted across the rebuild.
    const int kept = SelectedRowAddress();
    TGridSink sink(this);
    FillDeviceRows(sink);
    FitColumns();
    // When no row was highlighted, SelectedDevice picks the row; when neither address matches a
    // row, row 0 is taken.
    SelectRowOf(kept >= 0 ? kept : SelectedDevice);
    UpdateNotice();
}

int TDeviceForm::HighlightedRow() const
{
    // selectedRows lists only fully selected rows; the loop returns the lowest index among them.
    const QModelIndexList rows = DeviceList->selectionModel()->selectedRows();
    int first = -1;
    for (const QModelIndex& i : rows)
        if (first < 0 || i.row() < first)
            first = i.row();
    return first;
}

int TDeviceForm::SelectedRowAddress() const
{
    const int row = HighlightedRow();
    if (row < 0)
        return -1;
    const QTableWidgetItem* item = DeviceList->item(row, 0);
    // Column 0 holds the address; a missing item or a text outside 0..MaxDevices-1 gives -1.
    return item ? RowAddressFromText(item->text()) : -1;
}

int TDeviceForm::RowAddressOrError() const
{
    const int address = SelectedRowAddress();
    if (address < 0)
        throw EOtlError(LangText(QStringLiteral("NoDevSelect")));
    return address;
}

// Example: for rows showing 2, 5 and 7, address 5 selects row 1, while address 9 or -1 selects row
// 0.
void TDeviceForm::SelectRowOf(int address)
{
    if (DeviceList->rowCount() == 0)
        return;
    int row = 0;
    for (int r = 0; r < DeviceList->rowCount(); ++r) {
        const QTableWidgetItem* item = DeviceList->item(r, 0);
        if (address >= 0 && item && RowAddressFromText(item->text()) == address) {
            row = r;
            break;
        }
    }
    // Rows makes the whole row the selection, which HighlightedRow and the buttons read.
    DeviceList->setCurrentCell(row, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    DeviceList->scrollToItem(DeviceList->item(row, 0));
    // The highlight changed, so the enabled states may change with it.
    UpdateDeviceButtons();
}

void TDeviceForm::UpdateNotice()
{
    QString text;
    // The notice only shows for an empty grid. A lost port comes first, then a closed port, then a
    // scan that found nothing. An empty grid on an open port before any scan shows no text.
    if (DeviceList->rowCount() == 0) {
        if (m_scanLostPort)
            text = LangText(QStringLiteral("DevListPortGone"));
        else if (!Serial1().IsOpen())
            text = LangText(QStringLiteral("DevListNoPort"));
        else if (m_scanned)
            text = FormatText(LangText(QStringLiteral("DevListNoAnswer")),
                              {Serial1().COMPort(), Serial1().DevicePath()});
    }
    Notice->setText(text);
    Notice->setVisible(!text.isEmpty());
    PlaceNotice();
}

void TDeviceForm::PlaceNotice()
{
    const QRect area = DeviceList->viewport()->rect();
    // Covers the viewport with a 12 px inset on each side.
    Notice->setGeometry(area.adjusted(12, 12, -12, -12));
}

bool TDeviceForm::eventFilter(QObject* watched, QEvent* e)
{
    // Only viewport resizes re-place the notice; every event is then handed to the base class's
    // filter.
    if (watched == DeviceList->viewport() && e->type() == QEvent::Resize)
        PlaceNotice();
    return QMainWindow::eventFilter(watched, e);
}

void TDeviceForm::UpdateDeviceButtons()
{
    // The buttons judge the row the actions will use: the highlighted one.
    const int row = HighlightedRow();
    const QTableWidgetItem* item = row >= 0 ? DeviceList->item(row, 0) : nullptr;
    const bool open = Serial1().IsOpen();
    // DeviceButtonStates parses the column-0 text strictly, as at most two digits.
    const TDeviceButtonStates s = DeviceButtonStates(open, item ? item->text() : QString());
    // Each rule is also gated by its callback, so a window that has not registered yet keeps its
    // button disabled.
    UsrMProgramm->setEnabled(s.UsrMProgramm && OnOpenUserMenus);
    B_Test->setEnabled(s.B_Test && OnOpenDeviceTest);
    DevProgram->setEnabled(s.DevProgram && OnOpenProgramming);
    ReadDevList->setEnabled(s.ReadDevList);
    Listeaktualisieren1->setEnabled(s.ReadDevList);
    // These menu entries depend only on their callbacks. A missing or unusable row shows up as an
    // error when the entry is triggered.
    GeraeteProgrammierung1->setEnabled(bool(OnOpenProgramming));
    KanalListe->setEnabled(bool(OnOpenPointList));
    MeasValListe->setEnabled(bool(OnOpenMeasValueList));
    // The notice reports the port state, which may have changed, so it is refreshed whenever it is
    // visible or the grid is empty.
    if (Notice->isVisible() || DeviceList->rowCount() == 0)
        UpdateNotice();
}

void TDeviceForm::ReadDevListClick()
{
    // The buttons are refreshed on both paths, since the scan can change the port state and the
    // device records.
    try {
        InitDeviceList();
    } catch (...) {
        UpdateDeviceButtons();
        throw;
    }
    UpdateDeviceButtons();
}

void TDeviceForm::DevProgramClick()
{
    // PrepareDevProgram falls back to SelectedDevice when no row is highlighted and throws before
    // the callback is reached.
    const int address = PrepareDevProgram(SelectedRowAddress());
    if (OnOpenProgramming)
        OnOpenProgramming(address);
}

void TDeviceForm::OpenPointList()
{
    // The timer is stopped before the selection check, so it stays stopped even when the check
    // throws.
    if (OnStopTerminalTimer)
        OnStopTerminalTimer();
    // The address returned is unused. The call sets SelectedDevice, which the list window works
    // on, or throws.
    SelectProgrammableDevice(SelectedRowAddress());
    if (OnOpenPointList)
        OnOpenPointList();
}

void TDeviceForm::OpenMeasValueList()
{
    if (OnStopTerminalTimer)
        OnStopTerminalTimer();
    SelectProgrammableDevice(SelectedRowAddress());
    if (OnOpenMeasValueList)
        OnOpenMeasValueList();
}

// With the port closed the window stays hidden and no scan runs, but the buttons still reflect the
// closed port.
void TDeviceForm::StartUp()
{
    UpdateDeviceButtons();
    if (!Serial1().IsOpen())
        return;
    show();
    // Start-up has no caller to hand the error to: show it here.
    Guarded([this] { InitDeviceList(); });
    // Refreshed again because the scan rewrote Present, HasUserMenus and SelectedDevice.
    UpdateDeviceButtons();
}

void TDeviceForm::showEvent(QShowEvent* e)
{
    // A minimized window is restored, so it opens at its normal size.
    if (isMinimized())
        showNormal();
    QMainWindow::showEvent(e);
    // Titles switched while the list was closed: it grows to show them now
    // that its grid's surroundings are known.
    FitColumns();
}

void TDeviceForm::changeEvent(QEvent* e)
{
    QMainWindow::changeEvent(e);
    // The port state and the callbacks the buttons depend on can change while other windows are
    // active, so each activation re-checks them.
    if (e->type() == QEvent::ActivationChange && isActiveWindow()) {
        if (isMinimized())
            showNormal();
        UpdateDeviceButtons();
    }
}
