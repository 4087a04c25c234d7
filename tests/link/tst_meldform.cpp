// The progress window and the program's feedback implementation.
#include "TestPaths.h"
#include "Language.h"
#include "MeldForm.h"
#include "Transaction.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

// Drives the progress window only through the free functions ShowProgress, HideProgress and
// SetProgress*, with m_ui installed as the link UI; Form() is how each check reaches the window
// those calls created.
class TstMeldForm : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // The link UI that creates and holds the progress window. messagesGoThroughHooks swaps its two
    // message hooks and must set them back to null before returning.
    TGuiLinkUi m_ui;
    // A shown top-level widget named MainForm. showsAndDisablesOthers expects it to be disabled
    // while progress is shown and enabled again once the last HideProgress has run.
    QWidget* m_main = nullptr;

    // Null whenever no progress is shown; showsAndDisablesOthers checks this after the outermost
    // HideProgress.
    TMeldForm* Form() const { return m_ui.Form(); }

private Q_SLOTS:
    void initTestCase()
    {
        // OTL_HOME points at the temporary directory, and the German language file is copied
        // there, so the mask set next finds it and SwitchLanguage(1031) can load it.
        qputenv("OTL_HOME", m_home.path().toLocal8Bit());
        const QString lng = TestSourceDir() + "/lang/OTLv5_1031.lng";
        QVERIFY(QFile::copy(lng, m_home.filePath("OTLv5_1031.lng")));
        SetLanguageFileMask(m_home.filePath("OTLv5_%d.lng"));
        QVERIFY(SwitchLanguage(1031));
        QApplication::setApplicationDisplayName("OTL-Control");
        // Installed before any ShowProgress runs, because Form() reads the window from m_ui.
        // cleanupTestCase removes it again before m_ui is destroyed.
        SetLinkUi(&m_ui);
        m_main = new QWidget;
        m_main->setObjectName("MainForm");
        m_main->show();
    }

    void cleanupTestCase()
    {
        // Detached first, so that nothing reaches m_ui or m_main while they are being torn down.
        SetLinkUi(nullptr);
        delete m_main;
        CloseLanguage();
    }

    void cleanup()
    {
        // ShowProgress nests, and progressBar returns with progress still shown. Popping until the
        // depth is 0 means each test starts without a progress window and with the main widget
        // enabled.
        while (ProgressDepth() > 0)
            HideProgress();
    }

    void showsAndDisablesOthers()
    {
        ShowProgress("Bitte warten", true, true);
        TMeldForm* f = Form();
        QVERIFY(f);
        QCOMPARE(f->objectName(), QString("MeldForm"));
        QVERIFY(f->isVisible());
        QVERIFY(!f->isModal());
        QCOMPARE(f->windowTitle(), QString("OTL-Control"));
        QCOMPARE(f->findChild<QLabel*>("Info")->text(), QString("Bitte warten"));
        QVERIFY(f->findChild<QProgressBar*>("ProgressBar")->isVisible());
        QCOMPARE(f->findChild<QProgressBar*>("ProgressBar")->maximum(), 100);
        QPushButton* quit = f->findChild<QPushButton*>("Quit");
        QVERIFY(quit->isVisible());
        QCOMPARE(quit->text(), QString("&Vorgang abbrechen"));   // language texts applied on show
        QVERIFY(f->findChild<QFrame*>("Bevel1"));
        QVERIFY(!m_main->isEnabled());
        QVERIFY(f->isEnabled());

        // A nested call changes nothing.
        ShowProgress("Zweiter Text", false, false);
        // The nested ShowProgress returns the same window, and the first text stays in Info.
        QCOMPARE(Form(), f);
        QCOMPARE(f->Info->text(), QString("Bitte warten"));
        // Popping one level keeps the window open; it goes only when the depth returns to 0.
        HideProgress();
        QVERIFY(Form());

        HideProgress();
        QVERIFY(!Form());
        QVERIFY(m_main->isEnabled());
    }

    void refusesClose()
    {
        ShowProgress("x", false, true);
        // A QPointer turns null once the window is deleted, so the check after HideProgress can
        // tell that the window really went away.
        QPointer<TMeldForm> f = Form();
        // Neither close() nor Escape may remove the window while progress is shown; only
        // HideProgress removes it.
        f->close();
        QVERIFY(f && f->isVisible());
        QTest::keyClick(f, Qt::Key_Escape);
        QVERIFY(f && f->isVisible());
        HideProgress();
        QVERIFY(!f);
    }

    void quitCancels()
    {
        ShowProgress("x", false, true);
        QVERIFY(!CancelRequested);
        QPushButton* quit = Form()->Quit;
        QTest::mouseClick(quit, Qt::LeftButton);
        // Clicking Quit sets CancelRequested and disables the button, so the request can be made
        // only once. HideProgress clears the flag again.
        QVERIFY(CancelRequested);
        QVERIFY(!quit->isEnabled());
        HideProgress();
        QVERIFY(!CancelRequested);
    }

    void withoutCancelButton()
    {
        ShowProgress("x", false, false);
        TMeldForm* f = Form();
        QVERIFY(!f->Quit->isVisible());
        QVERIFY(!f->ProgressBar->isVisible());
        // Without a cancel button the window ends above Quit's top edge, so the hidden button lies
        // outside it. With the button, the window reaches at least its bottom edge.
        QVERIFY(f->height() <= f->Quit->y());
        HideProgress();
        ShowProgress("y", false, true);
        QVERIFY(Form()->height() >= Form()->Quit->geometry().bottom());
    }

    void progressBar()
    {
        ShowProgress("x", false, true);
        QProgressBar* bar = Form()->ProgressBar;
        SetProgressMax(50);
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->maximum(), 50);
        // A negative maximum hides the bar but leaves the old maximum of 50. The next
        // SetProgressPosition shows the bar again.
        SetProgressMax(-1);
        QVERIFY(!bar->isVisible());
        QCOMPARE(bar->maximum(), 50);
        SetProgressPosition(20);
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->value(), 20);
        SetProgressText("neu");
        QCOMPARE(Form()->Info->text(), QString("neu"));
    }

    void busyCursor()
    {
        // BeginBusy and EndBusy nest. The wait cursor stays until as many EndBusy calls as
        // BeginBusy calls have run, and a further EndBusy leaves no override cursor behind.
        BeginBusy();
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        BeginBusy();
        EndBusy();
        QVERIFY(QApplication::overrideCursor());
        EndBusy();
        QVERIFY(!QApplication::overrideCursor());
        EndBusy();
        QVERIFY(!QApplication::overrideCursor());
    }

    void messagesGoThroughHooks()
    {
        QStringList shown;
        // Both lambdas capture `shown` by reference, so they are reset to null before the function
        // returns and the list goes out of scope.
        m_ui.ShowErrorBox = [&](const QString& t) { shown << "error:" + t; };
        m_ui.ShowMessageBox = [&](const QString& c, const QString& t) { shown << c + ":" + t; };
        LinkUi().ShowError("kaputt");
        LinkUi().ShowMessage("MakeLink", "NoComAccess");
        QCOMPARE(shown, QStringList({"error:kaputt", "MakeLink:NoComAccess"}));
        m_ui.ShowErrorBox = nullptr;
        m_ui.ShowMessageBox = nullptr;
    }
};

QTEST_MAIN(TstMeldForm)
#include "tst_meldform.moc"
