/*
 * Shows and programs one instrument's settings in a scrolling grid of label-and-field pairs. The
 * constructor binds edits to device fields and check boxes to device switches, and routes focus
 * loss, clicks and keys through the event filter. FillDeviceProgramming binds the window to an
 * address, reads the system time and date, and shows the record. ShowText remembers each shown
 * text so that ControlExit can later pass the old and new text to ProgramDevField. The programming
 * paths refuse to act while BusyDepth is above zero, then re-show from the record so the controls
 * carry the instrument's state. EOtlError thrown inside Guarded is shown through LinkUi.
 */
#include "DevConf.h"
#include "PortNotice.h"

#include "COMMLink.h"
#include "DevConfFileDialog.h"
#include "DeviceScan.h"
#include "Language.h"
#include "LanguageComponent.h"
#include "LinkUi.h"
#include "MaskEdit.h"
#include "OtlError.h"
#include "Transaction.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Returns the same pointer it named, so a widget can be created, named and stored in one
// expression.
template <class W>
W* Named(W* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// A null mask leaves the edit unmasked; DevUSensor and DevAnaOutVal are built this way.
TMaskEdit* MaskedEdit(QWidget* parent, const char* name, const char* mask)
{
    auto* e = Named(new TMaskEdit(parent), name);
    if (mask)
        e->SetEditMask(QLatin1String(mask));
    return e;
}

// Editable boxes get NoInsert and no completer, so typed text never adds or completes an entry.
// The editable line is also what lets ShowBoard write "- - -" into a board box.
QComboBox* ChoiceBox(QWidget* parent, const char* name, const QStringList& items, bool editable)
{
    auto* c = Named(new QComboBox(parent), name);
    c->setEditable(editable);
    if (editable) {
        c->setInsertPolicy(QComboBox::NoInsert);
        c->setCompleter(nullptr);
    }
    c->addItems(items);
    return c;
}

// TMaskEdit is tried first: it is also a QLineEdit, and its Text() is the value to use. Any other
// widget, such as a combo box, yields an empty string.
QString FieldText(QWidget* w)
{
    if (auto* m = qobject_cast<TMaskEdit*>(w))
        return m->Text();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    return QString();
}

// A board box shows its entry, or "- - -" while the board cannot be chosen.
void ShowBoard(QComboBox* box, bool enabled, int value)
{
    // The blocker keeps index and text changes from emitting signals while the record is shown.
    const QSignalBlocker block(box);
    // A disabled board gives row -1. So does an enabled board whose value, say 16, is not one of
    // the entries; that box is also disabled and shows "- - -".
    const int row = enabled ? box->findText(QString::number(value)) : -1;
    box->setEnabled(enabled && row >= 0);
    if (row >= 0) {
        box->setCurrentIndex(row);
    } else {
        // setEditText only works on editable boxes; both board boxes are created editable.
        box->setCurrentIndex(-1);
        box->setEditText(QStringLiteral("- - -"));
    }
}

// A row outside the list, such as RateIndex's -1, clears the selection instead of keeping the
// previous entry.
void Select(QComboBox* box, int row)
{
    const QSignalBlocker block(box);
    box->setCurrentIndex(row >= 0 && row < box->count() ? row : -1);
}

// True only for a key that would type a character; modifier, arrow and function keys carry empty
// or non-printable text.
bool Printable(const QString& text)
{
    return !text.isEmpty() && text.at(0).isPrint();
}

} // namespace

