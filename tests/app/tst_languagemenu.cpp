// The language entries of the main window's language menu, and the
// language part of the program's start-up.
#include "App.h"
#include "IniFile.h"
#include "../language/LangFixture.h"
#include "../language/OpenCounter.h"
#include "Language.h"
#include "LanguageComponent.h"
#include "LanguageMenu.h"
#include "MainForm.h"
#include "OtlError.h"
#include "Serial.h"
#include "Settings.h"
#include "TestHome.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QtTest>

namespace {

// Tests the language menu that TLanguageMenu builds in a QMenu from the language files found, and
// the language chosen when the whole program starts in-process. Menu tests write files with
// TLangDir, make one current with SwitchLanguage, call Build, and check the entries, the ticks and
// the DeskData/DefLangID stored in the settings file passed to SetSettingsFile. Messages and
// progress reach the test through the OnMessage, OnShowProgress and OnHideProgress callbacks.
// Start-up tests use TStartUp, which points COM1 at a missing device so that a port box is raised,
// and they read every message the recording UI collected. AddLanguage gives a window a TLanguage
// named Language1 with the given form alias.
TLanguage* AddLanguage(QObject* window, const QString& alias = QString())
{
    auto* l = new TLanguage(window);
    l->setObjectName(QStringLiteral("Language1"));
    l->SetFormAlias(alias);
    return l;
}

// The program started in-process in a private program directory whose
// COM1 is missing, so that the port's box comes up during start-up.
struct TStartUp {
    TTestHome home;
    TRecordingUi ui;

