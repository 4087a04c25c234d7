/*
 * Builds the terminal dialog and drives it. The constructor creates the widgets, actions and
 * reading timer. OpenTerminal prepares (drains input, selects the address, starts the timer) and
 * then runs the window modally. Each timer tick reads from Serial1 and hands the bytes to
 * m_receiver, which writes lines into the console list through TListConsole and into the capture
 * file; the tick then trims the console and feeds the hex dump. Typed keys, buttons and history
 * entries go out only when PortNotice reports a port, and m_history records what went out;
 * m_settings holds the macros and options read from and written to the terminal file.
 */
#include "Terminal.h"

#include "PortNotice.h"

#include "CommandList.h"

#include "LangBoxes.h"
#include "COMMLink.h"
#include "FileDialogTexts.h"
#include "IniFile.h"
#include "Language.h"
#include "LanguageComponent.h"
#include "OtlError.h"
#include "UserCmd.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QAbstractItemView>
#include <QListWidget>
#include <QLoggingCategory>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcTerminal, "otl.terminal", QtWarningMsg)

namespace {

// Sets the object name and returns the same pointer, so a widget is created and named in one
// expression.
template <class W>
W* Named(W* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// Marks a console line that a long received line continues in the next.
constexpr int WrappedRole = Qt::UserRole + 1;

// An item that never got the role yields an invalid QVariant, which toBool reads as false.
bool IsWrapped(const QListWidgetItem* item)
{
    return item->data(WrappedRole).toBool();
}

// The text copied for the selected lines: a line end after each, except
// between the pieces of one wrapped line, so the received line comes back
// whole.
QString SelectedText(const QListWidget* list, QList<int>* rows, int eventsEvery)
{
    QString text;
    int done = 0;
    for (int i = 0; i < list->count(); ++i) {
        const QListWidgetItem* item = list->item(i);
        if (!item->isSelected())
            continue;
        text += item->text();
        // Both the wrap mark and a selected next row are needed: a selected first piece without
        // its continuation still ends with a line end.
        const bool goesOn = IsWrapped(item) && i + 1 < list->count() && list->item(i + 1)->isSelected();
        if (!goesOn)
            text += QLatin1String("\r\n");
        if (rows)
            rows->append(i);
        // Pending events are processed after every eventsEvery selected rows, so a large selection
        // does not freeze the window; eventsEvery must not be zero, since it is a divisor.
        if (++done % eventsEvery == 0)
            ProcessPendingEvents();
    }
    return text;
}

// Milliseconds since the first call; the function-local clock starts on that call. The history
// uses it to time typed characters.
qint64 MonotonicMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

} // namespace

// The console list as the receiver sees it.
class TTerminalForm::TListConsole : public TConsoleLines {
public:
    // Wraps the list without owning it; it lives only for one tick.
    explicit TListConsole(QListWidget* list) : m_list(list) {}
    int Count() const override { return m_list->count(); }
    QString Line(int i) const override { return m_list->item(i)->text(); }
    void SetLine(int i, const QString& text) override
    {
        // The text is set only when it differs, so re-writing an unchanged open line raises no
        // item change.
        QListWidgetItem* item = m_list->item(i);
        if (item->text() != text)
            item->setText(text);
    }
    void Append(const QString& text) override { m_list->addItem(text); }
    void SetWrapped(int i) override { m_list->item(i)->setData(WrappedRole, true); }
    bool Wrapped(int i) const override { return IsWrapped(m_list->item(i)); }

private:
    QListWidget* m_list;
};

TTerminalForm::TTerminalForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TerminalForm"));
    setWindowTitle(QStringLiteral("Terminal"));
    setSizeGripEnabled(true);

