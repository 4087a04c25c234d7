/*
 * Implements the modal plain-text editor dialog and the find and replace dialog it owns.
 * TTxtEditForm builds its menus and routes every command through a wrapper that shows an EOtlError
 * instead of letting it escape. A file is read with ReadTextFile together with a TTextFileOrigin
 * describing how each line was stored. Saving hands the editor's raw text and that origin to
 * WriteTextFile, then rebuilds the origin from the bytes actually written. Anything that would
 * drop the text asks AskSaveChanges first, and tests can answer each dialog through the Run*
 * function members. TFindDialog only holds widgets; the form wires its buttons to FindNext,
 * ReplaceOne and ReplaceAll.
 */
#include "TxtEdit.h"
#include "DisabledReason.h"

#include "LangBoxes.h"
#include "FileDialogTexts.h"
#include "Language.h"
#include "LanguageComponent.h"
#include "LinkUi.h"
#include "OtlError.h"

#include <QAction>
#include <QTextDocument>
#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QShowEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// Returns the same pointer it was given, so a widget can be created and named in one expression.
template <class W>
W* Named(W* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// The shortcut is set only when one is given, so a default empty sequence leaves the action
// without a key.
QAction* Command(QMenu* menu, const char* name, const QString& caption, const QKeySequence& keys = {})
{
    QAction* a = Named(menu->addAction(caption), name);
    if (!keys.isEmpty())
        a->setShortcut(keys);
    return a;
}

} // namespace

// ---- TFindDialog -------------------------------------------------------------

TFindDialog::TFindDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FindDialog"));
    L_Find = Named(new QLabel(this), "L_Find");
    E_Find = Named(new QLineEdit(this), "E_Find");
    L_Replace = Named(new QLabel(this), "L_Replace");
    E_Replace = Named(new QLineEdit(this), "E_Replace");
    // The buddy lets each label's mnemonic move focus into its edit field.
    L_Find->setBuddy(E_Find);
    L_Replace->setBuddy(E_Replace);
    CB_Case = Named(new QCheckBox(this), "CB_Case");
    CB_Back = Named(new QCheckBox(this), "CB_Back");
    B_FindNext = Named(new QPushButton(this), "B_FindNext");
    // As the default button, Find Next is what Enter triggers inside the dialog.
    B_FindNext->setDefault(true);
    B_Replace = Named(new QPushButton(this), "B_Replace");
    B_ReplaceAll = Named(new QPushButton(this), "B_ReplaceAll");
    B_Close = Named(new QPushButton(this), "B_Close");
    // Reason is tied to Find Next; UpdateFindButtons feeds it whether there is text to search for.
    Reason = new TDisabledReason(B_FindNext, this);
    auto* grid = new QGridLayout;
    grid->addWidget(L_Find, 0, 0);
    grid->addWidget(E_Find, 0, 1);
    grid->addWidget(L_Replace, 1, 0);
    grid->addWidget(E_Replace, 1, 1);
    grid->addWidget(CB_Case, 2, 1);
    grid->addWidget(CB_Back, 3, 1);
    grid->addWidget(Reason, 4, 0, 1, 2);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {B_FindNext, B_Replace, B_ReplaceAll, B_Close})
        buttons->addWidget(b);
    buttons->addStretch(1);
    auto* main = new QHBoxLayout(this);
    main->addLayout(grid, 1);
    main->addLayout(buttons);
    // Close only hides the dialog, so the search text and options are still there when it is
    // opened again.
    connect(B_Close, &QPushButton::clicked, this, &QDialog::hide);
    ApplyTexts();
}

void TFindDialog::ApplyTexts()
{
    // The title follows whether the replace field is visible, so a language change keeps the Find
    // or Replace title the dialog currently has.
    setWindowTitle(E_Replace->isVisible() ? LangText(QStringLiteral("ReplaceTitle")) : LangText(QStringLiteral("FindTitle")));
    L_Find->setText(LangText(QStringLiteral("FindWhat")));
    L_Replace->setText(LangText(QStringLiteral("ReplaceWith")));
    CB_Case->setText(LangText(QStringLiteral("FindMatchCase")));
    CB_Back->setText(LangText(QStringLiteral("FindBackward")));
    B_FindNext->setText(LangText(QStringLiteral("FindNextButton")));
    B_Replace->setText(LangText(QStringLiteral("ReplaceButton")));
    B_ReplaceAll->setText(LangText(QStringLiteral("ReplaceAllButton")));
    B_Close->setText(LangText(QStringLiteral("ButtonClose")));
}

