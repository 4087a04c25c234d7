// Every window and dialog of the program, shown in each language: no two
// captions a user reaches at the same time answer the same Alt key.
#include "About.h"
#include "ChanConf.h"
#include "ChanMeas.h"
#include "ChanScal.h"
#include "ChanSwitch.h"
#include "Channel.h"
#include "ComWahl.h"
#include "DestDlg.h"
#include "DevConf.h"
#include "DevTestFrm.h"
#include "DeviceForm.h"
#include "Disp4470.h"
#include "Funktion.h"
#include "ITTFrm.h"
#include "Language.h"
#include "MainForm.h"
#include "MeldForm.h"
#include "Msgbox.h"
#include "OutConf.h"
#include "Output.h"
#include "SetupForm.h"
#include "ShowHelp.h"
#include "TR_Dialog.h"
#include "TTFrm.h"
#include "Terminal.h"
#include "TestHome.h"
#include "TraceWin.h"
#include "TrendChart.h"
#include "TxtEdit.h"
#include "UserCmd.h"
#include "ValStore.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QtTest>

namespace {

// The window an object belongs to; a menu pops up as a window of its own but
// belongs to the window whose menu bar holds it.
QWidget* windowOf(QObject* o)
{
    // Walks up from the object itself. The first widget that is a window and not a menu is the
    // answer, so a menu's items count for the form that holds it. A control inside a nested dialog
    // stops at that dialog, and acceleratorGroups drops it for this form.
    for (; o; o = o->parent())
        if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindow() && !qobject_cast<QMenu*>(w))
            return w;
    // Reached only when no ancestor is a window widget, for instance an object with no parent at
    // all.
    return nullptr;
}

// The letter Alt reaches in a caption ("Abbre&chen" -> 'C'), or none.
QChar mnemonicOf(const QString& text)
{
    // The loop stops one short of the end, so a lone trailing '&' gives no key. Trace for
    // "Abbre&chen": at i=5 the '&' is followed by 'c', which gives 'C'.
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&'))
            continue;
        if (text.at(i + 1) != QLatin1Char('&'))
            return text.at(i + 1).toUpper();
        // Trace for "A&&B&x": the pair at 1 and 2 is skipped, the loop moves on to 'B' at 3, and
        // the '&' at 4 gives 'X'.
        ++i;   // "&&" is a plain ampersand
    }
    // A null QChar means the caption has no key, and the caller drops it.
    return {};
}

QString nameOf(QObject* o)
{
    // Unnamed objects fall back to their class name. Two unnamed menus of one class therefore
    // share a group, and their items are pooled.
    return o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : o->objectName();
}

// The captions that answer Alt at the same time: the window's shown controls
// with its menu bar's titles, and the items of each menu.
QMap<QString, QStringList> acceleratorGroups(QWidget* form)
{
    // Keys are the window name for its own captions and "window/menu" for each menu's items.
    // Values keep the raw captions with their '&' marks, so a clash report shows the text as
    // written.
    QMap<QString, QStringList> groups;
    const QString window = nameOf(form);
    // findChildren searches the whole tree, including menus and nested dialogs. The windowOf test
    // keeps only what belongs to this form.
    for (QObject* o : form->findChildren<QObject*>()) {
        if (windowOf(o) != form)
            continue;
        // A menu's visible actions are read whether or not the menu is open, so its items are
        // checked as they will appear when it pops up.
        if (auto* m = qobject_cast<QMenu*>(o)) {
            for (QAction* a : m->actions())
                if (a->isVisible())
                    groups[window + QLatin1Char('/') + nameOf(m)] << a->text();
            // A menu is also a widget. Without this continue it would fall into the control branch
            // below.
            continue;
        }
        if (auto* bar = qobject_cast<QMenuBar*>(o)) {
            // isVisibleTo(form) asks whether the bar shows once the form does, so a hidden form
            // gives the same result as a shown one. The bar's titles join the window group because
            // Alt reaches them together with the controls.
            if (bar->isVisibleTo(form))
                for (QAction* a : bar->actions())
                    if (a->isVisible())
                        groups[window] << a->text();
            continue;
        }
        auto* w = qobject_cast<QWidget*>(o);
        // Controls hidden within the form are skipped, such as widgets on tab pages that are not
        // current. The test makes each page current in turn to reach them.
        if (!w || !w->isVisibleTo(form))
            continue;
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            groups[window] << b->text();
        else if (auto* l = qobject_cast<QLabel*>(w); l && l->buddy())
            groups[window] << l->text();
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            groups[window] << g->title();
        else if (auto* t = qobject_cast<QTabWidget*>(w))
            for (int i = 0; i < t->count(); ++i)
                groups[window] << t->tabText(i);
    }
    return groups;
}

} // namespace