// The record stays empty until FillDeviceProgramming binds an address, so every action checks
// Record() first.
TDevConfForm::TDevConfForm(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("DevConfForm"));
    setWindowTitle(QStringLiteral("Device Programming"));

    Datei1 = Named(menuBar()->addMenu(QStringLiteral("&File")), "Datei1");
    SaveConfig = Named(Datei1->addAction(QStringLiteral("Speichern")), "SaveConfig");
    OpenConfig = Named(Datei1->addAction(QStringLiteral("Laden")), "OpenConfig");
    Datei1->addSeparator();
    Beenden1 = Named(Datei1->addAction(QStringLiteral("E&xit")), "Beenden1");
    Bearbeiten1 = Named(menuBar()->addMenu(QStringLiteral("&Edit")), "Bearbeiten1");
    ChanList1 = Named(Bearbeiten1->addAction(QStringLiteral("&Meas. points list")), "ChanList1");

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("DevConfClient"));
    setCentralWidget(central);
    ScrollBox = Named(new QScrollArea(central), "ScrollBox");
    ScrollBox->setWidgetResizable(true);
    auto* fields = new QWidget;
    fields->setObjectName(QStringLiteral("DevFields"));
    auto* grid = new QGridLayout(fields);
    // Columns 0 and 1 hold the left pair and columns 3 and 4 the right pair. Column 2 is a
    // 24-pixel gap, and only the two field columns stretch.
    grid->setColumnMinimumWidth(2, 24);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(4, 1);

    // Two label-and-field pairs per row, created in reading order so that
    // the tab order follows the layout.
    int row = 0;
    // Side 0 puts the label in column 0 and the field in column 1; side 1 uses columns 3 and 4. A
    // span of 4 lets a field such as DevName reach the last column. Labels of check boxes are
    // collected for FitToContent.
    auto place = [&](int side, const char* labelName, const QString& caption, QWidget* field, int span = 1) {
        auto* label = Named(new QLabel(caption, fields), labelName);
        label->setBuddy(field);
        grid->addWidget(label, row, side * 3);
        grid->addWidget(field, row, side * 3 + 1, 1, span);
        if (qobject_cast<QCheckBox*>(field))
            m_switchLabels << label;
        return label;
    };
    auto box = [&](const char* name) { return Named(new QCheckBox(fields), name); };

    // Starts empty; FillAddressBox fills it with the address entries.
    DevAdrBox = ChoiceBox(fields, "DevAdrBox", {}, false);
    place(0, "LabelAdrBox", QStringLiteral("Device &address:"), DevAdrBox);
    DevVersion = Named(new QLineEdit(fields), "DevVersion");
    DevVersion->setEnabled(false);
    place(1, "LabelVersion", QStringLiteral("Device version:"), DevVersion);
    ++row;
    DevSysTime = MaskedEdit(fields, "DevSysTime", "99:99:99;1;_");
    place(0, "LabelSysTime", QStringLiteral("&Time:"), DevSysTime);
    DevSysDate = MaskedEdit(fields, "DevSysDate", "99.99.99;1;_");
    place(1, "LabelSysDate", QStringLiteral("Date:"), DevSysDate);
    ++row;
    // Spans the four columns right of the first label column and keeps its own width through
    // AlignLeft.
    DevTakePCTime = Named(new QPushButton(QStringLiteral("Accept time and date from &computer"), fields), "DevTakePCTime");
    grid->addWidget(DevTakePCTime, row, 1, 1, 4, Qt::AlignLeft);
    ++row;
    DevName = Named(new QLineEdit(fields), "DevName");
    DevName->setMaxLength(40);
    place(0, "LabelName", QStringLiteral("Device &name:"), DevName, 4);
    ++row;
    DevMaxChan = Named(new QLineEdit(fields), "DevMaxChan");
    DevMaxChan->setEnabled(false);
    place(0, "LabelMaxChan", QStringLiteral("Meas. points, total:"), DevMaxChan);
    DevActChan = Named(new QLineEdit(fields), "DevActChan");
    DevActChan->setEnabled(false);
    place(1, "LabelActChan", QStringLiteral("Meas. points, active:"), DevActChan);
    ++row;
    // Editable so that ShowBoard can show "- - -" while the board cannot be chosen.
    DevMeasDevice = ChoiceBox(fields, "DevMeasDevice", BoardEntries, true);
    place(0, "LabelMeasDevice", QStringLiteral("Measuring board:"), DevMeasDevice);
    DevMux = ChoiceBox(fields, "DevMux", BoardEntries, true);
    place(1, "LabelMux", QStringLiteral("Scanner board:"), DevMux);
    ++row;
    DevPrintCycle = MaskedEdit(fields, "DevPrintCycle", "99:99:99;1;_");
    place(0, "LabelPrintCycle", QStringLiteral("&Print cycle:"), DevPrintCycle);
    DevSpeicherPrint = box("DevSpeicherPrint");
    place(1, "LabelSpeicherPrint", QStringLiteral("Storing on:"), DevSpeicherPrint);
    ++row;
    DevMeasCycle = MaskedEdit(fields, "DevMeasCycle", "99:99:99;1;_");
    place(0, "LabelMeasCycle", QStringLiteral("&Measuring cycle:"), DevMeasCycle);
    DevSpeicherMeas = box("DevSpeicherMeas");
    place(1, "LabelSpeicherMeas", QStringLiteral("Storing on:"), DevSpeicherMeas);
    ++row;
    DevFormat = ChoiceBox(fields, "DevFormat",
                          {QStringLiteral("List"), QStringLiteral("Columns"), QStringLiteral("Spreadsheet"),
                           QStringLiteral("Alarm List")},
                          false);
    place(0, "LabelFormat", QStringLiteral("&Output format:"), DevFormat);
    DevRate = ChoiceBox(fields, "DevRate",
                        {QStringLiteral("03"), QStringLiteral("10"), QStringLiteral("50"), QStringLiteral("100")}, false);
    place(1, "LabelRate", QStringLiteral("Conversion &rate:"), DevRate);
    ++row;
    DevContiScan = box("DevContiScan");
    place(0, "LabelContiScan", QStringLiteral("Continuous:"), DevContiScan);
    DevContiStore = box("DevContiStore");
    place(1, "LabelContiStore", QStringLiteral("Contin. storing:"), DevContiStore);
    ++row;
    DevContiPrint = box("DevContiPrint");
    place(0, "LabelContiPrint", QStringLiteral("Contin. output:"), DevContiPrint);
    ++row;
    DevMeasStartTime = MaskedEdit(fields, "DevMeasStartTime", "99:99:99;1;_");
    place(0, "LabelMeasStartTime", QStringLiteral("Meas. &start time:"), DevMeasStartTime);
    DevMeasStartDate = MaskedEdit(fields, "DevMeasStartDate", "99.99.99;1;_");
    place(1, "LabelMeasStartDate", QStringLiteral("Start date:"), DevMeasStartDate);
    ++row;
    DevMeasStopTime = MaskedEdit(fields, "DevMeasStopTime", "99:99:99;1;_");
    place(0, "LabelMeasStopTime", QStringLiteral("Meas. en&d time:"), DevMeasStopTime);
    DevMeasStopDate = MaskedEdit(fields, "DevMeasStopDate", "99.99.99;1;_");
    place(1, "LabelMeasStopDate", QStringLiteral("End date:"), DevMeasStopDate);
    ++row;
    DevNumber = MaskedEdit(fields, "DevNumber", "aaaaaa;1;_");
    place(0, "LabelNumber", QStringLiteral("Enter n&umber:"), DevNumber);
    DevFrequenz = ChoiceBox(fields, "DevFrequenz", {QStringLiteral("50 Hz"), QStringLiteral("60 Hz")}, false);
    place(1, "LabelFrequenz", QStringLiteral("Fre&quency:"), DevFrequenz);
    ++row;
    DevLuftdruck = MaskedEdit(fields, "DevLuftdruck", "+99999. mb;1;_");
    place(0, "LabelLuftdruck", QStringLiteral("Atmospheric pressure:"), DevLuftdruck);
    DevClearOnStart = box("DevClearOnStart");
    place(1, "LabelClearOnStart", QStringLiteral("Clear at start:"), DevClearOnStart);
    ++row;
    DevHysterese = MaskedEdit(fields, "DevHysterese", "99;1;_");
    place(0, "LabelHysterese", QStringLiteral("&Hysteresis:"), DevHysterese);
    DevRingspeicher = box("DevRingspeicher");
    place(1, "LabelRingspeicher", QStringLiteral("Ring memory:"), DevRingspeicher);
    ++row;
    DevUSensor = MaskedEdit(fields, "DevUSensor", nullptr);
    DevUSensor->setEnabled(false);
    place(0, "LabelUSensor", QStringLiteral("Sensor voltage:"), DevUSensor);
    DevYear4Digit = box("DevYear4Digit");
    place(1, "LabelYear4Digit", QStringLiteral("Year, 4-digit:"), DevYear4Digit);
    ++row;
    DevRefTemp = Named(new QLineEdit(fields), "DevRefTemp");
    DevRefTemp->setEnabled(false);
    place(0, "LabelRefTemp", QStringLiteral("Cold junction temp.:"), DevRefTemp);
    DevDeakStoer = box("DevDeakStoer");
    place(1, "LabelDeakStoer", QStringLiteral("Alarm printout off:"), DevDeakStoer);
    ++row;
    DevAnaOutVal = MaskedEdit(fields, "DevAnaOutVal", nullptr);
    place(0, "LabelAnaOutVal", QStringLiteral("Analo&gue output value:"), DevAnaOutVal);
    DevDeakSignal = box("DevDeakSignal");
    place(1, "LabelDeakSignal", QStringLiteral("Buzzer off:"), DevDeakSignal);
    ++row;
    DevAnaOutRefChan = MaskedEdit(fields, "DevAnaOutRefChan", "#9;1;_");
    place(0, "LabelAnaOutRefChan", QStringLiteral("Analogue output channe&l:"), DevAnaOutRefChan);
    DevKonfig7 = box("DevKonfig7");
    place(1, "LabelKonfig7", QStringLiteral("Configuration 7:"), DevKonfig7);
    ++row;
    DevRelais = Named(new QToolButton(fields), "DevRelais");
    DevRelais->setPopupMode(QToolButton::InstantPopup);
    DevRelais->setToolButtonStyle(Qt::ToolButtonTextOnly);
    DevRelais->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* relayMenu = new QMenu(DevRelais);
    // The index of each action equals its relay number. ShowRelays and RelaisChange depend on
    // this, and on exactly four entries in m_relayItems.
    for (int i = 0; i < 4; ++i) {
        QAction* item = relayMenu->addAction(QStringLiteral("R%1").arg(i));
        item->setCheckable(true);
        // triggered comes only from the user, not from showing the record.
        connect(item, &QAction::triggered, this, [this, i](bool marked) { RelaisChange(i, marked); });
        m_relayItems[size_t(i)] = item;
    }
    DevRelais->setMenu(relayMenu);
    place(0, "LabelRelais", QStringLiteral("Rela&y controlling:"), DevRelais);
    DevKonfig8 = box("DevKonfig8");
    place(1, "LabelKonfig8", QStringLiteral("Configuration 8:"), DevKonfig8);
    ++row;
    // The stretch sits on the empty row after the last pair, so the rows stay packed at the top.
    grid->setRowStretch(row, 1);
    ScrollBox->setWidget(fields);

    ChanList2 = Named(new QPushButton(QStringLiteral("Meas. points l&ist"), central), "ChanList2");
    Quit = Named(new QPushButton(QStringLiteral("E&xit"), central), "Quit");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ChanList2);
    buttons->addStretch(1);
    buttons->addWidget(Quit);
    PortNotice = new TPortNotice(central);
    auto* main = new QVBoxLayout(central);
    main->addWidget(ScrollBox, 1);
    main->addWidget(PortNotice);
    main->addLayout(buttons);

    // Maps each programmable edit to its TDevField. ControlExit looks a binding up by widget, and
    // ShowField looks it up by field. The analogue output edits are not listed; ControlExit
    // handles them on their own.
    m_fields = {
        {DevName, TDevField::Name},           {DevPrintCycle, TDevField::PrintCycle},
        {DevMeasCycle, TDevField::MeasCycle}, {DevSysTime, TDevField::SysTime},
        {DevSysDate, TDevField::SysDate},     {DevMeasStartTime, TDevField::StartTime},
        {DevMeasStopTime, TDevField::StopTime}, {DevMeasStartDate, TDevField::StartDate},
        {DevMeasStopDate, TDevField::StopDate}, {DevNumber, TDevField::Number},
        {DevLuftdruck, TDevField::AtmPressure}, {DevHysterese, TDevField::Hysteresis},
    };
    // Maps each check box to its TDevSwitch. SwitchClick programs through it, and ShowSwitches
    // reads it back from the record.
    m_switches = {
        {DevClearOnStart, TDevSwitch::ClearOnStart}, {DevRingspeicher, TDevSwitch::Ringspeicher},
        {DevYear4Digit, TDevSwitch::Year4Digit},     {DevDeakStoer, TDevSwitch::DeakStoer},
        {DevDeakSignal, TDevSwitch::DeakSignal},     {DevKonfig7, TDevSwitch::Konfig7},
        {DevKonfig8, TDevSwitch::Konfig8},           {DevSpeicherPrint, TDevSwitch::SpeicherPrint},
        {DevSpeicherMeas, TDevSwitch::SpeicherMeas}, {DevContiScan, TDevSwitch::ContiScan},
        {DevContiStore, TDevSwitch::ContiStore},     {DevContiPrint, TDevSwitch::ContiPrint},
    };
    // Focus leaving these edits reaches eventFilter, which calls ControlExit to program the field.
    for (const TFieldBinding& b : m_fields)
        b.widget->installEventFilter(this);
    for (QWidget* w : {static_cast<QWidget*>(DevAnaOutVal), static_cast<QWidget*>(DevAnaOutRefChan)})
        w->installEventFilter(this);
    // Editable boxes get their keys and focus in their inner line edit, so that edit is filtered
    // as well.
    for (QComboBox* c : {DevRate, DevMeasDevice, DevMux, DevFormat, DevFrequenz}) {
        c->installEventFilter(this);
        if (c->lineEdit())
            c->lineEdit()->installEventFilter(this);
    }
    // The filter swallows the left click and the space key, so FilterSwitch programs the switch
    // before the box can toggle.
    for (const TSwitchBinding& s : m_switches) {
        s.box->installEventFilter(this);
        // A click that did not come through the filter (an accessibility
        // action, a script): the box has toggled already.
        connect(s.box, &QCheckBox::clicked, this, [this, b = s.box](bool checked) { SwitchClick(b, !checked); });
    }

    // "Change" of a choice: the user picked an entry.
    connect(DevAdrBox, &QComboBox::activated, this, [this] { Guarded([this] { DevAdrBoxChange(); }); });
    // Only these three program on picking an entry. DevFormat and DevFrequenz are programmed when
    // focus leaves them.
    for (QComboBox* c : {DevRate, DevMeasDevice, DevMux})
        connect(c, &QComboBox::activated, this, [this, c] { ControlExit(c); });
    connect(DevTakePCTime, &QPushButton::clicked, this, [this] { DevTakePCTimeClick(); });
    // Does nothing unless OnOpenPointList is set; errors it throws are shown by Guarded.
    auto openList = [this] {
        if (!OnOpenPointList)
            return;
        // The list of the instrument this window shows, whatever the device
        // list picked since.
        if (m_device.IsSet())
            SelectedDevice = m_device.Address();
        Guarded(OnOpenPointList);
    };
    connect(ChanList2, &QPushButton::clicked, this, openList);
    connect(ChanList1, &QAction::triggered, this, openList);
    // Hiding, not closing, keeps the window and its bound device for the next
    // ShowDeviceProgramming.
    connect(Quit, &QPushButton::clicked, this, [this] { hide(); });
    connect(Beenden1, &QAction::triggered, this, [this] { hide(); });
    connect(SaveConfig, &QAction::triggered, this, &TDevConfForm::SaveConfigClick);
    connect(OpenConfig, &QAction::triggered, this, &TDevConfForm::OpenConfigClick);
    // The File commands are re-checked each time the menu opens, because the record or the link
    // may have changed meanwhile.
    connect(Datei1, &QMenu::aboutToShow, this, &TDevConfForm::UpdateCommands);

    Language1 = Named(new TLanguage(this), "Language1");
    Language1->SetFormAlias(QStringLiteral("DevConfForm"));
    // New texts change label widths, so the window is refitted.
    connect(Language1, &TLanguage::LanguageChanged, this, [this] { FitToContent(); });
    UpdateCommands();
    FitToContent();
    // Starts at the first row whatever FitToContent made of the scroll range.
    ScrollBox->verticalScrollBar()->setValue(0);
}

