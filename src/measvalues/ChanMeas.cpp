/*
 * Shows one instrument's measured values in a grid, with a trend chart below it, and sends the
 * commands of its buttons to that instrument. Handlers that talk to the instrument go through
 * Command, which drops a press while the grid fills or a transaction holds the busy cursor;
 * Guarded shows any EOtlError as an error message. Reads run through the free list builders, which
 * fill the grid through TGridSink, and each read's values become a trend block for the chart.
 * During the cyclic display those blocks also go to the CSV recording and the MQTT publisher. The
 * flags m_filling, m_cyclic and m_cycleBlock keep row commands and nested commands out of a
 * running read.
 */
#include "ChanMeas.h"

#include "MqttDialog.h"
#include "MqttPublisher.h"

#include "COMMLink.h"
#include "FileDialogTexts.h"
#include "Language.h"
#include "LanguageComponent.h"
#include "LinkUi.h"
#include "OtlError.h"
#include "Serial.h"
#include "Settings.h"
#include "Transaction.h"
#include "TrendChart.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTime>
#include <QVBoxLayout>

// The sink the list builders write into: each callback acts on the form's grid, caption, status
// panel or Start/Stop button. ValuesRead keeps which points brought values and when, for the trend
// block BuildList adds after the read.
class TChanMeasForm::TGridSink : public TMeasListSink {
public:
    explicit TGridSink(TChanMeasForm* form) : m_form(form) {}
    void SetCaption(const QString& caption) override { m_form->setWindowTitle(caption); }
    // Only the rows and the title texts go; the header items made in the constructor stay, so
    // SetTitles never finds a null header item.
    void ClearCells() override
    {
        m_form->ChanMeasList->clearContents();
        m_form->ChanMeasList->setRowCount(0);
        m_form->SetTitles(QStringList());
    }
    void SetTitles(const QStringList& titles) override { m_form->SetTitles(titles); }
    // Appends one row of MeasListColumns cells: missing texts leave cells empty and extra texts
    // are dropped. For example, four texts fill cells 0 to 3 and leave the rest blank.
    void AddRow(const QStringList& texts) override
    {
        QTableWidget* grid = m_form->ChanMeasList;
        const int row = grid->rowCount();
        grid->setRowCount(row + 1);
        for (int c = 0; c < MeasListColumns; ++c) {
            auto* item = new QTableWidgetItem(c < texts.size() ? texts[c] : QString());
            // Point number and values line up on their right edge.
            const bool number = c == 0 || c == 3 || (c >= 5 && c <= 7) || c == 9;
            item->setTextAlignment(number ? Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter)
                                          : Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
            grid->setItem(row, c, item);
        }
    }
    // The "***" marks a read in progress, and Start/Stop is disabled so it cannot be pressed in
    // the middle of one read.
    void ReadStarts() override
    {
        m_form->Panel1->setText(QStringLiteral("***"));
        m_form->Button2->setEnabled(false);
    }
    void ReadEnds() override
    {
        // While stopping the button stays disabled until the loop has ended.
        if (!MeasStopRequested)
            m_form->Button2->setEnabled(true);
    }
    // BuildList falls back to the current time when no read reported its values.
    void ValuesRead(const QList<int>& listed) override
    {
        m_form->m_listed = listed;
        m_form->m_readTime = QDateTime::currentDateTime();
    }

private:
    TChanMeasForm* m_form;
};

namespace {

// The "Tag" property carries the operation that ClearOrAbgleichClick passes to ClearOrCalibrate;
// buttons that are not a clear or calibrate button get 0.
QPushButton* TaggedButton(QWidget* parent, const char* name, const QString& caption, int tag)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setProperty("Tag", tag);
    return b;
}

} // namespace

