// The language entries of the main window's language menu.
#include "IniFile.h"
#include "../language/LangFixture.h"
#include "Language.h"
#include "LanguageComponent.h"
#include "LanguageMenu.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QtTest>

namespace {

TLanguage* AddLanguage(QObject* window, const QString& alias = QString())
{
    auto* l = new TLanguage(window);
    l->setObjectName(QStringLiteral("Language1"));
    l->SetFormAlias(alias);
    return l;
}

} // namespace

class TstLanguageMenu : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void menuSortsAndDropsDuplicateTitles();
    void menuWithoutFilesFails();
    void menuMissingCurrentLanguageFallsBackToFirst();
    void menuClickSwitchesAndStores();
    void menuClickOnVanishedFileKeepsCheckOnCurrent();
    void menuFollowsSwitchesMadeElsewhere();
};

void TstLanguageMenu::menuSortsAndDropsDuplicateTitles()
{
    TLangDir dir;
    dir.Write(1031, QStringLiteral("deutsch"));
    dir.Write(1033, QStringLiteral("English"));
    dir.Write(1036, QStringLiteral("Français"));
    dir.Write(2001, QStringLiteral("Deutsch"));   // same title as 1031, found later
    QVERIFY(SwitchLanguage(1036));
    QMainWindow win;
    QMenu* menu = win.menuBar()->addMenu(QStringLiteral("Language"));
    QAction* fixed = menu->addAction(QStringLiteral("TT"));
    TLanguageMenu lm(menu, &win);
    QVERIFY(lm.Build());
    QVERIFY(lm.Build());   // a rebuild replaces the entries
    QCOMPARE(menu->actions().first(), fixed);
    QStringList titles;
    QList<int> ids;
    for (QAction* a : lm.Entries()) {
        titles << a->text();
        ids << a->data().toInt();
    }
    QCOMPARE(titles, QStringList({QStringLiteral("deutsch"), QStringLiteral("English"), QStringLiteral("Français")}));
    QCOMPARE(ids, QList<int>({1031, 1033, 1036}));
    QCOMPARE(menu->actions().size(), 4);
    QVERIFY(lm.EntryFor(1036)->isChecked());
    QVERIFY(!lm.EntryFor(1031)->isChecked());
}

void TstLanguageMenu::menuWithoutFilesFails()
{
    TLangDir dir;
    QMenu menu;
    TLanguageMenu lm(&menu, nullptr);
    QStringList messages;
    lm.OnMessage = [&](const QString& m) { messages << m; };
    QVERIFY(!lm.Build());
    QCOMPARE(messages, QStringList{QStringLiteral("Error: No Language files presents.\n\rRe-install please.")});
    QVERIFY(lm.Entries().isEmpty());
}

void TstLanguageMenu::menuMissingCurrentLanguageFallsBackToFirst()
{
    TLangDir dir;
    dir.Write(1033, QStringLiteral("English"), QStringLiteral("[Strings]\nPleaseWait=Wait\n"));
    dir.Write(1031, QStringLiteral("Deutsch"), QStringLiteral("[Strings]\nPleaseWait=Warten\n"));
    // Make 1036 current, then let its file vanish.
    dir.Write(1036, QStringLiteral("Français"));
    QVERIFY(SwitchLanguage(1036));
    QFile::remove(dir.FileOf(1036));

    QTemporaryDir settingsDir;
    TIniFile settings(settingsDir.path() + QStringLiteral("/CONTROL.INI"));
    QMenu menu;
    TLanguageMenu lm(&menu, nullptr);
    lm.SetSettingsFile(&settings);
    QStringList messages, progress;
    lm.OnMessage = [&](const QString& m) { messages << m; };
    lm.OnShowProgress = [&](const QString& t) { progress << t; };
    lm.OnHideProgress = [&] { progress << QStringLiteral("hide"); };
    QVERIFY(lm.Build());
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.at(0), QStringLiteral("Error: Used Language file ") + dir.FileOf(1036)
                                 + QStringLiteral(" not Found.\n\rRe-install/select please."));
    QCOMPARE(CurrentLanguageId(), 1031);   // "Deutsch" sorts first
    QVERIFY(lm.EntryFor(1031)->isChecked());
    QCOMPARE(settings.ReadInteger(QStringLiteral("DeskData"), QStringLiteral("DefLangID"), 0), 1031);
    QCOMPARE(progress.size(), 2);
    QCOMPARE(progress.at(1), QStringLiteral("hide"));
}

