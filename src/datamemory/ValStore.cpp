/*
 * A dialog for an instrument's data memory: the user picks one of five modes, three read-outs and
 * two clearings, and WorkClick hands the chosen options to ReadOutMemory or ClearMemory, with the
 * form itself answering their questions as the TDataMemoryUi. PrepareDataMemory selects the
 * device, keeps it in m_device and fills the four span edits from the times kept between openings.
 * Each span field is stored in the instrument when it is left after an edit. An activity state
 * lets only one transaction run at a time; field exits and clicks that arrive meanwhile are queued
 * and replayed by FinishActivity.
 */
#include "ValStore.h"

#include "FormTeardown.h"
#include "LangBoxes.h"
#include "DeviceScan.h"
#include "FileDialogTexts.h"
#include "Language.h"
#include "LanguageComponent.h"
#include "LinkUi.h"
#include "MaskEdit.h"
#include "OtlError.h"
#include "RadioGroup.h"
#include "Transaction.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <utility>

namespace {

// Sets the object name and hands back the same pointer with its own type, so a widget is created,
// named and kept in one expression.
template <class W>
W* Named(W* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// A named TMaskEdit with its edit mask, for the four fields of the time span.
TMaskEdit* MaskedEdit(QWidget* parent, const char* name, const char* mask)
{
    auto* e = Named(new TMaskEdit(parent), name);
    e->SetEditMask(QLatin1String(mask));
    return e;
}

} // namespace

TValStoreForm::TValStoreForm(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ValStoreForm"));
    setWindowTitle(QStringLiteral("Meßwertspeicher"));

    MenuBar = Named(new QMenuBar(this), "MenuBar");
    Datei1 = Named(MenuBar->addMenu(QStringLiteral("&Datei")), "Datei1");
    Beenden1 = Named(Datei1->addAction(QStringLiteral("&Beenden")), "Beenden1");

    // Item indexes 0 to 2 are the read-outs, passed on as the read-out mode, and 3 and 4 the
    // clearings, passed on as ClearMemory's mode; ModeClick and WorkClick rely on this order.
    Mode = Named(new TRadioGroup(this), "Mode");
    Mode->setTitle(QStringLiteral("Modus"));
    Mode->SetItems({QStringLiteral("&Speicher komplett auslesen"), QStringLiteral("&Zeitl. Ausschnitt auslesen"),
                    QStringLiteral("Per &Nummer auslesen"), QStringLiteral("S&peicher löschen"),
                    QStringLiteral("Speicher u.&Meßwerte löschen")});

    DurationGroupBox = Named(new QGroupBox(QStringLiteral("Zeit. Ausschnitt:"), this), "DurationGroupBox");
    LabelStart = Named(new QLabel(QStringLiteral("S&tart:"), DurationGroupBox), "LabelStart");
    LabelStop = Named(new QLabel(QStringLiteral("&Ende:"), DurationGroupBox), "LabelStop");
    ValStartTime = MaskedEdit(DurationGroupBox, "ValStartTime", "99:99:99;1;_");
    ValStopTime = MaskedEdit(DurationGroupBox, "ValStopTime", "99:99:99;1;_");
    ValStartDate = MaskedEdit(DurationGroupBox, "ValStartDate", "99.99.99;1;_");
    ValStopDate = MaskedEdit(DurationGroupBox, "ValStopDate", "99.99.99;1;_");
    LabelStart->setBuddy(ValStartTime);
    LabelStop->setBuddy(ValStopTime);
    // The dates share a label with their times; screen readers need a name.
    ValStartDate->setAccessibleName(QStringLiteral("ValStartDate"));
    ValStopDate->setAccessibleName(QStringLiteral("ValStopDate"));
    auto* span = new QGridLayout(DurationGroupBox);
    span->addWidget(LabelStart, 0, 0);
    span->addWidget(ValStartTime, 0, 1);
    span->addWidget(ValStartDate, 0, 2);
    span->addWidget(LabelStop, 1, 0);
    span->addWidget(ValStopTime, 1, 1);
    span->addWidget(ValStopDate, 1, 2);

    NumberGroupBox = Named(new QGroupBox(this), "NumberGroupBox");
    LabelNumber = Named(new QLabel(QStringLiteral("N&ummer:"), NumberGroupBox), "LabelNumber");
    NumberBox = Named(new QComboBox(NumberGroupBox), "NumberBox");
    NumberBox->setEditable(true);
    // At most six characters; with NoInsert a typed number is used as typed but never added to the
    // list, which only ShowNumberList fills.
    NumberBox->lineEdit()->setMaxLength(6);
    NumberBox->setInsertPolicy(QComboBox::NoInsert);
    LabelNumber->setBuddy(NumberBox);
    Fill = Named(new QPushButton(QStringLiteral("Nummern-Liste"), NumberGroupBox), "Fill");
    auto* number = new QHBoxLayout(NumberGroupBox);
    number->addWidget(LabelNumber);
    number->addWidget(NumberBox, 1);
    number->addWidget(Fill);

    LabelFormat = Named(new QLabel(QStringLiteral("&Format:"), this), "LabelFormat");
    ValFormat = Named(new QComboBox(this), "ValFormat");
    // The item order is the format index passed to ReadOutOptionsFor, and PrepareDataMemory picks
    // the device's own format by it.
    ValFormat->addItems({QStringLiteral("Liste"), QStringLiteral("Spalten"), QStringLiteral("Tabelle"),
                         QStringLiteral("Störwertliste")});
    LabelFormat->setBuddy(ValFormat);
    WithCPUBox = Named(new QCheckBox(QStringLiteral("Anlage mit CPU:"), this), "WithCPUBox");

    Work = Named(new QPushButton(QStringLiteral("&Ausführen"), this), "Work");
    // Stays disabled until ModeClick sees a chosen mode.
    Work->setEnabled(false);
    Work->setDefault(true);
    Quit = Named(new QPushButton(QStringLiteral("Abbrechen"), this), "Quit");

    SaveDialog = Named(new TFileDialogTexts(this), "SaveDialog");
    SaveDialog->SetTitle(QStringLiteral("Meßwerte speichern unter:"));
    SaveDialog->SetFilter(QStringLiteral("Textdateien (*.txt)|*.TXT"));
    SaveDialog->SetDefaultExt(QStringLiteral("TXT"));

    auto* format = new QHBoxLayout;
    format->addWidget(LabelFormat);
    format->addWidget(ValFormat, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Work);
    buttons->addWidget(Quit);
    auto* main = new QVBoxLayout(this);
    main->setMenuBar(MenuBar);
    main->addWidget(Mode);
    main->addWidget(DurationGroupBox);
    main->addWidget(NumberGroupBox);
    main->addLayout(format);
    main->addWidget(WithCPUBox);
    main->addLayout(buttons);

    connect(Mode, &TRadioGroup::ItemIndexChanged, this, [this] { ModeClick(); });
    connect(Work, &QPushButton::clicked, this, [this] { WorkClick(); });
    connect(Fill, &QPushButton::clicked, this, [this] { FillClick(); });
    connect(Quit, &QPushButton::clicked, this, [this] { QuitClick(); });
    connect(Beenden1, &QAction::triggered, this, [this] { QuitClick(); });
    // Binds each span edit to its field; the init-captures copy the structured bindings, which a
    // lambda cannot capture by name before C++20.
    const std::pair<TMaskEdit*, TMemoryField> exits[] = {{ValStartTime, TMemoryField::StartTime},
                                                         {ValStopTime, TMemoryField::StopTime},
                                                         {ValStartDate, TMemoryField::StartDate},
                                                         {ValStopDate, TMemoryField::StopDate}};
    for (const auto& [edit, field] : exits)
        connect(edit, &QLineEdit::editingFinished, this, [this, edit = edit, field = field] { EditExit(edit, field); });

    // Default answers to the questions of a read-out or clearing; the Ask and Show methods fall
    // back to an empty name, a no, or nothing shown when one of these is empty.
    RunSaveDialog = [this] { return SaveDialog->AskSave(this); };
    RunYesNoBox = [this](const QString& caption, const QString& text) { return LangAskYesNo(this, caption, text); };
    RunWriteErrorBox = [this](const QString& caption, const QString& text) { LangWarning(this, caption, text); };

    Language1 = Named(new TLanguage(this), "Language1");
    Language1->SetFormAlias(QStringLiteral("ValStoreForm"));
    // Fills the edits with the span kept from an earlier opening, the blank masks at first.
    ShowStoredTimes();
}

TValStoreForm::~TValStoreForm()
{
    DetachSlotsOf(this);
}

// ::PrepareDataMemory may throw EOtlError; m_device, the queues and the edits change only after it
// succeeded, so a failed selection keeps the previous device, with the mode cleared and the
// choices disabled.
void TValStoreForm::PrepareDataMemory()
{
    Work->setEnabled(false);
    Mode->SetItemIndex(-1);
    DurationGroupBox->setEnabled(false);
    NumberGroupBox->setEnabled(false);
    ValFormat->setEnabled(false);
    // Keeps a number that is in the list, else the first item: blank text, or "17" when it is not
    // listed, gives index 0; "17" at index 3 stays 3.
    const int i = NumberBox->findText(NumberBox->currentText());
    NumberBox->setCurrentIndex(NumberBox->currentText().trimmed().isEmpty() || i < 0 ? 0 : i);

    const TDeviceContext device(SelectedDevice);
    ::PrepareDataMemory(device, StoredMemoryTimes());
    m_device = device;
    // Queued fields and clicks belong to the previous device and are dropped.
    m_pendingFields.clear();
    m_workPending = m_fillPending = false;
    ShowStoredTimes();
    const TDeviceData& d = m_device.Device();
    // Clamped to the four items: a device format of 7 shows item 3, -1 shows item 0.
    ValFormat->setCurrentIndex(std::clamp(d.Format, 0, ValFormat->count() - 1));
    // Address 5 gives "05" in the title.
    const QString two = QString::number(m_device.Address()).rightJustified(2, QLatin1Char('0'));
    setWindowTitle(LangText(QStringLiteral("DefDMDev_Cap")) + two + QStringLiteral("  ") + d.DeviceName);
}

// Index -1, as PrepareDataMemory leaves it, disables everything; 0 enables the format and Work, 1
// adds the span, 2 the number box, and 3 or 4 enable only Work, since a clearing takes no format.
void TValStoreForm::ModeClick()
{
    const int i = Mode->ItemIndex();
    DurationGroupBox->setEnabled(i == 1);
    NumberGroupBox->setEnabled(i == 2);
    ValFormat->setEnabled(i >= 0 && i <= 2);
    Work->setEnabled(i >= 0);
}

void TValStoreForm::WorkClick()
{
    // Pressed while leaving a field of the span: the read-out uses the span
    // once it is stored. Pressed again while it runs: once is enough.
    if (m_activity == TActivity::Storing) {
        m_workPending = true;
        return;
    }
    if (m_activity != TActivity::Idle)
        return;
    m_activity = TActivity::Working;
    const bool withCPU = WithCPUBox->isChecked();
    const int i = Mode->ItemIndex();
    // Decides whether the window closes afterwards: it stays open after an error or an incomplete
    // read-out.
    bool done = true;
    try {
        if (i >= 0 && i <= 2) {
            const TReadOutResult r = ReadOutMemory(
                m_device, ReadOutOptionsFor(m_device, i, withCPU, ValFormat->currentIndex(), NumberBox->currentText()),
                *this);
            // NotStarted means no read-out began, as when no file was chosen; nothing is reported
            // then.
            if (r.end != TReadOutResult::NotStarted) {
                const QString report = ReadOutReport(r);
                if (r.Complete())
                    LinkUi().ShowMessage(LangText(QStringLiteral("DataMem_Cap")), report);
                else if (r.writeFailures == 0)   // a write failure was told already
                    LinkUi().ShowError(report);
            }
            // The file misses lines: the user may want another one.
            done = r.Complete() || r.end == TReadOutResult::NotStarted;
        } else if (i >= 3 && i <= 4) {
            // Returning without an exception leaves done true, so the window closes.
            ClearMemory(m_device, i, withCPU, *this);
        }
    } catch (const EOtlError& e) {
        LinkUi().ShowError(e.Text());
        done = false;
    }
    // Runs before closing, so fields left during the read-out are still stored.
    FinishActivity();
    if (done)
        QuitClick();
}

// Reads the block numbers into the list kept between openings and shows them; after a failed read
// the box keeps its old items. Either way the first item is selected.
void TValStoreForm::FillClick()
{
    if (m_activity == TActivity::Storing) {
        m_fillPending = true;
        return;
    }
    if (m_activity != TActivity::Idle)
        return;
    m_activity = TActivity::Working;
    // ReadNumberList returns 0 on success and leaves the list untouched otherwise.
    if (ReadNumberList(m_device, StoredNumberList()) == 0)
        ShowNumberList();
    NumberBox->setCurrentIndex(0);
    FinishActivity();
}

void TValStoreForm::QuitClick()
{
    // The window is only hidden: its texts and the number list stay.
    done(QDialog::Accepted);
}

// A window shown again while minimized comes back at normal size.
void TValStoreForm::showEvent(QShowEvent* e)
{
    if (isMinimized())
        showNormal();
    QDialog::showEvent(e);
}

// An empty name means the user cancelled, so ReadOutMemory starts nothing.
QString TValStoreForm::AskSaveFileName()
{
    return RunSaveDialog ? RunSaveDialog() : QString();
}

bool TValStoreForm::AskYesNo(const QString& caption, const QString& text)
{
    return RunYesNoBox && RunYesNoBox(caption, text);
}

void TValStoreForm::ShowWriteError(const QString& caption, const QString& text)
{
    if (RunWriteErrorBox)
        RunWriteErrorBox(caption, text);
}

TMaskEdit* TValStoreForm::EditOf(TMemoryField field) const
{
    switch (field) {
    case TMemoryField::StartTime:
        return ValStartTime;
    case TMemoryField::StopTime:
        return ValStopTime;
    case TMemoryField::StartDate:
        return ValStartDate;
    case TMemoryField::StopDate:
        break;
    }
    // StopDate and any value outside the enum both end here, so an edit is always returned.
    return ValStopDate;
}

void TValStoreForm::EditExit(TMaskEdit* edit, TMemoryField field)
{
    // Only a changed field is stored; ShowStoredTime clears the flag after every store or refresh.
    if (!edit->isModified())
        return;
    // Left while another field is stored or the memory is read (their waits
    // process events): stored after that, in the order the fields were left.
    if (m_activity != TActivity::Idle) {
        // Each field is queued once and stored with the text it holds when its turn comes.
        if (!m_pendingFields.contains(field))
            m_pendingFields << field;
        return;
    }
    m_activity = TActivity::Storing;
    StoreField(field);
    FinishActivity();
}

void TValStoreForm::StoreField(TMemoryField field)
{
    TMaskEdit* edit = EditOf(field);
    // A field already shown back from the kept times is no longer modified and is skipped.
    if (!edit->isModified())
        return;
    // Without a selected device nothing is sent and it counts as no failure; StoreMemoryField also
    // sends nothing and returns 0 when the text equals the kept one. ShowStoredTime then puts the
    // kept text in the edit.
    const bool failed =
        m_device.IsSet() && StoreMemoryField(m_device, field, edit->Text(), StoredMemoryTimes()) != 0;
    // Only this field: another one may hold an edit still to be stored.
    ShowStoredTime(field);
    // On failure the kept times are unchanged, so the edit shows the old value again; the beep and
    // the focus point the user to it.
    if (failed) {
        LinkUi().Beep();
        edit->setFocus();
    }
}

// Stays Storing while the queue drains, so clicks are deferred and fields left meanwhile join the
// queue, which the loop re-checks. Then Idle: a deferred number list runs before a deferred
// read-out, and std::exchange clears each flag before its call so it runs once.
void TValStoreForm::FinishActivity()
{
    m_activity = TActivity::Storing;
    while (!m_pendingFields.isEmpty())
        StoreField(m_pendingFields.takeFirst());
    m_activity = TActivity::Idle;
    if (std::exchange(m_fillPending, false))
        FillClick();
    if (std::exchange(m_workPending, false))
        WorkClick();
}

void TValStoreForm::ShowStoredTimes()
{
    for (TMemoryField field :
         {TMemoryField::StartTime, TMemoryField::StopTime, TMemoryField::StartDate, TMemoryField::StopDate})
        ShowStoredTime(field);
}

// Copies one kept text into its edit; an equal text is left as it is, and clearing the modified
// flag keeps a later exit without an edit from storing it again.
void TValStoreForm::ShowStoredTime(TMemoryField field)
{
    const TMemoryTimes& t = StoredMemoryTimes();
    const QString& text = field == TMemoryField::StartTime  ? t.StartTime
                          : field == TMemoryField::StopTime ? t.StopTime
                          : field == TMemoryField::StartDate ? t.StartDate
                                                             : t.StopDate;
    TMaskEdit* edit = EditOf(field);
    if (edit->Text() != text)
        edit->SetText(text);
    edit->setModified(false);
}

// Replaces the items with the kept list, dropping any typed text.
void TValStoreForm::ShowNumberList()
{
    NumberBox->clear();
    NumberBox->addItems(StoredNumberList());
}