// Builds the menus, the grid over the chart in a vertical splitter, two button rows and the file
// dialog texts, then wires every control. The captions set here are the defaults.
TChanMeasForm::TChanMeasForm(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("ChanMeasForm"));
    setWindowTitle(QStringLiteral("Meßwertliste"));

    Datei1 = menuBar()->addMenu(QStringLiteral("&Datei"));
    Datei1->setObjectName(QStringLiteral("Datei1"));
    OpenRecording = Datei1->addAction(QStringLiteral("Aufzeichnung ö&ffnen ..."));
    OpenRecording->setObjectName(QStringLiteral("OpenRecording"));
    Beenden1 = Datei1->addAction(QStringLiteral("&Beenden"));
    Beenden1->setObjectName(QStringLiteral("Beenden1"));
    Bearbeiten1 = menuBar()->addMenu(QStringLiteral("&Bearbeiten"));
    Bearbeiten1->setObjectName(QStringLiteral("Bearbeiten1"));
    Listeaktualisieren1 = Bearbeiten1->addAction(QStringLiteral("&Liste aktualisieren"));
    Listeaktualisieren1->setObjectName(QStringLiteral("Listeaktualisieren1"));
    ChanProg = Bearbeiten1->addAction(QStringLiteral("&Kanal-Programmierung"));
    ChanProg->setObjectName(QStringLiteral("ChanProg"));

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    // Starts with no rows; every column gets a header item below, so SetTitles can set the text
    // without a null check.
    ChanMeasList = new QTableWidget(0, MeasListColumns, central);
    ChanMeasList->setObjectName(QStringLiteral("ChanMeasList"));
    ChanMeasList->setSelectionBehavior(QAbstractItemView::SelectRows);
    ChanMeasList->setSelectionMode(QAbstractItemView::SingleSelection);
    ChanMeasList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ChanMeasList->verticalHeader()->hide();
    ChanMeasList->setWordWrap(false);
    ChanMeasList->horizontalHeader()->setSectionsMovable(true);
    ChanMeasList->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    ChanMeasList->horizontalHeader()->setStretchLastSection(true);
    for (int c = 0; c < MeasListColumns; ++c)
        ChanMeasList->setHorizontalHeaderItem(c, new QTableWidgetItem());
    ChanMeasList->setAccessibleName(windowTitle());
    Splitter = new QSplitter(Qt::Vertical, central);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    // Neither pane can be dragged to nothing; the equal stretch factors split any extra height
    // evenly between grid and chart.
    Splitter->setChildrenCollapsible(false);
    Trend = new TTrendChart(Splitter);
    Trend->setObjectName(QStringLiteral("Trend"));
    Splitter->addWidget(ChanMeasList);
    Splitter->addWidget(Trend);
    Splitter->setStretchFactor(0, 1);
    Splitter->setStretchFactor(1, 1);
    layout->addWidget(Splitter, 1);

    ReadChanList = TaggedButton(central, "ReadChanList", QStringLiteral("&Liste aktualisiieren"), 0);
    SetZero = TaggedButton(central, "SetZero", QStringLiteral("&Nullsetzen"), tagSetZero);
    Calibrate = TaggedButton(central, "Calibrate", QStringLiteral("&Abgleich"), tagCalibrate);
    ClearMax = TaggedButton(central, "ClearMax", QStringLiteral("Lö&schen"), tagClearMax);
    ClearMin = TaggedButton(central, "ClearMin", QStringLiteral("Lös&chen"), tagClearMin);
    ClearMittel = TaggedButton(central, "ClearMittel", QStringLiteral("Lösc&hen"), tagClearMittel);
    ClearAll = TaggedButton(central, "ClearAll", QStringLiteral("All&e löschen"), tagClearAll);
    Btn_Manual = TaggedButton(central, "Btn_Manual", QStringLiteral("&Manuell"), 0);
    Button2 = TaggedButton(central, "Button2", QStringLiteral("Start"), 0);
    Quit = TaggedButton(central, "Quit", QStringLiteral("Beenden"), 0);
    Record = TaggedButton(central, "Record", QStringLiteral("Auf&zeichnen ..."), 0);
    Publish = TaggedButton(central, "Publish", QStringLiteral("&Veröffentlichen ..."), 0);
    RecordDialog = new TFileDialogTexts(this);
    RecordDialog->setObjectName(QStringLiteral("RecordDialog"));
    RecordDialog->SetTitle(QStringLiteral("Messwerte aufzeichnen in"));
    RecordDialog->SetFilter(QStringLiteral("CSV-Dateien (*.csv)|*.CSV"));
    RecordDialog->SetDefaultExt(QStringLiteral("csv"));
    OpenRecordingDialog = new TFileDialogTexts(this);
    OpenRecordingDialog->setObjectName(QStringLiteral("OpenRecordingDialog"));
    OpenRecordingDialog->SetTitle(QStringLiteral("Aufzeichnung öffnen"));
    OpenRecordingDialog->SetFilter(QStringLiteral("CSV-Dateien (*.csv)|*.CSV"));
    // The first row holds the read and clear/calibrate buttons, all hidden by SetCyclicControls
    // while the cyclic display runs.
    auto* row1 = new QHBoxLayout;
    for (QPushButton* b : {ReadChanList, SetZero, Calibrate, ClearMax, ClearMin, ClearMittel, ClearAll})
        row1->addWidget(b);
    row1->addStretch();
    auto* row2 = new QHBoxLayout;
    Panel1 = new QLabel(central);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::StyledPanel);
    Panel1->setMinimumWidth(90);
    row2->addWidget(Btn_Manual);
    row2->addWidget(Button2);
    row2->addWidget(Record);
    row2->addWidget(Publish);
    row2->addStretch();
    row2->addWidget(Panel1);
    row2->addWidget(Quit);
    layout->addLayout(row1);
    layout->addLayout(row2);
    setCentralWidget(central);
    resize(900, 640);

    Language1 = new TLanguage(this);
    Language1->setObjectName(QStringLiteral("Language1"));
    Language1->SetFormAlias(QStringLiteral("ChanMeasForm"));
    // Titles and caption are rebuilt only once an instrument is set, because before that the grid
    // has no titles. The Record and Publish captions and the chart are redrawn in every case.
    connect(Language1, &TLanguage::LanguageChanged, this, [this] {
        if (m_device.IsSet()) {
            SetTitles(MeasListTitles());
            setWindowTitle(MeasListCaption(m_device.Address(), m_name));
            // Titles of another length: an open list refits its columns.
            if (ChanMeasList->rowCount() > 0)
                ChanMeasList->resizeColumnsToContents();
        }
        ChanMeasList->setAccessibleName(windowTitle());
        ShowRecordState();
        ShowPublishState();
        Trend->Redraw();
    });

    // Goes through Command, so a click while the grid fills or a transaction runs is dropped, not
    // queued.
    auto build = [this] { Command([this] { BuildMeasuredList(true); }); };
    connect(ReadChanList, &QPushButton::clicked, this, build);
    connect(Listeaktualisieren1, &QAction::triggered, this, build);
    for (QPushButton* b : {SetZero, Calibrate, ClearMax, ClearMin, ClearMittel, ClearAll})
        connect(b, &QPushButton::clicked, this, [this, b] { Command([this, b] { ClearOrAbgleichClick(b); }); });
    connect(Btn_Manual, &QPushButton::clicked, this, [this] { Command([this] { Btn_ManualClick(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] {
        // Stop must work while the display reads; Start waits like any command.
        if (m_cyclic)
            Guarded([this] { Button2Click(); });
        else
            Command([this] { Button2Click(); });
    });
    connect(ChanProg, &QAction::triggered, this, [this] {
        Command([this] {
            if (OnOpenPointProgramming)
                OnOpenPointProgramming();
        });
    });
    // Both go through close(), so that closeEvent can refuse while the display runs and can end
    // recording and publishing.
    connect(Quit, &QPushButton::clicked, this, &QWidget::close);
    connect(Beenden1, &QAction::triggered, this, &QWidget::close);
    // Guarded rather than Command: these send nothing to the instrument. Record and Publish stay
    // visible while the cyclic display runs, so they can start or stop during it.
    connect(Record, &QPushButton::clicked, this, [this] { Guarded([this] { RecordClick(); }); });
    connect(OpenRecording, &QAction::triggered, this, [this] { Guarded([this] { OpenRecordingClick(); }); });
    connect(Publish, &QPushButton::clicked, this, [this] { Guarded([this] { PublishClick(); }); });
    // The default asks through a modal TMqttDialog; tests put their own answer here.
    RunPublishDialog = [this](TMqttTarget* target) {
        TMqttDialog dialog(this);
        return dialog.Ask(target);
    };
    // Ignored while the grid is refilled, so the chart is not handed a selection that changes row
    // by row.
    connect(ChanMeasList, &QTableWidget::itemSelectionChanged, this, [this] {
        if (!m_filling)
            Trend->SetSelectedPoints(SelectedPoints());
    });
    // Returns the chosen path; an empty path makes RecordClick start nothing.
    RunRecordDialog = [this] {
        QFileDialog dialog(this, RecordDialog->Title(), QString(), RecordDialog->QtFilter());
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(RecordDialog->DefaultExt());
        return ExecFileDialog(dialog, RecordDialog->Kind());
    };
    RunOpenRecordingDialog = [this] {
        QFileDialog dialog(this, OpenRecordingDialog->Title(), QString(), OpenRecordingDialog->QtFilter());
        dialog.setFileMode(QFileDialog::ExistingFile);
        return ExecFileDialog(dialog, OpenRecordingDialog->Kind());
    };
    // The box is opened without waiting and deletes itself when closed, so a running cyclic
    // display is not held up by it.
    ShowRecordingMessage = [this](const QString& text) {
        auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::NoButton, this);
        box->addButton(LangText(QStringLiteral("ButtonOK")), QMessageBox::AcceptRole);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };
    // The previous row is passed on, so RowChanged can ignore moves between columns of the same
    // row.
    connect(ChanMeasList, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int previousRow, int) { Guarded([=, this] { RowChanged(row, previousRow); }); });
}