    // The recording UI is hooked in before start-up, so each box shown lands in ui.messages.
    TStartUp() { SetLinkUi(&ui); }
    // Releases the global state the start-up leaves behind (forms, settings file, serial port,
    // language, message handler) so that the next row starts without it; the UI hook is removed
    // last.
    ~TStartUp()
    {
        DestroyForms();
        CloseSettingsFile();
        Serial1().Close();
        CloseLanguage();
        SetLanguageMessageHandler(nullptr);
        SetLinkUi(nullptr);
    }
    void WriteSettings(const QByteArray& more) const
    {
        // COM1 names a path inside the private home that is never created.
        home.writeIni("[Ports]\nCOM1=" + home.path(QStringLiteral("no-such-tty")).toLocal8Bit() + "\n" + more);
    }
    // A language file over the size limit, with a good header.
    void MakeOversized(int id) const
    {
        // The size is exactly 16 MiB plus one byte: the header, then 'x' filler up to 16*1024*1024
        // bytes, then a newline. A 40-byte header gets 16777176 filler bytes, and the ';' turns
        // the filler into a comment line.
        QFile f(home.path(QStringLiteral("OTLv5_%1.lng").arg(id)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        const QByteArray head = QStringLiteral("[Language]\nTitle=Big\nID=%1\n;").arg(id).toUtf8();
        f.write(head + QByteArray(16 * 1024 * 1024 - head.size(), 'x') + "\n");
    }
    int StoredLanguage() const
    {
        // Gives 0 when the settings hold no DefLangID.
        return TIniFile(SettingsFileName()).ReadInteger(QStringLiteral("DeskData"), QStringLiteral("DefLangID"), 0);
    }
    // Messages are recorded as "title|text"; section 1 onward returns all the text after the first
    // '|', even if it contains more bars.
    static QString Text(const QString& message) { return message.section(QLatin1Char('|'), 1); }
};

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
    void startUp_data();
    void startUp();
    void startUpSwitchErrorReachesTheUser();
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
    // Build runs twice. Afterwards the foreign "TT" action must still come first and the menu must
    // hold exactly four actions, so the second build replaced the first build's entries instead of
    // adding to them.
    QVERIFY(lm.Build());
    QVERIFY(lm.Build());   // a rebuild replaces the entries
    QCOMPARE(menu->actions().first(), fixed);
    QStringList titles;
    QList<int> ids;
    for (QAction* a : lm.Entries()) {
        titles << a->text();
        ids << a->data().toInt();
    }
    // "deutsch" sorts before "English" and "Deutsch" from 2001 is dropped, so both sorting and the
    // duplicate check ignore case; a case-sensitive sort would put 'E' before 'd'.
    QCOMPARE(titles, QStringList({QStringLiteral("deutsch"), QStringLiteral("English"), QStringLiteral("Français")}));
    QCOMPARE(ids, QList<int>({1031, 1033, 1036}));
    QCOMPARE(menu->actions().size(), 4);
    // The tick follows the language made current before Build, 1036.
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
    // With no files, Build returns false, reports once and leaves no entries. The message is the
    // fixed text, as no language is open to supply one.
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
    // 1036 stays current in memory while its file is gone from disk.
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
    // Build still succeeds. It reports the missing file once, switches to the first entry in title
    // order (Deutsch, 1031), ticks it and stores 1031.
    QVERIFY(lm.Build());
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.at(0), QStringLiteral("Error: Used Language file ") + dir.FileOf(1036)
                                 + QStringLiteral(" not Found.\n\rRe-install/select please."));
    QCOMPARE(CurrentLanguageId(), 1031);   // "Deutsch" sorts first
    QVERIFY(lm.EntryFor(1031)->isChecked());
    QCOMPARE(settings.ReadInteger(QStringLiteral("DeskData"), QStringLiteral("DefLangID"), 0), 1031);
    // The switch shows progress once and hides it again, so exactly two events are recorded.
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
    // Clicking the entry switches to 1033, moves the tick and stores 1033 in the settings.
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
    dir.Write(1031, QStringLiteral("Deutsch"), QStringLiteral("[Strings]\nPleaseWait=Warten\nLangFileMissing=%s fehlt\n"));
    dir.Write(1033, QStringLiteral("English"));
    QVERIFY(SwitchLanguage(1031));
    QTemporaryDir settingsDir;
    TIniFile settings(settingsDir.path() + QStringLiteral("/CONTROL.INI"));
    QMenu menu;
    TLanguageMenu lm(&menu, nullptr);
    lm.SetSettingsFile(&settings);
    QStringList messages;
    lm.OnMessage = [&](const QString& m) { messages << m; };
    QVERIFY(lm.Build());
    // The file vanishes after Build, so the 1033 entry exists but switching to it fails.
    QFile::remove(dir.FileOf(1033));
    lm.EntryFor(1033)->trigger();
    // After the failed switch 1031 stays current, keeps the tick and stays stored.
    QCOMPARE(CurrentLanguageId(), 1031);
    QVERIFY(lm.EntryFor(1031)->isChecked());
    QVERIFY(!lm.EntryFor(1033)->isChecked());
    QCOMPARE(settings.ReadInteger(QStringLiteral("DeskData"), QStringLiteral("DefLangID"), 0), 1031);
    // The language in use stays open: the texts that follow are not empty.
    QCOMPARE(LangText(QStringLiteral("PleaseWait")), QStringLiteral("Warten"));
    // The message is 1031's LangFileMissing text with %s replaced by the missing file's path.
    QCOMPARE(messages, QStringList{dir.FileOf(1033) + QStringLiteral(" fehlt")});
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
    // The switch is made outside the menu, yet the tick moves to 1036.
    QVERIFY(SwitchLanguage(1036));
    QVERIFY(lm->EntryFor(1036)->isChecked());
    QVERIFY(!lm->EntryFor(1031)->isChecked());
}

void TstLanguageMenu::startUp_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<int>("oversized");   // language file made too large, 0 for none
    QTest::addColumn<int>("expected");    // language in use, ticked and stored
    QTest::addColumn<QString>("told");    // what the user is told first about it
    QTest::newRow("configured language") << QByteArray("[DeskData]\nDefLangID=1036\n") << 0 << 1036 << QString();
    // Without DefLangID, the LC_ALL set in startUp decides: 1031.
    QTest::newRow("default language") << QByteArray() << 0 << 1031 << QString();
    // No file exists for 9999, so start-up falls back to 1031 and the fixed message names 9999's
    // file through %1.
    QTest::newRow("configured language missing")
        << QByteArray("[DeskData]\nDefLangID=9999\n") << 0 << 1031
        << QStringLiteral("Error: Used Language file %1 not Found.\n\rRe-install/select please.");
    // The oversized 1033 is refused: 1031 is used, and the message is the LangFileTooLarge text
    // naming that file.
    QTest::newRow("configured language too large")
        << QByteArray("[DeskData]\nDefLangID=1033\n") << 1033 << 1031 << QStringLiteral("LangFileTooLarge");
}

