/*
 * Builds the device test dialog and runs the test once per showing. showEvent fixes the instrument
 * (the row address callback, else SelectedDevice) and posts StartOnActivation; changeEvent calls
 * it on every activation change, and m_started lets only the first call of a showing post
 * StartTest, until hideEvent clears it. StartTest wires a TDeviceTest's callbacks to the progress
 * bar, the memo and the message box, and keeps the report as received in m_report while the memo
 * shows control characters readably. Message boxes and the save dialog go through replaceable
 * function members.
 */
#include "DevTestFrm.h"

#include "COMMLink.h"
#include "DeviceScan.h"
#include "FileDialogTexts.h"
#include "Language.h"
#include "LanguageComponent.h"
#include "LinkUi.h"

#include <QFontMetrics>
#include <QDir>
#include <QEvent>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

TFrmDevTest::TFrmDevTest(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmDevTest"));
    setWindowTitle(QStringLiteral("Test"));

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolButton1 = new QToolButton(ToolBar1);
    ToolButton1->setObjectName(QStringLiteral("ToolButton1"));
    ToolButton1->setText(QStringLiteral("Start"));
    ToolButton1->setToolTip(QStringLiteral("Start"));
    ToolButton4 = new QToolButton(ToolBar1);
    ToolButton4->setObjectName(QStringLiteral("ToolButton4"));
    ToolButton4->setText(QStringLiteral("Speichern"));
    ToolButton4->setToolTip(QStringLiteral("Speichern"));
    ToolBar1->addWidget(ToolButton1);
    ToolBar1->addWidget(ToolButton4);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The instruments' texts line up in columns.
    Memo1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Memo1->setAccessibleName(windowTitle());
    PB = new QProgressBar(this);
    PB->setObjectName(QStringLiteral("PB"));
    PB->setRange(0, DevTestProgressMax);
    PB->setValue(0);
    PB->setAccessibleName(windowTitle());

    SaveDialog = new TFileDialogTexts(this);
    SaveDialog->setObjectName(QStringLiteral("SaveDialog"));
    SaveDialog->SetTitle(QStringLiteral("Testbericht speichern unter"));
    SaveDialog->SetFilter(QStringLiteral("Textdateien (*.txt)|*.TXT"));
    SaveDialog->SetDefaultExt(QStringLiteral("TXT"));

    auto* main = new QVBoxLayout(this);
    main->setMenuBar(ToolBar1);
    main->addWidget(Memo1, 1);
    main->addWidget(PB);
    resize(640, 480);

    // Defaults for the boxes; tests replace these members with their own answers.
    RunMessageBox = [](const QString& text) { LinkUi().ShowError(text); };
    RunSaveDialog = [this] { return SaveDialog->AskSave(this, ProgramDirectory); };

    connect(ToolButton1, &QToolButton::clicked, this, [this] { StartTest(); });
    connect(ToolButton4, &QToolButton::clicked, this, [this] { SaveAsClick(); });

    Language1 = new TLanguage(this);
    Language1->setObjectName(QStringLiteral("Language1"));
    Language1->SetFormAlias(QStringLiteral("FrmDevTest"));
}

TFrmDevTest::~TFrmDevTest() = default;

QStringList TFrmDevTest::ReportLinesShown() const
{
    return Memo1->toPlainText().split(QLatin1Char('\n'));
}

bool TFrmDevTest::StartTest()
{
    TCOMMLink* link = CommLink();
    // No link, or a run already going, returns false without a message; the run handles pending
    // events, so a click could otherwise start a second run inside the first.
    if (m_running || !link)
        return false;
    if (!m_device.IsSet()) {
        if (RunMessageBox)
            RunMessageBox(LangText(QStringLiteral("NoDevSelect")));
        return false;
    }
    m_running = true;
    TDeviceTest test(*link);
    test.ReportPath = QDir(ProgramDirectory).filePath(QStringLiteral("LastTest.txt"));
    test.OnProgress = [this](int position) { PB->setValue(position); };
    test.OnReport = [this](const QStringList& report) {
        m_report = report;
        QStringList shown;
        // Not every font has the control pictures; their names read in any.
        const bool pictures = QFontMetrics(Memo1->font()).inFontUcs4(0x2403);
        for (const QString& line : report)
            shown << ReadableControls(line, pictures);
        Memo1->setPlainText(shown.join(QLatin1Char('\n')));
        Memo1->moveCursor(QTextCursor::End);
    };
    test.OnError = [this](const QString& text) {
        if (RunMessageBox)
            RunMessageBox(text);
    };
    // A failed save of LastTest.txt is shown in the same box as a failed step.
    test.OnSaveError = test.OnError;
    test.OnRescan = [this] {
        if (OnRescanBus)
            OnRescanBus();
    };
    // Run returns only after the whole test, so m_running stays set throughout.
    const bool ok = test.Run(m_device);
    m_running = false;
    return ok;
}

void TFrmDevTest::SaveAsClick()
{
    const QString path = RunSaveDialog ? RunSaveDialog() : QString();
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    QString reason;
    // The file keeps what the instrument sent, not the pictures shown.
    if (!SaveReport(m_report.isEmpty() ? ReportLinesShown() : m_report, path, &reason) && RunMessageBox)
        RunMessageBox(FormatText(LangText(QStringLiteral("DevTestSaveError")), {path, reason}));
}

void TFrmDevTest::changeEvent(QEvent* e)
{
    QDialog::changeEvent(e);
    if (e->type() == QEvent::ActivationChange)
        StartOnActivation();
}

void TFrmDevTest::StartOnActivation()
{
    // Only the first activation of a visible, active showing starts a run.
    if (m_started || !isVisible() || !isActiveWindow())
        return;
    m_started = true;
    // After the activation is through, so the window is drawn before the run.
    QTimer::singleShot(0, this, [this] {
        // The window may have been hidden before the posted call runs.
        if (isVisible())
            StartTest();
    });
}

void TFrmDevTest::hideEvent(QHideEvent* e)
{
    // Cleared so the next showing runs the test again.
    m_started = false;
    QDialog::hideEvent(e);
}

void TFrmDevTest::showEvent(QShowEvent* e)
{
    // Taken once per showing: a run started again tests the same instrument
    // whatever the device list highlights meanwhile.
    if (!e->spontaneous()) {
        int address = RowAddress ? RowAddress() : -1;
        if (address < 0)
            address = SelectedDevice;
        m_device = TDeviceContext(address);
    }
    if (isMinimized())
        showNormal();
    QDialog::showEvent(e);
    // A window shown again may be active at once, without a change to report.
    QTimer::singleShot(0, this, [this] { StartOnActivation(); });
}