TChanMeasForm::~TChanMeasForm() = default;

// Only EOtlError is caught and shown; any other exception is not handled here.
void TChanMeasForm::Guarded(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EOtlError& e) {
        LinkUi().ShowError(e.Text());
    }
}

void TChanMeasForm::Command(const std::function<void()>& action)
{
    // Pressed while the list is read or a command waits for its answer
    // (their waits keep the window alive): the press would start a
    // transaction inside that one, or refill the grid under the running fill.
    if (m_filling || BusyDepth() > 0)
        return;
    Guarded(action);
}

// Columns beyond the given titles are blanked, so an empty list clears every title.
void TChanMeasForm::SetTitles(const QStringList& titles)
{
    for (int c = 0; c < MeasListColumns; ++c)
        ChanMeasList->horizontalHeaderItem(c)->setText(c < titles.size() ? titles[c] : QString());
}

// BuildList reads with the new device before m_device changes. If it throws, the window keeps its
// instrument, its publishing and its recording. The old address decides whether publishing and
// recording end. The function returns true; failures come as exceptions.
bool TChanMeasForm::OpenMeasuredList(int address)
{
    const TDeviceContext device(address);
    BuildList(device, true);
    // The broker's topics name the instrument: another one is not published under them.
    if (device.Address() != m_device.Address())
        StopPublishing();
    // Example: a recording of instrument 3 is running when 7 is opened. The file is closed and the
    // message names its path and "07"; rightJustified pads the address to two digits.
    if (device.Address() != m_device.Address() && m_recorder.Active()) {
        const QString path = m_recorder.Path();
        StopRecording();
        if (ShowRecordingMessage)
            ShowRecordingMessage(FormatText(LangText(QStringLiteral("RecordOtherDevice")),
                                            {path, QString::number(address).rightJustified(2, QLatin1Char('0'))}));
    }
    m_device = device;
    return true;
}