    MenuBar = Named(new QMenuBar(this), "MenuBar");
    Datei1 = Named(MenuBar->addMenu(QStringLiteral("&Datei")), "Datei1");
    ScriptFileOpen = Named(Datei1->addAction(QStringLiteral("&Script-Datei öffnen")), "ScriptFileOpen");
    ScriptFileClose = Named(Datei1->addAction(QStringLiteral("S&cript-Datei schließen")), "ScriptFileClose");
    // Close stays disabled until a capture is open; UpdateCaptureEntries keeps both entries in
    // step afterwards.
    ScriptFileClose->setEnabled(false);
    CommandList = Named(Datei1->addAction(QStringLiteral("Befehlsliste &anzeigen")), "CommandList");
    CommandList->setCheckable(true);
    ClearEditor = Named(Datei1->addAction(QStringLiteral("&Löschen")), "ClearEditor");
    Datei1->addSeparator();
    Beenden1 = Named(Datei1->addAction(QStringLiteral("&Beenden")), "Beenden1");
    Ansicht1 = Named(MenuBar->addMenu(QStringLiteral("&Ansicht")), "Ansicht1");
    TimeStampItem = Named(Ansicht1->addAction(QStringLiteral("&Zeitstempel")), "TimeStampItem");
    TimeStampItem->setCheckable(true);
    HexViewItem = Named(Ansicht1->addAction(QStringLiteral("&Hex-Ansicht")), "HexViewItem");
    HexViewItem->setCheckable(true);

    EditCopy1 = Named(new QAction(QStringLiteral("&Kopieren"), this), "EditCopy1");
    EditCopy1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    EditCut1 = Named(new QAction(QStringLiteral("&Ausschneiden"), this), "EditCut1");
    EditCut1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    EditPaste1 = Named(new QAction(QStringLiteral("&Einfügen"), this), "EditPaste1");
    EditPaste1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    // Added to the dialog so the shortcuts work anywhere in the window; the popup offers only Copy
    // and Cut.
    addActions({EditCopy1, EditCut1, EditPaste1});
    PopupMenu1 = Named(new QMenu(this), "PopupMenu1");
    PopupMenu1->addActions({EditCopy1, EditCut1});

    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    CommandListEditor = Named(new QPlainTextEdit(this), "CommandListEditor");
    CommandListEditor->setReadOnly(true);
    CommandListEditor->setFont(fixed);
    CommandListEditor->hide();
    Editor = Named(new QListWidget(this), "Editor");
    Editor->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Editor->setUniformItemSizes(true);
    Editor->setFont(fixed);
    Editor->setContextMenuPolicy(Qt::CustomContextMenu);
    // The console starts with one empty line, the open line that received text continues.
    Editor->addItem(QString());
    // The filter turns key presses in the console into sent text.
    Editor->installEventFilter(this);
    HexView = Named(new QPlainTextEdit(this), "HexView");
    HexView->setReadOnly(true);
    HexView->setFont(fixed);
    HexView->setLineWrapMode(QPlainTextEdit::NoWrap);
    // A day of streaming stays within a few hundred megabytes.
    HexView->setMaximumBlockCount(200000);
    HexView->hide();
    Splitter1 = Named(new QSplitter(Qt::Vertical, this), "Splitter1");
    Splitter1->addWidget(CommandListEditor);
    Splitter1->addWidget(Editor);
    Splitter1->addWidget(HexView);
    // Stretch goes to index 1, the console, so the command list and hex view keep their height
    // when the window grows.
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setChildrenCollapsible(false);

    auto* panel = Named(new QWidget(this), "Panel1");
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    for (int n = 1; n <= MacroCount; ++n) {
        auto* b = new QPushButton(panel);
        b->setObjectName(QStringLiteral("Button") + QString::number(n));
        b->setAutoDefault(false);
        // TabFocus keeps a mouse click from taking focus away from the console; autoDefault off
        // keeps a focused button from becoming the dialog's default.
        b->setFocusPolicy(Qt::TabFocus);
        b->installEventFilter(this);
        // Seven columns per row: button 8 lands at row (7 / 7) = 1, column (7 % 7) = 0.
        grid->addWidget(b, (n - 1) / 7, (n - 1) % 7);
        // The lambda captures n, so one slot serves every button.
        connect(b, &QPushButton::clicked, this, [this, n] { ButtonClick(n); });
        Buttons[size_t(n - 1)] = b;
    }
    HistoryLabel = Named(new QLabel(QStringLiteral("&Verlauf:"), panel), "HistoryLabel");
    HistoryBox = Named(new QComboBox(panel), "HistoryBox");
    HistoryBox->setMinimumContentsLength(14);
    HistoryBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    HistoryLabel->setBuddy(HistoryBox);
    HistoryBox->installEventFilter(this);
    auto* history = new QVBoxLayout;
    history->addWidget(HistoryLabel);
    history->addWidget(HistoryBox);
    history->addStretch(1);
    // The history spans three grid rows in column 7, right of the seven button columns.
    grid->addLayout(history, 0, 7, 3, 1);