TDevConfForm::~TDevConfForm() = default;

// Null until FillDeviceProgramming has set m_device.
TDeviceData* TDevConfForm::Record() const
{
    return m_device.IsSet() ? &m_device.Device() : nullptr;
}

// Reads the controls, not the record. The enabled flags of the board boxes let a disabled "- - -"
// be told apart from a real entry.
TDevConfValues TDevConfForm::ShownValues() const
{
    TDevConfValues v;
    v.DeviceName = DevName->text();
    v.PrintCycle = DevPrintCycle->Text();
    v.MeasCycle = DevMeasCycle->Text();
    v.MeasRate = DevRate->currentIndex();
    v.AtmPressure = DevLuftdruck->Text();
    v.Hysteresis = DevHysterese->Text();
    v.AnalogChannel = DevAnaOutRefChan->Text();
    v.DeviceChannels = DevMeasDevice->currentText();
    v.DeviceChannelsEnabled = DevMeasDevice->isEnabled();
    v.ScannerChannels = DevMux->currentText();
    v.ScannerChannelsEnabled = DevMux->isEnabled();
    v.PrintStoring = DevSpeicherPrint->isChecked();
    v.Format = DevFormat->currentIndex();
    v.MeasStoring = DevSpeicherMeas->isChecked();
    v.ContScan = DevContiScan->isChecked();
    v.ContStore = DevContiStore->isChecked();
    v.ContPrint = DevContiPrint->isChecked();
    v.Frequency = DevFrequenz->currentIndex();
    v.ClearAtStart = DevClearOnStart->isChecked();
    v.RingMemory = DevRingspeicher->isChecked();
    v.Year4Digit = DevYear4Digit->isChecked();
    v.AlarmprintOff = DevDeakStoer->isChecked();
    v.BuzzerOff = DevDeakSignal->isChecked();
    v.Config7 = DevKonfig7->isChecked();
    v.Config8 = DevKonfig8->isChecked();
    v.StartTime = DevMeasStartTime->Text();
    v.EndTime = DevMeasStopTime->Text();
    v.StartDate = DevMeasStartDate->Text();
    v.EndDate = DevMeasStopDate->Text();
    return v;
}

