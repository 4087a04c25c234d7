/*
 * A window for programming one measuring point of an instrument, with the other points of its
 * connector beside it. Opening a point fills m_page and m_device through ::OpenPoint, and ShowPage
 * then shows the record from DeviceTable in fields bound to TPointField values. Each displayed
 * text is kept in m_shown, so leaving a field sends a command only when the user changed it.
 * Leaving a bound field goes through FieldExit to ProgramPointField. Calibration offset and factor
 * are written to connector memory only while CalibrationUnlocked holds, and the element flags open
 * as a group of check boxes. Connector and channel files are saved, and restored after a plan
 * preview.
 */
#include "ChanConf.h"
#include "PortNotice.h"

#include "ChanScal.h"
#include "DeviceScan.h"
#include "FileDialogTexts.h"
#include "FileRead.h"
#include "IniFile.h"
#include "FormTeardown.h"
#include "Language.h"
#include "LanguageComponent.h"
#include "LinkUi.h"
#include "MaskEdit.h"
#include "OtlError.h"
#include "PlanDialog.h"
#include "PointList.h"
#include "Printout.h"
#include "ServiceCode.h"
#include "Transaction.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Returns the same pointer with its own type, so a widget is created and named in one expression.
template <class W>
W* Named(W* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// TMaskEdit is tested before QLineEdit because it is also a QLineEdit, and its Text() is what
// counts. Any other widget reads as an empty string.
QString FieldText(QWidget* w)
{
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentText();
    if (auto* m = qobject_cast<TMaskEdit*>(w))
        return m->Text();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    return QString();
}

// Gives null for a widget that is neither a line edit nor a combo box.
QLineEdit* EditOf(QWidget* w)
{
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->lineEdit();
    return qobject_cast<QLineEdit*>(w);
}

// Does nothing for widgets without a line edit.
void ClearModified(QWidget* w)
{
    if (QLineEdit* e = EditOf(w))
        e->setModified(false);
}

// Whatever the setter did with the flag, the field ends unmodified, so a fill never counts as
// typing.
void SetEditText(QLineEdit* e, const QString& text)
{
    if (auto* m = qobject_cast<TMaskEdit*>(e))
        m->SetText(text);
    else
        e->setText(text);
    e->setModified(false);
}

// NoInsert keeps typed text from adding items and no completer stops typing from jumping to a
// choice. Items follow the table order, so an item's index is its table row.
QComboBox* PickList(QWidget* parent, const char* name, const TCodeName* table, int count)
{
    auto* c = Named(new QComboBox(parent), name);
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->setCompleter(nullptr);
    for (int i = 0; i < count; ++i)
        c->addItem(QLatin1String(table[i].Name));
    return c;
}

TMaskEdit* MaskedEdit(QWidget* parent, const char* name, const char* mask)
{
    auto* e = Named(new TMaskEdit(parent), name);
    e->SetEditMask(QLatin1String(mask));
    return e;
}

// For example, 7 gives "07".
QString Two(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

} // namespace

TChanConfForm::TChanConfForm(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("ChanConfForm"));
    setWindowTitle(QStringLiteral("Meßstellen/Stecker programmieren"));

    Datei1 = Named(menuBar()->addMenu(QStringLiteral("&File")), "Datei1");
    SaveChannelAs = Named(Datei1->addAction(QStringLiteral("Save Channel As ..")), "SaveChannelAs");
    LoadChannelfrom = Named(Datei1->addAction(QStringLiteral("Load challel from ...")), "LoadChannelfrom");
    SaveStck = Named(Datei1->addAction(QStringLiteral("Save connector as ...")), "SaveStck");
    LoadStck = Named(Datei1->addAction(QStringLiteral("Restore connector from...")), "LoadStck");
    Datei1->addSeparator();
    Beenden1 = Named(Datei1->addAction(QStringLiteral("E&xit")), "Beenden1");
    SaveDialog1 = Named(new TFileDialogTexts(this), "SaveDialog1");
    OpenDialog1 = Named(new TFileDialogTexts(this), "OpenDialog1");
    SaveDialog2 = Named(new TFileDialogTexts(this), "SaveDialog2");
    OpenDialog2 = Named(new TFileDialogTexts(this), "OpenDialog2");
    // All four dialogs share the filter and extension. Only the two save dialogs get the save
    // title.
    for (TFileDialogTexts* d : {SaveDialog1, OpenDialog1, SaveDialog2, OpenDialog2}) {
        const bool save = d == SaveDialog1 || d == SaveDialog2;
        d->SetTitle(save ? QStringLiteral("Save connector") : QStringLiteral("Restore connector"));
        d->SetFilter(QStringLiteral("Connector configuration *.stc|*.stc"));
        d->SetDefaultExt(QStringLiteral("stc"));
    }

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("ChanConfClient"));
    setCentralWidget(central);

    // Head: connector, point, and the other points of the connector.
    LabelStecker = Named(new QLabel(QStringLiteral("&Connector:"), central), "LabelStecker");
    // Editable so a number can be typed. NoInsert keeps typed numbers out of the list.
    ChanSteckerNr = Named(new QComboBox(central), "ChanSteckerNr");
    ChanSteckerNr->setEditable(true);
    ChanSteckerNr->setInsertPolicy(QComboBox::NoInsert);
    LabelStecker->setBuddy(ChanSteckerNr);
    LabelChanNr = Named(new QLabel(QStringLiteral("&Meas. Point:"), central), "LabelChanNr");
    ChanChanNr = Named(new QComboBox(central), "ChanChanNr");
    ChanChanNr->setEditable(true);
    ChanChanNr->setInsertPolicy(QComboBox::NoInsert);
    LabelChanNr->setBuddy(ChanChanNr);
    ChanChanNr2 = Named(new QPushButton(central), "ChanChanNr2");
    ChanChanNr3 = Named(new QPushButton(central), "ChanChanNr3");
    ChanChanNr4 = Named(new QPushButton(central), "ChanChanNr4");
    auto* head = new QHBoxLayout;
    head->addWidget(LabelStecker);
    head->addWidget(ChanSteckerNr);
    head->addWidget(LabelChanNr);
    head->addWidget(ChanChanNr);
    // Each button opens the point whose number it shows. Its accessible name is its object name.
    for (QPushButton* b : {ChanChanNr2, ChanChanNr3, ChanChanNr4}) {
        b->setAccessibleName(b->objectName());
        head->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, b] { PointButtonClick(b); });
    }
    head->addStretch(1);

    // The fields, in a scroll box.
    ScrollBox = Named(new QScrollArea(central), "ScrollBox");
    ScrollBox->setWidgetResizable(true);
    auto* fields = new QWidget;
    fields->setObjectName(QStringLiteral("ChanFields"));
    auto* form = new QFormLayout(fields);
    // Labels are appended in the order of these calls. ShowOtherPoints takes the r-th label as the
    // title of side grid row r, so reordering rows renames the grid rows.
    auto row = [&](const char* labelName, const QString& caption, QWidget* field) {
        auto* label = Named(new QLabel(caption, fields), labelName);
        label->setBuddy(field);
        form->addRow(label, field);
        m_rowLabels << label;
    };

    ChanRange = Named(new QComboBox(fields), "ChanRange");
    ChanRange->setEditable(true);
    ChanRange->setInsertPolicy(QComboBox::NoInsert);
    ChanRange->setCompleter(nullptr);
    // Items follow RangeTable order, so the index RangePickRow gives selects the matching range.
    for (const TRangeRow& r : RangeTable)
        ChanRange->addItem(QLatin1String(r.Name));
    row("LabelRange", QStringLiteral("&Range:"), ChanRange);
    ChanRefChan1 = MaskedEdit(fields, "ChanRefChan1", "#99;1;_");
    row("LabelRefChan1", QStringLiteral("Reference Channel B&1:"), ChanRefChan1);
    ChanRefChan2 = MaskedEdit(fields, "ChanRefChan2", "#99;1;_");
    row("LabelRefChan2", QStringLiteral("Reference Channel B&2:"), ChanRefChan2);
    ChanMux = PickList(fields, "ChanMux", MultiplexerTable, MultiplexerCount);
    row("LabelMux", QStringLiteral("M&ultiplexer:"), ChanMux);
    ChanFlags = Named(new QLineEdit(fields), "ChanFlags");
    ChanFlags->setReadOnly(true);
    row("LabelFlags", QStringLiteral("&Element Flags:"), ChanFlags);

    // A row without a label, hidden until ChanFlags is clicked or typed into, and hidden again by
    // FocusChanged.
    Elementflags = Named(new QGroupBox(QStringLiteral("Element Flags"), fields), "Elementflags");
    auto* flagGrid = new QGridLayout(Elementflags);
    const std::pair<const char*, const char*> flags[8] = {
        {"FlagStrom", "Meas. Current 1/10"}, {"FlagInfrarot", "Infrared"},
        {"FlagBruecke", "Bridge Switch active"}, {"FlagMauer", "Moisture in Material"},
        {"FlagAverage", "Averaging Functions"}, {"FlagCode20", "Element Flag 6"},
        {"FlagFuehler", "Sensor Breakage Detection"}, {"Flag4mA", "Analog Output 4-20 mA"}};
    // Box k stands for bit k (value 1 << k), the order FlagBoxes and ShowFlags also use.
    QCheckBox** boxes[8] = {&FlagStrom, &FlagInfrarot, &FlagBruecke, &FlagMauer,
                            &FlagAverage, &FlagCode20, &FlagFuehler, &Flag4mA};
    for (int k = 0; k < 8; ++k) {
        auto* box = Named(new QCheckBox(QString::fromUtf8(flags[k].second), Elementflags), flags[k].first);
        *boxes[k] = box;
        // Two columns: box 5, for example, goes to row 2, column 1.
        flagGrid->addWidget(box, k / 2, k % 2);
        // clicked() comes after the toggle: the box showed the opposite.
        connect(box, &QCheckBox::clicked, this, [this, k](bool checked) { FlagClick(k + 1, !checked); });
    }
    Elementflags->hide();
    form->addRow(Elementflags);

    ChanOutFunct = PickList(fields, "ChanOutFunct", OutputFunctionTable, OutputFunctionCount);
    row("LabelOutFunct", QStringLiteral("&Output Function:"), ChanOutFunct);
    ChanDimension = Named(new QLineEdit(fields), "ChanDimension");
    row("LabelDimension", QStringLiteral("&Dimension:"), ChanDimension);
    ChanName = Named(new QLineEdit(fields), "ChanName");
    row("LabelName", QStringLiteral("Co&mment:"), ChanName);
    ChanLockMode = Named(new TMaskEdit(fields), "ChanLockMode");
    row("LabelLockMode", QStringLiteral("&Locking Mode:"), ChanLockMode);
    ChanEichOffset = Named(new QLineEdit(fields), "ChanEichOffset");
    row("LabelEichOffset", QStringLiteral("Calibration Offset:"), ChanEichOffset);
    ChanEichFaktor = Named(new QLineEdit(fields), "ChanEichFaktor");
    row("LabelEichFaktor", QStringLiteral("Calibration Factor:"), ChanEichFaktor);
    ChanNullpunkt = Named(new QLineEdit(fields), "ChanNullpunkt");
    row("LabelNullpunkt", QStringLiteral("&Zero Correction:"), ChanNullpunkt);
    ChanSteigung = Named(new QLineEdit(fields), "ChanSteigung");
    row("LabelSteigung", QStringLiteral("Slope Correction:"), ChanSteigung);
    ChanBasiswert = Named(new QLineEdit(fields), "ChanBasiswert");
    row("LabelBasiswert", QStringLiteral("&Base:"), ChanBasiswert);
    ChanFaktor = Named(new QLineEdit(fields), "ChanFaktor");
    row("LabelFaktor", QStringLiteral("&Factor:"), ChanFaktor);
    ChanExponent = MaskedEdit(fields, "ChanExponent", "E##;1;_");
    row("LabelExponent", QStringLiteral("E&xponent:"), ChanExponent);
    ChanMittelMode = PickList(fields, "ChanMittelMode", AveragingModeTable, AveragingModeCount);
    row("LabelMittelMode", QStringLiteral("&Averaging Mode:"), ChanMittelMode);
    ChanMaxVal = Named(new QLineEdit(fields), "ChanMaxVal");
    row("LabelMaxVal", QStringLiteral("Limit Value Max:"), ChanMaxVal);
    ChanMaxAction = PickList(fields, "ChanMaxAction", MaxActionTable, ActionCount);
    row("LabelMaxAction", QStringLiteral("Action max:"), ChanMaxAction);
    ChanMinVal = Named(new QLineEdit(fields), "ChanMinVal");
    row("LabelMinVal", QStringLiteral("Limit Value Min"), ChanMinVal);
    ChanMinAction = PickList(fields, "ChanMinAction", MinActionTable, ActionCount);
    row("LabelMinAction", QStringLiteral("Action min:"), ChanMinAction);
    ChanAlarmRelaisMax = MaskedEdit(fields, "ChanAlarmRelaisMax", "R9;1;_");
    row("LabelAlarmRelaisMax", QStringLiteral("Alarm Relay Max:"), ChanAlarmRelaisMax);
    ChanAlarmRelaisMin = MaskedEdit(fields, "ChanAlarmRelaisMin", "R9;1;_");
    row("LabelAlarmRelaisMin", QStringLiteral("Alarm Relay Min:"), ChanAlarmRelaisMin);
    ChanSensorUmin = MaskedEdit(fields, "ChanSensorUmin", "99.9 V;1;_");
    row("LabelSensorUmin", QStringLiteral("Min. Sensor &Voltage:"), ChanSensorUmin);
    ChanAnaOutBegin = Named(new QLineEdit(fields), "ChanAnaOutBegin");
    row("LabelAnaOutBegin", QStringLiteral("Analogue Output Start:"), ChanAnaOutBegin);
    ChanAnaOutEnd = Named(new QLineEdit(fields), "ChanAnaOutEnd");
    row("LabelAnaOutEnd", QStringLiteral("Analogue Output End:"), ChanAnaOutEnd);
    ChanDruckFaktor = Named(new QLineEdit(fields), "ChanDruckFaktor");
    row("LabelDruckFaktor", QStringLiteral("&Print Cycle Factor:"), ChanDruckFaktor);
    ScrollBox->setWidget(fields);

    // Read-only grid: one column for each of the three other points of the connector.
    ChanData2_4 = Named(new QTableWidget(SideGridRows, 3, central), "ChanData2_4");
    ChanData2_4->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Titled both ways: a column is a point, a row the field beside which
    // the point's own value stands.
    ChanData2_4->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    ChanData2_4->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    for (int c = 0; c < 3; ++c)
        ChanData2_4->setHorizontalHeaderItem(c, new QTableWidgetItem);
    for (int r = 0; r < SideGridRows; ++r)
        ChanData2_4->setVerticalHeaderItem(r, new QTableWidgetItem);
    ChanData2_4->setAccessibleName(QStringLiteral("ChanData2_4"));
    // Every cell gets an item up front, so ShowPage can set texts without checking for null.
    for (int r = 0; r < SideGridRows; ++r)
        for (int c = 0; c < 3; ++c)
            ChanData2_4->setItem(r, c, new QTableWidgetItem);

    // Shown in place of the grid when the connector has no other point.
    NoOtherPoint = Named(new QLabel(central), "NoOtherPoint");
    NoOtherPoint->setAlignment(Qt::AlignCenter);
    NoOtherPoint->setWordWrap(true);
    NoOtherPoint->hide();

    Scalieren = Named(new QPushButton(QStringLiteral("&Scale"), central), "Scalieren");
    Quit = Named(new QPushButton(QStringLiteral("E&xit"), central), "Quit");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Scalieren);
    buttons->addStretch(1);
    buttons->addWidget(Quit);

    auto* body = new QHBoxLayout;
    // Only one of the grid and the notice is visible at a time, so they share the right side.
    body->addWidget(ScrollBox, 3);
    body->addWidget(ChanData2_4, 2);
    body->addWidget(NoOtherPoint, 2);
    PortNotice = new TPortNotice(central);
    auto* main = new QVBoxLayout(central);
    main->addLayout(head);
    main->addLayout(body, 1);
    main->addWidget(PortNotice);
    main->addLayout(buttons);
    resize(760, 620);

    // Every field that programs a point value through ProgramPointField. The calibration edits and
    // ChanFlags are left out; they have their own paths.
    m_bindings = {
        {ChanRange, TPointField::Range},           {ChanMux, TPointField::Mux},
        {ChanRefChan1, TPointField::RefChan1},     {ChanRefChan2, TPointField::RefChan2},
        {ChanOutFunct, TPointField::OutFunct},     {ChanDimension, TPointField::Dimension},
        {ChanName, TPointField::Name},             {ChanLockMode, TPointField::LockMode},
        {ChanNullpunkt, TPointField::Zero},        {ChanSteigung, TPointField::Slope},
        {ChanBasiswert, TPointField::Base},        {ChanFaktor, TPointField::Factor},
        {ChanMaxVal, TPointField::LimitMax},       {ChanMinVal, TPointField::LimitMin},
        {ChanExponent, TPointField::Exponent},     {ChanMittelMode, TPointField::AverageMode},
        {ChanMaxAction, TPointField::MaxAction},   {ChanMinAction, TPointField::MinAction},
        {ChanAlarmRelaisMax, TPointField::RelayMax}, {ChanAlarmRelaisMin, TPointField::RelayMin},
        {ChanSensorUmin, TPointField::SensorVoltage}, {ChanAnaOutBegin, TPointField::AnalogStart},
        {ChanAnaOutEnd, TPointField::AnalogEnd},   {ChanDruckFaktor, TPointField::PrintCycleFactor},
    };
    // The filter sees focus-out and double-click on each field. A pick list also gets it on its
    // edit, because that edit holds the focus.
    for (const TBinding& b : m_bindings) {
        b.widget->installEventFilter(this);
        if (auto* c = qobject_cast<QComboBox*>(b.widget)) {
            c->lineEdit()->installEventFilter(this);
            // Choosing an item sends at once without leaving the field. FieldExit still compares
            // with m_shown, so choosing the shown item sends nothing.
            connect(c, &QComboBox::activated, this, [this, c] {
                c->lineEdit()->setModified(true);
                FieldExit(c);
            });
        }
    }
    // Head combo boxes open a point rather than program one; the filter sends them to their own
    // exit handlers.
    for (QComboBox* nav : {ChanChanNr, ChanSteckerNr}) {
        nav->installEventFilter(this);
        nav->lineEdit()->installEventFilter(this);
    }
    connect(ChanChanNr, &QComboBox::activated, this, [this] { ChanChanNrExit(); });
    connect(ChanSteckerNr, &QComboBox::activated, this, [this] { ChanSteckerNrExit(); });
    // Their focus-out reaches FieldExit, which passes them on to CalibrationExit.
    for (QLineEdit* cal : {ChanEichOffset, ChanEichFaktor})
        cal->installEventFilter(this);
    // Filtered so that a click or a key in the read-only flag field opens the flag group.
    ChanFlags->installEventFilter(this);
    // Watched application-wide so that the flag group closes when the focus leaves it.
    connect(qApp, &QApplication::focusChanged, this, &TChanConfForm::FocusChanged);

    // Ctrl+Alt+P asks for the service code that unlocks the calibration fields.
    auto* service = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_P), this);
    connect(service, &QShortcut::activated, this, [this] { ServicePrompt(); });
    // Returns nullopt on cancel; the text is returned as typed, and ServicePrompt trims and
    // converts it.
    RunServicePrompt = [this](const QString& prompt) -> std::optional<QString> {
        QInputDialog dialog(this);
        dialog.setWindowTitle(QGuiApplication::applicationDisplayName());
        dialog.setLabelText(prompt);
        // The code is a secret: it is never shown.
        dialog.setTextEchoMode(QLineEdit::Password);
        dialog.setOkButtonText(LangText(QStringLiteral("ButtonOK")));
        dialog.setCancelButtonText(LangText(QStringLiteral("ButtonCancel")));
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.textValue();
    };

    // Guarded turns an EOtlError from scaling into an error message. Exit and Quit only hide the
    // window.
    connect(Scalieren, &QPushButton::clicked, this, [this] { Guarded([this] { ScalierenClick(); }); });
    connect(Quit, &QPushButton::clicked, this, [this] { hide(); });
    connect(Beenden1, &QAction::triggered, this, [this] { hide(); });
    connect(SaveStck, &QAction::triggered, this, [this] { SaveStckClick(); });
    connect(LoadStck, &QAction::triggered, this, [this] { LoadStckClick(); });
    connect(SaveChannelAs, &QAction::triggered, this, [this] { SaveChannelAsClick(); });
    connect(LoadChannelfrom, &QAction::triggered, this, [this] { LoadChannelfromClick(); });
    // Starts in the folder of the last chosen file. A cancelled dialog returns an empty path and
    // keeps m_lastFile.
    RunFileDialog = [this](TFileDialogTexts* d, bool save) {
        QFileDialog dialog(this, d->Title(), QFileInfo(m_lastFile).path(), d->QtFilter());
        dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        dialog.setDefaultSuffix(d->DefaultExt());
        const QString path = ExecFileDialog(dialog, d->Kind(), m_lastFile.isEmpty() ? QString() : QFileInfo(m_lastFile).path());
        if (path.isEmpty())
            return QString();
        m_lastFile = path;
        return m_lastFile;
    };

    Language1 = Named(new TLanguage(this), "Language1");
    Language1->SetFormAlias(QStringLiteral("ChanConfForm"));
    // The caption is rebuilt only once a device is open. The side grid titles are taken again from
    // the translated labels.
    connect(Language1, &TLanguage::LanguageChanged, this, [this] {
        if (m_address >= 0)
            ShowCaption();
        ShowOtherPoints();
    });
    // With no point open yet this hides the buttons and the grid and leaves the notice empty.
    ShowOtherPoints();
    UpdateCalibrationLock();
}

