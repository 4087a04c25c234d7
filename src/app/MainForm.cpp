/*
 * Builds the main window as a thin strip that holds only the menu bar and a port-status label, and
 * sends each menu command to the window or operation that serves it. The constructor creates the
 * menus and wires every command through one wrapper that catches EOtlError and shows it. It also
 * connects the port watcher and language changes to ShowPortStatus and FitToMenu. UpdateCommands
 * enables commands from the windows Forms() holds at the moment it runs. The snapshot commands
 * save the bus state into an empty folder, and restore it in two passes: a preview read builds a
 * plan the user confirms, then an apply with a re-read reports what still differs.
 */
#include "MainForm.h"

#include "WindowDesk.h"

#include "About.h"
#include "FileDialogTexts.h"
#include "App.h"
#include "ComWahl.h"
#include "DeviceForm.h"
#include "ValStore.h"
#include "Terminal.h"
#include "ITTFrm.h"
#include "ShowHelp.h"
#include "TTFrm.h"
#include "TxtEdit.h"
#include "TraceWin.h"
#include "Output.h"
#include "Funktion.h"
#include "LanguageComponent.h"
#include "LanguageMenu.h"
#include "OtlError.h"
#include "LinkUi.h"
#include "Msgbox.h"
#include "PortStatus.h"
#include "PortWatch.h"
#include "PortNotice.h"
#include "Serial.h"
#include "Settings.h"
#include "PlanDialog.h"
#include "Snapshot.h"
#include "Transaction.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QScreen>
#include <QMenuBar>
#include <QTableWidget>
#include <QToolBar>

#include <algorithm>

namespace {
// The status beside the menus asks for the room of its longest state, so
// the strip keeps its width while the port comes and goes.
class TStatusLabel : public QLabel {
public:
    using QLabel::QLabel;
    // Stores the width the label must reserve and calls updateGeometry, so the menu bar's corner
    // layout asks for sizeHint again at once instead of on some later relayout.
    void SetRoom(int width)
    {
        m_room = width;
        updateGeometry();
    }
    // The hint takes the larger of the text's own size and the reserved room, so a short state
    // still takes the width of the widest one; the height comes from the text because the room's
    // height is 0.
    QSize sizeHint() const override { return QLabel::sizeHint().expandedTo(QSize(m_room, 0)); }
    // Returning the full hint as the minimum keeps the layout from squeezing the label below the
    // reserved room when the menu bar is tight.
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    // Zero until ShowPortStatus first measures the states, so until then the label sizes to its
    // text alone.
    int m_room = 0;
};
} // namespace