    PortNotice = new TPortNotice(this);

    auto* main = new QVBoxLayout(this);
    main->setMenuBar(MenuBar);
    main->addWidget(Splitter1, 1);
    main->addWidget(PortNotice);
    main->addWidget(panel);
    resize(760, 520);

    ComReadTimer = Named(new QTimer(this), "ComReadTimer");
    // The timer is stopped at the start of each tick and restarted at its end; see
    // ComReadTimerTimer.
    ComReadTimer->setInterval(50);

    SaveDialogTerminalFile = Named(new TFileDialogTexts(this), "SaveDialogTerminalFile");
    SaveDialogTerminalFile->SetTitle(QStringLiteral("Terminal-Mitschnitt speichern unter:"));
    SaveDialogTerminalFile->SetFilter(QStringLiteral("Textdateien (*.txt)|*.TXT"));
    SaveDialogTerminalFile->SetDefaultExt(QStringLiteral("TXT"));

    connect(ComReadTimer, &QTimer::timeout, this, &TTerminalForm::ComReadTimerTimer);
    connect(ScriptFileOpen, &QAction::triggered, this, &TTerminalForm::ScriptFileClick);
    connect(ScriptFileClose, &QAction::triggered, this, &TTerminalForm::ScriptFileClick);
    connect(CommandList, &QAction::triggered, this, &TTerminalForm::CommandListClick);
    connect(ClearEditor, &QAction::triggered, this, &TTerminalForm::ClearEditorClick);
    connect(Beenden1, &QAction::triggered, this, &TTerminalForm::Beenden1Click);
    connect(TimeStampItem, &QAction::toggled, this, &TTerminalForm::SetTimeStamps);
    connect(HexViewItem, &QAction::toggled, this, &TTerminalForm::SetHexView);
    connect(EditCopy1, &QAction::triggered, this, &TTerminalForm::EditCopy1Click);
    connect(EditCut1, &QAction::triggered, this, &TTerminalForm::EditCut1Click);
    // Paste does nothing: what would it send, and when?
    connect(Editor, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu1->popup(Editor->viewport()->mapToGlobal(pos)); });
    connect(HistoryBox, &QComboBox::activated, this, &TTerminalForm::HistoryChosen);

    // The receiver reports a failed capture write through this callback, which closes the capture.
    m_receiver.OnCaptureFailed = [this] { CaptureFailed(); };

    RunSaveDialog = [this] { return SaveDialogTerminalFile->AskSave(this); };
    RunYesNoBox = [this](const QString& caption, const QString& text) { return LangAskYesNo(this, caption, text); };
    // Either answer goes on receiving.
    RunWriteErrorBox = [this](const QString& caption, const QString& text) { LangWarning(this, caption, text, true); };

    Language1 = Named(new TLanguage(this), "Language1");
    Language1->SetFormAlias(QStringLiteral("TerminalForm"));
    // Fills the button texts from the current m_settings; LoadTerminalFile does it again once the
    // file is read.
    InitButtons();
}

TTerminalForm::~TTerminalForm() = default;

void TTerminalForm::LoadTerminalFile(const QString& fileName)
{
    m_fileName = fileName;
    QString error;
    // The returned settings are used even when an error was reported.
    m_settings = ReadTerminalFile(fileName, &error);
    // The buttons keep their built-in commands, and the file is never
    // written over.
    if (!error.isEmpty())
        LinkUi().ShowMessage(QGuiApplication::applicationDisplayName(), error);
    m_history.SetEntries(m_settings.history);
    // setChecked emits toggled only on a change of state, so the explicit calls below apply the
    // options even when a box already had that state.
    TimeStampItem->setChecked(m_settings.timeStamps);
    HexViewItem->setChecked(m_settings.hexView);
    SetTimeStamps(m_settings.timeStamps);
    SetHexView(m_settings.hexView);
    UpdateHistoryBox();
    // The macros were replaced, so the button texts are rebuilt.
    InitButtons();
}