TChanConfForm::~TChanConfForm()
{
    DetachSlotsOf(this);
}

// The order matches bit 0 to bit 7 of ElementFlags.
std::array<QCheckBox*, 8> TChanConfForm::FlagBoxes() const
{
    return {FlagStrom, FlagInfrarot, FlagBruecke, FlagMauer, FlagAverage, FlagCode20, FlagFuehler, Flag4mA};
}

void TChanConfForm::SetScalingWindow(TChanScalForm* form)
{
    m_scalForm = form;
    // The scaling window reopens the current page when it reports a point change, so the fields
    // show the new values.
    if (form)
        form->OnPointChanged = [this] { OpenPoint(m_page.address, m_page.point); };
}

void TChanConfForm::Show(QLineEdit* edit, const QString& text)
{
    SetEditText(edit, text);
    // Stores what the field shows after any mask, not the stored value, so Edited compares against
    // what the user saw.
    m_shown.insert(edit, FieldText(edit));
}

// A pick list shows the choice of its row, or the stored text unchanged
// when it is no choice.
void TChanConfForm::ShowPick(QComboBox* c, const QString& stored, int row)
{
    {
        // Signals are blocked so that filling the list does not run its handlers.
        const QSignalBlocker block(c);
        if (row >= 0) {
            c->setCurrentIndex(row);
            // Sets the edit text to the item's text as well, so the edit shows the choice.
            c->setEditText(c->itemText(row));
        } else {
            // Index -1 with the stored text: a value that matches no item stays visible as stored.
            c->setCurrentIndex(-1);
            c->setEditText(stored);
        }
        c->lineEdit()->setModified(false);
    }
    m_shown.insert(c, c->currentText());
}