TMainForm::TMainForm(const QStringList& args, QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("OTL-Control"));

    // Every menu and action gets an object name equal to its member name, so each can be looked up
    // by name with findChild.
    Datei1 = addMenu("Datei1", QStringLiteral("&File"));
    Editor = addCommand(Datei1, "Editor", QStringLiteral("Text &Editor"));
    Terminal1 = addCommand(Datei1, "Terminal1", QStringLiteral("&Terminal"));
    SaveSnapshot1 = addCommand(Datei1, "SaveSnapshot1", QStringLiteral("Save bus &snapshot..."));
    RestoreSnapshot1 = addCommand(Datei1, "RestoreSnapshot1", QStringLiteral("&Restore bus snapshot..."));
    N1 = addSeparator(Datei1, "N1");
    Beenden1 = addCommand(Datei1, "Beenden1", QStringLiteral("E&xit"));

    Geraete1 = addMenu("Geraete1", QStringLiteral("&Devices"));
    DevList1 = addCommand(Geraete1, "DevList1", QStringLiteral("List"));
    N2 = addSeparator(Geraete1, "N2");
    Programmieren1 = addCommand(Geraete1, "Programmieren1", QStringLiteral("&Programming"));
    Messwertspeicher1 = addCommand(Geraete1, "Messwertspeicher1", QStringLiteral("Data &Memory"));
    Funktionen = addCommand(Geraete1, "Funktionen", QStringLiteral("&Functions"));

    Messstellen1 = addMenu("Messstellen1", QStringLiteral("&Meas. Points"));
    Mestellenliste1 = addCommand(Messstellen1, "Mestellenliste1", QStringLiteral("&List"));
    N3 = addSeparator(Messstellen1, "N3");
    Steckerprog1 = addCommand(Messstellen1, "Steckerprog1", QStringLiteral("&Programming"));
    MeasValues = addCommand(Messstellen1, "MeasValues", QStringLiteral("&Measured Values"));

    Ausgangsmodule1 = addMenu("Ausgangsmodule1", QStringLiteral("&Output Modules"));
    Liste1 = addCommand(Ausgangsmodule1, "Liste1", QStringLiteral("&List"));
    N4 = addSeparator(Ausgangsmodule1, "N4");
    OutModulProg = addCommand(Ausgangsmodule1, "OutModulProg", QStringLiteral("&Programming"));

    Setup1 = addMenu("Setup1", QStringLiteral("&Setup"));
    Schnittstelle1 = addCommand(Setup1, "Schnittstelle1", QStringLiteral("&Interface"));
    // The language submenu is made here rather than through addMenu because it hangs under Setup,
    // not on the menu bar; BuildLanguageMenu fills its entries later.
    Mi_Language = Setup1->addMenu(QStringLiteral("&Language"));
    Mi_Language->setObjectName(QStringLiteral("Mi_Language"));
    Mi_Language->menuAction()->setObjectName(QStringLiteral("Mi_LanguageAction"));
    ProtocolTrace1 = addCommand(Setup1, "ProtocolTrace1", QStringLiteral("Protocol &Trace"));
    T1 = addCommand(Setup1, "T1", QStringLiteral("TT"));
    T2 = addSeparator(Setup1, "T2");
    ITT1 = addCommand(Setup1, "ITT1", QStringLiteral("ITT"));

    Hilfe1 = addMenu("Hilfe1", QStringLiteral("&Help"));
    Hilfe2 = addCommand(Hilfe1, "Hilfe2", QStringLiteral("&Help"));
    // Shown in the menu; F1 itself is caught for every window at start-up.
    Hilfe2->setShortcut(QKeySequence(Qt::Key_F1));
    // WidgetShortcut confines the action's own shortcut to its widget, so the F1 shown in the menu
    // does not compete with the F1 handling set up at start-up.
    Hilfe2->setShortcutContext(Qt::WidgetShortcut);
    Info1 = addCommand(Hilfe1, "Info1", QStringLiteral("&About"));

    // The translation tools are shown only on request from the command line.
    const QString first = args.size() > 1 ? args.at(1) : QString();
    // Only the exact first argument counts: "ITT" shows the ITT command, and "T" shows TT with its
    // separator; with no argument, or any other one, all three stay hidden. args.at(0) is the
    // program name, which is why the size must exceed 1 before index 1 is read.
    ITT1->setVisible(first == QLatin1String("ITT"));
    T1->setVisible(first == QLatin1String("T"));
    T2->setVisible(first == QLatin1String("T"));

    CoolBar1 = new QToolBar(this);
    CoolBar1->setObjectName(QStringLiteral("CoolBar1"));
    CoolBar1->setMovable(false);
    // A fixed, immovable bar keeps the strip thin; FormResize takes the window height from this
    // bar's bottom edge.
    CoolBar1->setFixedHeight(6);
    addToolBar(CoolBar1);
    setCentralWidget(new QWidget(this));
    centralWidget()->setObjectName(QStringLiteral("MainClient"));
    // An empty central widget of height zero keeps QMainWindow from growing a client area under
    // the bar.
    centralWidget()->setFixedHeight(0);

    // An error that ends a command is shown here: it must not unwind
    // through the toolkit's signal delivery.
    auto command = [this](QAction* a, void (TMainForm::*handler)()) {
        // The handler is passed as a member pointer, so this one wrapper serves every command;
        // only EOtlError is caught, and any other exception passes on.
        connect(a, &QAction::triggered, this, [this, handler] {
            try {
                (this->*handler)();
            } catch (const EOtlError& e) {
                LinkUi().ShowError(e.Text());
            }
        });
    };
    command(Beenden1, &TMainForm::Beenden1Click);
    command(DevList1, &TMainForm::DevList1Click);
    command(Programmieren1, &TMainForm::Programmieren1Click);
    command(Messwertspeicher1, &TMainForm::Messwertspeicher1Click);
    command(Terminal1, &TMainForm::Termnal1Click);
    command(Mestellenliste1, &TMainForm::Mestellenliste1Click);
    command(MeasValues, &TMainForm::MeasValuesClick);
    command(Schnittstelle1, &TMainForm::Schnittstelle1Click);
    command(ProtocolTrace1, &TMainForm::ProtocolTrace1Click);
    command(Info1, &TMainForm::InfoClick);
    command(SaveSnapshot1, &TMainForm::SaveSnapshot1Click);
    command(RestoreSnapshot1, &TMainForm::RestoreSnapshot1Click);
    command(Editor, &TMainForm::EditorClick);
    command(Hilfe2, &TMainForm::HilfeClick);
    command(T1, &TMainForm::T1Click);
    command(ITT1, &TMainForm::ITT1Click);

    // SerPort1 is set to port 1 with high thread priority, and the three serial dialog components
    // share the Serial1() object through a pointer.
    SerPort1.SetCOMPort(1);
    SerPort1.SetThreadPriority(QThread::HighPriority);
    SerSel1.Serial = &Serial1();
    SerStdDlg1.Serial = &Serial1();
    SerExtDlg1.Serial = &Serial1();
    command(Liste1, &TMainForm::OutModulListeClick);
    command(OutModulProg, &TMainForm::OutModulProgClick);
    command(Funktionen, &TMainForm::FunktionenClick);

    Language1 = new TLanguage(this);
    Language1->setObjectName(QStringLiteral("Language1"));
    Language1->SetFormAlias(QStringLiteral("MainForm"));

    PortStatus = new TStatusLabel(this);
    PortStatus->setObjectName(QStringLiteral("PortStatus"));
    PortStatus->setContentsMargins(12, 0, 8, 0);
    PortStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // As the top-right corner widget, the label sits beside the menus and counts toward the menu
    // bar's size hint, which FitToMenu reads.
    menuBar()->setCornerWidget(PortStatus, Qt::TopRightCorner);
    PortWatch = new TPortWatch(Serial1(), this);
    // Every state change the watcher reports rewrites the label and may emit PortStatusChanged.
    connect(PortWatch, &TPortWatch::StateChanged, this, &TMainForm::ShowPortStatus);

    // The strip is as wide as its menu in the current language.
    connect(Language1, &TLanguage::LanguageChanged, this, &TMainForm::ShowPortStatus);
    // Slots run in the order they were connected, so ShowPortStatus re-measures the label in the
    // new language before FitToMenu takes the width from the menu bar.
    connect(Language1, &TLanguage::LanguageChanged, this, &TMainForm::FitToMenu);
    UpdateCommands();
    // Sizes the strip once at start-up, after the commands have been enabled.
    FitToMenu();
}