bool TTerminalForm::SaveTerminalFile()
{
    // Without a loaded terminal file there is nothing to write, which counts as success.
    if (m_fileName.isEmpty())
        return true;
    // Typing in progress is ended first, so it is settled before the entries are taken.
    m_history.EndTyping();
    m_settings.history = m_history.Entries();
    QString reason;
    if (WriteTerminalFile(m_fileName, m_settings, &reason))
        return true;
    qCWarning(lcTerminal) << "terminal file not saved:" << m_fileName << reason;
    LinkUi().ShowMessage(QGuiApplication::applicationDisplayName(),
                         FormatText(LangText(QStringLiteral("TerminalFileNotSaved")), {m_fileName, reason}));
    return false;
}

void TTerminalForm::InitButtons()
{
    // The title column follows the current language; the tooltip reads "title : command".
    m_titleColumn = TitleColumn(CurrentLanguageId());
    for (int n = 1; n <= MacroCount; ++n) {
        const TMacro& m = Macro(n);
        QPushButton* b = Buttons[size_t(n - 1)];
        b->setText(m.Title(m_titleColumn));
        b->setToolTip(m.Title(m_titleColumn) + QStringLiteral(" : ") + m.command);
    }
}

void TTerminalForm::PrepareOpening(int address)
{
    try {
        InitButtons();
        Editor->setFocus();
        UpdateCaptureEntries();
        // With a CommLink the link drains its input; otherwise bytes are read one at a time until
        // InQueue reaches 0 or a read fails, and then a beep sounds.
        if (TCOMMLink* link = CommLink()) {
            link->DrainInput();
        } else {
            for (char c; Serial1().InQueue() > 0 && Serial1().Read(&c, 1) == 1;)
                ;
            LinkUi().Beep();
        }
        // Address 7 sends "G07"; any address outside 0..99 sends nothing.
        if (address >= 0 && address <= 99)
            SendText(QStringLiteral("G") + QString::number(address).rightJustified(2, QLatin1Char('0')));
        // A selection left from the last opening is kept; only an empty selection moves to the
        // last line.
        if (Editor->selectedItems().isEmpty())
            SelectLastLine();
        StartReading();
    } catch (...) {
        StopReading();
        throw;
    }
}

void TTerminalForm::OpenTerminal(int address)
{
    {
        // The inner block scopes THide, so the progress display is hidden when preparing ends, by
        // return or by exception, before exec shows the window.
        ShowProgress(LangText(QStringLiteral("PleaseWait")), false, false);
        struct THide {
            ~THide() { HideProgress(); }
        } hide;
        PrepareOpening(address);
    }
    exec();
    // exec returns once the window is closed, so reading stops here as well.
    StopReading();
}

void TTerminalForm::StartReading()
{
    m_reading = true;
    ComReadTimer->start();
}

void TTerminalForm::StopReading()
{
    m_reading = false;
    ComReadTimer->stop();
}

void TTerminalForm::ComReadTimerTimer()
{
    // Ticks never overlap, even when a message box of this tick runs the
    // event loop.
    ComReadTimer->stop();
    // The port may have come back, or gone, since the last tick.
    PortNotice->Refresh();
    const int waiting = Serial1().InQueue();
    if (waiting > 0) {
        // At most MaxBytesPerTick bytes per tick; the rest stays queued for the next tick.
        QByteArray bytes(qMin(waiting, MaxBytesPerTick), '\0');
        const int got = Serial1().Read(bytes.data(), int(bytes.size()));
        // A negative result from Read leaves an empty array, which still passes through the steps
        // below.
        bytes.resize(qMax(got, 0));
        m_received += bytes.size();
        // Following is decided before Receive, because Receive may append lines and the check
        // needs the old last line: the console follows only while its last line is selected.
        bool follow = Editor->count() == 0;
        if (!follow) {
            QListWidgetItem* last = Editor->item(Editor->count() - 1);
            follow = last->isSelected();
        }
        TListConsole console(Editor);
        m_receiver.Receive(bytes, console, &m_capture);
        // Trimming after each receive keeps the list within ConsoleLineCap.
        TrimConsole();
        // Bytes arriving while the hex view is off are never fed, so the hex offsets count only
        // the bytes fed while it was shown.
        if (HexViewItem->isChecked())
            ShowHexRows(m_hex.Feed(bytes));
        if (follow)
            SelectLastLine();
    }
    // A StopReading during this tick, for example from a message box that closed the window, keeps
    // the timer stopped.
    if (m_reading)
        ComReadTimer->start();
}