void TFindDialog::SetReplacing(bool on)
{
    // The replace label, field and both replace buttons are shown or hidden together. m_replacing
    // records the mode for UpdateFindButtons.
    L_Replace->setVisible(on);
    E_Replace->setVisible(on);
    B_Replace->setVisible(on);
    B_ReplaceAll->setVisible(on);
    m_replacing = on;
    setWindowTitle(on ? LangText(QStringLiteral("ReplaceTitle")) : LangText(QStringLiteral("FindTitle")));
}

// ---- TTxtEditForm --------------------------------------------------------------

TTxtEditForm::TTxtEditForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TxtEditForm"));
    // A placeholder title: SetFileName at the end of the constructor replaces it.
    setWindowTitle(QStringLiteral("Text editieren"));
    setSizeGripEnabled(true);

    MenuBar = Named(new QMenuBar(this), "MenuBar");
    Datei1 = Named(MenuBar->addMenu(QStringLiteral("&Datei")), "Datei1");
    Neu1 = Command(Datei1, "Neu1", QStringLiteral("&Neu"), QKeySequence::New);
    Open = Command(Datei1, "Open", QStringLiteral("Ö&ffnen..."), QKeySequence::Open);
    Save = Command(Datei1, "Save", QStringLiteral("&Speichern"), QKeySequence::Save);
    SaveAs = Command(Datei1, "SaveAs", QStringLiteral("Speichern &unter..."), QKeySequence::SaveAs);
    Datei1->addSeparator();
    Print = Command(Datei1, "Print", QStringLiteral("&Drucken"), QKeySequence::Print);
    Druckereinrichtung1 = Command(Datei1, "Druckereinrichtung1", QStringLiteral("Drucker&einrichtung..."));
    Datei1->addSeparator();
    Beenden1 = Command(Datei1, "Beenden1", QStringLiteral("&Beenden"));

    Bearbeiten1 = Named(MenuBar->addMenu(QStringLiteral("&Bearbeiten")), "Bearbeiten1");
    Undo = Command(Bearbeiten1, "Undo", QStringLiteral("&Rückgängig"), QKeySequence(Qt::CTRL | Qt::Key_Z));
    Bearbeiten1->addSeparator();
    Ausschneiden1 = Command(Bearbeiten1, "Ausschneiden1", QStringLiteral("&Ausschneiden"), QKeySequence(Qt::CTRL | Qt::Key_X));
    Kopieren1 = Command(Bearbeiten1, "Kopieren1", QStringLiteral("&Kopieren"), QKeySequence(Qt::CTRL | Qt::Key_C));
    Einfgen1 = Command(Bearbeiten1, "Einfgen1", QStringLiteral("&Einfügen"), QKeySequence(Qt::CTRL | Qt::Key_V));
    Bearbeiten1->addSeparator();
    Suchen1 = Command(Bearbeiten1, "Suchen1", QStringLiteral("&Suchen..."), QKeySequence::Find);
    Weitersuchen1 = Command(Bearbeiten1, "Weitersuchen1", QStringLiteral("&Weitersuchen"), QKeySequence::FindNext);
    Ersetzen1 = Command(Bearbeiten1, "Ersetzen1", QStringLiteral("Erse&tzen..."), QKeySequence(Qt::CTRL | Qt::Key_H));
    Gehezu1 = Command(Bearbeiten1, "Gehezu1", QStringLiteral("&Gehe zu..."), QKeySequence(Qt::CTRL | Qt::Key_G));

    TxtEditor = Named(new QPlainTextEdit(this), "TxtEditor");
    // A fixed-width font without wrapping keeps each line of a configuration or menu file on one
    // screen line, with its columns aligned.
    TxtEditor->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    TxtEditor->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab inserts a tab character instead of moving focus out of the editor.
    TxtEditor->setTabChangesFocus(false);
    TxtEditor->setAccessibleName(QStringLiteral("TxtEditor"));

    // Both file dialogs share one filter and the TXT default extension.
    const QString filter = QStringLiteral(
        "Textdateien (*.txt)|*.TXT|Gerätekonfiguration ( *.agc)|*.AGC|Gerätemenü (*.mvb)|*.MVB|Alle Dateien  ( *.*)|*.*");
    OpenDialog = Named(new TFileDialogTexts(this), "OpenDialog");
    SaveDialog = Named(new TFileDialogTexts(this), "SaveDialog");
    for (TFileDialogTexts* d : {OpenDialog, SaveDialog}) {
        d->SetFilter(filter);
        d->SetDefaultExt(QStringLiteral("TXT"));
    }

    FindDialog = new TFindDialog(this);

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    // Set as the layout's menu bar, it sits above the editor instead of being laid out as an
    // ordinary widget.
    main->setMenuBar(MenuBar);
    main->addWidget(TxtEditor);
    resize(640, 480);

    // An error of a command is shown here: it must not unwind through the
    // toolkit's signal delivery.
    auto command = [this](QAction* a, auto handler) {
        // The handler is copied into the slot. Because the form is the connection context, the
        // connection ends when the form is destroyed. Only EOtlError is caught here.
        connect(a, &QAction::triggered, this, [this, handler] {
            try {
                handler();
            } catch (const EOtlError& e) {
                ShowError(e.Text());
            }
        });
    };
    command(Neu1, [this] { NewClick(); });
    command(Open, [this] { OpenClick(); });
    command(Save, [this] { SaveClick(); });
    command(SaveAs, [this] { SaveAsClick(); });
    command(Print, [this] { PrintClick(); });
    command(Druckereinrichtung1, [this] { PrinterSetupClick(); });
    command(Beenden1, [this] { close(); });
    command(Undo, [this] { TxtEditor->undo(); });
    command(Ausschneiden1, [this] { TxtEditor->cut(); });
    command(Kopieren1, [this] { TxtEditor->copy(); });
    command(Einfgen1, [this] { TxtEditor->paste(); });
    command(Suchen1, [this] { FindClick(); });
    command(Weitersuchen1, [this] {
        // With no search text yet, Find Next opens the dialog rather than searching for nothing.
        if (FindDialog->E_Find->text().isEmpty())
            FindClick();
        else if (!FindNext())
            NotFound();
    });
    command(Ersetzen1, [this] { ReplaceClick(); });
    command(Gehezu1, [this] { GotoClick(); });
    // Undo is enabled only while the document has something to undo. It starts disabled because
    // the empty document has no history.
    connect(TxtEditor, &QPlainTextEdit::undoAvailable, Undo, &QAction::setEnabled);
    Undo->setEnabled(false);

    connect(FindDialog->B_FindNext, &QPushButton::clicked, this, [this] {
        if (!FindNext())
            NotFound();
    });
    connect(FindDialog->B_Replace, &QPushButton::clicked, this, [this] { ReplaceOne(); });
    connect(FindDialog->B_ReplaceAll, &QPushButton::clicked, this, [this] { ReplaceAll(); });
    // Each change of the search text re-evaluates which buttons are usable, so Find Next greys out
    // as soon as the field is emptied.
    connect(FindDialog->E_Find, &QLineEdit::textChanged, this, [this] { UpdateFindButtons(); });
    UpdateFindButtons();

    Language1 = Named(new TLanguage(this), "Language1");
    Language1->SetFormAlias(QStringLiteral("TxtEditForm"));
    connect(Language1, &TLanguage::LanguageChanged, this, [this] {
        FindDialog->ApplyTexts();
        // Passing m_untitled back in makes an untitled editor fetch the "Untitled" text again in
        // the new language.
        SetFileName(m_fileName, m_untitled);
    });

    // The editor starts as an untitled, empty document.
    SetFileName(QString(), true);
}