// Only EOtlError is caught and shown; any other exception passes on to the caller.
void TDevConfForm::Guarded(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EOtlError& e) {
        LinkUi().ShowError(e.Text());
    }
}

// Saving needs a present record. Loading also needs a COMM link, since OpenConfigFrom gets that
// link.
void TDevConfForm::UpdateCommands()
{
    const bool shown = Record() && Record()->Present;
    SaveConfig->setEnabled(shown);
    OpenConfig->setEnabled(shown && CommLink());
}

void TDevConfForm::SaveConfigClick()
{
    if (!Record())
        return;
    // What the controls show, an edit not yet sent included: the file is
    // the window's picture, not the instrument's.
    Guarded([this] { SaveConfigAs(this, ShownValues()); });
}

// The link pointer is taken once and captured by reference in the lambda below.
void TDevConfForm::OpenConfigClick()
{
    TCOMMLink* link = CommLink();
    if (BusyDepth() > 0 || !Record() || !link)
        return;
    Guarded([&] {
        // The callback refills the window for the given address and then rebuilds the device grid.
        OpenConfigFrom(this, *link, ShownValues(), m_device, [this](int address) {
            // The device list shows the new cycles and rate as well, also
            // when the refill stops at a rate the window has no entry for.
            try {
                // FillDeviceProgramming can throw from ShowRate. The catch rebuilds the grid and
                // rethrows, so Guarded still shows the message.
                FillDeviceProgramming(address);
            } catch (...) {
                RebuildGrid();
                throw;
            }
            RebuildGrid();
        });
    });
}