void TMainForm::FitToMenu()
{
    // Narrower too: after a switch to a language with shorter captions the
    // strip would otherwise keep the old width.
    const int w = menuBar()->sizeHint().width() + 16;
    setMinimumWidth(w);
    resize(w, height());
}

void TMainForm::SyncPortStatus()
{
    // Watch comes first, so PortNumber and State already refer to the chosen InterfacePort when
    // the label is redrawn.
    PortWatch->Watch(InterfacePort);
    ShowPortStatus();
}

void TMainForm::ShowPortStatus()
{
    // For n of 0, no path is looked up and PortStatusText receives an empty path.
    const int n = PortWatch->PortNumber();
    const QString text = ::PortStatusText(PortWatch->State(), n, n ? PortPath(n) : QString(),
                                          BaudrateValue(Serial1().Baudrate()));
    // A long by-id name is cut in the middle, where it says least; the tip
    // and screen readers get all of it.
    const QScreen* screen = this->screen();
    // The shown text is capped at half the available screen width, for example 960 px on a 1920 px
    // screen; 600 px is used while the window has no screen.
    const int room = screen ? screen->availableGeometry().width() / 2 : 600;
    const QFontMetrics fm = PortStatus->fontMetrics();
    int widest = 0;
    // All four states are measured with the same port, path and rate and elided the same way, and
    // the widest one sets the reserved room, so a change of state does not shift the menus.
    for (const TPortWatch::TState s : {TPortWatch::Closed, TPortWatch::Open, TPortWatch::Gone, TPortWatch::Back}) {
        const QString t = ::PortStatusText(s, n, n ? PortPath(n) : QString(), BaudrateValue(Serial1().Baudrate()));
        widest = std::max(widest, fm.horizontalAdvance(fm.elidedText(t, Qt::ElideMiddle, room)));
    }
    const QMargins m = PortStatus->contentsMargins();
    // The room adds the contents margins (12 and 8 px, set in the constructor) and twice the
    // label's margin; for example, a widest text of 300 px reserves 320 px plus 2 × margin(). The
    // cast holds because PortStatus was created as a TStatusLabel.
    static_cast<TStatusLabel*>(PortStatus)->SetRoom(widest + m.left() + m.right() + 2 * PortStatus->margin());
    PortStatus->setText(fm.elidedText(text, Qt::ElideMiddle, room));
    PortStatus->setToolTip(text);
    PortStatus->setAccessibleName(text);
    // The windows that send say so while no port is open.
    NotifyPortChanged();
    // FitToMenu follows because the new room changes the menu bar's size hint.
    FitToMenu();
    // The signal fires only when the full text changes, so repeated refreshes in the same state
    // stay silent; m_portStatus starts empty, so the first text that differs from empty is
    // emitted.
    if (text != m_portStatus) {
        m_portStatus = text;
        Q_EMIT PortStatusChanged(text);
    }
}