TTxtEditForm::~TTxtEditForm() = default;

// The document's flag is cleared by New, Load and a successful write, so it means unsaved edits
// since then.
bool TTxtEditForm::Modified() const { return TxtEditor->document()->isModified(); }

void TTxtEditForm::SetFileName(const QString& name, bool untitled)
{
    m_untitled = untitled;
    // While untitled, m_fileName holds the localized "Untitled" text rather than a path. SaveClick
    // checks m_untitled before using it as one.
    m_fileName = untitled ? LangText(QStringLiteral("Untitled")) : name;
    setWindowTitle(EditorTitle(m_fileName, QGuiApplication::applicationDisplayName()));
}

void TTxtEditForm::ShowError(const QString& text) { LinkUi().ShowError(text); }

void TTxtEditForm::showEvent(QShowEvent* e)
{
    // A minimized editor is restored, so showing it again, for example through ShowFile, leaves it
    // on screen.
    if (isMinimized())
        showNormal();
    QDialog::showEvent(e);
}

bool TTxtEditForm::AskSaveChanges()
{
    // Unmodified text goes on without asking.
    if (!Modified())
        return true;
    const QString question = FormatText(LangText(QStringLiteral("MsgSaveChanges")), {m_fileName});
    // If no branch sets an answer, it stays Cancel and the action stops.
    TSaveAnswer answer = TSaveAnswer::Cancel;
    if (RunSaveQuestion) {
        answer = RunSaveQuestion(question);
    } else {
        switch (LangAskYesNoCancel(this, windowTitle(), question)) {
        case TYesNoCancel::Yes: answer = TSaveAnswer::Yes; break;
        case TYesNoCancel::No: answer = TSaveAnswer::No; break;
        case TYesNoCancel::Cancel: answer = TSaveAnswer::Cancel; break;
        }
    }
    switch (answer) {
    // Yes returns the save's own result, so a cancelled Save As or a failed write still stops the
    // action.
    case TSaveAnswer::Yes: return SaveClick();
    case TSaveAnswer::No: return true;
    case TSaveAnswer::Cancel: break;
    }
    return false;
}

