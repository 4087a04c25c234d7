/*
 * A window that shows one section of an edited language file beside a reference language file, in
 * a three-column table whose hidden first column holds the keys. A menu entry sets the dialog's
 * page and runs it through T1Click; on OK, OpenTable opens both files, lists the reference file's
 * sections and reads the first one. ReadSection reloads both files and refills the table, and
 * SaveSection writes the third column back into the edited file. WithProgress wraps the slow steps
 * with the optional progress callbacks.
 */
#include "TTFrm.h"

#include "IniFile.h"
#include "LanguageComponent.h"
#include "TranslationTools.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

template <class W>
W* Named(W* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

} // namespace

TTTFrm::TTTFrm(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("TTFrm"));
    setWindowTitle(QStringLiteral("TTFrm"));

    MenuBar = Named(new QMenuBar(this), "MenuBar");
    Datei1 = Named(MenuBar->addMenu(QStringLiteral("&Datei")), "Datei1");
    Neu1 = Named(Datei1->addAction(QStringLiteral("Neu ...")), "Neu1");
    Edit = Named(Datei1->addAction(QStringLiteral("Vorgabe ...")), "Edit");
    Delete1 = Named(Datei1->addAction(QStringLiteral("Löschen ...")), "Delete1");
    Datei1->addSeparator();
    Load1 = Named(Datei1->addAction(QStringLiteral("Laden")), "Load1");
    Save1 = Named(Datei1->addAction(QStringLiteral("Speichern")), "Save1");

    E_SECT = Named(new QComboBox(this), "E_SECT");   // not editable: only the list chooses
    E_SECT->setMinimumContentsLength(24);
    E_SECT->setAccessibleName(QStringLiteral("E_SECT"));
    B_Read = Named(new QPushButton(QStringLiteral("Laden"), this), "B_Read");
    B_Save = Named(new QPushButton(QStringLiteral("Speichern"), this), "B_Save");
    auto* bar = new QHBoxLayout;
    bar->addWidget(E_SECT, 1);
    bar->addWidget(B_Read);
    bar->addWidget(B_Save);

    // Column 0 keeps the keys that SaveSection writes under, hidden from the user.
    SG = Named(new QTableWidget(0, 3, this), "SG");
    SG->setAccessibleName(QStringLiteral("SG"));
    SG->verticalHeader()->hide();
    SG->setColumnHidden(0, true);
    SG->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);

    auto* main = new QVBoxLayout(this);
    main->setMenuBar(MenuBar);
    main->addLayout(bar);
    main->addWidget(SG, 1);
    resize(760, 480);

    TR_Dialog = new TTR_Dialog(this);

    connect(Neu1, &QAction::triggered, this, [this] { OpenWithPage(TTrPage::New); });
    connect(Edit, &QAction::triggered, this, [this] { OpenWithPage(TTrPage::Edit); });
    connect(Delete1, &QAction::triggered, this, [this] { OpenWithPage(TTrPage::Uninstall); });
    connect(Load1, &QAction::triggered, this, [this] { ReadSection(); });
    connect(Save1, &QAction::triggered, this, [this] { SaveSection(); });
    connect(B_Read, &QPushButton::clicked, this, [this] { ReadSection(); });
    connect(B_Save, &QPushButton::clicked, this, [this] { SaveSection(); });
    // activated fires only on a user's choice, so OpenTable, which fills and selects the list
    // itself, calls ReadSection explicitly.
    connect(E_SECT, &QComboBox::activated, this, [this] { ReadSection(); });

    Language1 = Named(new TLanguage(this), "Language1");
    Language1->SetFormAlias(QStringLiteral("TTFrm"));
    connect(Language1, &TLanguage::LanguageChanged, this, [this] { UpdateHeaders(); });
    UpdateHeaders();
}

TTTFrm::~TTTFrm() = default;

template <typename F>
void TTTFrm::WithProgress(F&& step)
{
    // The guard hides the progress when the scope ends, also after an early return inside step or
    // an exception.
    if (OnShowProgress)
        OnShowProgress(LangText(QStringLiteral("PleaseWait")));
    struct TGuard {
        TTTFrm* f;
        ~TGuard()
        {
            if (f->OnHideProgress)
                f->OnHideProgress();
        }
    } guard{this};
    step();
}

