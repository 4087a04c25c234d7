// Every caption of every window comes from each language file: a window
// that shows a built-in text in one language is a missing key.
#include "ChanMeas.h"
#include "ChanSwitch.h"
#include "Channel.h"
#include "ComWahl.h"
#include "DevConf.h"
#include "DeviceForm.h"
#include "IniFile.h"
#include "Language.h"
#include "LanguageComponent.h"
#include "MainForm.h"
#include "MeldForm.h"
#include "SetupForm.h"
#include "TraceWin.h"
#include "TestHome.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QtTest>

namespace {

// The keys a window needs: its title and the caption of each named control
// that carries a built-in text.
// The window an object belongs to (windows own windows here, so a plain
// findChildren would wander into the child windows). A menu pops up as a
// window of its own but belongs to the window whose menu bar holds it.
QWidget* windowOf(QObject* o)
{
    // A QMenu is a window but is passed over, so its items count for the first window above it
    // that is not a menu. An object with no such window gives null.
    for (; o; o = o->parent())
        if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindow() && !qobject_cast<QMenu*>(w))
            return w;
    return nullptr;
}

// The letter Alt reaches in a caption ("Abbre&chen" -> 'C'), or none.
QChar mnemonicOf(const QString& text)
{
    // The bound stops before the last character, because a trailing '&' has no letter. For
    // example, "A&&B&c" skips the escaped pair, passes 'B', and returns 'C'.
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&'))
            continue;
        if (text.at(i + 1) != QLatin1Char('&'))
            return text.at(i + 1).toUpper();
        ++i;   // "&&" is a plain ampersand
    }
    // A null QChar means there is no mnemonic; callers test for it with isNull.
    return {};
}

// Captions that answer the same Alt key at the same time: the window's own
// controls together with its menu bar, and the items of each menu.
QMap<QString, QStringList> acceleratorGroups(QWidget* form)
{
    // Groups are keyed by the window's objectName for its own controls and menu-bar titles, and by
    // "window/menu" for the items of each menu.
    QMap<QString, QStringList> groups;
    const QString window = form->objectName();
    // findChildren also reaches objects of child windows; windowOf filters those out.
    for (QObject* o : form->findChildren<QObject*>()) {
        if (windowOf(o) != form)
            continue;
        // A menu's items compete only with each other, since only they answer Alt while that menu
        // is open.
        if (auto* m = qobject_cast<QMenu*>(o)) {
            for (QAction* a : m->actions())
                groups[window + QLatin1Char('/') + m->objectName()] << a->text();
        } else if (auto* bar = qobject_cast<QMenuBar*>(o)) {
            // The menu-bar titles share the window's group, because Alt plus their letter works
            // alongside the window's buttons and labels.
            for (QAction* a : bar->actions())
                groups[window] << a->text();
        } else if (auto* b = qobject_cast<QAbstractButton*>(o)) {
            groups[window] << b->text();
        } else if (auto* l = qobject_cast<QLabel*>(o)) {
            groups[window] << l->text();
        } else if (auto* g = qobject_cast<QGroupBox*>(o)) {
            groups[window] << g->title();
        } else if (auto* t = qobject_cast<QTabWidget*>(o)) {
            for (int i = 0; i < t->count(); ++i)
                groups[window] << t->tabText(i);
        }
    }
    return groups;
}

// A key is objectName plus "_Cap". Only named objects of this window whose current caption is not
// blank need one.
QStringList neededKeys(QWidget* form)
{
    QStringList keys;
    // The progress window is titled with the application's name.
    if (!qobject_cast<TMeldForm*>(form))
        keys << form->objectName() + QStringLiteral("_Cap");
    for (QObject* o : form->findChildren<QObject*>()) {
        const QString name = o->objectName();
        if (name.isEmpty() || windowOf(o) != form)
            continue;
        QString text;
        if (auto* a = qobject_cast<QAction*>(o)) {
            // Separators carry no text. An action that opens a submenu is covered by that QMenu's
            // title.
            if (a->isSeparator() || a->menu())
                continue;
            text = a->text();
        } else if (auto* m = qobject_cast<QMenu*>(o)) {
            text = m->title();
        } else if (auto* b = qobject_cast<QAbstractButton*>(o)) {
            text = b->text();
        } else if (auto* l = qobject_cast<QLabel*>(o)) {
            text = l->text();
        } else if (auto* g = qobject_cast<QGroupBox*>(o)) {
            text = g->title();
        }
        // Objects of other types leave text empty, so they never need a key.
        if (!text.trimmed().isEmpty())
            keys << name + QStringLiteral("_Cap");
    }
    return keys;
}

// Unlike neededKeys, this also reads unnamed objects and child windows, with the window title
// first; it is used only to look for the missing-text marker.
QStringList shownTexts(QWidget* form)
{
    QStringList out{form->windowTitle()};
    for (QAction* a : form->findChildren<QAction*>())
        out << a->text();
    for (QMenu* m : form->findChildren<QMenu*>())
        out << m->title();
    for (QAbstractButton* b : form->findChildren<QAbstractButton*>())
        out << b->text();
    for (QLabel* l : form->findChildren<QLabel*>())
        out << l->text();
    return out;
}

} // namespace