void TstLanguageMenu::menuClickSwitchesAndStores()
{
    TLangDir dir;
    dir.Write(1031, QStringLiteral("Deutsch"), QStringLiteral("[Strings]\nPleaseWait=Bitte warten\n"));
    dir.Write(1033, QStringLiteral("English"), QStringLiteral("[Strings]\nPleaseWait=Please wait\n"));
    QVERIFY(SwitchLanguage(1031));
    QTemporaryDir settingsDir;
    TIniFile settings(settingsDir.path() + QStringLiteral("/CONTROL.INI"));
    QMenu menu;
    TLanguageMenu lm(&menu, nullptr);
    lm.SetSettingsFile(&settings);
    QStringList progress;
    lm.OnShowProgress = [&](const QString& t) { progress << t; };
    lm.OnHideProgress = [&] { progress << QStringLiteral("hide"); };
    QVERIFY(lm.Build());
    lm.EntryFor(1033)->trigger();
    QCOMPARE(CurrentLanguageId(), 1033);
    QVERIFY(lm.EntryFor(1033)->isChecked());
    QVERIFY(!lm.EntryFor(1031)->isChecked());
    QCOMPARE(settings.ReadInteger(QStringLiteral("DeskData"), QStringLiteral("DefLangID"), 0), 1033);
    // The progress text is looked up before the switch.
    QCOMPARE(progress, QStringList({QStringLiteral("Bitte warten"), QStringLiteral("hide")}));
}

void TstLanguageMenu::menuClickOnVanishedFileKeepsCheckOnCurrent()
{
    TLangDir dir;
    dir.Write(1031, QStringLiteral("Deutsch"));
    dir.Write(1033, QStringLiteral("English"));
    QVERIFY(SwitchLanguage(1031));
    QTemporaryDir settingsDir;
    TIniFile settings(settingsDir.path() + QStringLiteral("/CONTROL.INI"));
    QMenu menu;
    TLanguageMenu lm(&menu, nullptr);
    lm.SetSettingsFile(&settings);
    QVERIFY(lm.Build());
    QFile::remove(dir.FileOf(1033));
    lm.EntryFor(1033)->trigger();
    QCOMPARE(CurrentLanguageId(), 1031);
    QVERIFY(lm.EntryFor(1031)->isChecked());
    QCOMPARE(settings.ReadInteger(QStringLiteral("DeskData"), QStringLiteral("DefLangID"), 0), 1031);
}

void TstLanguageMenu::menuFollowsSwitchesMadeElsewhere()
{
    TLangDir dir;
    dir.Write(1031, QStringLiteral("Deutsch"));
    dir.Write(1036, QStringLiteral("Français"));
    QVERIFY(SwitchLanguage(1031));
    QMainWindow win;
    win.setObjectName(QStringLiteral("MainForm"));
    QMenu* menu = win.menuBar()->addMenu(QStringLiteral("L"));
    AddLanguage(&win, QStringLiteral("MainForm"));
    auto* lm = new TLanguageMenu(menu, &win);
    QVERIFY(lm->Build());
    QVERIFY(lm->EntryFor(1031)->isChecked());
    QVERIFY(SwitchLanguage(1036));
    QVERIFY(lm->EntryFor(1036)->isChecked());
    QVERIFY(!lm->EntryFor(1031)->isChecked());
}

QTEST_MAIN(TstLanguageMenu)
#include "tst_languagemenu.moc"
