/*
 * A main window that lists the measuring points of one instrument in a grid, filled through
 * TGridSink by the list builder. The instrument is fixed by the first successful build
 * (m_address); before that, ListAddress falls back to the device list's SelectedDevice. Buttons,
 * menu items and double clicks run through Guarded, which turns an EOtlError into an error
 * message. Programming and activation read the selected row, with the connector in column 0 and
 * the point in column 1, and hand it to OnOpenProgramming or to the activation dialog, after whose
 * OK the list is rebuilt.
 */
#include "Channel.h"

#include "ChanSwitch.h"
#include "TableFit.h"
#include "DeviceScan.h"
#include "Language.h"
#include "LanguageComponent.h"
#include "LinkUi.h"
#include "OtlError.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

// The sink that ::BuildPointList and ::RefreshPointList write to: caption, titles and rows all
// land in this window's grid.
class TChannelForm::TGridSink : public TPointListSink {
public:
    explicit TGridSink(TChannelForm* form) : m_form(form) {}
    void SetCaption(const QString& caption) override { m_form->setWindowTitle(caption); }
    void ClearCells() override
    {
        m_form->ChannelList->clearContents();
        m_form->ChannelList->setRowCount(0);
        // Blank titles mark the grid as holding no list, which OpenPointProgramming checks in
        // header 0.
        m_form->SetTitles(QStringList());
    }
    void SetTitles(const QStringList& titles) override { m_form->SetTitles(titles); }
    void AddRow(const QStringList& texts) override
    {
        QTableWidget* grid = m_form->ChannelList;
        const int row = grid->rowCount();
        grid->setRowCount(row + 1);
        for (int c = 0; c < PointListColumns; ++c) {
            // A row with fewer texts than columns is padded with empty cells; texts past
            // PointListColumns are dropped.
            auto* item = new QTableWidgetItem(c < texts.size() ? texts[c] : QString());
            // Connector and point number are counts: right-aligned.
            item->setTextAlignment(c <= 1 ? Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter)
                                          : Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
            grid->setItem(row, c, item);
        }
    }

private:
    TChannelForm* m_form;
};