void TTerminalForm::ShowHexRows(const QStringList& rows)
{
    const QString open = m_hex.OpenRow();
    // Nothing changes when there are no new rows, no open row on screen and none now.
    if (rows.isEmpty() && !m_hexOpenRowShown && open.isEmpty())
        return;
    QTextCursor cursor(HexView->document());
    cursor.beginEditBlock();
    if (m_hexOpenRowShown) {
        // The row that was still open is shown again, now longer or complete.
        cursor.movePosition(QTextCursor::End);
        cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    } else if (!HexView->document()->isEmpty()) {
        cursor.movePosition(QTextCursor::End);
        cursor.insertBlock();
    }
    cursor.movePosition(QTextCursor::End);
    // Example: an open row of 10 bytes was shown and 6 more arrive; the shown row is removed, the
    // completed row is inserted, open is empty, and m_hexOpenRowShown becomes false.
    QStringList all = rows;
    if (!open.isEmpty())
        all << open;
    cursor.insertText(all.join(QLatin1Char('\n')));
    cursor.endEditBlock();
    m_hexOpenRowShown = !open.isEmpty();
    // A row that ended exactly leaves the document ending on a full row:
    // the next rows start a new block.
    HexView->verticalScrollBar()->setValue(HexView->verticalScrollBar()->maximum());
}

void TTerminalForm::TrimConsole()
{
    const int count = Editor->count();
    // A cap of 0 or less turns trimming off.
    if (ConsoleLineCap <= 0 || count <= ConsoleLineCap)
        return;
    // One removal of many rows lays the list out once.
    Editor->model()->removeRows(0, count - ConsoleLineCap + ConsoleLineCap / 10);
}

void TTerminalForm::SelectLastLine()
{
    if (Editor->count() == 0)
        return;
    const int last = Editor->count() - 1;
    // ClearAndSelect leaves only the last line selected, which is the sign ComReadTimerTimer reads
    // as following.
    Editor->setCurrentRow(last, QItemSelectionModel::ClearAndSelect);
    Editor->scrollToItem(Editor->item(last));
}

bool TTerminalForm::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == Editor && e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        const bool focusKey = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        const bool command = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        // Tab and Backtab still move focus, Ctrl/Alt/Meta combinations reach the shortcuts such as
        // Ctrl+C, and keys without text, such as the arrows, still move the selection; any other
        // key is sent and consumed.
        if (!focusKey && !command && !key->text().isEmpty()) {
            SendTyped(key->text());
            return true;
        }
    }
    if (watched == HistoryBox && !HistoryBox->view()->isVisible()) {
        // Scrolling through a closed drop-down would send every entry it
        // passes; a command goes out only when chosen from the open list.
        if (e->type() == QEvent::Wheel)
            return true;
        if (e->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(e);
            // Alt with an arrow key opens the drop-down, so it is let through.
            const bool opens = key->modifiers() & Qt::AltModifier;
            switch (key->key()) {
            case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_PageUp: case Qt::Key_PageDown:
            case Qt::Key_Home: case Qt::Key_End:
                if (!opens)
                    return true;
                break;
            default:
                break;
            }
        }
    }
    // A right click on a command button opens its assignment and is consumed, so the button does
    // not send.
    if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) {
        for (int n = 1; n <= MacroCount; ++n)
            if (watched == Buttons[size_t(n - 1)]) {
                AssignKey(n);
                return true;
            }
    }
    return QDialog::eventFilter(watched, e);
}