TMainForm::~TMainForm() = default;

QMenu* TMainForm::addMenu(const char* name, const QString& caption)
{
    QMenu* m = menuBar()->addMenu(caption);
    m->setObjectName(QLatin1String(name));
    // Names both the menu and its menu-bar action, the latter with an "Action" suffix (for example
    // Datei1 and Datei1Action), so both can be found by name.
    m->menuAction()->setObjectName(QLatin1String(name) + QLatin1String("Action"));
    return m;
}

QAction* TMainForm::addCommand(QMenu* menu, const char* name, const QString& caption)
{
    QAction* a = menu->addAction(caption);
    a->setObjectName(QLatin1String(name));
    return a;
}

QAction* TMainForm::addSeparator(QMenu* menu, const char* name)
{
    QAction* a = menu->addSeparator();
    a->setObjectName(QLatin1String(name));
    return a;
}

void TMainForm::UpdateCommands()
{
    TDeviceForm* dev = Forms().DeviceForm;
    DevList1->setEnabled(dev != nullptr);
    // The three device commands also need the matching callback set on the device window; the
    // window alone enables only the device list.
    Programmieren1->setEnabled(dev && dev->OnOpenProgramming);
    Mestellenliste1->setEnabled(dev && dev->OnOpenPointList);
    MeasValues->setEnabled(dev && dev->OnOpenMeasValueList);
    // Windows that come with later work: visible, not yet usable.
    Messwertspeicher1->setEnabled(Forms().ValStoreForm != nullptr);
    Terminal1->setEnabled(Forms().TerminalForm != nullptr);
    // No handler is connected to Steckerprog1, and it stays disabled whichever windows exist.
    Steckerprog1->setEnabled(false);
    Editor->setEnabled(Forms().TxtEditForm != nullptr);
    Hilfe2->setEnabled(Forms().HelpForm != nullptr);
    T1->setEnabled(Forms().TTFrm != nullptr);
    ITT1->setEnabled(Forms().ITTFrm != nullptr);
    Schnittstelle1->setEnabled(Forms().ComWahlForm != nullptr);
    ProtocolTrace1->setEnabled(Forms().TraceForm != nullptr);
    Liste1->setEnabled(Forms().OutputForm != nullptr);
    OutModulProg->setEnabled(Forms().OutputForm != nullptr);
    Funktionen->setEnabled(Forms().FunctForm != nullptr);
}

bool TMainForm::BuildLanguageMenu()
{
    // The TLanguageMenu is created on the first call only; later calls reuse it and rebuild its
    // entries against the current settings file.
    if (!LanguageMenu)
        LanguageMenu = new TLanguageMenu(Mi_Language, this);
    LanguageMenu->SetSettingsFile(SettingsFile());
    return LanguageMenu->Build();
}

void TMainForm::Beenden1Click() { close(); }