void TTTFrm::T1Click()
{
    // The window is hidden while the dialog runs and is shown again only after OK.
    hide();
    const int result = RunDialog ? RunDialog(*TR_Dialog) : TR_Dialog->exec();
    if (result != QDialog::Accepted)
        return;
    OpenTable(TR_Dialog->EditedId(), TR_Dialog->ReferenceId());
    show();
    raise();
    activateWindow();
}

void TTTFrm::OpenWithPage(TTrPage page)
{
    TR_Dialog->SetPage(page);
    T1Click();
}

void TTTFrm::OpenTable(int editedId, int referenceId)
{
    WithProgress([&] {
        m_edited = editedId;
        m_reference = referenceId;
        // The file objects are replaced, so both files are opened anew for each table.
        m_editedFile = std::make_unique<TIniFile>(LanguageFileName(editedId));
        m_referenceFile = std::make_unique<TIniFile>(LanguageFileName(referenceId));
        E_SECT->clear();
        // Sections come only from the reference file, without its Language section.
        E_SECT->addItems(TableSections(*m_referenceFile));
        UpdateHeaders();
    });
    // Selecting here triggers no read, so ReadSection follows explicitly.
    E_SECT->setCurrentIndex(E_SECT->count() > 0 ? 0 : -1);
    ReadSection();
}

void TTTFrm::UpdateHeaders()
{
    // An ID of 0, before any table is open, shows as *.
    const QString reference = m_reference ? LanguageTitle(m_reference) : QStringLiteral("*");
    const QString edited = m_edited ? LanguageTitle(m_edited) : QStringLiteral("*");
    SG->setHorizontalHeaderLabels({QStringLiteral("KEY"), LangText(QStringLiteral("VRGLAN")) + QStringLiteral(" / ") + reference,
                                   LangText(QStringLiteral("EDILAN")) + QStringLiteral(" / ") + edited});
}

void TTTFrm::ReadSection()
{
    WithProgress([this] {
        // Emptied first, so without open files the table stays empty.
        SG->setRowCount(0);
        if (!m_referenceFile || !m_editedFile)
            return;
        // Reloading takes in changes on disk, including those just saved.
        m_referenceFile->Reload();
        m_editedFile->Reload();
        const QList<TTableRow> rows = ReadTableSection(*m_referenceFile, *m_editedFile, E_SECT->currentText());
        SG->setRowCount(int(rows.size()));
        for (int r = 0; r < rows.size(); ++r) {
            auto* key = new QTableWidgetItem(rows[r].key);
            auto* ref = new QTableWidgetItem(rows[r].reference);
            // Only the edited column can be changed in the table.
            key->setFlags(key->flags() & ~Qt::ItemIsEditable);
            ref->setFlags(ref->flags() & ~Qt::ItemIsEditable);
            SG->setItem(r, 0, key);
            SG->setItem(r, 1, ref);
            SG->setItem(r, 2, new QTableWidgetItem(rows[r].edited));
        }
    });
}

void TTTFrm::SaveSection()
{
    if (!m_editedFile)
        return;
    bool ok = true;
    WithProgress([&] {
        QList<TTableRow> rows;
        // Each row takes its key from column 0 and its text from column 2; the reference column is
        // not written.
        for (int r = 0; r < SG->rowCount(); ++r) {
            TTableRow row;
            row.key = SG->item(r, 0) ? SG->item(r, 0)->text() : QString();
            row.edited = SG->item(r, 2) ? SG->item(r, 2)->text() : QString();
            rows << row;
        }
        ok = SaveTableSection(*m_editedFile, E_SECT->currentText(), rows);
        // A successful save switches the program to the edited language.
        if (ok)
            SwitchLanguage(m_edited);
    });
    // Reported after WithProgress returns, so the progress is hidden before the error appears.
    if (!ok)
        Error(FormatText(LangText(QStringLiteral("LangFileNotWritten")), {m_editedFile->FileName()}));
}

void TTTFrm::Error(const QString& text)
{
    if (OnError)
        OnError(text);
    else
        QMessageBox::warning(this, windowTitle(), text);
}
