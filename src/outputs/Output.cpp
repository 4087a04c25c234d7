/*
 * Shows an instrument's output modules in a two-row table and opens the A2 programming dialog this
 * window owns. OpenModuleList and OpenModuleProgramming take the instrument from RowAddress once
 * and keep it in m_device; every later refresh and the programming dialog use that context. Menu
 * items and buttons run their actions through Guarded. After a switch, the owned TOutConfForm
 * calls ReadModuleList back through OnRefreshList, so both windows show the new module. FitColumns
 * sizes the columns to their contents and then calls GrowToColumns, which runs once more after
 * each show.
 */
#include "Output.h"
#include "TableFit.h"

#include "Language.h"
#include "LanguageComponent.h"
#include "LinkUi.h"
#include "OtlError.h"
#include "OutConf.h"
#include "OutputModules.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QTimer>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TOutputForm::TOutputForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("OutputForm"));
    setWindowTitle(QStringLiteral("Liste Ausgangsmodule"));

    MenuBar = new QMenuBar(this);
    MenuBar->setObjectName(QStringLiteral("MenuBar"));
    Datei1 = MenuBar->addMenu(QStringLiteral("&Datei"));
    Datei1->setObjectName(QStringLiteral("Datei1"));
    Beenden1 = Datei1->addAction(QStringLiteral("&Beenden"));
    Beenden1->setObjectName(QStringLiteral("Beenden1"));
    Bearbeiten1 = MenuBar->addMenu(QStringLiteral("&Bearbeiten"));
    Bearbeiten1->setObjectName(QStringLiteral("Bearbeiten1"));
    Listeaktualisieren1 = Bearbeiten1->addAction(QStringLiteral("&Liste aktualisieren"));
    Listeaktualisieren1->setObjectName(QStringLiteral("Listeaktualisieren1"));
    ModulProg = Bearbeiten1->addAction(QStringLiteral("&A2-Modul programmieren"));
    ModulProg->setObjectName(QStringLiteral("ModulProg"));

    // Two rows, one for each socket in ReadModuleList's Sockets. Every cell and header item is
    // created here, so later setText calls always find one.
    ModulList = new QTableWidget(2, ModuleListColumns, this);
    ModulList->setObjectName(QStringLiteral("ModulList"));
    ModulList->setSelectionBehavior(QAbstractItemView::SelectRows);
    ModulList->setSelectionMode(QAbstractItemView::SingleSelection);
    ModulList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ModulList->verticalHeader()->hide();
    ModulList->horizontalHeader()->setStretchLastSection(true);
    ModulList->setWordWrap(false);
    for (int c = 0; c < ModuleListColumns; ++c)
        ModulList->setHorizontalHeaderItem(c, new QTableWidgetItem());
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < ModuleListColumns; ++c)
            ModulList->setItem(r, c, new QTableWidgetItem());
    ModulList->setAccessibleName(windowTitle());

    ReadModulList = new QPushButton(QStringLiteral("&Liste aktualisiieren"), this);
    ReadModulList->setObjectName(QStringLiteral("ReadModulList"));
    ModulProgram = new QPushButton(QStringLiteral("&A2-Modul programmieren"), this);
    ModulProgram->setObjectName(QStringLiteral("ModulProgram"));
    Quit = new QPushButton(QStringLiteral("Beenden"), this);
    Quit->setObjectName(QStringLiteral("Quit"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ReadModulList);
    buttons->addWidget(ModulProgram);
    buttons->addStretch(1);
    buttons->addWidget(Quit);
    auto* main = new QVBoxLayout(this);
    main->setMenuBar(MenuBar);
    main->addWidget(ModulList);
    main->addLayout(buttons);
    resize(560, 170);

    OutConf = new TOutConfForm(this);
    OutConf->OnRefreshList = [this] { ReadModuleList(); };
    // By default the dialog runs modally. ModulProgramClick calls it through this function and
    // hides the form once it returns.
    RunOutConf = [](TOutConfForm* form) { form->exec(); };

    // Guarded turns an EOtlError from the action into an error box, so a failed read leaves the
    // window open.
    connect(ReadModulList, &QPushButton::clicked, this, [this] { Guarded([this] { ReadModuleList(); }); });
    connect(Listeaktualisieren1, &QAction::triggered, this, [this] { Guarded([this] { ReadModuleList(); }); });
    connect(ModulProgram, &QPushButton::clicked, this, [this] { Guarded([this] { ModulProgramClick(); }); });
    connect(ModulProg, &QAction::triggered, this, [this] { Guarded([this] { ModulProgClick(); }); });
    connect(Quit, &QPushButton::clicked, this, &QWidget::close);
    connect(Beenden1, &QAction::triggered, this, &QWidget::close);

    Language1 = new TLanguage(this);
    Language1->setObjectName(QStringLiteral("Language1"));
    Language1->SetFormAlias(QStringLiteral("OutputForm"));
    // Column titles and the accessible name follow a language change. These titles come from
    // OutColumnTitle, not from the last list that was read.
    connect(Language1, &TLanguage::LanguageChanged, this, [this] {
        SetTitles();
        ModulList->setAccessibleName(windowTitle());
    });
}