bool TChanConfForm::Edited(QWidget* field) const
{
    // A field never shown counts as edited. Otherwise any difference counts: "1.50" against a
    // shown "1.5" is an edit.
    const auto it = m_shown.constFind(field);
    return it == m_shown.constEnd() || FieldText(field) != it.value();
}

TChanData* TChanConfForm::Record() const
{
    // Null until a valid page is open. The pointer goes into DeviceTable, so it shows whatever the
    // table holds at the time.
    if (m_page.address < 0 || m_page.address >= MaxDevices || m_page.point < 0 || m_page.point >= MaxPoints)
        return nullptr;
    return &DeviceTable()[size_t(m_page.address)].Chans[size_t(m_page.point)];
}

const TChanConfForm::TBinding* TChanConfForm::BindingOf(QWidget* w) const
{
    // Gives null for widgets that are not bound, such as the calibration edits.
    for (const TBinding& b : m_bindings)
        if (b.widget == w)
            return &b;
    return nullptr;
}

void TChanConfForm::Guarded(const std::function<void()>& action)
{
    // Only EOtlError is caught and shown; other exceptions pass through.
    try {
        action();
    } catch (const EOtlError& e) {
        LinkUi().ShowError(e.Text());
    }
}

void TChanConfForm::ShowCaption()
{
    // For example, address 3 gives the caption text, "03", three blanks and the device name.
    setWindowTitle(LangText(QStringLiteral("DefChanConfForm_Cap")) + Two(m_address) + QStringLiteral("   ")
                   + m_deviceName);
}