void TTerminalForm::SendTyped(const QString& text)
{
    // Without a port the key would go nowhere; the notice says so, and the
    // history keeps only what went out.
    if (!PortNotice->Refresh())
        return;
    // No local echo: the instrument's echo comes back through the receiver.
    SendText(text);
    // The entries are compared before and after, so the box is rebuilt only when typing changed
    // the history.
    const QStringList before = m_history.Entries();
    for (const QChar c : text)
        m_history.Typed(c, MonotonicMs());
    if (m_history.Entries() != before)
        UpdateHistoryBox();
    SelectLastLine();
}

void TTerminalForm::SendCommand(const QString& command)
{
    // Typing in progress is ended before a whole command goes out.
    m_history.EndTyping();
    if (!PortNotice->Refresh()) {
        // Focus returns to the console either way, so typing goes on there.
        Editor->setFocus();
        return;
    }
    SendText(command);
    m_history.Add(command);
    UpdateHistoryBox();
    Editor->setFocus();
    SelectLastLine();
}

void TTerminalForm::ButtonClick(int n)
{
    if (n >= 1 && n <= MacroCount)
        SendCommand(Macro(n).command);
}

void TTerminalForm::HistoryChosen(int index)
{
    const QStringList entries = m_history.Entries();
    // The box lists the entries in the same order (UpdateHistoryBox), so the index picks the entry
    // shown.
    if (index >= 0 && index < entries.size())
        SendCommand(entries.at(index));
    // The box shows no choice afterwards, ready for the next pick.
    HistoryBox->setCurrentIndex(-1);
}

void TTerminalForm::UpdateHistoryBox()
{
    // The blocker keeps clear and addItem from emitting the box's signals while it is rebuilt.
    const QSignalBlocker block(HistoryBox);
    HistoryBox->clear();
    for (const QString& cmd : m_history.Entries())
        HistoryBox->addItem(TCommandHistory::Shown(cmd));
    HistoryBox->setCurrentIndex(-1);
    // An empty history leaves the box disabled.
    HistoryBox->setEnabled(HistoryBox->count() > 0);
}

void TTerminalForm::AssignKey(int n)
{
    if (n < 1 || n > MacroCount)
        return;
    // The form is created once, on first use, as a child of the dialog.
    if (!UserCmdForm)
        UserCmdForm = new TUserCmdForm(this);
    TMacro& m = Macro(n);
    QString title = m.Title(m_titleColumn);
    QString command = m.command;
    // Execute edits title and command in place; false leaves the macro unchanged.
    if (!UserCmdForm->Execute(title, command))
        return;
    // One title for every language: the user named the button, not a
    // translator.
    m.title = {title, title, title};
    m.command = command;
    Buttons[size_t(n - 1)]->setText(title);
    // The assignment is written only when SettingsIni is set and returns a file; OnSettingsSaved
    // learns whether the write succeeded.
    if (TIniFile* settings = SettingsIni ? SettingsIni() : nullptr) {
        const bool saved = WriteKeyAssignment(*settings, n, title, command);
        if (OnSettingsSaved)
            OnSettingsSaved(saved);
    }
}

void TTerminalForm::UpdateCaptureEntries()
{
    ScriptFileOpen->setEnabled(!m_capture.IsOpen());
    ScriptFileClose->setEnabled(m_capture.IsOpen());
}

void TTerminalForm::ScriptFileClick()
{
    if (m_capture.IsOpen())
        StopCapture();
    else
        StartCapture();
}

void TTerminalForm::StartCapture()
{
    const QString name = RunSaveDialog ? RunSaveDialog() : QString();
    // An empty name, from a cancelled dialog or a missing RunSaveDialog, starts nothing.
    if (name.isEmpty())
        return;
    // A file that cannot be created leaves the capture off, without a word.
    if (!m_capture.Open(name))
        qCInfo(lcTerminal) << "capture file not created:" << name;
    UpdateCaptureEntries();
}

void TTerminalForm::StopCapture()
{
    // Without RunYesNoBox, or on the answer no, the capture stays open.
    if (!RunYesNoBox
        || !RunYesNoBox(LangText(QStringLiteral("LoggFileCap")), LangText(QStringLiteral("BreakLoggFile"))))
        return;
    m_capture.Close();
    UpdateCaptureEntries();
}

