/*
 * A modal dialog with three tab pages: create a language from a template, pick a language to edit
 * beside a reference, or remove an added language. The edit and remove pages share one list,
 * CB_EDLan, and PlaceEditList moves it into the current page's form. Every input change runs
 * UpdateStates, which finds the page's first unmet condition and hands it to BitBtn1Reason;
 * OkClick repeats that check before acting. Prepare refills the lists on each show, and after OK,
 * EditedId and ReferenceId hold the chosen languages.
 */
#include "TR_Dialog.h"

#include "DisabledReason.h"
#include "IntEdit.h"
#include "Language.h"
#include "LanguageComponent.h"
#include "TranslationTools.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Sets the object name and hands the same pointer back, so creating and naming fit in one
// expression.
template <class W>
W* Named(W* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// Each item carries its language ID as item data, which SelectedId reads back; an empty list
// leaves index -1, which UpdateStates treats as nothing chosen.
void FillLanguages(QComboBox* box, const QList<TLanguageInfo>& list)
{
    box->clear();
    for (const TLanguageInfo& l : list)
        box->addItem(l.title, l.id);
    box->setCurrentIndex(list.isEmpty() ? -1 : 0);
}

} // namespace

TTR_Dialog::TTR_Dialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TR_Dialog"));
    setWindowTitle(QStringLiteral("Sprache"));
    setModal(true);

    Pages = Named(new QTabWidget(this), "Pages");
    RB_New = Named(new QWidget, "RB_New");
    RB_Edit = Named(new QWidget, "RB_Edit");
    RB_Uninstall = Named(new QWidget, "RB_Uninstall");
    Pages->addTab(RB_New, QStringLiteral("Neu"));
    Pages->addTab(RB_Edit, QStringLiteral("Bearbeiten"));
    Pages->addTab(RB_Uninstall, QStringLiteral("Löschen"));

    L_LanID = Named(new QLabel(QStringLiteral("Language ID"), RB_New), "L_LanID");
    // Starts at 0, which UpdateStates refuses, so a new language needs an ID from 1 to 99999 to be
    // typed in.
    I_LanID = Named(new TIntEdit(RB_New), "I_LanID");
    I_LanID->SetMinValue(0);
    I_LanID->SetMaxValue(99999);
    I_LanID->SetMaxLength(5);
    I_LanID->SetValue(0);
    L_Lan = Named(new QLabel(QStringLiteral("Neue Sprache"), RB_New), "L_Lan");
    E_Lan = Named(new QLineEdit(RB_New), "E_Lan");
    E_Lan->setMaxLength(40);
    L_ILan = Named(new QLabel(QStringLiteral("Vorgabe"), RB_New), "L_ILan");
    CB_ILan = Named(new QComboBox(RB_New), "CB_ILan");
    auto* newForm = new QFormLayout(RB_New);
    newForm->addRow(L_LanID, I_LanID);
    newForm->addRow(L_Lan, E_Lan);
    newForm->addRow(L_ILan, CB_ILan);

    L_EDLan = Named(new QLabel(QStringLiteral("Bearbeiten"), RB_Edit), "L_EDLan");
    CB_EDLan = Named(new QComboBox(RB_Edit), "CB_EDLan");
    L_VLan = Named(new QLabel(QStringLiteral("Vorgabe"), RB_Edit), "L_VLan");
    CB_VLan = Named(new QComboBox(RB_Edit), "CB_VLan");
    m_editForm = new QFormLayout(RB_Edit);
    m_editForm->addRow(L_EDLan, CB_EDLan);
    m_editForm->addRow(L_VLan, CB_VLan);
    // The remove page starts empty; PlaceEditList moves the shared list and L_DelLan into it when
    // that page is current.
    m_removeForm = new QFormLayout(RB_Uninstall);
    L_DelLan = Named(new QLabel(QStringLiteral("Löschen"), RB_Uninstall), "L_DelLan");
    L_DelLan->hide();
    L_LanID->setBuddy(I_LanID);
    L_Lan->setBuddy(E_Lan);
    L_ILan->setBuddy(CB_ILan);
    L_EDLan->setBuddy(CB_EDLan);
    L_VLan->setBuddy(CB_VLan);

    BitBtn1 = Named(new QPushButton(QStringLiteral("OK"), this), "BitBtn1");
    BitBtn1->setDefault(true);
    BitBtn2 = Named(new QPushButton(QStringLiteral("Cancel"), this), "BitBtn2");
    BitBtn1Reason = new TDisabledReason(BitBtn1, this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BitBtn1Reason, 1);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto* main = new QVBoxLayout(this);
    main->addWidget(Pages);
    main->addLayout(buttons);

    // The shared list must move before the checks run, because the conditions that read it differ
    // per page.
    connect(Pages, &QTabWidget::currentChanged, this, [this] {
        PlaceEditList();
        UpdateStates();
    });
    connect(I_LanID, &QLineEdit::textChanged, this, [this] { UpdateStates(); });
    connect(E_Lan, &QLineEdit::textChanged, this, [this] { UpdateStates(); });
    for (QComboBox* b : {CB_ILan, CB_EDLan, CB_VLan})
        connect(b, &QComboBox::currentIndexChanged, this, [this] { UpdateStates(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    // After a language switch the reason text is built again, so it appears in the new language.
    Language1 = Named(new TLanguage(this), "Language1");
    Language1->SetFormAlias(QStringLiteral("TR_Dialog"));
    connect(Language1, &TLanguage::LanguageChanged, this, [this] { UpdateStates(); });
}

TTrPage TTR_Dialog::Page() const
{
    const int i = Pages->currentIndex();
    return i == 1 ? TTrPage::Edit : i == 2 ? TTrPage::Uninstall : TTrPage::New;
}

void TTR_Dialog::SetPage(TTrPage page)
{
    Pages->setCurrentIndex(page == TTrPage::Edit ? 1 : page == TTrPage::Uninstall ? 2 : 0);
    PlaceEditList();
    UpdateStates();
}

void TTR_Dialog::PlaceEditList()
{
    // One list, shown on the page where it is needed.
    QFormLayout* target = Page() == TTrPage::Uninstall ? m_removeForm : m_editForm;
    // The list sits in exactly one of the two forms at any time, so takeRow on the other form
    // finds it.
    QFormLayout* other = target == m_editForm ? m_removeForm : m_editForm;
    // Already in place: returning here keeps repeated calls, such as SetPage's own call after the
    // currentChanged it triggers, from moving anything.
    if (target->indexOf(CB_EDLan) >= 0)
        return;
    QWidget* page = target == m_editForm ? RB_Edit : RB_Uninstall;
    // The taken row's layout items are ours; the widgets move on.
    const QFormLayout::TakeRowResult taken = other->takeRow(CB_EDLan);
    delete taken.labelItem;
    delete taken.fieldItem;
    // Each page names the list by what it does there.
    QLabel* label = target == m_editForm ? L_EDLan : L_DelLan;
    (label == L_EDLan ? L_DelLan : L_EDLan)->hide();
    // The other page's label was hidden above because it stays on its page outside any layout; the
    // list itself is reparented to the current page.
    CB_EDLan->setParent(page);
    label->setBuddy(CB_EDLan);
    // Row 0 puts the list above the reference list on the edit page.
    target->insertRow(0, label, CB_EDLan);
    label->show();
    CB_EDLan->show();
}

void TTR_Dialog::showEvent(QShowEvent* e)
{
    // Runs before the base class shows the dialog, so each showing, including every exec from the
    // table window, reads the language files again.
    Prepare();
    QDialog::showEvent(e);
}

void TTR_Dialog::Prepare()
{
    QList<TLanguageInfo> languages;
    ListLanguageFiles(languages);
    FillLanguages(CB_VLan, languages);
    FillLanguages(CB_ILan, languages);
    // Edit and remove offer only added languages: IsBuiltInLanguage excludes 1031, 1033 and 1036,
    // while the template and reference lists keep them.
    FillLanguages(CB_EDLan, WithoutBuiltInLanguages(languages));
    PlaceEditList();
    UpdateStates();
}

int TTR_Dialog::SelectedId(const QComboBox* box)
{
    return box->currentIndex() >= 0 ? box->currentData().toInt() : 0;
}

void TTR_Dialog::UpdateStates()
{
    const TTrPage page = Page();
    // The first thing that keeps OK from going on, in the order of the page.
    QString reason;
    bool ok = true;
    // Only the first unmet condition sets the reason, and ok stays false once any fails. Example:
    // ID 0 with an empty name gives the ID message with range 1 to 99999, not the name message.
    auto need = [&](bool met, const char* key) {
        if (!met && ok)
            reason = LangText(QLatin1String(key));
        ok = ok && met;
    };
    switch (page) {
    case TTrPage::New:
        // Checked first, while ok is still true, so it sets the reason directly with its range
        // filled in.
        if (!(I_LanID->Value() > 0 && I_LanID->InRange())) {
            reason = FormatText(LangText(QStringLiteral("TrNeedLanId")), {1, 99999});
            ok = false;
        }
        need(!E_Lan->text().isEmpty(), "TrNeedName");
        need(CB_ILan->currentIndex() >= 0, "TrNoLanguageFiles");
        break;
    case TTrPage::Edit:
        need(CB_EDLan->currentIndex() >= 0, "TrNoOwnToEdit");
        need(CB_VLan->currentIndex() >= 0, "TrNoLanguageFiles");
        need(SelectedId(CB_EDLan) != SelectedId(CB_VLan), "TrEditSameLanguage");
        break;
    case TTrPage::Uninstall:
        need(CB_EDLan->currentIndex() >= 0, "TrNoOwnToRemove");
        // The language in use cannot be removed; RemoveLanguage refuses it again.
        need(SelectedId(CB_EDLan) != CurrentLanguageId(), "TrRemoveInUse");
        break;
    }
    // The New page's inputs work only there; CB_EDLan stays enabled because it serves both other
    // pages.
    for (QWidget* w : {static_cast<QWidget*>(I_LanID), static_cast<QWidget*>(E_Lan), static_cast<QWidget*>(CB_ILan)})
        w->setEnabled(page == TTrPage::New);
    CB_VLan->setEnabled(page == TTrPage::Edit);
    BitBtn1Reason->Update(ok, reason);
}

void TTR_Dialog::Error(const QString& text)
{
    if (OnError)
        OnError(text);
    else
        QMessageBox::warning(this, windowTitle(), text);
}

void TTR_Dialog::OkClick()
{
    // Checks again from the current inputs, so a direct call cannot act on a stale state.
    UpdateStates();
    if (!BitBtn1->isEnabled())
        return;
    switch (Page()) {
    case TTrPage::New: {
        const int id = I_LanID->Value();
        const int templ = SelectedId(CB_ILan);
        // The wait cursor is restored before any error box appears.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QString templateError;
        // Exists means the target file is already there; WriteFailed means its title and ID could
        // not be written.
        const TNewLanguageResult r = CreateLanguage(id, E_Lan->text(), templ, &templateError);
        QApplication::restoreOverrideCursor();
        if (r == TNewLanguageResult::Exists) {
            Error(LangText(QStringLiteral("LIDExi")));
            return;
        }
        if (r == TNewLanguageResult::WriteFailed) {
            Error(FormatText(LangText(QStringLiteral("LangFileNotWritten")), {LanguageFileName(id)}));
            return;
        }
        // The new language is made all the same, with only its name in it.
        if (!templateError.isEmpty())
            Error(templateError);
        if (OnLanguagesChanged)
            OnLanguagesChanged();
        // The new language becomes current, and it and its template become the edited and
        // reference languages for the caller.
        SwitchLanguage(id);
        m_edited = id;
        m_reference = templ;
        accept();
        return;
    }
    case TTrPage::Edit:
        m_edited = SelectedId(CB_EDLan);
        m_reference = SelectedId(CB_VLan);
        accept();
        return;
    case TTrPage::Uninstall: {
        const int id = SelectedId(CB_EDLan);
        // A removed language file is gone with all its texts: ask first.
        QMessageBox ask(QMessageBox::Question, windowTitle(),
                        FormatText(LangText(QStringLiteral("LangRemoveAsk")), {CB_EDLan->currentText(), LanguageFileName(id)}),
                        QMessageBox::Yes | QMessageBox::No, this);
        ask.setDefaultButton(QMessageBox::No);
        ask.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        if (ask.exec() != QMessageBox::Yes)
            return;
        // Only Failed is reported. Once the question is answered Yes, the dialog always ends with
        // reject, so the caller opens no table.
        if (RemoveLanguage(id) == TRemoveLanguageResult::Failed)
            Error(FormatText(LangText(QStringLiteral("LangFileNotRemoved")), {LanguageFileName(id)}));
        if (OnLanguagesChanged)
            OnLanguagesChanged();
        reject();
        return;
    }
    }
}
