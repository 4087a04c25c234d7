/*
 * Shows and edits the function sets of one instrument in a dialog grid with 29 rows: description,
 * abbreviation and three mark columns. PrepareFunctions takes the instrument from SelectedDevice,
 * checks that it answers, fills in the texts and reads the marks; after that, every action works
 * on m_device. eventFilter catches clicks on the grid viewport and passes a left-button press and
 * release on the same cell to ListClick. ListClick turns the cell into a command, sends it and
 * redraws all marks from what the instrument reads back. Language1LanguageChanged rebuilds the
 * caption, headers and function texts whenever the language changes.
 */
#include "Funktion.h"

#include "DeviceScan.h"
#include "Language.h"
#include "LanguageComponent.h"
#include "LinkUi.h"
#include "OtlError.h"
#include "Transaction.h"

#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
constexpr int kColumns = 5;
const int kWidths[kColumns] = {260, 60, 60, 60, 60};

// Pads to at least two digits: 2 becomes "02", 17 stays "17", and 123 stays "123".
QString Two(int n)
{
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
}

// "FX_" + 02, "FC_" + 17: keys of a family with a two-digit suffix.
QString NumberedText(const char* prefix, int n)
{
    const QString key = QLatin1String(prefix) + Two(n);
    return LangText(key);
}
} // namespace

TFunctForm::TFunctForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FunctForm"));
    setWindowTitle(QStringLiteral("Funktionen"));

    MenuBar = new QMenuBar(this);
    MenuBar->setObjectName(QStringLiteral("MenuBar"));
    Datei1 = MenuBar->addMenu(QStringLiteral("&Datei"));
    Datei1->setObjectName(QStringLiteral("Datei1"));
    Beenden = Datei1->addAction(QStringLiteral("&Beenden"));
    Beenden->setObjectName(QStringLiteral("Beenden"));

    List = new QTableWidget(FunctionCount, kColumns, this);
    List->setObjectName(QStringLiteral("List"));
    List->setEditTriggers(QAbstractItemView::NoEditTriggers);
    List->setSelectionMode(QAbstractItemView::SingleSelection);
    List->verticalHeader()->hide();
    List->setWordWrap(false);
    for (int c = 0; c < kColumns; ++c) {
        List->setHorizontalHeaderItem(c, new QTableWidgetItem());
        List->setColumnWidth(c, kWidths[c]);
    }
    // Every cell gets an item up front, so item(r, c) within the grid's range is never null in
    // this form.
    for (int r = 0; r < FunctionCount; ++r)
        for (int c = 0; c < kColumns; ++c) {
            auto* item = new QTableWidgetItem();
            // Description and abbreviation are fixed columns: only marks are picked.
            if (c < 2)
                item->setFlags(Qt::ItemIsEnabled);
            List->setItem(r, c, item);
        }
    // The filter sits on the viewport because a table's mouse events arrive there, not at the
    // table widget itself.
    List->viewport()->installEventFilter(this);
    List->setAccessibleName(windowTitle());

    auto* main = new QVBoxLayout(this);
    main->setMenuBar(MenuBar);
    main->addWidget(List);
    resize(560, 520);

    connect(Beenden, &QAction::triggered, this, [this] { done(QDialog::Accepted); });

    Language1 = new TLanguage(this);
    Language1->setObjectName(QStringLiteral("Language1"));
    Language1->SetFormAlias(QStringLiteral("FunctForm"));
    connect(Language1, &TLanguage::LanguageChanged, this, [this] { Language1LanguageChanged(); });
}

TFunctForm::~TFunctForm() = default;

int TFunctForm::PrepareFunctions()
{
    // The device is copied from SelectedDevice once; later selection changes never reach m_device.
    const TDeviceContext device(SelectedDevice);
    if (!device.IsSet())
        throw EOtlError(LangText(QStringLiteral("NoDevSelect")));
    TDeviceContext::RequirePort();
    // Its answer tells that the instrument is there.
    if (!device.ForceSelect())
        throw EOtlError(LangText(QStringLiteral("NoReaction")));
    // The form switches to this device only after the checks above, so a failed opening throws
    // before m_device changes.
    m_device = device;
    m_deviceName = device.Device().DeviceName;
    // Clears every cell first, so no marks from an earlier device remain if the read below throws.
    for (int r = 0; r < FunctionCount; ++r)
        for (int c = 0; c < kColumns; ++c)
            List->item(r, c)->setText(QString());
    Language1LanguageChanged();
    return ReadFunctions();
}