bool TChanMeasForm::BuildMeasuredList(bool withProgress)
{
    BuildList(m_device, withProgress);
    return true;
}

// The TRestore destructor also runs when ::BuildMeasuredList throws, so m_filling is cleared and
// the kept row is selected again in every case. With no current row, keptRow is -1 and nothing is
// selected.
void TChanMeasForm::BuildList(const TDeviceContext& device, bool withProgress)
{
    // The user's row stays selected across a refill; the refill itself
    // tells the instrument nothing.
    const int keptRow = ChanMeasList->currentRow();
    TGridSink sink(this);
    m_filling = true;
    struct TRestore {
        TChanMeasForm* form;
        int row;
        ~TRestore()
        {
            if (row >= 0 && row < form->ChanMeasList->rowCount())
                form->ChanMeasList->setCurrentCell(row, 0);
            form->m_filling = false;
        }
    } restore{this, keptRow};
    // Cleared first, so a read that reports no values gives a block with no points and the current
    // time, rather than the previous read's data.
    m_listed.clear();
    m_readTime = QDateTime();
    ::BuildMeasuredList(device, withProgress, sink);
    m_name = device.Device().DeviceName;
    // A first column narrower than 30 is fitted to its contents; wider columns, such as ones the
    // user resized, are left alone on later reads.
    if (ChanMeasList->rowCount() > 0 && ChanMeasList->columnWidth(0) < 30)
        ChanMeasList->resizeColumnsToContents();
    ChanMeasList->setAccessibleName(windowTitle());

    // A read the lost port cut short brought no values: the gap mark of the
    // cyclic display stands for it.
    if (PortLost(Serial1()))
        return;
    // Every completed read adds a block to the chart; only blocks read while m_cycleBlock is set
    // reach the recording and the publisher.
    const QDateTime time = m_readTime.isValid() ? m_readTime : QDateTime::currentDateTime();
    AddBlock(MeasTrendBlock(device, m_listed, time));
}