// The width is the content plus the scroll bar, the frame and a 24-pixel margin. For example,
// content of 600, a bar of 17 and a frame of 2 give 643. The height adds the menu bar, a button's
// height and 40 pixels, and both are clamped to the screen.
void TDevConfForm::FitToContent()
{
    // The switch boxes carry no text of their own: their labels name them.
    for (QLabel* label : m_switchLabels)
        if (label->buddy())
            label->buddy()->setAccessibleName(QString(label->text()).remove(QLatin1Char('&')));
    QWidget* fields = ScrollBox->widget();
    fields->adjustSize();
    const QSize content = fields->sizeHint();
    const int scrollBar = ScrollBox->verticalScrollBar()->sizeHint().width();
    const int frame = 2 * ScrollBox->frameWidth();
    int width = content.width() + scrollBar + frame + 24;
    int height = content.height() + frame + menuBar()->sizeHint().height() + Quit->sizeHint().height() + 40;
    if (const QScreen* s = screen()) {
        width = qMin(width, s->availableGeometry().width());
        height = qMin(height, s->availableGeometry().height() - 40);
    }
    // No text is cut: the fields never get narrower than they need.
    fields->setMinimumWidth(content.width());
    // The window never gets narrower than it is now, and never shorter than 200 pixels.
    resize(qMax(width, this->width()), qMax(height, 200));
}

// Entries are matched as two-digit numbers: address 7 selects "07". An address not in the list
// leaves no selection.
void TDevConfForm::FillAddressBox(int address)
{
    const QSignalBlocker block(DevAdrBox);
    DevAdrBox->clear();
    DevAdrBox->addItems(AddressBoxEntries());
    DevAdrBox->setCurrentIndex(DevAdrBox->findText(QStringLiteral("%1").arg(address, 2, 10, QLatin1Char('0'))));
}

// Clears the modified flag and stores the text as m_shown's baseline. The baseline is read back
// through FieldText, so it matches what the mask made of the text and is what ControlExit compares
// against.
void TDevConfForm::ShowText(QLineEdit* edit, const QString& text)
{
    if (auto* m = qobject_cast<TMaskEdit*>(edit))
        m->SetText(text);
    else
        edit->setText(text);
    edit->setModified(false);
    m_shown.insert(edit, FieldText(edit));
}