void TTxtEditForm::NewClick()
{
    if (!AskSaveChanges())
        return;
    // A text opened read-only becomes editable again. Resetting m_origin drops the previous file's
    // stored lines and settings.
    TxtEditor->clear();
    TxtEditor->setReadOnly(false);
    TxtEditor->document()->setModified(false);
    m_origin = TTextFileOrigin();
    SetFileName(QString(), true);
}

bool TTxtEditForm::LoadFile(const QString& path, bool readOnly)
{
    // The file is decoded into locals first, so a read that throws leaves the text, name and
    // origin of the open file untouched.
    TTextFileOrigin origin;
    QString text;
    try {
        text = ReadTextFile(path, &origin);
    } catch (const EOtlError& e) {
        ShowError(e.Text());
        return false;
    }
    TxtEditor->setPlainText(text);
    TxtEditor->setReadOnly(readOnly);
    TxtEditor->document()->setModified(false);
    m_origin = std::move(origin);
    // The absolute path is kept, so a later Save writes to the same file whatever the working
    // directory becomes.
    SetFileName(QFileInfo(path).absoluteFilePath(), false);
    TxtEditor->setFocus();
    return true;
}

void TTxtEditForm::OpenClick()
{
    if (!AskSaveChanges())
        return;
    QString path;
    bool readOnly = false;
    // The test hook gives only a path, so a file opened through it is always writable; only the
    // real dialog's checkbox can ask for read-only.
    if (RunOpenDialog) {
        path = RunOpenDialog();
    } else {
        path = OpenDialog->AskOpen(this, ProgramDirectory, LangText(QStringLiteral("OpenReadOnly")), &readOnly);
    }
    // An empty path means the dialog was cancelled, and the current text stays.
    if (!path.isEmpty())
        LoadFile(path, readOnly);
}

bool TTxtEditForm::WriteTo(const QString& path)
{
    try {
        // Lines written now are those untouched by the next edit.
        DecodeTextFile(WriteTextFile(path, EditorText(), m_origin), &m_origin);
    } catch (const EOtlError& e) {
        // The text and its name stay as they were.
        ShowError(e.Text());
        return false;
    }
    // The modified flag is cleared only after the file was committed.
    TxtEditor->document()->setModified(false);
    return true;
}