// The chart gets every block. Cyclic blocks go to the recording, the gap of a lost port included,
// but only measured ones are published. When a write fails, the caption is refreshed to the
// recorder's state and the error is shown.
void TChanMeasForm::AddBlock(const TTrendBlock& block, bool measured)
{
    Trend->AddBlock(block);
    if (m_cycleBlock && measured && m_publisher)
        m_publisher->PublishBlock(block, m_name);
    QString error;
    if (m_cycleBlock && m_recorder.Active() && !m_recorder.Write(block, &error)) {
        ShowRecordState();
        if (ShowRecordingMessage)
            ShowRecordingMessage(error);
    }
}

// The caption follows the recorder's state whether or not the file could be opened.
bool TChanMeasForm::StartRecording(const QString& path)
{
    QString error;
    const bool ok = m_recorder.Open(path, &error);
    ShowRecordState();
    if (!ok && ShowRecordingMessage)
        ShowRecordingMessage(error);
    return ok;
}

void TChanMeasForm::StopRecording()
{
    m_recorder.Close();
    ShowRecordState();
}

void TChanMeasForm::RecordClick()
{
    if (m_recorder.Active()) {
        StopRecording();
        return;
    }
    const QString path = RunRecordDialog ? RunRecordDialog() : QString();
    if (!path.isEmpty())
        StartRecording(path);
}

void TChanMeasForm::ShowRecordState()
{
    Record->setText(LangText(m_recorder.Active() ? QStringLiteral("RecordStop") : QStringLiteral("RecordStart")));
}

// Toggles publishing. Starting needs a set instrument and a dialog answer. The publisher gets the
// instrument's address and the configured queue limit, and the tooltip keeps its latest message.
void TChanMeasForm::PublishClick()
{
    if (m_publisher) {
        StopPublishing();
        return;
    }
    TMqttTarget target;
    if (!m_device.IsSet() || !RunPublishDialog || !RunPublishDialog(&target))
        return;
    m_publisher = std::make_unique<TMqttPublisher>(target, m_device.Address(), MqttQueueLimitSetting());
    // Told without waiting: the display goes on whatever the broker does.
    connect(m_publisher.get(), &TMqttPublisher::Told, this, [this](const QString& text) {
        Publish->setToolTip(text);
        if (ShowRecordingMessage)
            ShowRecordingMessage(text);
    });
    m_publisher->Start();
    ShowPublishState();
}

// Returns at once when nothing is published. The local pointer owns the publisher while
// Finish(5000) runs and destroys it when the function ends.
void TChanMeasForm::StopPublishing()
{
    if (!m_publisher)
        return;
    // Out of the member first: the wait below runs the event loop, where
    // another click must find publishing over.
    const std::unique_ptr<TMqttPublisher> publisher = std::move(m_publisher);
    ShowPublishState();
    publisher->Finish(5000);
}

void TChanMeasForm::ShowPublishState()
{
    Publish->setText(LangText(m_publisher ? QStringLiteral("PublishStop") : QStringLiteral("PublishStart")));
    if (!m_publisher)
        Publish->setToolTip(QString());
}