// Returns -1 for an address outside 0 to MaxDevices-1 or for an absent device, the non-zero result
// of ReadSysTime or ReadSysDate, or 0. A failing read leaves every later control showing its
// previous value.
int TDevConfForm::FillDeviceProgramming(int address)
{
    if (address < 0 || address >= MaxDevices)
        return -1;
    // However the filling ends, the window works on this device from now on.
    m_device = TDeviceContext(address);
    SelectedDevice = address;
    UpdateCommands();
    TDeviceData& d = m_device.Device();
    if (!d.Present)
        return -1;
    ShowText(DevName, d.DeviceName);
    ShowText(DevVersion, d.Version);
    ShowText(DevMaxChan, QString::number(d.MaxChan));
    ShowText(DevActChan, QString::number(d.ActChan));
    // The measuring board can only be chosen when ConnCount is at least 10. The scanner board can
    // only be chosen when ScannerChannels is non-zero.
    ShowBoard(DevMeasDevice, d.ConnCount >= 10, d.DeviceChannels);
    ShowBoard(DevMux, d.ScannerChannels != 0, d.ScannerChannels);
    // Time and date are read fresh from the instrument before they are shown; the other fields
    // come from the record as stored.
    int r = ReadSysTime(m_device);
    if (r != 0)
        return r;
    ShowText(DevSysTime, d.SysTime);
    r = ReadSysDate(m_device);
    if (r != 0)
        return r;
    ShowText(DevSysDate, d.SysDate);
    ShowText(DevMeasCycle, d.MeasCycle);
    ShowText(DevPrintCycle, d.PrintCycle);
    ShowText(DevMeasStartTime, d.StartTime);
    ShowText(DevMeasStartDate, d.StartDate);
    ShowText(DevMeasStopTime, d.EndTime);
    ShowText(DevMeasStopDate, d.EndDate);
    // Throws EOtlError when the rate has no entry. Number, pressure, hysteresis, sensor, analogue
    // output, relays, format, switches and frequency then keep their previous values.
    ShowRate("ErrCode1002");
    ShowText(DevNumber, d.Number);
    ShowText(DevLuftdruck, d.AtmPressure);
    ShowText(DevHysterese, d.Hysteresis);
    ShowText(DevUSensor, d.USensor);
    ShowText(DevRefTemp, d.RefTemp);
    ShowAnalogOutput();
    ShowRelays();
    Select(DevFormat, d.Format);
    ShowSwitches();
    Select(DevFrequenz, d.Frequency ? 1 : 0);
    return 0;
}

// Shows and raises the window only after a fill that returned 0, restoring it first if it is
// minimized.
int TDevConfForm::ShowDeviceProgramming(int address)
{
    const int r = FillDeviceProgramming(address);
    if (r != 0)
        return r;
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
    return 0;
}

// Re-shows one field from the record after programming, so the edit shows what the instrument took
// rather than what was typed.
void TDevConfForm::ShowField(TDevField field)
{
    const TDeviceData* d = Record();
    if (!d)
        return;
    for (const TFieldBinding& b : m_fields)
        if (b.field == field)
            ShowText(static_cast<QLineEdit*>(b.widget), DevFieldValue(field, *d));
}

// setChecked under the blocker emits no signal, and clicked never comes from setChecked, so
// showing the record never programs a switch.
void TDevConfForm::ShowSwitches()
{
    const TDeviceData* d = Record();
    if (!d)
        return;
    for (const TSwitchBinding& s : m_switches) {
        const QSignalBlocker block(s.box);
        s.box->setChecked(SwitchFlag(s.sw, *d));
    }
}

// setChecked on a QAction does not emit triggered, so showing the record does not reach
// RelaisChange.
void TDevConfForm::ShowRelays()
{
    const TDeviceData* d = Record();
    if (!d)
        return;
    DevRelais->setText(RelayText(*d));
    for (int i = 0; i < 4; ++i)
        m_relayItems[size_t(i)]->setChecked(d->AlarmRelays[size_t(i)]);
}

// errorKey selects the message for the context. On a rate with no entry, the selection is cleared
// and the rate is passed into the message.
void TDevConfForm::ShowRate(const char* errorKey)
{
    const TDeviceData* d = Record();
    if (!d)
        return;
    const int index = RateIndex(d->MeasRate);
    if (index < 0) {
        Select(DevRate, -1);
        throw EOtlError(FormatText(LangText(QLatin1String(errorKey)), {d->MeasRate}));
    }
    Select(DevRate, index);
}

void TDevConfForm::ShowAnalogOutput()
{
    const TDeviceData* d = Record();
    if (!d)
        return;
    ShowText(DevAnaOutVal, d->AnaOutVal);
    ShowText(DevAnaOutRefChan, d->AnalogChannel);
}

// Focus goes back to the control, so the user is left at the entry that failed.
void TDevConfForm::Failed(QWidget* control)
{
    // A port lost during the exchange: the notice says why it failed.
    PortNotice->Refresh();
    control->setFocus();
}

