/*
 * A translation window that shows one section of every language file side by side: a key column
 * plus one column per language, in the order of the language list. The list is filled from
 * ListLanguageFiles. BuildGrid opens a TIniFile for each listed language and offers the first
 * file's sections, and ShowSection fills the grid through ReadSectionGrid. Writing collects every
 * grid row, hands the rows to WriteSectionGrid and then reads the section back, so the grid ends
 * up showing what the files hold. The files are opened only when the window is first shown, and
 * the long steps run inside WithProgress, which calls the optional progress hooks.
 */
#include "ITTFrm.h"

#include "IniFile.h"
#include "LanguageComponent.h"
#include "TranslationTools.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Sets the object name and returns the widget, so creating and naming fit into one assignment.
template <class W>
W* Named(W* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

const QString kKeyHeader = QStringLiteral("KEY");

} // namespace

TITTFrm::TITTFrm(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("ITT"));
    setWindowTitle(QStringLiteral("Translation Tools"));

    SectBar = Named(new QWidget(this), "SectBar");
    E_SECT = Named(new QComboBox(SectBar), "E_SECT");
    // Editable, so that a section name missing from the list can be typed; NoInsert keeps typed
    // names out of the list.
    E_SECT->setEditable(true);
    E_SECT->setInsertPolicy(QComboBox::NoInsert);
    E_SECT->setMinimumContentsLength(24);
    E_SECT->setAccessibleName(QStringLiteral("E_SECT"));
    CB_Erase = Named(new QCheckBox(QStringLiteral("Erase"), SectBar), "CB_Erase");
    B_Panel = Named(new QPushButton(QStringLiteral("Languages"), SectBar), "B_Panel");
    B_Read = Named(new QPushButton(QStringLiteral("Read"), SectBar), "B_Read");
    B_Write = Named(new QPushButton(QStringLiteral("Write"), SectBar), "B_Write");
    auto* bar = new QHBoxLayout(SectBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->addWidget(E_SECT, 1);
    bar->addWidget(CB_Erase);
    bar->addWidget(B_Panel);
    bar->addWidget(B_Read);
    bar->addWidget(B_Write);

    Panel2 = Named(new QWidget(this), "Panel2");
    LB_Lang = Named(new QListWidget(Panel2), "LB_Lang");
    LB_Lang->setAccessibleName(QStringLiteral("LB_Lang"));
    SB_UP = Named(new QPushButton(QStringLiteral("UP"), Panel2), "SB_UP");
    SB_DN = Named(new QPushButton(QStringLiteral("DN"), Panel2), "SB_DN");
    SB_REM = Named(new QPushButton(QStringLiteral("REM"), Panel2), "SB_REM");
    SB_Scan = Named(new QPushButton(QStringLiteral("SC"), Panel2), "SB_Scan");
    auto* panelButtons = new QVBoxLayout;
    for (QPushButton* b : {SB_UP, SB_DN, SB_REM, SB_Scan})
        panelButtons->addWidget(b);
    panelButtons->addStretch(1);
    auto* panel = new QHBoxLayout(Panel2);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->addWidget(LB_Lang, 1);
    panel->addLayout(panelButtons);
    // The language list starts hidden until B_Panel shows it.
    Panel2->hide();

    SG = Named(new QTableWidget(this), "SG");
    SG->setAccessibleName(QStringLiteral("SG"));
    SG->verticalHeader()->hide();
    SG->horizontalHeader()->setStretchLastSection(true);

    StatusBar1 = Named(new QStatusBar(this), "StatusBar1");
    StatusPanel0 = Named(new QLabel(StatusBar1), "StatusPanel0");
    StatusPanel0->setMinimumWidth(60);
    StatusBar1->addWidget(StatusPanel0);
    StatusBar1->setSizeGripEnabled(false);

    auto* main = new QVBoxLayout(this);
    main->addWidget(SectBar);
    auto* middle = new QHBoxLayout;
    middle->addWidget(SG, 1);
    middle->addWidget(Panel2);
    main->addLayout(middle, 1);
    main->addWidget(StatusBar1);
    resize(1000, 600);

    connect(B_Panel, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(B_Read, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(B_Write, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(SB_UP, &QPushButton::clicked, this, [this] { SB_UPClick(); });
    connect(SB_DN, &QPushButton::clicked, this, [this] { SB_DNClick(); });
    connect(SB_REM, &QPushButton::clicked, this, [this] { SB_REMClick(); });
    connect(SB_Scan, &QPushButton::clicked, this, [this] { SB_ScanClick(); });
    connect(LB_Lang, &QListWidget::currentRowChanged, this, [this] { UpdateListButtons(); });
    // activated fires only on a user choice, not when BuildGrid fills the box, so only a pick by
    // the user rereads the files from disk.
    connect(E_SECT, &QComboBox::activated, this, [this] { WithProgress([this] { ReadSection(); }); });

    Language1 = Named(new TLanguage(this), "Language1");
    Language1->SetFormAlias(QStringLiteral("ITT"));
    UpdateListButtons();
}

TITTFrm::~TITTFrm()
{
    // Closing the window while the section box has the focus makes the box
    // announce its text once more, when the files are already gone.
    disconnect(E_SECT, nullptr, this, nullptr);
}

template <typename F>
void TITTFrm::WithProgress(F&& step)
{
    if (OnShowProgress)
        OnShowProgress(LangText(QStringLiteral("PleaseWait")));
    // The guard calls OnHideProgress whether step returns or throws, so a failing read or write
    // never leaves the progress shown.
    struct TGuard {
        TITTFrm* f;
        ~TGuard()
        {
            if (f->OnHideProgress)
                f->OnHideProgress();
        }
    } guard{this};
    step();
}

void TITTFrm::Initialize()
{
    // Set first, so a later show does not build everything again.
    m_initialized = true;
    ListLanguages();
    BuildGrid();
}

void TITTFrm::showEvent(QShowEvent* e)
{
    // Built when first shown: a start without "ITT" never needs the files.
    if (!m_initialized)
        Initialize();
    QWidget::showEvent(e);
}

void TITTFrm::ListLanguages()
{
    QList<TLanguageInfo> languages;
    ListLanguageFiles(languages);
    LB_Lang->clear();
    for (const TLanguageInfo& l : languages) {
        auto* item = new QListWidgetItem(l.title, LB_Lang);
        // The language id travels in UserRole; moving or removing list items changes the grid
        // columns only at the next BuildGrid.
        item->setData(Qt::UserRole, l.id);
    }
    if (LB_Lang->count() > 0)
        LB_Lang->setCurrentRow(0);
    UpdateListButtons();
}

void TITTFrm::BuildGrid()
{
    // Rebuilds from the list as it stands now: its order becomes the column order and the file
    // order, and m_ids shares its index with m_files.
    m_files.clear();
    m_ids.clear();
    QStringList headers{kKeyHeader};
    for (int i = 0; i < LB_Lang->count(); ++i) {
        const int id = LB_Lang->item(i)->data(Qt::UserRole).toInt();
        m_ids << id;
        headers << LB_Lang->item(i)->text();
        // m_files owns the TIniFile objects; grid column c maps to m_files[c - 1].
        m_files.push_back(std::make_unique<TIniFile>(LanguageFileName(id)));
    }
    SG->clear();
    SG->setColumnCount(int(headers.size()));
    SG->setHorizontalHeaderLabels(headers);
    // Keys whole; the languages share the rest alike, so that each text is
    // read beside its translations.
    SG->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    SG->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);

    // Only the first language's file supplies the section names; a section that exists only in
    // other files is not offered but can still be typed.
    QStringList sections = m_files.empty() ? QStringList() : m_files.front()->ReadSections();
    sections.sort(Qt::CaseInsensitive);
    E_SECT->clear();
    E_SECT->addItems(sections);
    E_SECT->setCurrentIndex(sections.isEmpty() ? -1 : 0);
    // The files were just read.
    ShowSection(false);
}

void TITTFrm::SetStatus(const QString& text)
{
    StatusPanel0->setText(text);
    // repaint paints the label right away, so "READ" or "WRITE" shows during the blocking work
    // that follows.
    StatusPanel0->repaint();
}

void TITTFrm::ReadSection() { ShowSection(true); }

void TITTFrm::ShowSection(bool reload)
{
    SetStatus(QStringLiteral("READ"));
    QList<TIniFile*> files;
    for (auto& f : m_files) {
        // With reload, each file is read from disk again, so changes made outside the window show
        // up.
        if (reload)
            f->Reload();
        files << f.get();
    }
    const QList<TGridRow> rows = ReadSectionGrid(files, E_SECT->currentText().trimmed());
    m_keyCount = int(rows.size());
    SG->setRowCount(m_keyCount + 1);   // one empty row for a new key
    for (int r = 0; r <= m_keyCount; ++r)
        for (int c = 0; c < SG->columnCount(); ++c) {
            QString text;
            if (r < m_keyCount)
                text = c == 0 ? rows[r].key : rows[r].values.value(c - 1);
            SG->setItem(r, c, new QTableWidgetItem(text));
        }
    SetStatus(QString());
}

void TITTFrm::WriteSection()
{
    const QString section = E_SECT->currentText().trimmed();
    // Without a section name nothing is written.
    if (section.isEmpty())
        return;
    SetStatus(QStringLiteral("WRITE"));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QList<TGridRow> rows;
    // Every row is collected, including the empty row for a new key; cells without an item count
    // as empty.
    for (int r = 0; r < SG->rowCount(); ++r) {
        TGridRow row;
        row.key = SG->item(r, 0) ? SG->item(r, 0)->text() : QString();
        for (int c = 1; c < SG->columnCount(); ++c)
            row.values << (SG->item(r, c) ? SG->item(r, c)->text() : QString());
        rows << row;
    }
    QList<TIniFile*> files;
    for (auto& f : m_files)
        files << f.get();
    // The Erase box is passed along; the returned list names the files that could not be written.
    const QStringList failed = WriteSectionGrid(files, section, rows, CB_Erase->isChecked());
    QApplication::restoreOverrideCursor();
    SetStatus(QString());
    if (!failed.isEmpty())
        Error(FormatText(LangText(QStringLiteral("LangFileNotWritten")), {failed.join(QStringLiteral(", "))}));
    // Reads the section back from disk even after a failure, so the grid shows what the files now
    // contain.
    ReadSection();
}

void TITTFrm::Error(const QString& text)
{
    // When the OnError hook is set, it replaces the message box.
    if (OnError)
        OnError(text);
    else
        QMessageBox::warning(this, windowTitle(), text);
}

void TITTFrm::Button1Click()
{
    // The first click only shows the language list. The second hides it and rebuilds the grid,
    // which is when reordering or removal takes effect.
    if (Panel2->isHidden()) {
        Panel2->show();
        return;
    }
    Panel2->hide();
    WithProgress([this] { BuildGrid(); });
}

void TITTFrm::Button2Click()
{
    WithProgress([this] { ReadSection(); });
}

void TITTFrm::Button3Click()
{
    WithProgress([this] {
        WriteSection();
        // SwitchLanguage is called with the current language id after every write, even one that
        // partly failed.
        SwitchLanguage(CurrentLanguageId());
    });
}

void TITTFrm::UpdateListButtons()
{
    const int row = LB_Lang->currentRow();
    const int n = LB_Lang->count();
    SB_UP->setEnabled(row > 0);
    SB_DN->setEnabled(row >= 0 && row < n - 1);
    SB_REM->setEnabled(row >= 0);
}

void TITTFrm::SB_UPClick()
{
    const int row = LB_Lang->currentRow();
    if (row <= 0)
        return;
    // takeItem removes the item without deleting it, so the same item moves up one place.
    LB_Lang->insertItem(row - 1, LB_Lang->takeItem(row));
    LB_Lang->setCurrentRow(row - 1);
}

void TITTFrm::SB_DNClick()
{
    const int row = LB_Lang->currentRow();
    if (row < 0 || row >= LB_Lang->count() - 1)
        return;
    LB_Lang->insertItem(row + 1, LB_Lang->takeItem(row));
    LB_Lang->setCurrentRow(row + 1);
}

void TITTFrm::SB_REMClick()
{
    const int row = LB_Lang->currentRow();
    if (row < 0)
        return;
    // takeItem hands over ownership, so the item is deleted here; this removes only the list
    // entry, not the language file.
    delete LB_Lang->takeItem(row);
    // Selects the row that took its place, or the new last row; with an empty list this is -1.
    LB_Lang->setCurrentRow(std::min(row, LB_Lang->count() - 1));
    UpdateListButtons();
}

// Rereads the language files into the list, discarding any manual order and removals; the grid
// follows only at the next BuildGrid.
void TITTFrm::SB_ScanClick() { ListLanguages(); }