// A file that cannot be read throws its error, which Guarded shows. The chart window is a child of
// this one, and a warning is shown only after it appears.
void TChanMeasForm::OpenRecordingClick()
{
    const QString path = RunOpenRecordingDialog ? RunOpenRecordingDialog() : QString();
    if (path.isEmpty())
        return;
    TTrendData data;
    QString error, warning;
    if (!ReadTrendCsv(path, &data, &error, &warning))
        throw EOtlError(error);
    auto* form = new TTrendForm(path, std::move(data), this);
    form->show();
    if (!warning.isEmpty())
        LinkUi().ShowError(warning);
}

// Keeps the current row across the refill like BuildList, but adds no trend block. The name
// changes only when the refresh reports success.
void TChanMeasForm::RefreshMeasuredList()
{
    const int keptRow = ChanMeasList->currentRow();
    TGridSink sink(this);
    m_filling = true;
    if (::RefreshMeasuredList(m_device, sink))
        m_name = m_device.Device().DeviceName;
    if (keptRow >= 0 && keptRow < ChanMeasList->rowCount())
        ChanMeasList->setCurrentCell(keptRow, 0);
    m_filling = false;
}

// Walks from the top and stops at the first row whose first cell is empty, so selected rows below
// it are not counted. Point numbers come from the trimmed text through toInt, which gives 0 for
// text that is not a number.
QList<int> TChanMeasForm::SelectedPoints() const
{
    QList<int> points;
    for (int r = 0; r < ChanMeasList->rowCount(); ++r) {
        const QTableWidgetItem* item = ChanMeasList->item(r, 0);
        if (!item || item->text().trimmed().isEmpty())
            break;
        if (ChanMeasList->selectionModel()->isRowSelected(r, QModelIndex()))
            points << item->text().trimmed().toInt();
    }
    return points;
}

// Clear-all sends an empty point list; the other buttons send the selected points and the point
// last opened for programming, or -1. A failure beeps and puts the focus back on the button. After
// a pause of at least 200 ms the list is read again when the outcome asks for it.
void TChanMeasForm::ClearOrAbgleichClick(QPushButton* button)
{
    const int tag = button->property("Tag").toInt();
    const TClearOutcome out = ClearOrCalibrate(m_device, tag, tag == tagClearAll ? QList<int>() : SelectedPoints(),
                                               CurrentPointOf ? CurrentPointOf() : -1);
    if (out.Failed) {
        LinkUi().Beep();
        button->setFocus();
    }
    Delay(200);
    if (out.Reread)
        BuildMeasuredList(true);
}

// Sends "s" to the window's instrument and reads the list again only when RunLines reports
// success.
void TChanMeasForm::Btn_ManualClick()
{
    TCOMMLink* link = CommLink();
    if (link && m_device.RunLines(*link, {QStringLiteral("s")}))
        BuildMeasuredList(true);
}

// Sends the display command for the point in the new row's first cell; an empty command or no link
// sends nothing.
void TChanMeasForm::RowChanged(int row, int previousRow)
{
    if (m_filling || row == previousRow || row < 0)
        return;
    // While the display streams or a command waits for its answer, a
    // command now would land inside that one. Nor is the row told later:
    // the grid also moves by itself when it gets the focus, which nobody
    // asked the instrument to follow.
    if (m_cyclic || BusyDepth() > 0)
        return;
    const QTableWidgetItem* item = ChanMeasList->item(row, 0);
    const QString command = DisplayPointCommand(item ? item->text() : QString());
    TCOMMLink* link = CommLink();
    if (!command.isEmpty() && link)
        m_device.RunLines(*link, {command});
}

// A running display is only asked to stop: the button shows the wait caption and stays disabled
// until the Finished hook enables it again.
void TChanMeasForm::Button2Click()
{
    if (m_cyclic) {
        Button2->setText(LangText(QStringLiteral("MeasCycleWait")));
        MeasStopRequested = true;
        Button2->setEnabled(false);
        return;
    }
    RunCyclicDisplay();
}

// The command buttons and Quit are hidden rather than disabled; both the menu titles and the menus
// themselves are disabled.
void TChanMeasForm::SetCyclicControls(bool running)
{
    for (QPushButton* b : {Btn_Manual, ReadChanList, SetZero, Calibrate, ClearMax, ClearMin, ClearMittel, ClearAll, Quit})
        b->setVisible(!running);
    Datei1->menuAction()->setEnabled(!running);
    Bearbeiten1->menuAction()->setEnabled(!running);
    Datei1->setEnabled(!running);
    Bearbeiten1->setEnabled(!running);
    Button2->setText(LangText(running ? QStringLiteral("MeasCycleStop") : QStringLiteral("MeasCycleStart")));
}

