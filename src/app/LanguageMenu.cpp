/*
 * Builds the language entries as one exclusive group sorted by title, checking the entry of the
 * current language. Clicking an entry shows a progress window, switches the language, checks
 * whichever language is actually in use, and stores its ID in the settings file if one is set. A
 * LanguageChanged signal from the window keeps the check in step with switches made elsewhere.
 */
#include "LanguageMenu.h"

#include "IniFile.h"
#include "Language.h"
#include "LanguageComponent.h"
#include "LinkUi.h"
#include "Settings.h"
#include "Transaction.h"

#include <QAction>
#include <QActionGroup>
#include <QGuiApplication>
#include <QMenu>

#include <exception>

TLanguageMenu::TLanguageMenu(QMenu* menu, QObject* window) : QObject(window), m_menu(menu)
{
    // Only direct children are searched, and only the first TLanguage found is followed.
    if (window)
        if (auto* lang = window->findChild<TLanguage*>(QString(), Qt::FindDirectChildrenOnly))
            connect(lang, &TLanguage::LanguageChanged, this, &TLanguageMenu::FollowCurrentLanguage);
    // The global handler is installed only when none exists, so an earlier one keeps priority.
    if (!HasLanguageMessageHandler())
        SetLanguageMessageHandler([](const QString& text) {
            LinkUi().ShowMessage(QGuiApplication::applicationDisplayName(), text);
        });
}

void TLanguageMenu::message(const QString& text)
{
    if (OnMessage)
        OnMessage(text);
    else
        LinkUi().ShowMessage(QGuiApplication::applicationDisplayName(), text);
}

QAction* TLanguageMenu::EntryFor(int id) const
{
    // Returns the first entry with this ID, or nullptr.
    for (QAction* a : m_entries)
        if (a->data().toInt() == id)
            return a;
    return nullptr;
}

bool TLanguageMenu::Build()
{
    // A rebuild first removes and deletes the old entries, then replaces the group.
    for (QAction* a : m_entries) {
        m_menu->removeAction(a);
        delete a;
    }
    m_entries.clear();
    delete m_group;
    m_group = new QActionGroup(this);
    m_group->setExclusive(true);

    const QList<TLanguageInfo> sorted = ListLanguagesByTitle();
    if (sorted.isEmpty()) {
        message(QStringLiteral("Error: No Language files presents.\n\rRe-install please."));
        return false;
    }

    QAction* checked = nullptr;
    for (const TLanguageInfo& info : sorted) {
        QAction* a = m_menu->addAction(info.title);
        a->setCheckable(true);
        a->setData(info.id);
        m_group->addAction(a);
        // When several entries share the current ID, only the first is checked.
        if (info.id == CurrentLanguageId() && !checked) {
            a->setChecked(true);
            checked = a;
        }
        connect(a, &QAction::triggered, this, [this, a] { EntryClicked(a); });
        m_entries << a;
    }
    // If the current language has no file, the user is told and the first entry by title is
    // switched to.
    if (!checked) {
        message(UsedLanguageMissingText(LanguageFileName(CurrentLanguageId())));
        EntryClicked(m_group->actions().first());
    }
    return true;
}

void TLanguageMenu::EntryClicked(QAction* entry)
{
    if (!entry)
        return;
    const int id = entry->data().toInt();
    if (id == 0)
        return;
    const QString wait = LangText(QStringLiteral("PleaseWait"));
    if (OnShowProgress)
        OnShowProgress(wait);
    else
        ShowProgress(wait, false, false);
    // Only std::exception is caught, so the progress window is hidden after any failure of that
    // kind.
    try {
        // A file that vanished since the menu was built switches nothing:
        // the language in use stays open and keeps the check.
        if (!SwitchLanguage(id) && LanguageFileState(id) == TLanguageFileState::Missing)
            message(FormatText(LangText(QStringLiteral("LangFileMissing")), {LanguageFileName(id)}));
        // The entry of the language in use is checked, and the clicked entry only when no such
        // entry exists. After a failed switch the old language keeps the check.
        QAction* current = EntryFor(CurrentLanguageId());
        (current ? current : entry)->setChecked(true);
        // Stores the ID now in use, not the clicked one, so a failed switch saves the old
        // language.
        if (m_settings
            && !m_settings->WriteInteger(QStringLiteral("DeskData"), QStringLiteral("DefLangID"), CurrentLanguageId()))
            message(IniErrorText(*m_settings));
    } catch (const std::exception& e) {
        message(QString::fromUtf8(e.what()));
    }
    if (OnHideProgress)
        OnHideProgress();
    else
        HideProgress();
}

void TLanguageMenu::FollowCurrentLanguage()
{
    // An entry that is already checked is left alone.
    if (QAction* a = EntryFor(CurrentLanguageId()); a && !a->isChecked())
        a->setChecked(true);
}