int TChanConfForm::OpenPoint(int address, int point)
{
    // An address out of range or a device not present returns -1 and changes nothing.
    if (address < 0 || address >= MaxDevices || !DeviceTable()[size_t(address)].Present)
        return -1;
    m_address = address;
    m_deviceName = DeviceTable()[size_t(address)].DeviceName;
    ShowCaption();
    TPointPage page;
    // The page, m_device and the fields change only when the callback runs with the filled page.
    // The return value of ::OpenPoint is passed on, and RestoreContext treats 0 as success.
    return ::OpenPoint(address, point, page, [this](const TPointPage& filled) {
        m_page = filled;
        m_device = TDeviceContext(filled.address, filled.point);
        ShowPage();
    });
}

void TChanConfForm::OpenPointGuarded(int address, int point)
{
    Guarded([&] { OpenPoint(address, point); });
}

void TChanConfForm::ShowPage()
{
    {
        // Filled with signals blocked. The shown texts are recorded afterwards, so a focus-out
        // with nothing changed opens no point.
        const QSignalBlocker b1(ChanSteckerNr), b2(ChanChanNr);
        ChanSteckerNr->clear();
        ChanSteckerNr->addItems(m_page.connectorList);
        ChanSteckerNr->setCurrentIndex(m_page.connectorIndex);
        ChanSteckerNr->setEditText(m_page.connector);
        ChanChanNr->clear();
        ChanChanNr->addItems(m_page.pointList);
        ChanChanNr->setCurrentIndex(m_page.pointIndex);
        ChanChanNr->setEditText(m_page.pointNumber);
        ChanSteckerNr->lineEdit()->setModified(false);
        ChanChanNr->lineEdit()->setModified(false);
    }
    m_shown.insert(ChanSteckerNr, ChanSteckerNr->currentText());
    m_shown.insert(ChanChanNr, ChanChanNr->currentText());
    // Column c holds other point c and row r the value beside the r-th field label.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < SideGridRows; ++r)
            ChanData2_4->item(r, c)->setText(m_page.side[size_t(c)][size_t(r)]);
    ShowOtherPoints();
    ChanData2_4->clearSelection();
    // Every bound field is shown with afterEdit false, the state of a freshly opened point.
    for (const TBinding& b : m_bindings)
        ShowField(b.field, false);
    ShowFlags();
    if (TChanData* c = Record()) {
        // The calibration fields are not bound, so they are filled from the record here.
        Show(ChanEichOffset, c->CalOffset);
        Show(ChanEichFaktor, c->CalFactor);
    }
    UpdateCalibrationLock();
}

