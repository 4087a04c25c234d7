/*
 * A free-standing window that shows the protocol trace and lets the user switch recording on,
 * filter by command, save the shown rows and clear the trace. Data flows from the trace through
 * TTraceModel and a QSortFilterProxyModel on the command column into the table. The constructor
 * hooks three callbacks of the trace and the destructor unhooks them. New records only start a
 * short single-shot timer. Refresh, run by that timer or called directly, syncs the model, keeps
 * the view at the bottom when it was there and updates the count.
 */
#include "TraceWin.h"

#include "FileDialogTexts.h"
#include "Language.h"
#include "LanguageComponent.h"
#include "LinkUi.h"
#include "Trace.h"
#include "TraceModel.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QShowEvent>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Sets the object name and hands the widget back, so a widget is made and named in one expression.
template <class W>
W* Named(W* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

} // namespace

TTraceForm::TTraceForm(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("TraceForm"));
    setWindowTitle(QStringLiteral("Protocol Trace"));

    TraceOn = Named(new QCheckBox(QStringLiteral("&Record exchanges"), this), "TraceOn");
    FilterLabel = Named(new QLabel(QStringLiteral("&Filter by command:"), this), "FilterLabel");
    FilterEdit = Named(new QLineEdit(this), "FilterEdit");
    FilterEdit->setClearButtonEnabled(true);
    FilterLabel->setBuddy(FilterEdit);

    Model = new TTraceModel(ProtocolTrace(), this);
    Filtered = new QSortFilterProxyModel(this);
    Filtered->setSourceModel(Model);
    Filtered->setFilterKeyColumn(TTraceModel::ColCommand);
    Filtered->setFilterCaseSensitivity(Qt::CaseSensitive);   // commands are

    TraceList = Named(new QTableView(this), "TraceList");
    TraceList->setModel(Filtered);
    TraceList->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    TraceList->setSelectionBehavior(QAbstractItemView::SelectRows);
    TraceList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TraceList->setWordWrap(false);
    TraceList->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Fixed row heights and column widths: a new row never makes the view
    // measure the rows it already has.
    TraceList->verticalHeader()->hide();
    TraceList->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The row height comes from the font plus 4 px and is set once for all rows.
    TraceList->verticalHeader()->setDefaultSectionSize(TraceList->fontMetrics().height() + 4);
    TraceList->horizontalHeader()->setStretchLastSection(true);
    TraceList->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);

    FileStatus = Named(new QLabel(this), "FileStatus");
    FileStatus->setWordWrap(true);
    FileStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ShownCount = Named(new QLabel(this), "ShownCount");
    SaveButton = Named(new QPushButton(QStringLiteral("&Save..."), this), "SaveButton");
    ClearButton = Named(new QPushButton(QStringLiteral("C&lear"), this), "ClearButton");
    CloseButton = Named(new QPushButton(QStringLiteral("&Close"), this), "CloseButton");

    SaveDialog = Named(new TFileDialogTexts(this), "SaveDialog");
    SaveDialog->SetTitle(QStringLiteral("Save Protocol Trace"));
    SaveDialog->SetFilter(QStringLiteral("Trace files (*.log)|*.log|Text files (*.txt)|*.txt|All files (*.*)|*.*"));
    SaveDialog->SetDefaultExt(QStringLiteral("log"));

    auto* top = new QHBoxLayout;
    top->addWidget(TraceOn);
    top->addStretch(1);
    top->addWidget(FilterLabel);
    top->addWidget(FilterEdit, 1);
    auto* status = new QHBoxLayout;
    status->addWidget(FileStatus, 1);
    status->addWidget(ShownCount);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(SaveButton);
    buttons->addWidget(ClearButton);
    buttons->addWidget(CloseButton);
    auto* main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addWidget(TraceList, 1);
    main->addLayout(status);
    main->addLayout(buttons);
    setTabOrder(TraceOn, FilterEdit);
    setTabOrder(FilterEdit, TraceList);
    setTabOrder(TraceList, SaveButton);
    setTabOrder(SaveButton, ClearButton);
    setTabOrder(ClearButton, CloseButton);
    resize(960, 520);

    // Exchanges come in bursts: the view takes them in at most ten times a
    // second, however many there were.
    m_refresh = new QTimer(this);
    m_refresh->setSingleShot(true);
    m_refresh->setInterval(100);
    connect(m_refresh, &QTimer::timeout, this, &TTraceForm::Refresh);

    TProtocolTrace& trace = ProtocolTrace();
    // The timer is started only when idle, so a steady stream of records cannot keep pushing the
    // refresh back.
    trace.OnRecorded = [this] {
        if (!m_refresh->isActive())
            m_refresh->start();
    };
    // A cleared trace is shown at once rather than at the next tick.
    trace.OnCleared = [this] { Refresh(); };
    trace.OnFileFailed = [this](const QString& message) { FileFailed(message); };

    // The toggled signal fires only when the box's state changes, so setChecked with the current
    // state does not reach the trace again.
    connect(TraceOn, &QCheckBox::toggled, this, [this](bool on) {
        ProtocolTrace().SetActive(on);
        UpdateStatus();
    });
    connect(FilterEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        Filtered->setFilterFixedString(text);
        UpdateCount();
    });
    connect(SaveButton, &QPushButton::clicked, this, [this] { SaveClick(); });
    connect(ClearButton, &QPushButton::clicked, this, [this] { ClearClick(); });
    connect(CloseButton, &QPushButton::clicked, this, &QWidget::close);

    Language1 = Named(new TLanguage(this), "Language1");
    Language1->SetFormAlias(QStringLiteral("TraceForm"));
    // The table's accessible name follows the window title. Column widths are refitted because
    // titles and direction words change width with the language.
    connect(Language1, &TLanguage::LanguageChanged, this, [this] {
        Model->ReloadTexts();
        TraceList->setAccessibleName(windowTitle());
        UpdateStatus();
        UpdateCount();
        FitColumns();
    });
    UpdateStatus();
    UpdateCount();
    FitColumns();
}