TChannelForm::TChannelForm(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("ChannelForm"));
    setWindowTitle(QStringLiteral("Meßstellenliste"));

    Datei1 = menuBar()->addMenu(QStringLiteral("&Datei"));
    Datei1->setObjectName(QStringLiteral("Datei1"));
    Beenden1 = Datei1->addAction(QStringLiteral("&Beenden"));
    Beenden1->setObjectName(QStringLiteral("Beenden1"));
    Bearbeiten1 = menuBar()->addMenu(QStringLiteral("&Bearbeiten"));
    Bearbeiten1->setObjectName(QStringLiteral("Bearbeiten1"));
    Listeaktualisieren1 = Bearbeiten1->addAction(QStringLiteral("&Update List"));
    Listeaktualisieren1->setObjectName(QStringLiteral("Listeaktualisieren1"));
    ChanProg = Bearbeiten1->addAction(QStringLiteral("&Program Meas. Point"));
    ChanProg->setObjectName(QStringLiteral("ChanProg"));

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    ChannelList = new QTableWidget(0, PointListColumns, central);
    ChannelList->setObjectName(QStringLiteral("ChannelList"));
    ChannelList->setSelectionBehavior(QAbstractItemView::SelectRows);
    ChannelList->setSelectionMode(QAbstractItemView::SingleSelection);
    ChannelList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ChannelList->verticalHeader()->hide();
    ChannelList->setWordWrap(false);
    ChannelList->horizontalHeader()->setSectionsMovable(true);
    ChannelList->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    ChannelList->horizontalHeader()->setStretchLastSection(true);
    // Header items exist from the start, so SetTitles and the empty-title test may use
    // horizontalHeaderItem without a null check.
    for (int c = 0; c < PointListColumns; ++c)
        ChannelList->setHorizontalHeaderItem(c, new QTableWidgetItem());
    ChannelList->setAccessibleName(windowTitle());
    layout->addWidget(ChannelList);

    auto* buttons = new QHBoxLayout();
    auto makeButton = [&](QPushButton*& b, const char* name, const QString& caption) {
        b = new QPushButton(caption, central);
        b->setObjectName(QLatin1String(name));
        buttons->addWidget(b);
    };
    makeButton(ReadChanList, "ReadChanList", QStringLiteral("&Update List"));
    makeButton(ChanProgram, "ChanProgram", QStringLiteral("&Program Meas. Point"));
    makeButton(ChanSwitchActiveState, "ChanSwitchActiveState", QStringLiteral("&Activate Meas. Point"));
    buttons->addStretch();
    makeButton(Quit, "Quit", QStringLiteral("E&xit"));
    layout->addLayout(buttons);
    setCentralWidget(central);
    resize(760, 360);

    Language1 = new TLanguage(this);
    Language1->setObjectName(QStringLiteral("Language1"));
    Language1->SetFormAlias(QStringLiteral("ChannelForm"));
    connect(Language1, &TLanguage::LanguageChanged, this, [this] {
        // A list never built keeps its empty titles: that is how opening a
        // point knows to build the list first.
        if (m_address >= 0) {
            setWindowTitle(PointListCaption(m_address, m_name));
            SetTitles(PointListTitles());
            // Titles of another length: an open list refits its columns.
            FitColumns();
        }
        ChannelList->setAccessibleName(windowTitle());
    });

    // Each action goes through Guarded, so an EOtlError thrown in a slot is shown to the user
    // instead of leaving the event loop.
    auto build = [this] { Guarded([this] { BuildPointList(); }); };
    auto program = [this] { Guarded([this] { OpenPointProgramming(); }); };
    connect(ReadChanList, &QPushButton::clicked, this, build);
    connect(Listeaktualisieren1, &QAction::triggered, this, build);
    connect(ChanProgram, &QPushButton::clicked, this, program);
    connect(ChanProg, &QAction::triggered, this, program);
    connect(ChannelList, &QTableWidget::cellDoubleClicked, this, program);
    connect(ChanSwitchActiveState, &QPushButton::clicked, this,
            [this] { Guarded([this] { ChanSwitchActiveStateClick(); }); });
    connect(Quit, &QPushButton::clicked, this, &QWidget::close);
    connect(Beenden1, &QAction::triggered, this, &QWidget::close);

    // The default run is modal and gives true only when the dialog closed with OK.
    RunSwitchForm = [](TChanSwitchForm* form) { return form->exec() == QDialog::Accepted; };
}

TChannelForm::~TChannelForm() = default;

void TChannelForm::Guarded(const std::function<void()>& action)
{
    // Only EOtlError is caught; any other exception passes on to the caller.
    try {
        action();
    } catch (const EOtlError& e) {
        LinkUi().ShowError(e.Text());
    }
}

void TChannelForm::SetTitles(const QStringList& titles)
{
    for (int c = 0; c < PointListColumns; ++c)
        ChannelList->horizontalHeaderItem(c)->setText(c < titles.size() ? titles[c] : QString());
}

void TChannelForm::FitColumns()
{
    // Titles and values of the current language are never cut; the user may
    // widen further.
    ChannelList->resizeColumnsToContents();
    GrowToColumns();
}

void TChannelForm::GrowToColumns()
{
    ::GrowToColumns(this, ChannelList);
}

int TChannelForm::ListAddress() const
{
    // Example: before any build m_address is -1, so the device list's choice is used; after a
    // build of address 3 the list stays on 3, whatever is selected there.
    return m_address >= 0 ? m_address : SelectedDevice;
}

bool TChannelForm::OpenList()
{
    // This always uses the device list's selection, so opening the list again may move it to
    // another instrument.
    return BuildFor(SelectedDevice);
}

bool TChannelForm::BuildPointList()
{
    return BuildFor(ListAddress());
}

void TChannelForm::RebuildFor(int address)
{
    if (address == m_address) {
        BuildPointList();
        return;
    }
    // Another instrument is re-read with a sink that shows nothing, leaving this grid and
    // m_address as they are.
    TNoListSink none;
    ::BuildPointList(none, nullptr, address);
}