void TFunctForm::Language1LanguageChanged()
{
    // The caption is the language text, the two-digit address, three spaces and the device name;
    // for example, address 5 adds "05   " before the name.
    setWindowTitle(LangText(QStringLiteral("DefFuncForm_Cap")) + (m_device.IsSet() ? Two(m_device.Address()) : QString())
                   + QStringLiteral("   ") + m_deviceName);
    List->setAccessibleName(windowTitle());
    for (int c = 0; c < kColumns; ++c)
        List->horizontalHeaderItem(c)->setText(NumberedText("FX_", c));
    for (int r = 0; r < FunctionCount; ++r) {
        // A text of the form "abbreviation|description" is split at the first bar: the part after
        // it goes to column 0 and the part before it to column 1. Without a bar the whole text is
        // the description and column 1 stays empty.
        const QString text = NumberedText("FC_", r);
        const int bar = text.indexOf(QLatin1Char('|'));
        List->item(r, 0)->setText(bar < 0 ? text : text.mid(bar + 1));
        List->item(r, 1)->setText(bar < 0 ? QString() : text.left(bar));
    }
}

int TFunctForm::ReadFunctions()
{
    // A failed read leaves the marks as they were; the error says why.
    ShowValues(ReadFunctionValues(m_device));
    return 0;
}

void TFunctForm::ShowValues(const TFunctionValues& values)
{
    // Only the mark columns 2..4 are rewritten; the text columns stay as they are.
    for (int r = 0; r < FunctionCount; ++r)
        for (int c = 2; c < kColumns; ++c)
            List->item(r, c)->setText(FunctionMark(values[size_t(r)], c));
}

void TFunctForm::ListClick(int function, int column)
{
    const QTableWidgetItem* item = List->item(function, column);
    if (!item)
        return;
    // The current mark decides the direction: a marked cell sends the removing command and an
    // unmarked cell the assigning one. Columns 0 and 1, and a marked "none" cell, give an empty
    // command, so nothing is sent.
    const QString command = FunctionToggleCommand(column, function, IsFunctionMark(item->text()));
    if (command.isEmpty())
        return;
    try {
        bool refused = false;
        ShowValues(ToggleFunction(m_device, command, &refused));
        // The marks show the kept state; the message says the change failed.
        if (refused)
            LinkUi().ShowError(FormatText(LangText(QStringLiteral("FunctionRefused")), {command}));
    } catch (const EOtlError& e) {
        // When ToggleFunction throws, ShowValues is skipped, so the grid keeps the marks from
        // before the click.
        LinkUi().ShowError(e.Text());
    }
}

bool TFunctForm::eventFilter(QObject* watched, QEvent* e)
{
    // Only a click with the left button toggles; the keyboard only moves.
    if (watched == List->viewport()) {
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease) {
            auto* m = static_cast<QMouseEvent*>(e);
            if (m->button() == Qt::LeftButton) {
                const QModelIndex index = List->indexAt(m->position().toPoint());
                if (e->type() == QEvent::MouseButtonPress) {
                    // A press outside any cell stores -1, which no valid release can match.
                    m_pressedRow = index.isValid() ? index.row() : -1;
                    m_pressedColumn = index.isValid() ? index.column() : -1;
                } else {
                    const bool same = index.isValid() && index.row() == m_pressedRow && index.column() == m_pressedColumn;
                    m_pressedRow = m_pressedColumn = -1;
                    // Acts only when press and release hit the same cell and BusyDepth() is 0; the
                    // stored cell is cleared either way.
                    if (same && BusyDepth() == 0)
                        ListClick(index.row(), index.column());
                }
            }
        }
    }
    // The event is passed on in every case, so selection and focus still follow the click.
    return QDialog::eventFilter(watched, e);
}

void TFunctForm::showEvent(QShowEvent* e)
{
    // A minimized dialog is restored to normal size before it is shown.
    if (isMinimized())
        showNormal();
    QDialog::showEvent(e);
}