void TstLanguageMenu::startUp()
{
    QFETCH(QByteArray, settings);
    QFETCH(int, oversized);
    QFETCH(int, expected);
    QFETCH(QString, told);
    // Without DefLangID the environment's language holds: German here.
    const QByteArray lcAll = qgetenv("LC_ALL");
    qputenv("LC_ALL", "de_DE.UTF-8");
    // The guard puts LC_ALL back however the test ends, a failed QVERIFY's early return included.
    auto restoreLocale = qScopeGuard([&] { qputenv("LC_ALL", lcAll); });
    TStartUp s;
    s.WriteSettings(settings);
    if (oversized)
        s.MakeOversized(oversized);
    // The language the settings ask for, 1031 when absent; the expected message is built from the
    // name of its file.
    const int configured = TIniFile(SettingsFileName()).ReadInteger(QStringLiteral("DeskData"), QStringLiteral("DefLangID"), 1031);
    // The counter watches the private home from before start-up, so it counts every language file
    // opened during it.
    TOpenCounter opens(s.home.dir.path());
    QVERIFY(StartProgram({QStringLiteral("otl-control")}));

    QCOMPARE(CurrentLanguageId(), expected);
    QAction* entry = Forms().MainForm->LanguageMenu->EntryFor(expected);
    QVERIFY(entry && entry->isChecked());
    // A stored value of 0 means none was stored and is taken as 1031.
    QCOMPARE(s.StoredLanguage() ? s.StoredLanguage() : 1031, expected);

    // The port's box, raised while the settings are read, has its texts.
    QVERIFY(!s.ui.messages.isEmpty());
    // The port box is the last message shown; its title must be the current language's MakeLink
    // text.
    const QString portBox = s.ui.messages.last();
    QVERIFY(!LangText(QStringLiteral("MakeLink")).isEmpty());
    QCOMPARE(portBox.section(QLatin1Char('|'), 0, 0), LangText(QStringLiteral("MakeLink")));
    // It names the port first, or says that the computer has none.
    const QString boxText = TStartUp::Text(portBox);
    QVERIFY2(!boxText.contains(QStringLiteral("Text not Found"))
                 && (boxText.contains(LangText(QStringLiteral("NoComAccess")))
                     || boxText == LangText(QStringLiteral("NoSerialPort"))),
             qPrintable(boxText));

    const QString file = LanguageFileName(configured);
    // With nothing to be told, the port box is the only message. A told text with %1 is the fixed
    // message for the file; otherwise told is a language key, formatted with the file name.
    if (told.isEmpty())
        QCOMPARE(s.ui.messages.size(), 1);
    else if (told.contains(QLatin1String("%1")))
        QCOMPARE(TStartUp::Text(s.ui.messages.first()), told.arg(file));
    else
        QCOMPARE(TStartUp::Text(s.ui.messages.first()), FormatText(LangText(told), {file}));

    // Counting opens needs inotify, so only this last part is skipped; the checks above have
    // already run.
    if (!opens.Valid())
        QSKIP("no inotify here");
    // Each language file is opened exactly once during start-up, and the oversized one never.
    for (int id : {1031, 1033, 1036})
        QVERIFY2(opens.Opens(QStringLiteral("OTLv5_%1.lng").arg(id)) == (id == oversized ? 0 : 1),
                 qPrintable(QStringLiteral("%1 read %2 times").arg(id).arg(opens.Opens(QStringLiteral("OTLv5_%1.lng").arg(id)))));
}

void TstLanguageMenu::startUpSwitchErrorReachesTheUser()
{
    TStartUp s;
    s.WriteSettings(QByteArray());
    // A window whose texts fail once, at the first switch of the start-up.
    QObject early;
    bool failed = false;
    // The callback throws on its first call only. The start-up must still succeed, and the error's
    // text must reach the user as a message.
    const int h = RegisterLanguageComponent(&early, [&] {
        if (!failed) {
            failed = true;
            throw EOtlError(QStringLiteral("Fenster ohne Texte"));
        }
    });
    const bool started = StartProgram({QStringLiteral("otl-control")});
    // The component is unregistered right after StartProgram, before any QVERIFY can return early,
    // so its callback never outlives the locals it captures.
    UnregisterLanguageComponent(h);
    QVERIFY(started);
    QVERIFY(failed);
    QStringList texts;
    for (const QString& m : s.ui.messages)
        texts << TStartUp::Text(m);
    QVERIFY2(texts.contains(QStringLiteral("Fenster ohne Texte")), qPrintable(texts.join(QLatin1Char('\n'))));
}

// QTEST_MAIN creates a full application object, which the menus and windows of these tests need.
QTEST_MAIN(TstLanguageMenu)
#include "tst_languagemenu.moc"