void TChanConfForm::ShowOtherPoints()
{
    // A button or column without a point is not shown: an empty button
    // does nothing, an empty column tells nothing.
    const std::array<QPushButton*, 3> buttons{ChanChanNr2, ChanChanNr3, ChanChanNr4};
    int shown = 0;
    for (int c = 0; c < 3; ++c) {
        const QString number = m_page.otherPoints[size_t(c)];
        buttons[size_t(c)]->setText(number);
        buttons[size_t(c)]->setVisible(!number.isEmpty());
        ChanData2_4->horizontalHeaderItem(c)->setText(
            number.isEmpty() ? QString() : FormatText(LangText(QStringLiteral("SidePointTitle")), {number}));
        ChanData2_4->setColumnHidden(c, number.isEmpty());
        shown += number.isEmpty() ? 0 : 1;
    }
    for (int r = 0; r < SideGridRows && r < m_rowLabels.size(); ++r) {
        QString title = m_rowLabels[r]->text();
        // Drops each "&" not followed by another "&": "Reference Channel B&1:" becomes "Reference
        // Channel B1", and the colon is then chopped.
        title.remove(QRegularExpression(QStringLiteral("&(?!&)")));
        if (title.endsWith(QLatin1Char(':')))
            title.chop(1);
        ChanData2_4->verticalHeaderItem(r)->setText(title.trimmed());
    }
    ChanData2_4->setVisible(shown > 0);
    NoOtherPoint->setVisible(shown == 0);
    // Empty until a device has been opened.
    NoOtherPoint->setText(m_address < 0 ? QString()
                                        : FormatText(LangText(QStringLiteral("SideNoOtherPoint")), {m_page.connector}));
}

