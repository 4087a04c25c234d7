/*
 * A modal read-only viewer for the help text, plus an application-wide F1 hook that opens it. The
 * form is built in code with a one-item file menu whose action closes it. ShowHelp loads first; an
 * EOtlError from loading is shown as an error and the dialog is then not run. The key filter sits
 * on the application object, so it sees F1 before any window does, modal or not.
 */
#include "ShowHelp.h"

#include "Language.h"
#include "LanguageComponent.h"
#include "LinkUi.h"
#include "OtlError.h"
#include "TxtEditLogic.h"

#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QVBoxLayout>

THelpForm::THelpForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("HelpForm"));
    setSizeGripEnabled(true);
    MenuBar = new QMenuBar(this);
    MenuBar->setObjectName(QStringLiteral("MenuBar"));
    Datei1 = MenuBar->addMenu(QStringLiteral("&Datei"));
    Datei1->setObjectName(QStringLiteral("Datei1"));
    Beenden1 = Datei1->addAction(QStringLiteral("&Beenden"));
    Beenden1->setObjectName(QStringLiteral("Beenden1"));
    TxtEditor = new QPlainTextEdit(this);
    TxtEditor->setObjectName(QStringLiteral("TxtEditor"));
    TxtEditor->setReadOnly(true);
    // The fixed font and no wrapping keep the columns of the text lined up.
    TxtEditor->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    TxtEditor->setLineWrapMode(QPlainTextEdit::NoWrap);
    TxtEditor->setAccessibleName(QStringLiteral("TxtEditor"));
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setMenuBar(MenuBar);
    main->addWidget(TxtEditor);
    resize(640, 520);
    connect(Beenden1, &QAction::triggered, this, &QDialog::accept);

    Language1 = new TLanguage(this);
    Language1->setObjectName(QStringLiteral("Language1"));
    Language1->SetFormAlias(QStringLiteral("HelpForm"));
}

void THelpForm::LoadHelp()
{
    const QString text = ReadHelpText(ProgramDirectory);
    TxtEditor->setPlainText(text);
    TxtEditor->document()->setModified(false);
    TxtEditor->setReadOnly(true);
    setWindowTitle(LangText(QStringLiteral("HelpTitle")));
}

void THelpForm::ShowHelp()
{
    try {
        LoadHelp();
    } catch (const EOtlError& e) {
        LinkUi().ShowError(e.Text());
        return;
    }
    exec();
}

void THelpForm::showEvent(QShowEvent* e)
{
    // A minimized help window is restored before it shows, so opening it is never invisible.
    if (isMinimized())
        showNormal();
    QDialog::showEvent(e);
}

namespace {

class THelpKeyFilter : public QObject {
public:
    THelpKeyFilter(QObject* owner, std::function<void()> open) : QObject(owner), m_open(std::move(open)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // Only key presses aimed at widgets count; everything else returns false and passes on
        // untouched.
        if (e->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        const auto* key = static_cast<QKeyEvent*>(e);
        // The keypad bit is ignored, so F1 with no other modifier counts, while Shift+F1 and the
        // like pass through.
        if (key->key() != Qt::Key_F1 || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        // The help's own window, or a second F1 while it opens, shows nothing new.
        if (m_opening || qobject_cast<THelpForm*>(static_cast<QWidget*>(watched)->window()))
            return true;
        // m_open may run a nested modal loop. The flag stays set during that loop, so further F1
        // presses anywhere are swallowed.
        m_opening = true;
        m_open();
        m_opening = false;
        return true;
    }

private:
    std::function<void()> m_open;
    bool m_opening = false;
};

} // namespace

void InstallHelpKey(QObject* owner, std::function<void()> open)
{
    qApp->installEventFilter(new THelpKeyFilter(owner, std::move(open)));
}