void TMainForm::DevList1Click()
{
    TDeviceForm* dev = Forms().DeviceForm;
    if (!dev)
        return;
    // The terminal must not read the answers of the scan.
    if (dev->OnStopTerminalTimer)
        dev->OnStopTerminalTimer();
    if (isMinimized())
        showNormal();
    dev->show();
    // The list is scanned afresh when no device is selected (SelectedDevice below 0) or its
    // top-left cell is blank; otherwise the existing list is kept.
    if (SelectedDevice < 0 || dev->TopLeftCellText().trimmed().isEmpty())
        dev->InitDeviceList();
    dev->UpdateDeviceButtons();
    dev->DeviceList->setFocus();
    // Hiding and showing again, then raise and activateWindow, brings a device window that is
    // already open to the front with focus.
    dev->hide();
    dev->show();
    dev->raise();
    dev->activateWindow();
}

void TMainForm::Programmieren1Click()
{
    if (Forms().DeviceForm)
        Forms().DeviceForm->DevProgramClick();
}

void TMainForm::Messwertspeicher1Click()
{
    TValStoreForm* form = Forms().ValStoreForm;
    if (!form)
        return;
    form->PrepareDataMemory();   // an error stops the command: the window stays closed
    PlaceOverOwner(form, DialogOwner());
    form->exec();
}

void TMainForm::Termnal1Click()
{
    TTerminalForm* form = Forms().TerminalForm;
    if (!form)
        return;
    PlaceOverOwner(form, DialogOwner());
    // The terminal opens on the address of the row selected in the device list, or on -1 when
    // there is no device window.
    form->OpenTerminal(Forms().DeviceForm ? Forms().DeviceForm->SelectedRowAddress() : -1);
}

void TMainForm::Mestellenliste1Click()
{
    if (Forms().DeviceForm)
        Forms().DeviceForm->OpenPointList();
}

void TMainForm::MeasValuesClick()
{
    if (Forms().DeviceForm)
        Forms().DeviceForm->OpenMeasValueList();
}

void TMainForm::Schnittstelle1Click()
{
    if (Forms().ComWahlForm) {
        PlaceOverOwner(Forms().ComWahlForm, DialogOwner());
        Forms().ComWahlForm->exec();
    }
    // This runs even without the interface dialog and whatever the dialog returned, because the
    // port may have been opened or closed inside it; the device buttons then follow the port.
    SyncPortStatus();
    if (Forms().DeviceForm)
        Forms().DeviceForm->UpdateDeviceButtons();
}

void TMainForm::ProtocolTrace1Click()
{
    TTraceForm* trace = Forms().TraceForm;
    if (!trace)
        return;
    // Beside the device list on its first opening, not over it.
    const QWidget* list = Forms().DeviceForm;
    // The otlPlaced dynamic property records that the window has been placed once, so later
    // openings leave it where the user put it; placement also needs the device list to exist and
    // be visible.
    if (!trace->isVisible() && !trace->property("otlPlaced").toBool() && list && list->isVisible()) {
        trace->setProperty("otlPlaced", true);
        PlaceWindowBeside(trace, list);
    }
    trace->OpenTrace();
}

void TMainForm::InfoClick()
{
    // The about box is made fresh for each call and deleted once exec returns.
    auto* box = new TAboutBox(this);
    PlaceOverOwner(box, DialogOwner());
    box->exec();
    delete box;
}

void TMainForm::EditorClick()
{
    if (TTxtEditForm* form = Forms().TxtEditForm) {
        PlaceOverOwner(form, DialogOwner());
        form->exec();
    }
}

void TMainForm::HilfeClick()
{
    if (THelpForm* form = Forms().HelpForm) {
        PlaceOverOwner(form, DialogOwner());
        form->ShowHelp();
    }
}

void TMainForm::T1Click()
{
    if (Forms().TTFrm)
        Forms().TTFrm->T1Click();
}

void TMainForm::ITT1Click()
{
    if (TITTFrm* form = Forms().ITTFrm) {
        form->show();
        form->raise();
        form->activateWindow();
    }
}

void TMainForm::OutModulListeClick()
{
    TOutputForm* form = Forms().OutputForm;
    // When OpenModuleList returns false, the command ends before the window is shown.
    if (!form || !form->OpenModuleList())
        return;
    if (form->isMinimized())
        form->showNormal();
    form->show();
    form->raise();
    form->activateWindow();
    form->ModulList->setFocus();
}