TOutputForm::~TOutputForm() = default;

void TOutputForm::Guarded(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EOtlError& e) {
        LinkUi().ShowError(e.Text());
    }
}

void TOutputForm::SetTitles()
{
    for (int c = 0; c < ModuleListColumns; ++c)
        ModulList->horizontalHeaderItem(c)->setText(OutColumnTitle(c));
    FitColumns();
}

void TOutputForm::FitColumns()
{
    // No title or value cut, in any language.
    ModulList->resizeColumnsToContents();
    GrowToColumns(this, ModulList);
}

bool TOutputForm::OpenModuleList()
{
    // The instrument is fixed here; without a RowAddress callback the context gets -1.
    m_device = TDeviceContext(RowAddress ? RowAddress() : -1);
    return ReadModuleList();
}

void TOutputForm::OpenModuleProgramming()
{
    m_device = TDeviceContext(RowAddress ? RowAddress() : -1);
    ModulProgClick();
}

bool TOutputForm::ReadModuleList()
{
    // Titles must hold ModuleListColumns entries and Sockets two rows of that many, because both
    // are indexed without checks. A failure arrives as an exception, so this function only ever
    // returns true.
    const TModuleList list = ::ReadModuleList(m_device);
    setWindowTitle(list.Caption);
    for (int c = 0; c < ModuleListColumns; ++c)
        ModulList->horizontalHeaderItem(c)->setText(list.Titles[size_t(c)]);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < ModuleListColumns; ++c)
            ModulList->item(r, c)->setText(list.Sockets[size_t(r)][size_t(c)]);
    FitColumns();
    ModulList->clearSelection();
    return true;
}

void TOutputForm::ModulProgramClick()
{
    // The module this list shows, not what the device list highlights now.
    OutConf->SetDevice(m_device);
    // This may throw before the dialog opens; the caller's Guarded then shows the error and the
    // dialog is not run.
    OutConf->PrepareModuleProgramming();
    if (OutConf->isMinimized())
        OutConf->showNormal();
    if (RunOutConf)
        RunOutConf(OutConf);
    OutConf->hide();
}

void TOutputForm::ModulProgClick()
{
    // The menu path and OpenModuleProgramming read the list again first; the button path uses the
    // list as it is shown.
    ReadModuleList();
    ModulProgramClick();
}

void TOutputForm::showEvent(QShowEvent* e)
{
    if (isMinimized())
        showNormal();
    QDialog::showEvent(e);
    // Laid out only now: the grid's viewport has its real width.
    QTimer::singleShot(0, this, [this] { GrowToColumns(this, ModulList); });
}