// Returns true when the port notice reports the port usable. Otherwise it puts a changed choice
// box back to the record's value and returns false. Callers check Record() first, as d is used
// without a check. Edits, check boxes and the relay menu (null) are restored by their callers.
bool TDevConfForm::PortReady(QWidget* control)
{
    if (PortNotice->Refresh())
        return true;
    const TDeviceData* d = Record();
    if (control == DevRate)
        Select(DevRate, RateIndex(d->MeasRate));
    else if (control == DevMeasDevice)
        ShowBoard(DevMeasDevice, d->ConnCount >= 10, d->DeviceChannels);
    else if (control == DevMux)
        ShowBoard(DevMux, d->ScannerChannels != 0, d->ScannerChannels);
    else if (control == DevFormat)
        Select(DevFormat, d->Format);
    else if (control == DevFrequenz)
        Select(DevFrequenz, d->Frequency ? 1 : 0);
    return false;
}

// Does nothing while no OnFillDeviceGrid callback is set.
void TDevConfForm::RebuildGrid()
{
    if (OnFillDeviceGrid)
        OnFillDeviceGrid();
}

// Bound edits go to ProgramDevField with the new text, the text last shown and the modified flag,
// and that call decides whether to program. The field is then re-shown, and the result can ask for
// a grid rebuild or report a failure.
void TDevConfForm::ControlExit(QWidget* control)
{
    // A control left while a command runs must not start a second one.
    if (BusyDepth() > 0 || !Record() || !PortReady(control))
        return;
    Guarded([&] {
        const TDeviceContext& device = m_device;
        for (const TFieldBinding& b : m_fields) {
            if (b.widget != control)
                continue;
            auto* edit = static_cast<QLineEdit*>(control);
            const TDevEditResult r =
                ProgramDevField(b.field, FieldText(control), m_shown.value(control), edit->isModified(), device);
            ShowField(b.field);
            if (r.rebuildGrid)
                RebuildGrid();
            if (r.failed)
                Failed(control);
            return;
        }
        // The analogue edits are programmed only when the user changed them since they were last
        // shown.
        if (control == DevAnaOutVal || control == DevAnaOutRefChan) {
            if (!static_cast<QLineEdit*>(control)->isModified())
                return;
            const TDevAct act = control == DevAnaOutVal ? ProgramAnalogValue(FieldText(control), device)
                                                        : ProgramAnalogChannel(FieldText(control), device);
            ShowAnalogOutput();
            if (act == TDevAct::Failed)
                Failed(control);
        } else if (control == DevRate) {
            // An unchanged rate stops here. Otherwise the grid is rebuilt even after a failure,
            // and ShowRate may throw with ErrCode1001, which Guarded reports.
            const TDevAct act = ProgramRate(DevRate->currentIndex(), device);
            if (act == TDevAct::Unchanged)
                return;
            if (act == TDevAct::Failed)
                Failed(control);
            RebuildGrid();
            ShowRate("ErrCode1001");
        } else if (control == DevMeasDevice || control == DevMux) {
            auto* box = static_cast<QComboBox*>(control);
            // The board is found from the index and the text. After a change the whole window is
            // refilled from the record before the grid is rebuilt.
            const TDevAct act = ProgramBoard(box == DevMux, box->currentIndex(), box->currentText(), device);
            if (act == TDevAct::Unchanged)
                return;
            if (act == TDevAct::Failed)
                Failed(control);
            FillDeviceProgramming(device.Address());
            RebuildGrid();
        } else if (control == DevFormat) {
            const TDevAct act = ProgramFormat(DevFormat->currentIndex(), device);
            if (act == TDevAct::Failed)
                Failed(control);
            // The format is selected again from the record, whatever ProgramFormat returned.
            Select(DevFormat, Record()->Format);
        } else if (control == DevFrequenz) {
            const TDevAct act = ProgramFrequency(DevFrequenz->currentIndex(), device);
            if (act == TDevAct::Failed)
                Failed(control);
            Select(DevFrequenz, Record()->Frequency ? 1 : 0);
        }
    });
}

// The formats hh:mm:ss and dd.MM.yy match the two masks, so 14:05:09 fills the time edit as is.
// Setting the modified flag makes ControlExit treat each edit as changed. The time is sent first,
// then the date.
void TDevConfForm::DevTakePCTimeClick()
{
    if (BusyDepth() > 0 || !Record())
        return;
    const QDateTime now = QDateTime::currentDateTime();
    DevSysTime->SetText(now.toString(QStringLiteral("hh:mm:ss")));
    DevSysDate->SetText(now.toString(QStringLiteral("dd.MM.yy")));
    for (TMaskEdit* e : {DevSysTime, DevSysDate}) {
        e->setModified(true);
        ControlExit(e);
    }
}

// markedBefore is the mark before the click. Any refusal re-shows every switch, so the box returns
// to the record's state.
void TDevConfForm::SwitchClick(QCheckBox* box, bool markedBefore)
{
    if (BusyDepth() > 0 || !Record() || !PortReady(box)) {
        ShowSwitches();
        return;
    }
    for (const TSwitchBinding& s : m_switches) {
        if (s.box != box)
            continue;
        if (ProgramSwitch(s.sw, markedBefore, m_device) == TDevAct::Failed)
            Failed(box);
        // The continuous boxes all follow one read-back; showing every box
        // from the record covers them.
        ShowSwitches();
        return;
    }
}

// The menu action has already toggled its mark. ShowRelays puts every mark back to the record on
// refusal and after programming alike.
void TDevConfForm::RelaisChange(int relay, bool marked)
{
    if (BusyDepth() > 0 || !Record() || !PortReady(nullptr)) {
        ShowRelays();
        return;
    }
    ProgramRelay(relay, marked, m_device);
    ShowRelays();
}