// Builds each window once under the main form, then checks every window against each language:
// keys exist, switching shows the file's texts, Alt letters do not clash, and captions fit.
class TestWindowTexts : public QObject {
    Q_OBJECT
    TTestHome home;
    QList<QWidget*> forms;
    TMainForm* main = nullptr;

private Q_SLOTS:
    // Language files are taken from the test home. TComWahlForm is built with the setup form as
    // its first argument.
    void initTestCase()
    {
        SetLanguageFileMask(home.path(QStringLiteral("OTLv5_%d.lng")));
        main = new TMainForm({QStringLiteral("otl-control")});
        auto* setup = new TSetupForm(main);
        forms << main << setup << new TComWahlForm(setup, main) << new TDeviceForm(main) << new TMeldForm(main);
        forms << new TChannelForm(main) << new TChanSwitchForm(main) << new TChanMeasForm(main);
        forms << new TDevConfForm(main);
        forms << new TTraceForm(main);
        // Every window must carry a TLanguage child.
        for (QWidget* f : forms)
            QVERIFY(f->findChild<TLanguage*>());
    }
    void cleanupTestCase() { delete main; }

    void everyCaptionHasAKey_data()
    {
        QTest::addColumn<int>("lang");
        QTest::newRow("German") << 1031;
        QTest::newRow("English") << 1033;
        QTest::newRow("French") << 1036;
    }
    // The section is named after the window's objectName. Empty values count as missing, and all
    // misses are gathered so that one run lists them all.
    void everyCaptionHasAKey()
    {
        QFETCH(int, lang);
        TIniFile file(LanguageFileName(lang));
        QStringList missing;
        for (QWidget* f : forms) {
            const QString section = f->objectName();
            QVERIFY2(file.SectionExists(section), qPrintable(section));
            for (const QString& key : neededKeys(f))
                if (file.ReadString(section, key, QString()).isEmpty())
                    missing << section + QLatin1Char('/') + key;
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1String(", "))));
    }

    void switchingShowsTheLanguage_data() { everyCaptionHasAKey_data(); }
    // Window titles must equal the file's decoded _Cap value. DevList1 stands as a sample control
    // of the main form.
    void switchingShowsTheLanguage()
    {
        QFETCH(int, lang);
        QVERIFY(SwitchLanguage(lang));
        TIniFile file(LanguageFileName(lang));
        for (QWidget* f : forms) {
            if (!qobject_cast<TMeldForm*>(f))
                QCOMPARE(f->windowTitle(), DecodeEscapes(file.ReadString(f->objectName(), f->objectName() + QStringLiteral("_Cap"), QString())));
            for (const QString& t : shownTexts(f))
                QVERIFY2(!t.contains(QLatin1String("Text not Found")), qPrintable(t));
        }
        QCOMPARE(main->DevList1->text(), DecodeEscapes(file.ReadString(QStringLiteral("MainForm"), QStringLiteral("DevList1_Cap"), QString())));
    }

    void acceleratorsAreUnique_data() { everyCaptionHasAKey_data(); }
    // Groups are built after switching, since mnemonics come from the translated captions. For
    // example, "&Datei" and "&Drucken" in one group are reported as "MainForm: Alt+D for &Datei,
    // &Drucken".
    void acceleratorsAreUnique()
    {
        QFETCH(int, lang);
        QVERIFY(SwitchLanguage(lang));
        QStringList clashes;
        for (QWidget* f : forms) {
            const auto groups = acceleratorGroups(f);
            for (auto g = groups.begin(); g != groups.end(); ++g) {
                QMap<QChar, QStringList> byKey;
                for (const QString& text : g.value())
                    if (const QChar k = mnemonicOf(text); !k.isNull())
                        byKey[k] << text;
                for (auto k = byKey.begin(); k != byKey.end(); ++k)
                    if (k.value().size() > 1)
                        clashes << g.key() + QStringLiteral(": Alt+") + k.key() + QStringLiteral(" for ")
                                       + k.value().join(QStringLiteral(", "));
            }
        }
        QVERIFY2(clashes.isEmpty(), qPrintable(clashes.join(QLatin1Char('\n'))));
    }

    // No caption is cut off: each control is at least as wide as its text
    // needs, and each window fits a small screen.
    void textsFitTheirControls_data() { everyCaptionHasAKey_data(); }
    // Each window is shown so that its layout gives real sizes, and processEvents lets the layout
    // settle before measuring.
    void textsFitTheirControls()
    {
        QFETCH(int, lang);
        QVERIFY(SwitchLanguage(lang));
        QStringList cut;
        for (QWidget* f : forms) {
            f->show();
            QCoreApplication::processEvents();
            // 1024 pixels is the small screen's width.
            if (f->width() > 1024)
                cut << f->objectName() + QStringLiteral(" is %1 pixels wide").arg(f->width());
            for (QWidget* w : f->findChildren<QWidget*>()) {
                // Only this window's own controls are measured, and only those that would be
                // visible.
                if (windowOf(w) != f || !w->isVisibleTo(f))
                    continue;
                auto* label = qobject_cast<QLabel*>(w);
                if (!label && !qobject_cast<QAbstractButton*>(w))
                    continue;
                // A wrapping label may be narrower than its one-line hint without cutting text.
                if (label && label->wordWrap())
                    continue;
                if (w->width() < w->minimumSizeHint().width())
                    cut << f->objectName() + QLatin1Char('/') + w->objectName()
                               + QStringLiteral(": %1 of %2 pixels").arg(w->width()).arg(w->minimumSizeHint().width());
            }
            f->hide();
        }
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
    }
};

// The windows need a full widget application.
QTEST_MAIN(TestWindowTexts)
#include "tst_windowtexts.moc"