void TTerminalForm::CloseCapture()
{
    m_capture.Close();
    UpdateCaptureEntries();
}

void TTerminalForm::CaptureFailed()
{
    // The name is taken before CloseCapture, for the log and the message.
    const QString name = m_capture.FileName();
    qCWarning(lcTerminal) << "capture write failed:" << name << m_capture.ErrorReason();
    LinkUi().Beep();
    if (RunWriteErrorBox)
        RunWriteErrorBox(LangText(QStringLiteral("LoggFile")),
                         FormatText(LangText(QStringLiteral("FileWriteError")), {name}));
    CloseCapture();
}

void TTerminalForm::CommandListClick()
{
    // The toggle follows the editor's visibility, not the action's check state.
    const bool show = CommandListEditor->isHidden();
    if (show && !m_commandListLoaded) {
        // Shown as the general error handler shows errors; the next click
        // tries again.
        QString text;
        try {
            text = ReadCommandList(ProgramDirectory);
        } catch (const EOtlError& e) {
            // Triggering a checkable action has already checked it, so it is unchecked again when
            // the list cannot be read.
            CommandList->setChecked(false);
            LinkUi().ShowError(e.Text());
            return;
        }
        CommandListEditor->setPlainText(text);
        // The list is read once; later clicks only show or hide it.
        m_commandListLoaded = true;
    }
    CommandListEditor->setVisible(show);
    CommandList->setChecked(show);
}

void TTerminalForm::EditCopy1Click()
{
    TBusyGuard busy;
    // Events are processed every 100 selected lines while the text is gathered.
    const QString text = SelectedText(Editor, nullptr, 100);
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

void TTerminalForm::EditCut1Click()
{
    TBusyGuard busy;
    QList<int> rows;
    const QString text = SelectedText(Editor, &rows, 500);
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
    // Cutting the last line means the open line that received text continues is gone.
    const bool openLineCut = !rows.isEmpty() && rows.last() == Editor->count() - 1;
    // Rows go from last to first, so the indexes still to be removed stay valid.
    for (qsizetype k = rows.size() - 1; k >= 0; --k) {
        const int row = rows.at(k);
        // A piece whose continuation goes no longer runs into what follows.
        if (row > 0 && (k == 0 || rows.at(k - 1) != row - 1))
            Editor->item(row - 1)->setData(WrappedRole, QVariant());
        // takeItem only removes the item from the list, so it is deleted here.
        delete Editor->takeItem(row);
        if ((rows.size() - k) % 100 == 0)
            ProcessPendingEvents();
    }
    // Received text never continues a line that was already complete.
    if (openLineCut && Editor->count() > 0)
        Editor->addItem(QString());
}

void TTerminalForm::ClearEditorClick()
{
    Editor->clear();
    // The console starts again as it started: one empty line, followed.
    Editor->addItem(QString());
    SelectLastLine();
    // The hex dump restarts as well, with offsets from 0 and no open row on screen.
    m_hex.Clear();
    HexView->clear();
    m_hexOpenRowShown = false;
}

void TTerminalForm::Beenden1Click()
{
    close();
}

void TTerminalForm::closeEvent(QCloseEvent* e)
{
    // The capture goes on at the next opening.
    StopReading();
    QDialog::closeEvent(e);
}

void TTerminalForm::reject()
{
    // Escape also closes through reject, so reading stops on this path too.
    StopReading();
    QDialog::reject();
}

void TTerminalForm::SetTimeStamps(bool on)
{
    m_settings.timeStamps = on;
    m_receiver.TimeStamps = on;
    // Reached both from the toggled signal and directly; the check keeps the two from calling each
    // other again.
    if (TimeStampItem->isChecked() != on)
        TimeStampItem->setChecked(on);
}

void TTerminalForm::SetHexView(bool on)
{
    m_settings.hexView = on;
    // The hex view is fed only while it is checked (ComReadTimerTimer); the check below keeps the
    // menu entry in step when called directly.
    HexView->setVisible(on);
    if (HexViewItem->isChecked() != on)
        HexViewItem->setChecked(on);
}