bool TChannelForm::BuildFor(int address)
{
    TGridSink sink(this);
    try {
        // The builder returns the address it built; that address becomes the window's instrument
        // only when no exception came.
        m_address = ::BuildPointList(sink, nullptr, address);
    } catch (...) {
        // On failure the grid keeps whatever the builder wrote so far; the columns are fitted to
        // it before the error goes on.
        FitColumns();
        throw;
    }
    // The name is kept for the caption that is rebuilt when the language changes.
    m_name = DeviceTable()[size_t(m_address)].DeviceName;
    FitColumns();
    ChannelList->setAccessibleName(windowTitle());
    // Only true is returned; a failure throws instead.
    return true;
}

void TChannelForm::RefreshPointList()
{
    TGridSink sink(this);
    const int address = ListAddress();
    // The address is adopted only when the refresh reports success.
    if (::RefreshPointList(sink, address)) {
        m_address = address;
        m_name = DeviceTable()[size_t(m_address)].DeviceName;
    }
}

QString TChannelForm::SelectedText(int column) const
{
    // The selection is single and by rows, so only the first selected row is read.
    const QModelIndexList rows = ChannelList->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return QString();
    const QTableWidgetItem* item = ChannelList->item(rows.first().row(), column);
    return item ? item->text().trimmed() : QString();
}

int TChannelForm::SelectedNumber(int column) const
{
    bool ok = false;
    const int n = SelectedText(column).toInt(&ok);
    // An empty or non-numeric cell gives -1; a cell that holds -1 reads the same, which is why
    // activation tests the text of column 0 itself.
    return ok ? n : -1;
}

int TChannelForm::SelectedPoint() const
{
    return SelectedNumber(1);
}

int TChannelForm::SelectedConnector() const
{
    return SelectedNumber(0);
}

void TChannelForm::OpenPointProgramming()
{
    // The instrument the list shows, not what the device list selects now.
    const int address = ProgrammableDevice(ListAddress());
    const int point = SelectedPoint();
    if (point < 0) {
        // A list that was never built is built and shown instead.
        if (ChannelList->horizontalHeaderItem(0)->text().isEmpty()) {
            if (OnOpenPointList)
                OnOpenPointList();
            return;
        }
        throw EOtlError(LangText(QStringLiteral("NoMeasPointSelect")));
    }
    // The list's instrument is selected on the bus before the programming window is opened.
    SelectOnBus(address, 20);
    // With no callback set, only the bus selection happens.
    if (OnOpenProgramming)
        OnOpenProgramming(address, point);
}

void TChannelForm::ChanSwitchActiveStateClick()
{
    const int address = ListAddress();
    // A negative address, or one at or past MaxDevices, leaves no instrument to work on.
    if (address < 0 || address >= MaxDevices)
        throw EOtlError(LangText(QStringLiteral("NoDevSelect")));
    // A connector of -1 (a device without board group) is still a number
    // its points carry; only an empty cell means none is selected.
    const QString connectorText = SelectedText(0);
    if (connectorText.isEmpty())
        throw EOtlError(LangText(QStringLiteral("NoMeasPlugSelect")));
    const int connector = connectorText.toInt();
    SelectOnBus(address, 20);
    // The dialog is created on first use as a child of this window and reused afterwards, unless
    // the application has set one.
    if (!SwitchForm)
        SwitchForm = new TChanSwitchForm(this);
    SwitchForm->PrepareActivation(address, connector);
    // The list is rebuilt only after OK; without RunSwitchForm the dialog is prepared but never
    // run.
    if (RunSwitchForm && RunSwitchForm(SwitchForm))
        BuildPointList();
}

void TChannelForm::showEvent(QShowEvent* e)
{
    if (isMinimized())
        showNormal();
    QMainWindow::showEvent(e);
    // Laid out only now: the grid's viewport has its real width.
    QTimer::singleShot(0, this, &TChannelForm::GrowToColumns);
}

void TChannelForm::changeEvent(QEvent* e)
{
    QMainWindow::changeEvent(e);
    // Activation while minimized restores the window, as showEvent does.
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && isMinimized())
        showNormal();
}