void TMainForm::OutModulProgClick()
{
    if (Forms().OutputForm)
        Forms().OutputForm->OpenModuleProgramming();
}

void TMainForm::FunktionenClick()
{
    TFunctForm* form = Forms().FunctForm;
    // PrepareFunctions must return 0 for the dialog to open; any other value ends the command
    // without a message.
    if (!form || form->PrepareFunctions() != 0)
        return;
    if (form->isMinimized())
        form->showNormal();
    PlaceOverOwner(form, DialogOwner());
    form->exec();
}

QWidget* TMainForm::DialogOwner()
{
    // A command of the menu strip works for the window the user was in.
    QWidget* active = QApplication::activeWindow();
    // Returns the active window unless none is active or it is the strip itself; in those cases
    // the dialog opens over the strip.
    if (active && active != this)
        return active;
    return this;
}

void TMainForm::Activate()
{
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void TMainForm::showEvent(QShowEvent* e)
{
    if (isMinimized())
        showNormal();
    QMainWindow::showEvent(e);
}

void TMainForm::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    // FormResize runs after the base handler, so the toolbar's geometry is already laid out when
    // it is read.
    FormResize();
}

void TMainForm::FormResize()
{
    // Menu and bar only: the strip never grows a client area.
    const int h = CoolBar1->geometry().bottom() + 1;
    // h is the toolbar's bottom plus one; for example, a bottom at 29 gives a fixed height of 30.
    // A toolbar with no geometry yet has bottom −1, giving h = 0, which is skipped. The height
    // check avoids a needless setFixedHeight when the height already matches.
    if (h > 0 && height() != h)
        setFixedHeight(h);
}

void TMainForm::closeEvent(QCloseEvent* e)
{
    // Closing the strip accepts the event and then hands over to EndProgram(0), rather than only
    // hiding this window.
    e->accept();
    EndProgram(0);
}

namespace {

QString AskFolder(QWidget* parent)
{
    QFileDialog dialog(parent, LangText(QStringLiteral("SnapshotDirTitle")));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // Directory mode with ShowDirsOnly allows only a folder to be chosen; ExecFileDialog runs the
    // dialog under the key "snapshot".
    return ExecFileDialog(dialog, QStringLiteral("snapshot"));
}

// Pads to two digits with a leading zero: 5 gives "05", while 12 and 123 stay as they are.
QString Two(int n) { return QString::number(n).rightJustified(2, QLatin1Char('0')); }

} // namespace

void TMainForm::SaveSnapshot1Click()
{
    // The command does nothing while any busy section is open.
    if (BusyDepth() > 0)
        return;
    // When AskSnapshotFolder is set, it replaces the folder dialog; true asks for a folder to save
    // into.
    const QString dir = AskSnapshotFolder ? AskSnapshotFolder(true) : AskFolder(this);
    if (dir.isEmpty())
        return;
    // Never mixed with an older snapshot or anything else.
    if (QFileInfo(dir).exists()
        && !QDir(dir).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        LinkUi().ShowError(FormatText(LangText(QStringLiteral("SnapshotDirNotEmpty")), {dir}));
        return;
    }
    if (!QDir().mkpath(dir)) {
        // The message's second argument is left empty.
        LinkUi().ShowError(FormatText(LangText(QStringLiteral("SnapshotNotWritten")), {dir, QString()}));
        return;
    }
    QList<TSnapshotEntry> saved;
    {
        TProgressGuard progress(LangText(QStringLiteral("PleaseWait")), false, true);
        // CancelRequested is cleared inside the guard, so a cancel left over from an earlier
        // command does not stop this one; the callback receives each entry and stops the save by
        // returning false.
        CancelRequested = false;
        saved = SaveBusSnapshot(dir, Serial1().DevicePath(), [](const TSnapshotEntry&) { return !CancelRequested; });
    }
    // An empty result reports that nothing was saved; after a cancel with some entries saved, no
    // message appears. For example, 3 entries saved without a cancel report 3 together with the
    // folder.
    if (saved.isEmpty())
        LinkUi().ShowError(LangText(QStringLiteral("SnapshotNone")));
    else if (!CancelRequested)
        LinkUi().ShowMessage(QString(), FormatText(LangText(QStringLiteral("SnapshotDone")),
                                                   {QString::number(saved.size()), dir}));
}