namespace {

// True only when owner is a strict ancestor of w; w itself does not count.
bool Owns(const QWidget* owner, const QWidget* w)
{
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (p == owner)
            return true;
    return false;
}

} // namespace

// Records each widget it disables. Windows that are already disabled are skipped, so
// EnableOtherWindows does not enable what something else disabled.
void TChanMeasForm::DisableOtherWindows()
{
    m_disabled.clear();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // This window's own menus, charts and boxes belong to it.
        if (w == this || Owns(this, w) || !w->isEnabled())
            continue;
        // Disabling a window disables the windows it owns, this one and its
        // Stop button with them: of a window that owns this one only the
        // controls are disabled.
        if (Owns(w, this)) {
            for (QObject* o : w->children()) {
                auto* c = qobject_cast<QWidget*>(o);
                if (c && !c->isWindow() && c->isEnabled()) {
                    c->setEnabled(false);
                    m_disabled << c;
                }
            }
            continue;
        }
        w->setEnabled(false);
        m_disabled << w;
    }
}

// A window closed meanwhile has a null QPointer and is skipped.
void TChanMeasForm::EnableOtherWindows()
{
    for (const QPointer<QWidget>& w : std::as_const(m_disabled))
        if (w)
            w->setEnabled(true);
    m_disabled.clear();
}

void TChanMeasForm::RunCyclicDisplay()
{
    TCOMMLink* link = CommLink();
    if (!link)
        return;
    m_device.Device();   // a window never opened has no instrument to watch
    m_cyclic = true;
    hide();
    DisableOtherWindows();
    show();
    TCyclicHooks hooks;
    hooks.Started = [this] { SetCyclicControls(true); };
    // m_cycleBlock routes the read's block to the recording and the publisher; TEnd clears it even
    // when BuildMeasuredList throws.
    hooks.Cycle = [this] {
        m_cycleBlock = true;
        struct TEnd {
            bool& flag;
            ~TEnd() { flag = false; }
        } end{m_cycleBlock};
        BuildMeasuredList(false);
        Panel1->setText(QLocale().toString(QTime::currentTime(), QLocale::ShortFormat));
    };
    hooks.Watch = PortWatch;
    // The gap block carries the time of the loss and is recorded but not published. The panel
    // gives that time and the wait in whole seconds; for example, 30000 ms shows as 30.
    hooks.PortLost = [this](const QDateTime& time) {
        m_cycleBlock = true;
        AddBlock(PortGapBlock(m_device, time), false);
        m_cycleBlock = false;
        Panel1->setText(FormatText(LangText(QStringLiteral("MeasPortWaiting")),
                                   {QLocale().toString(time.time(), QLocale::ShortFormat), PortReturnWaitMs / 1000}));
    };
    hooks.PortBack = [this](const QDateTime& time) {
        Panel1->setText(FormatText(LangText(QStringLiteral("MeasPortBack")),
                                   {QLocale().toString(time.time(), QLocale::ShortFormat)}));
    };
    // Undoes what the start did: other windows enabled, controls shown, the button enabled.
    // m_cyclic is cleared last.
    hooks.Finished = [this] {
        Panel1->clear();
        EnableOtherWindows();
        SetCyclicControls(false);
        Button2->setEnabled(true);
        m_cyclic = false;
    };
    ::RunCyclicDisplay(m_device, *link, hooks);
}

// Recording and publishing end before the window closes.
void TChanMeasForm::closeEvent(QCloseEvent* e)
{
    // While the cyclic display runs only its Stop button ends it.
    if (m_cyclic) {
        e->ignore();
        return;
    }
    StopRecording();
    StopPublishing();
    QMainWindow::closeEvent(e);
}

// A minimized window that is shown again is restored to its normal size.
void TChanMeasForm::showEvent(QShowEvent* e)
{
    if (isMinimized())
        showNormal();
    QMainWindow::showEvent(e);
}

// Activating a minimized window also restores it.
void TChanMeasForm::changeEvent(QEvent* e)
{
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && isMinimized())
        showNormal();
}