// A text that is not a number, the bound address, or a running command is ignored.
void TDevConfForm::DevAdrBoxChange()
{
    bool ok = false;
    const int address = DevAdrBox->currentText().trimmed().toInt(&ok);
    if (!ok || address == m_device.Address() || BusyDepth() > 0)
        return;
    // When the port is not ready, the box goes back to the bound address and nothing is selected.
    if (!PortReady(DevAdrBox)) {
        FillAddressBox(m_device.Address());
        return;
    }
    // Selected even when the bus seems to have it: the user asked for it.
    if (!TDeviceContext(address).ForceSelect()) {
        // The window stays with the device it showed.
        FillAddressBox(m_device.Address());
        throw EOtlError(LangText(QStringLiteral("NoReaction")));
    }
    FillDeviceProgramming(address);
}

// Restores a minimized window and refreshes the File commands each time the window is shown.
void TDevConfForm::showEvent(QShowEvent* e)
{
    if (isMinimized())
        showNormal();
    UpdateCommands();
    QMainWindow::showEvent(e);
}

// Covers the five choice boxes and their inner edits. Printable keys are swallowed, while arrow
// and other non-printing keys pass, so the list still opens and moves.
bool TDevConfForm::FilterComboKey(QObject* watched, QEvent* e)
{
    if (e->type() != QEvent::KeyPress)
        return false;
    auto* w = qobject_cast<QWidget*>(watched);
    for (QComboBox* c : {DevRate, DevMeasDevice, DevMux, DevFormat, DevFrequenz})
        if (w == c || (c->lineEdit() && w == c->lineEdit()))
            // Only the list selects: typing neither edits nor searches.
            return Printable(static_cast<QKeyEvent*>(e)->text());
    return false;
}

// Allows the space, the minus sign, digits and A, F, N and P. Any other printable character beeps
// and is swallowed. A lower-case letter such as 'a' is swallowed and sent again to DevNumber as
// 'A'. Text that does not upper-case to exactly one character also beeps.
bool TDevConfForm::FilterNumberKey(QEvent* e)
{
    if (e->type() != QEvent::KeyPress)
        return false;
    auto* k = static_cast<QKeyEvent*>(e);
    const QString text = k->text();
    // Editing keys act as usual; only characters are checked.
    if (text.isEmpty() || !text.at(0).isPrint())
        return false;
    const QString upper = text.toUpper();
    static const QString allowed = QStringLiteral(" -0123456789AFNP");
    if (upper.size() != 1 || !allowed.contains(upper.at(0))) {
        LinkUi().Beep();
        return true;
    }
    if (upper == text)
        return false;
    QKeyEvent shifted(QEvent::KeyPress, k->key(), k->modifiers(), upper, k->isAutoRepeat(), ushort(k->count()));
    QCoreApplication::sendEvent(DevNumber, &shifted);
    return true;
}

// A left press programs the switch and is swallowed; the release and double-click are swallowed
// too, so the box never toggles itself. A space press acts only once, since repeats are swallowed
// without action, and its release is swallowed. Other buttons pass.
bool TDevConfForm::FilterSwitch(QCheckBox* box, QEvent* e)
{
    const auto isLeft = [e] { return static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton; };
    const auto isSpace = [e] {
        auto* k = static_cast<QKeyEvent*>(e);
        return k->key() == Qt::Key_Space && !k->isAutoRepeat();
    };
    switch (e->type()) {
    case QEvent::MouseButtonPress:
        if (!isLeft())
            return false;
        box->setFocus(Qt::MouseFocusReason);
        // The action runs before the box changes its mark; the mark then
        // shows the instrument's switch, so the box never toggles itself.
        SwitchClick(box, box->isChecked());
        return true;
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return isLeft();
    case QEvent::KeyPress:
        if (!isSpace())
            return static_cast<QKeyEvent*>(e)->key() == Qt::Key_Space;
        SwitchClick(box, box->isChecked());
        return true;
    case QEvent::KeyRelease:
        return static_cast<QKeyEvent*>(e)->key() == Qt::Key_Space;
    default:
        return false;
    }
}

// Check boxes are handled first, then DevNumber's keys, then the choice boxes' keys. A widget that
// loses focus is then programmed through ControlExit.
bool TDevConfForm::eventFilter(QObject* watched, QEvent* e)
{
    if (auto* box = qobject_cast<QCheckBox*>(watched))
        return FilterSwitch(box, e) || QMainWindow::eventFilter(watched, e);
    if (watched == DevNumber && FilterNumberKey(e))
        return true;
    if (FilterComboKey(watched, e))
        return true;
    if (e->type() == QEvent::FocusOut) {
        auto* w = qobject_cast<QWidget*>(watched);
        // The box itself reports its leaving, not its own edit as well.
        if (w && qobject_cast<QComboBox*>(w->parentWidget()))
            return QMainWindow::eventFilter(watched, e);
        const Qt::FocusReason why = static_cast<QFocusEvent*>(e)->reason();
        // A popup or another window taking the focus is no leaving.
        if (w && why != Qt::PopupFocusReason && why != Qt::ActiveWindowFocusReason)
            ControlExit(w);
    }
    return QMainWindow::eventFilter(watched, e);
}