void TChanConfForm::ShowFlags()
{
    const TChanData* c = Record();
    // With no record every box is cleared and the field shows "00".
    const int bits = c ? c->ElementFlags : 0;
    const auto boxes = FlagBoxes();
    for (int k = 0; k < 8; ++k) {
        const QSignalBlocker block(boxes[size_t(k)]);
        boxes[size_t(k)]->setChecked(bits & (1 << k));
    }
    // Two upper-case hex digits: bits 0x2B check boxes 0, 1, 3 and 5 and show "2B".
    ChanFlags->setText(QStringLiteral("%1").arg(bits, 2, 16, QLatin1Char('0')).toUpper());
}

void TChanConfForm::ShowField(TPointField field, bool afterEdit)
{
    const TChanData* c = Record();
    // Nothing is shown without an open point.
    if (!c)
        return;
    switch (field) {
    case TPointField::Range:
        ShowPick(ChanRange, c->Range, RangePickRow(c->Range));
        return;
    case TPointField::Mux:
    case TPointField::RefChan2:
        // RefChan2 and the multiplexer share the stored RefChannelB2. With FunctionRange it is a
        // reference channel and the multiplexer is blank and disabled; otherwise it is a
        // multiplexer choice and RefChan2 is empty and disabled.
        if (c->FunctionRange) {
            ChanRefChan2->setEnabled(true);
            Show(ChanRefChan2, c->RefChannelB2);
            ChanMux->setEnabled(false);
            ShowPick(ChanMux, QString(), -1);
        } else {
            ChanRefChan2->setEnabled(false);
            Show(ChanRefChan2, QString());
            ChanMux->setEnabled(true);
            // The choice whose name holds the stored text; the last one
            // when several do.
            const QString stored = c->RefChannelB2.trimmed();
            int row = -1;
            // An empty stored text matches no choice and is shown as it is.
            for (int i = 0; i < MultiplexerCount && !stored.isEmpty(); ++i)
                if (QLatin1String(MultiplexerTable[i].Name).contains(stored))
                    row = i;
            ShowPick(ChanMux, c->RefChannelB2, row);
        }
        return;
    case TPointField::RefChan1:
        Show(ChanRefChan1, c->RefChannelB1);
        return;
    case TPointField::OutFunct:
        ShowPick(ChanOutFunct, c->OutputFunction, PickRow(OutputFunctionTable, OutputFunctionCount, c->OutputFunction));
        return;
    case TPointField::Dimension:
        Show(ChanDimension, c->Dimension);
        return;
    case TPointField::Name:
        Show(ChanName, c->Comment);
        return;
    case TPointField::LockMode:
        // Only a one-character locking mode can be edited, masked to one digit. Any other length
        // is shown as it is, disabled.
        if (c->LockingMode.size() == 1) {
            ChanLockMode->SetEditMask(QStringLiteral("0;1;_"));
            ChanLockMode->setEnabled(true);
        } else {
            ChanLockMode->SetEditMask(QString());
            ChanLockMode->setEnabled(false);
        }
        Show(ChanLockMode, c->LockingMode);
        return;
    case TPointField::Zero: Show(ChanNullpunkt, NumberFieldText(c->Zero)); return;
    case TPointField::Slope: Show(ChanSteigung, NumberFieldText(c->Slope)); return;
    case TPointField::Base: Show(ChanBasiswert, NumberFieldText(c->Base)); return;
    case TPointField::Factor: Show(ChanFaktor, NumberFieldText(c->Factor)); return;
    case TPointField::LimitMax: Show(ChanMaxVal, NumberFieldText(c->LimitMax)); return;
    case TPointField::LimitMin: Show(ChanMinVal, NumberFieldText(c->LimitMin)); return;
    case TPointField::Exponent: Show(ChanExponent, c->Exponent); return;
    case TPointField::AverageMode:
        ShowPick(ChanMittelMode, c->AverageMode, PickRow(AveragingModeTable, AveragingModeCount, c->AverageMode));
        return;
    case TPointField::MaxAction:
        ShowPick(ChanMaxAction, c->ActionMax, PickRow(MaxActionTable, ActionCount, c->ActionMax));
        return;
    case TPointField::MinAction:
        ShowPick(ChanMinAction, c->ActionMin, PickRow(MinActionTable, ActionCount, c->ActionMin));
        return;
    case TPointField::RelayMax: Show(ChanAlarmRelaisMax, c->RelayMax); return;
    case TPointField::RelayMin: Show(ChanAlarmRelaisMin, c->RelayMin); return;
    case TPointField::SensorVoltage: Show(ChanSensorUmin, c->MinSensorVoltage); return;
    case TPointField::AnalogStart:
    case TPointField::AnalogEnd: {
        const QString& stored = field == TPointField::AnalogStart ? c->AnalogStart : c->AnalogEnd;
        // Not set: empty when the point is opened, one blank after an edit.
        const QString notSet = afterEdit ? QStringLiteral(" ") : QString();
        Show(field == TPointField::AnalogStart ? ChanAnaOutBegin : ChanAnaOutEnd,
                    stored.contains(QLatin1String("- ")) ? notSet : stored);
        return;
    }
    case TPointField::PrintCycleFactor: Show(ChanDruckFaktor, c->PrintCycleFactor); return;
    }
}

void TChanConfForm::FieldExit(QWidget* field)
{
    // A field left while a command runs must not start a second one.
    if (BusyDepth() > 0)
        return;
    // The calibration edits are handled first, because BindingOf knows nothing of them.
    if (field == ChanEichOffset || field == ChanEichFaktor) {
        CalibrationExit(static_cast<QLineEdit*>(field), field == ChanEichFaktor);
        return;
    }
    const TBinding* b = BindingOf(field);
    // Unbound widgets and a window with no open point send nothing.
    if (!b || !Record())
        return;
    // Only what the user changed goes out: a field left as the window
    // filled it sends nothing, whatever its mask made of the stored value.
    if (!Edited(field)) {
        ClearModified(field);
        return;
    }
    // No port: the notice says why nothing went out. A choice shows the
    // instrument's value again; typing stays for the next leaving.
    if (!PortNotice->Refresh()) {
        if (qobject_cast<QComboBox*>(field))
            ShowField(b->field, false);
        return;
    }
    // The hooks let programming refresh the point and measured lists.
    const TPointRefreshHooks hooks{OnRefreshPointList, OnRefreshMeasuredList};
    const TFieldEditResult r = ProgramPointField(b->field, FieldText(field), true, m_device, hooks);
    // When a command ran, either the whole page is reopened or only this field is shown again,
    // with afterEdit true.
    if (r.ran) {
        if (r.reopen)
            OpenPointGuarded(m_page.address, m_page.point);
        else
            ShowField(b->field, true);
    }
    ClearModified(field);
    // The focus goes back to a field whose programming failed, so the user can correct it.
    if (r.failed)
        field->setFocus();
}

