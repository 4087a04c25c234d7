#pragma once
// The language entries under the main window's language menu: one checkable
// entry per installed language after the menu's fixed entries, tag (the
// language ID) in QAction::data.
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QAction;
class QActionGroup;
class QMenu;
class TIniFile;

class TLanguageMenu : public QObject {
    Q_OBJECT
public:
    // Follows switches made elsewhere through the LanguageChanged signal of
    // the first TLanguage child of `window`.
    TLanguageMenu(QMenu* menu, QObject* window);

    // Start-up messages and switch errors; unset: the link layer's plain
    // message box. The constructor also routes errors of SwitchLanguage
    // there when nobody else has claimed them.
    std::function<void(const QString&)> OnMessage;
    // The progress window around a switch; unset: ShowProgress/HideProgress.
    std::function<void(const QString&)> OnShowProgress;
    std::function<void()> OnHideProgress;
    // Where "DefLangID" goes ("DeskData"); nothing is stored without it.
    void SetSettingsFile(TIniFile* settings) { m_settings = settings; }

    // (Re)builds the entries. False when no language file is installed:
    // the message has been shown and the program is to end.
    bool Build();

    QList<QAction*> Entries() const { return m_entries; }
    QAction* EntryFor(int id) const;

public Q_SLOTS:
    void EntryClicked(QAction* entry);
    // Checks the entry of the current language ID.
    void FollowCurrentLanguage();

private:
    void message(const QString& text);

    QMenu* m_menu;
    QActionGroup* m_group = nullptr;
    QList<QAction*> m_entries;
    TIniFile* m_settings = nullptr;
};