void TMainForm::RestoreSnapshot1Click()
{
    if (BusyDepth() > 0)
        return;
    const QString dir = AskSnapshotFolder ? AskSnapshotFolder(false) : AskFolder(this);
    if (dir.isEmpty())
        return;
    const QList<TSnapshotEntry> saved = ReadSnapshotManifest(dir);
    // Each instrument is read once for the preview; the apply works from it.
    QList<TSnapshotEntry> matching;
    QList<TPlan> plans;
    TPlan whole;
    QStringList skipped;
    {
        TProgressGuard progress(LangText(QStringLiteral("PleaseWait")), false, true);
        CancelRequested = false;
        for (const TSnapshotEntry& e : saved) {
            // A cancel during the preview returns at once, leaving the guard's scope, before any
            // message is shown or anything is changed.
            if (CancelRequested)
                return;
            // An address that does not answer is listed by its two-digit form (7 as "07") and left
            // out of the restore.
            if (!ReadInstrument(e.address)) {
                skipped << FormatText(LangText(QStringLiteral("SnapshotNoDevice")), {Two(e.address)});
                continue;
            }
            // DeviceTable is indexed by bus address and is read here only after ReadInstrument has
            // succeeded for that address.
            const TDeviceData& d = DeviceTable()[size_t(e.address)];
            // On a mismatch, the message lists the live module name and channel count next to the
            // entry's model and point count.
            if (OtherInstrument(e, d)) {
                skipped << FormatText(LangText(QStringLiteral("SnapshotSkipped")),
                                      {Two(e.address), d.ModuleName, QString::number(d.MaxChan), e.model,
                                       QString::number(e.pointCount)});
                continue;
            }
            // matching and plans stay index-aligned, so the apply loop pairs each entry with its
            // own plan; whole gathers every row for the single confirmation.
            const TPlan plan = InstrumentPlan(e.address, dir, e.files);
            matching << e;
            plans << plan;
            whole << plan;
        }
    }
    if (!skipped.isEmpty())
        LinkUi().ShowMessage(QString(), skipped.join(QLatin1Char('\n')));
    // Nothing is applied when the user declines or when the combined plan is empty.
    if (!ConfirmPlan(this, whole) || whole.isEmpty())
        return;
    TPlan left;
    {
        TProgressGuard progress(LangText(QStringLiteral("PleaseWait")), false, true);
        CancelRequested = false;
        for (int i = 0; i < int(matching.size()); ++i) {
            // A cancel stops between instruments, never inside one's sequence.
            if (CancelRequested)
                break;
            // An instrument with an empty plan is neither applied nor read again, so it adds
            // nothing to left.
            if (plans[i].isEmpty())
                continue;
            const TSnapshotEntry& e = matching[i];
            // Messages raised during an instrument's apply are shown as they arrive.
            ApplyInstrument(e.address, dir, e.files, plans[i],
                            [](const QString& text) { LinkUi().ShowMessage(QString(), text); });
            // Each applied instrument is read again; if it does not answer, the throw ends the
            // command and the menu wrapper shows the error.
            if (!ReadInstrument(e.address))
                throw EOtlError(LangText(QStringLiteral("NoReaction")));
            // The plan recomputed after the apply holds what still differs for this instrument.
            left << InstrumentPlan(e.address, dir, e.files);
        }
    }
    // Success is reported only when nothing differs and no cancel happened; after a cancel with
    // nothing left over, no message appears at all.
    if (left.isEmpty() && !CancelRequested) {
        LinkUi().ShowMessage(QString(), LangText(QStringLiteral("SnapshotRestored")));
        return;
    }
    QStringList lines;
    for (const TPlanEntry& e : left)
        lines << PlanRowTexts(e).join(QStringLiteral("  "));
    if (!left.isEmpty())
        LinkUi().ShowError(FormatText(LangText(QStringLiteral("SnapshotStillDiffers")),
                                      {QString::number(left.size()), lines.join(QLatin1Char('\n'))}));
}