void TChanConfForm::CalibrationExit(QLineEdit* edit, bool factor)
{
    // Writes only when the edit was typed into, differs from what was shown and calibration is
    // unlocked.
    if (!edit->isModified() || !Edited(edit) || !CalibrationUnlocked())
        return;
    TCalibrationWord planned;
    try {
        // A planning error is shown and returns before the modified flag is cleared, so the typed
        // value stays for another leaving.
        planned = PlanCalibration(factor, edit->text(), m_page.connectorPoints, ChanChanNr->currentText());
    } catch (const EOtlError& e) {
        LinkUi().ShowError(e.Text());
        return;
    }
    try {
        // The word goes to the point the plan names, on the same instrument as the page.
        WriteConnectorWord(planned.word, planned.memoryAddress, TDeviceContext(m_device.Address(), planned.point));
        LinkUi().ShowMessage(QGuiApplication::applicationDisplayName(), LangText(QStringLiteral("StckInOut")));
    } catch (const EOtlError& e) {
        LinkUi().ShowError(e.Text());
    }
    edit->setModified(false);
    // What the connector memory holds now, written or not.
    if (m_device.IsSet() && m_device.TrySelect())
        ReadPointDetails(m_device.Device());
    if (TChanData* c = Record()) {
        Show(ChanEichOffset, c->CalOffset);
        Show(ChanEichFaktor, c->CalFactor);
    }
}

void TChanConfForm::ChanChanNrExit()
{
    if (BusyDepth() > 0)
        return;
    const QString text = ChanChanNr->currentText().trimmed();
    bool ok = false;
    // The text is trimmed, so " 7 " opens point 7. Anything that is not a whole number gets the
    // InvalidNumber message.
    const int n = text.toInt(&ok);
    if (!ok) {
        LinkUi().ShowError(FormatText(LangText(QStringLiteral("InvalidNumber")), {text}));
        return;
    }
    OpenPointGuarded(m_address, n);
    // The focus moves to the range field even if the point could not be opened.
    ChanRange->setFocus();
}

void TChanConfForm::ChanSteckerNrExit()
{
    if (BusyDepth() > 0)
        return;
    const QString text = ChanSteckerNr->currentText().trimmed();
    bool ok = false;
    const int connector = text.toInt(&ok);
    if (!ok) {
        LinkUi().ShowError(FormatText(LangText(QStringLiteral("InvalidNumber")), {text}));
        return;
    }
    if (m_address < 0 || m_address >= MaxDevices)
        return;
    // A connector without points opens nothing.
    const int point = FirstPointOfConnector(DeviceTable()[size_t(m_address)], connector);
    if (point < 0)
        return;
    OpenPointGuarded(m_address, point);
    ChanChanNr->setFocus();
}

void TChanConfForm::PointButtonClick(QPushButton* button)
{
    bool ok = false;
    const int point = button->text().trimmed().toInt(&ok);
    // A hidden button has empty text and fails the conversion, so it opens nothing.
    if (!ok)
        return;
    OpenPointGuarded(m_address, point);
    ChanChanNr->setFocus();
}

void TChanConfForm::FlagClick(int box, bool checkedNow)
{
    // When nothing can be sent, showing the flags again undoes the click on screen. After
    // programming they show what the record holds.
    if (BusyDepth() > 0 || !Record() || !PortNotice->Refresh()) {
        ShowFlags();
        return;
    }
    ProgramElementFlag(box, checkedNow, m_device);
    ShowFlags();
}

void TChanConfForm::ScalierenClick()
{
    if (!m_scalForm)
        return;
    // The terminal timer is stopped before the modal scaling window runs.
    if (OnStopTerminalTimer)
        OnStopTerminalTimer();
    m_scalForm->PrepareScaling(m_page.address, m_page.point);
    if (m_scalForm->isMinimized())
        m_scalForm->showNormal();
    m_scalForm->exec();
}

void TChanConfForm::ServicePrompt()
{
    // The code is reset first, so a cancelled prompt or text that is not a number ("12a") leaves
    // ServiceCode 0.
    ServiceCode = 0;
    if (RunServicePrompt) {
        if (const std::optional<QString> entered = RunServicePrompt(LangText(QStringLiteral("CPWT")))) {
            bool ok = false;
            const qint64 code = entered->trimmed().toLongLong(&ok);
            ServiceCode = ok ? code : 0;
        }
    }
    UpdateCalibrationLock();
}

void TChanConfForm::UpdateCalibrationLock()
{
    // Every caller runs this after anything that can change the service code or the window's
    // state.
    const bool unlocked = CalibrationUnlocked();
    ChanEichOffset->setEnabled(unlocked);
    ChanEichFaktor->setEnabled(unlocked);
}

void TChanConfForm::OpenFlags()
{
    Elementflags->show();
    FlagStrom->setFocus();
}

void TChanConfForm::FocusChanged(QWidget* old, QWidget* now)
{
    // Acts only when the focus leaves a widget inside the visible flag group.
    if (!Elementflags->isVisible() || !old || !Elementflags->isAncestorOf(old))
        return;
    if (now && (now == Elementflags || Elementflags->isAncestorOf(now)))
        return;
    // Leaving the flag group closes it; the next field is the output function.
    if (now && now->window() != this)
        return;
    // Reached also when the focus goes nowhere (now is null), which closes the group.
    Elementflags->hide();
    ChanOutFunct->setFocus();
}