QString TTxtEditForm::EditorText() const
{
    // toPlainText() turns a no-break space into a blank: a line the user did
    // not touch would not be the line read.
    QString text = TxtEditor->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n')).replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

bool TTxtEditForm::SaveClick()
{
    // An untitled text has no path to write to, so Save becomes Save As.
    if (m_untitled)
        return SaveAsClick();
    return WriteTo(m_fileName);
}

bool TTxtEditForm::SaveAsClick()
{
    QString path;
    if (RunSaveDialog) {
        path = RunSaveDialog();
    } else {
        // An untitled text starts the dialog in the program directory; otherwise it starts at the
        // current file.
        path = SaveDialog->AskSave(this, m_untitled ? ProgramDirectory : m_fileName);
    }
    // The current m_origin is kept. Save As therefore writes untouched lines as the source file
    // stored them, while the new path's extension only matters when the encoding is unknown.
    if (path.isEmpty() || !WriteTo(path))
        return false;
    // The name changes only after a successful write, so a failed Save As keeps the old file as
    // the target.
    SetFileName(QFileInfo(path).absoluteFilePath(), false);
    return true;
}

void TTxtEditForm::PrintClick()
{
    // The printer is created on first use and kept, so choices from Printer Setup and earlier
    // print dialogs carry over.
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>();
    QPrintDialog dialog(m_printer.get(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The document name given to the print job is the shown file name (the "Untitled" text for an
    // untitled editor).
    m_printer->setDocName(m_fileName);
    TxtEditor->print(m_printer.get());
}

void TTxtEditForm::PrinterSetupClick()
{
    // Printer Setup shares the lazily created printer with PrintClick.
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>();
    QPageSetupDialog dialog(m_printer.get(), this);
    dialog.exec();
}

void TTxtEditForm::FindClick()
{
    // Find always opens in find mode; ReplaceClick switches to replacing afterwards.
    FindDialog->SetReplacing(false);
    const QString selected = TxtEditor->textCursor().selectedText();
    // A selection spanning several blocks contains a paragraph separator and is not copied,
    // because a one-line field could not hold it.
    if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator))
        FindDialog->E_Find->setText(selected);
    UpdateFindButtons();
    FindDialog->show();
    FindDialog->raise();
    FindDialog->E_Find->setFocus();
    // Selecting the field's text lets the user type a new search over the old one at once.
    FindDialog->E_Find->selectAll();
}

void TTxtEditForm::ReplaceClick()
{
    FindClick();
    // UpdateFindButtons runs again because the read-only hint depends on the dialog being in
    // replace mode.
    FindDialog->SetReplacing(true);
    UpdateFindButtons();
}

void TTxtEditForm::UpdateFindButtons()
{
    const bool any = !FindDialog->E_Find->text().isEmpty();
    const bool writable = !TxtEditor->isReadOnly();
    // The reason text explains a greyed-out Find Next, which happens when the search field is
    // empty.
    FindDialog->Reason->Update(any, LangText(QStringLiteral("FindNeedsText")));
    // Replacing needs both a search text and an editor that was not opened read-only.
    FindDialog->B_Replace->setEnabled(any && writable);
    FindDialog->B_ReplaceAll->setEnabled(any && writable);
    // Replacing in a text opened read-only is what the line says then.
    if (any && !writable && FindDialog->Replacing()) {
        const QString why = LangText(QStringLiteral("ReplaceReadOnly"));
        FindDialog->Reason->setText(why);
        FindDialog->Reason->setVisible(true);
        FindDialog->B_Replace->setToolTip(why);
        FindDialog->B_ReplaceAll->setToolTip(why);
    } else {
        // Outside the read-only case, the explanations are removed from the buttons.
        FindDialog->B_Replace->setToolTip(QString());
        FindDialog->B_ReplaceAll->setToolTip(QString());
    }
}

bool TTxtEditForm::FindNext()
{
    const QString what = FindDialog->E_Find->text();
    TFindOptions o;
    o.matchCase = FindDialog->CB_Case->isChecked();
    o.backward = FindDialog->CB_Back->isChecked();
    QTextCursor c = TxtEditor->textCursor();
    // Forward, the search starts at the selection's end, so repeating Find Next moves past the
    // match just selected. For example, with a match at 4..6 selected, the next search starts at
    // 6. Backward, it starts at the selection's start.
    const qsizetype from = o.backward ? c.selectionStart() : c.selectionEnd();
    // The document's own text: block separators count as one character, as
    // the cursor positions do.
    const qsizetype at = FindInText(TxtEditor->toPlainText(), what, from, o);
    if (at < 0)
        return false;
    // The match is selected from its start to its end. When nothing is found the cursor stays
    // where it was and false is returned.
    c.setPosition(int(at));
    c.setPosition(int(at + what.size()), QTextCursor::KeepAnchor);
    TxtEditor->setTextCursor(c);
    return true;
}

void TTxtEditForm::ReplaceOne()
{
    if (TxtEditor->isReadOnly())
        return;
    const QString what = FindDialog->E_Find->text();
    QTextCursor c = TxtEditor->textCursor();
    const Qt::CaseSensitivity cs = FindDialog->CB_Case->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // The match the user sees selected is replaced; then on to the next.
    if (c.hasSelection() && c.selectedText().compare(what, cs) == 0)
        c.insertText(FindDialog->E_Replace->text());
    // insertText leaves the cursor after the inserted text, so the search continues from there.
    if (!FindNext())
        NotFound();
}

int TTxtEditForm::ReplaceAll()
{
    if (TxtEditor->isReadOnly())
        return 0;
    // The replacement runs on a copy. When nothing matches, the document is left untouched and not
    // marked modified.
    QString text = TxtEditor->toPlainText();
    const int n = ReplaceAllInText(text, FindDialog->E_Find->text(), FindDialog->E_Replace->text(),
                                   FindDialog->CB_Case->isChecked());
    if (n == 0) {
        NotFound();
        return 0;
    }
    // One edit block: a single undo brings the text back.
    QTextCursor c(TxtEditor->document());
    c.beginEditBlock();
    // The whole document is selected and overwritten, so n is the number of replacements the copy
    // counted.
    c.select(QTextCursor::Document);
    c.insertText(text);
    c.endEditBlock();
    return n;
}

void TTxtEditForm::NotFound()
{
    const QString text = FormatText(LangText(QStringLiteral("TextNotFound")), {FindDialog->E_Find->text()});
    if (RunNotice) {
        RunNotice(text);
        return;
    }
    // While the find dialog is open, the message is shown over it rather than over the editor.
    QMessageBox::information(FindDialog->isVisible() ? static_cast<QWidget*>(FindDialog) : this, windowTitle(), text);
}

void TTxtEditForm::GotoClick()
{
    bool ok = false;
    const int lines = TxtEditor->document()->blockCount();
    // The range is 1 to the block count, and the start value is the current line, counted from 1.
    const int line = QInputDialog::getInt(this, LangText(QStringLiteral("GotoTitle")), LangText(QStringLiteral("GotoLineLabel")),
                                          TxtEditor->textCursor().blockNumber() + 1, 1, lines, 1, &ok);
    if (!ok)
        return;
    QTextCursor c(TxtEditor->document()->findBlockByNumber(line - 1));
    TxtEditor->setTextCursor(c);
    // centerCursor scrolls the target line into the middle of the view.
    TxtEditor->centerCursor();
}

void TTxtEditForm::ShowFile(const QString& path)
{
    // If the user cancels the question or the file cannot be read, the editor is not shown.
    if (!AskSaveChanges() || !LoadFile(path))
        return;
    // An editor already on screen is brought to the front rather than entering a second, nested
    // modal loop.
    if (isVisible()) {
        raise();
        activateWindow();
        return;
    }
    // exec blocks the caller until the editor is closed.
    exec();
}

void TTxtEditForm::reject()
{
    // If the user cancels the save question, the editor stays open.
    if (AskSaveChanges())
        QDialog::reject();
}