TTraceForm::~TTraceForm()
{
    TProtocolTrace& trace = ProtocolTrace();
    // The callbacks capture this; left in place, they would call into a destroyed window.
    trace.OnRecorded = nullptr;
    trace.OnCleared = nullptr;
    trace.OnFileFailed = nullptr;
}

void TTraceForm::OpenTrace()
{
    // Checking the box switches recording on through the toggled handler.
    TraceOn->setChecked(true);
    Refresh();
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
    TraceList->setFocus();
}

bool TTraceForm::StartFileTrace(const QString& path)
{
    TProtocolTrace& trace = ProtocolTrace();
    // Recording is switched on whether or not the file opened; the result only tells the caller.
    const bool opened = trace.SetFile(path);
    TraceOn->setChecked(true);
    UpdateStatus();
    return opened;
}

void TTraceForm::Refresh()
{
    // Stopping the timer drops a pending timed refresh, since this call already covers it.
    m_refresh->stop();
    QScrollBar* bar = TraceList->verticalScrollBar();
    // Follows the newest exchange unless the user scrolled away from it.
    const bool atEnd = bar->value() >= bar->maximum();
    Model->Sync();
    if (atEnd)
        TraceList->scrollToBottom();
    UpdateCount();
}

void TTraceForm::showEvent(QShowEvent* e)
{
    // The box follows the trace's state, which may have been switched elsewhere while the window
    // was hidden.
    TraceOn->setChecked(ProtocolTrace().IsActive());
    Refresh();
    QWidget::showEvent(e);
}

void TTraceForm::UpdateStatus()
{
    const TProtocolTrace& trace = ProtocolTrace();
    // A file error takes precedence over the open-file and no-file texts.
    if (!trace.FileError().isEmpty())
        FileStatus->setText(trace.FileError());
    else if (trace.FileOpen())
        FileStatus->setText(FormatText(LangText(QStringLiteral("TraceFileStatus")), {trace.FileName()}));
    else
        FileStatus->setText(LangText(QStringLiteral("TraceNoFile")));
}

void TTraceForm::UpdateCount()
{
    // Shows how many rows pass the filter out of all the rows the model holds.
    ShownCount->setText(FormatText(LangText(QStringLiteral("TraceShown")), {Filtered->rowCount(), Model->rowCount()}));
}

void TTraceForm::FitColumns()
{
    const QFontMetrics cells(TraceList->font());
    const QFontMetrics titles(TraceList->horizontalHeader()->font());
    // Each column before the bytes column gets the wider of its sample string and its title, plus
    // padding; the bytes column stretches over the rest.
    const int pad = 2 * TraceList->style()->pixelMetric(QStyle::PM_HeaderMargin) + 16;
    const QString widest[] = {
        QStringLiteral("0000-00-00 00:00:00.000000"),
        Model->DirectionText(true).size() > Model->DirectionText(false).size() ? Model->DirectionText(true)
                                                                               : Model->DirectionText(false),
        QStringLiteral("f0P00-0000"),
        QStringLiteral("-0"),
        QStringLiteral("00000.000"),
    };
    for (int c = 0; c < TTraceModel::ColBytes; ++c) {
        const int title = titles.horizontalAdvance(Model->headerData(c, Qt::Horizontal).toString());
        TraceList->setColumnWidth(c, std::max(cells.horizontalAdvance(widest[c]), title) + pad);
    }
}

void TTraceForm::FileFailed(const QString& message)
{
    // Told here, in a window that does not wait for an answer: the failure
    // comes in the middle of an exchange, which a message box would hold up.
    UpdateStatus();
    // The message replaces whatever UpdateStatus put there.
    FileStatus->setText(message);
    LinkUi().Beep();
    // A hidden window is shown so the failure is seen; raise brings it forward either way.
    if (!isVisible())
        show();
    raise();
}

bool TTraceForm::SaveClick()
{
    // The model first takes in everything recorded, so the file holds what the trace has now.
    Refresh();
    QString path;
    // When RunSaveDialog is set it replaces the file dialog; either way an empty path means the
    // user cancelled.
    if (RunSaveDialog) {
        path = RunSaveDialog();
    } else {
        QFileDialog dialog(this, SaveDialog->Title(), ProgramDirectory, SaveDialog->QtFilter());
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(SaveDialog->DefaultExt());
        path = ExecFileDialog(dialog, SaveDialog->Kind(), ProgramDirectory);
    }
    if (path.isEmpty())
        return false;
    QByteArray text;
    for (int r = 0; r < Filtered->rowCount(); ++r) {
        // Proxy rows are mapped back to trace rows, so the file holds exactly the filtered rows,
        // in the order shown.
        text += TraceLine(Model->Entry(Filtered->mapToSource(Filtered->index(r, 0)).row()));
        text += '\n';
    }
    QSaveFile f(path);
    // Unbuffered: a buffered QSaveFile takes a short write on a full disk
    // for a whole one and commits the truncated file.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || f.write(text) != text.size() || !f.commit()) {
        LinkUi().ShowError(FormatText(LangText(QStringLiteral("TraceSaveError")), {path, f.errorString()}));
        return false;
    }
    return true;
}

void TTraceForm::ClearClick()
{
    // The view follows through the trace's OnCleared callback.
    ProtocolTrace().Clear();
}