void TChanConfForm::showEvent(QShowEvent* e)
{
    // A minimized window is restored first, and the calibration lock follows the service code at
    // that moment.
    if (isMinimized())
        showNormal();
    UpdateCalibrationLock();
    QMainWindow::showEvent(e);
}

void TChanConfForm::changeEvent(QEvent* e)
{
    // Reactivation reads the calibration lock again.
    if (e->type() == QEvent::ActivationChange && isActiveWindow())
        UpdateCalibrationLock();
    QMainWindow::changeEvent(e);
}

bool TChanConfForm::eventFilter(QObject* watched, QEvent* e)
{
    auto* w = qobject_cast<QWidget*>(watched);
    // A pick list's own edit stands for the pick list.
    QWidget* field = w;
    if (w && qobject_cast<QComboBox*>(w->parentWidget()) && qobject_cast<QLineEdit*>(w))
        field = w->parentWidget();

    // A click or any key other than Tab opens the group and is swallowed. Tab passes, so the focus
    // can move on.
    if (watched == ChanFlags && (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::KeyPress)) {
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Tab)
            return QMainWindow::eventFilter(watched, e);
        OpenFlags();
        return true;
    }
    // Only the widget itself counts for focus-out, not a pick list's inner edit, so one leaving
    // makes one exit.
    if (e->type() == QEvent::FocusOut && field && field == w) {
        const Qt::FocusReason why = static_cast<QFocusEvent*>(e)->reason();
        // A popup or another window taking the focus is no leaving. A head
        // field left as it was opens nothing, so the focus goes where the
        // user put it.
        if (why != Qt::PopupFocusReason && why != Qt::ActiveWindowFocusReason) {
            if (field == ChanChanNr) {
                if (Edited(ChanChanNr))
                    ChanChanNrExit();
            } else if (field == ChanSteckerNr) {
                if (Edited(ChanSteckerNr))
                    ChanSteckerNrExit();
            } else {
                FieldExit(field);
            }
        }
    }
    // A double-click in a pick list's edit acts like leaving the field.
    if (e->type() == QEvent::MouseButtonDblClick && field != w) {
        if (field == ChanChanNr)
            ChanChanNrExit();
        else if (field == ChanSteckerNr)
            ChanSteckerNrExit();
        else
            FieldExit(field);
    }
    return QMainWindow::eventFilter(watched, e);
}

TPlan TChanConfForm::RestorePlan(const QString& fileName, bool channel) const
{
    // The restore checks the file whole and names what is wrong with it;
    // the preview only shows what a sound file would change.
    const TIniFile file(fileName, MaxExchangeFileBytes);
    const TDeviceData& device = m_device.Device();
    if (channel)
        return ChannelPlan(m_device.Address(), device, m_device.Point(), file);
    bool ok = false;
    const int connector = m_page.connector.trimmed().toInt(&ok);
    // A connector text that is not a number gives an empty plan.
    return ok ? ConnectorPlan(m_device.Address(), device, connector, file) : TPlan();
}

TRestoreContext TChanConfForm::RestoreContext()
{
    TRestoreContext context;
    context.device = m_device;
    context.connectorText = m_page.connector;
    const int address = m_device.Address();
    // Without a hook the list is rebuilt into a sink that keeps nothing.
    context.RebuildPointList = [this, address] {
        if (OnBuildPointList) {
            OnBuildPointList(address);
        } else {
            TNoListSink none;
            ::BuildPointList(none, nullptr, address);
        }
    };
    context.Refill = [this](int point) {
        // A point that is gone leaves no connector to restore into.
        if (OpenPoint(m_device.Address(), point) != 0)
            return std::array<TChanData*, 4>{};
        return m_page.connectorPoints;
    };
    context.Inform = [](const QString& text) {
        LinkUi().ShowMessage(QGuiApplication::applicationDisplayName(), text);
    };
    return context;
}

// A cancelled dialog saves nothing. The connector's records from the open page are written.
void TChanConfForm::SaveStckClick()
{
    Guarded([this] {
        const QString file = RunFileDialog ? RunFileDialog(SaveDialog1, true) : QString();
        if (!file.isEmpty())
            SaveConnector(file, m_page.connectorPoints);
    });
}

void TChanConfForm::SaveChannelAsClick()
{
    Guarded([this] {
        const QString file = RunFileDialog ? RunFileDialog(SaveDialog2, true) : QString();
        if (file.isEmpty())
            return;
        // The point number comes from the combo box text. A text that is not a number raises
        // InvalidNumber, which Guarded shows.
        const QString text = ChanChanNr->currentText().trimmed();
        bool ok = false;
        const int point = text.toInt(&ok);
        if (!ok)
            throw EOtlError(FormatText(LangText(QStringLiteral("InvalidNumber")), {text}));
        SaveChannel(file, point, m_page.connectorPoints);
    });
}

void TChanConfForm::LoadStckClick()
{
    // Returns while a command runs, so a restore never starts inside another.
    if (BusyDepth() > 0)
        return;
    Guarded([this] {
        // Checked before the file dialog, so a locked connector fails before a file is chosen.
        CheckConnectorUnlocked(m_page.connectorPoints);
        const QString file = RunFileDialog ? RunFileDialog(OpenDialog1, false) : QString();
        if (file.isEmpty())
            return;
        // The plan preview needs confirming; declining restores nothing.
        if (!ConfirmPlan(this, RestorePlan(file, false)))
            return;
        RestoreConnectorFile(file, RestoreContext());
    });
}

void TChanConfForm::LoadChannelfromClick()
{
    if (BusyDepth() > 0)
        return;
    Guarded([this] {
        // The lock check reads the locking mode the field shows.
        CheckChannelUnlocked(FieldText(ChanLockMode));
        const QString file = RunFileDialog ? RunFileDialog(OpenDialog2, false) : QString();
        if (file.isEmpty())
            return;
        if (!ConfirmPlan(this, RestorePlan(file, true)))
            return;
        RestoreChannelFile(file, RestoreContext());
    });
}