// Builds one instance of each window under a single main form, then checks Alt keys on the same
// instances for each language row.
class TestAccelerators : public QObject {
    Q_OBJECT
    TTestHome home;
    // Kept in build order. Only main is deleted in cleanupTestCase.
    QList<QWidget*> forms;
    TMainForm* main = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        // Set before any window is built, so captions come from language files in the test home.
        SetLanguageFileMask(home.path(QStringLiteral("OTLv5_%d.lng")));
        // Built first because every other form here takes main, or a form made from it, as its
        // owner.
        main = new TMainForm({QStringLiteral("otl-control")});
        auto* setup = new TSetupForm(main);
        auto* channel = new TChannelForm(main);
        auto* txtEdit = new TTxtEditForm(main);
        auto* ttFrm = new TTTFrm(main);
        // FindDialog and TR_Dialog are taken from the forms that hold them. This checks the
        // instances the program itself uses.
        forms << main << setup << new TComWahlForm(setup, main) << new TDeviceForm(main) << new TMeldForm(main)
              << channel << new TChanSwitchForm(channel) << new TChanMeasForm(main) << new TChanConfForm(main)
              << new TChanScalForm(main) << new TDevConfForm(main) << new TTraceForm(main)
              << new THelpForm(main) << new TAboutBox(main) << txtEdit << txtEdit->FindDialog
              << new TTerminalForm(main) << new TUserCmdForm(main) << new TFrmDevTest(main)
              << new TDestDlg1(main) << new TDisp4470(0, nullptr, main) << new TOutputForm(main)
              << new TOutConfForm(main) << new TValStoreForm(main) << new TFunctForm(main)
              << ttFrm << ttFrm->TR_Dialog << new TITTFrm(main)
              << new TTrendForm(QStringLiteral("trend.csv"), TTrendData(), main);
        // A box with every button a message can offer.
        quint32 allButtons = 0;
        // Sets one bit for each button type from 0 to BtnTypeCount-1. All of those buttons then
        // compete for keys in the same box.
        for (int b = 0; b < BtnTypeCount; ++b)
            allButtons |= BtnBit(b);
        forms << new TMsgBx(main, QStringLiteral("?"), BtnOk, MsgKindConfirm | allButtons);
        // A form that is not its own window would make windowOf point elsewhere, and
        // acceleratorGroups(f) would find nothing.
        for (QWidget* f : forms)
            QVERIFY2(f->isWindow(), qPrintable(nameOf(f)));
    }
    void cleanupTestCase() { delete main; }

    void noTwoCaptionsShareAnAltKey_data()
    {
        QTest::addColumn<int>("lang");
        // These are the language ids SwitchLanguage takes: 1031 German, 1033 English, 1036 French.
        QTest::newRow("German") << 1031;
        QTest::newRow("English") << 1033;
        QTest::newRow("French") << 1036;
    }
    void noTwoCaptionsShareAnAltKey()
    {
        QFETCH(int, lang);
        // The forms are already built, so switching the language re-captions the same instances
        // for each row.
        QVERIFY(SwitchLanguage(lang));
        QStringList clashes;
        for (QWidget* f : forms) {
            // The form is shown and exposed so that visibility inside it, which the checks below
            // depend on, is settled.
            f->show();
            QVERIFY(QTest::qWaitForWindowExposed(f));
            // Each page of a tabbed window is checked as the user sees it.
            QList<QMap<QString, QStringList>> states{acceleratorGroups(f)};
            // Only tab widgets of this window that the user can see are walked. Each page is made
            // current and its groups are recorded after the groups taken as the window opened.
            for (QTabWidget* tabs : f->findChildren<QTabWidget*>()) {
                if (windowOf(tabs) != f || !tabs->isVisibleTo(f))
                    continue;
                const int shown = tabs->currentIndex();
                for (int i = 0; i < tabs->count(); ++i) {
                    tabs->setCurrentIndex(i);
                    states << acceleratorGroups(f);
                }
                // Restores the page that was showing, so the next language row starts from the
                // same state.
                tabs->setCurrentIndex(shown);
            }
            f->hide();
            for (const auto& groups : states)
            for (auto g = groups.begin(); g != groups.end(); ++g) {
                // Captions are bucketed by key within each group, and a bucket of two or more is a
                // clash. For example, "&Datei" and "&Drucken" in MainForm give "MainForm: Alt+D
                // for &Datei, &Drucken".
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
        // A clash outside the tab pages shows up once for every recorded page state, so repeats
        // are removed.
        clashes.removeDuplicates();
        // All clashes are collected first, so a failure lists every one for this language instead
        // of stopping at the first.
        QVERIFY2(clashes.isEmpty(), qPrintable(clashes.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestAccelerators)
#include "tst_accelerators.moc"
