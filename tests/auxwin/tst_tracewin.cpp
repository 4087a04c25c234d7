// The protocol trace window: its filter by command, how it follows the
// trace's ring, saving what it shows, clearing, and a trace file that fails.
#include "DiskFull.h"
#include "Language.h"
#include "LinkUi.h"
#include "TestPaths.h"
#include "Trace.h"
#include "TraceModel.h"
#include "TraceWin.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Stands in for the link's user interface: errors and beeps are counted here instead of shown, so
// the tests can assert on them.
class TErrors : public TLinkUi {
public:
    QStringList errors;
    int beeps = 0;
    void ShowError(const QString& text) override { errors << text; }
    void Beep() override { ++beeps; }
};

// One transaction as the link records it.
void Exchange(const QByteArray& command, const QByteArray& answer, int result)
{
    TProtocolTrace& t = ProtocolTrace();
    // The command is recorded as both the command and the sent bytes, so the sent row's bytes
    // column shows the command text itself.
    t.RecordSent(command, command);
    t.RecordReceived(command, answer, true, result, TraceNowUs());
}

// Reads one column of the filtered proxy in its display order, which is what the filter tests
// compare against.
QStringList Shown(const TTraceForm& form, int column)
{
    QStringList out;
    for (int r = 0; r < form.Filtered->rowCount(); ++r)
        out << form.Filtered->index(r, column).data().toString();
    return out;
}

QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty bytes, so a save that never created its file
    // shows up as a mismatch.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TstTraceWin : public QObject {
    Q_OBJECT
    TErrors ui;
    // Holds the files that the save and trace-file tests write.
    QTemporaryDir tmp;
    // A fresh window for each test; init creates it and cleanup destroys it.
    std::unique_ptr<TTraceForm> form;

private Q_SLOTS:
    void initTestCase()
    {
        // Errors and beeps from the code under test go to ui, so a test can check that nothing was
        // shown.
        SetLinkUi(&ui);
        SetLanguageFileMask(TestSourceDir() + QStringLiteral("/lang/OTLv5_%d.lng"));
        // The expected English label texts below depend on this language switch succeeding.
        QVERIFY(SwitchLanguage(1033));
    }
    void cleanupTestCase() { SetLinkUi(nullptr); }

    void init()
    {
        // Resets the recorded errors and beeps left by the previous test.
        ui = TErrors();
        ProtocolTrace().CloseFile();
        ProtocolTrace().Clear();
        form = std::make_unique<TTraceForm>();
        form->OpenTrace();
        QVERIFY(form->TraceOn->isChecked());
        QVERIFY(ActiveTrace());
        // Four exchanges give eight rows, a sent and a received row each; the stray input below
        // makes the ninth, which is the "of 9" the filter test expects.
        Exchange("G01", "G01\r\n\x03", 0);
        Exchange("f1P15", "f1\r\n\x03P15\r\n00 NiCr\r\n\x03", 0);
        Exchange("P15", "P15\r\nERROR\r\n\x03", -3);
        // An empty answer still yields a received row, with no bytes and result -2; the save test
        // looks for that row.
        Exchange("G02", "", -2);
        {
            // This exchange has an empty command, so its row matches no filter text except an
            // empty one. The block limits its lifetime to before Refresh.
            TTraceExchange drained({}, false);   // stray bytes, no command
            drained.Received("\xEA\r\n", 3);
        }
        // Pulls the recorded rows into the window's model; the tests read the model right after
        // this.
        form->Refresh();
    }
    void cleanup()
    {
        form.reset();
        // Turns recording off so exchanges from other tests are not recorded into the ring.
        ProtocolTrace().SetActive(false);
        ProtocolTrace().CloseFile();
    }

    void filter_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("commands");
        QTest::newRow("none: everything, stray input too")
            << QString() << QStringList{"G01", "G01", "f1P15", "f1P15", "P15", "P15", "G02", "G02", ""};
        QTest::newRow("a letter") << "G" << QStringList{"G01", "G01", "G02", "G02"};
        // Matching is by substring, so "P15" also picks up the prefixed "f1P15" rows.
        QTest::newRow("a command inside a prefixed one") << "P15" << QStringList{"f1P15", "f1P15", "P15", "P15"};
        QTest::newRow("letter case counts") << "g" << QStringList{};
        QTest::newRow("nothing matches") << "X" << QStringList{};
    }
    void filter()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, commands);
        QTest::keyClicks(form->FilterEdit, filter);
        QCOMPARE(Shown(*form, TTraceModel::ColCommand), commands);
        // The count label compares the filtered row count against all 9 rows in the model.
        QCOMPARE(form->ShownCount->text(), QStringLiteral("%1 of 9 entries shown").arg(commands.size()));
        // Direction and result stay with their rows.
        for (int r = 0; r < form->Filtered->rowCount(); ++r) {
            // Maps the proxy row back to its source row, so each shown row's bytes and direction
            // can be checked against the entry it came from.
            const TTraceEntry& e = form->Model->Entry(form->Filtered->mapToSource(form->Filtered->index(r, 0)).row());
            QCOMPARE(form->Filtered->index(r, TTraceModel::ColBytes).data().toString(),
                     QString::fromLatin1(TraceText(e.Bytes)));
            QCOMPARE(form->Filtered->index(r, TTraceModel::ColDirection).data().toString(),
                     e.Direction == TTraceDirection::Sent ? QStringLiteral("sent") : QStringLiteral("received"));
        }
        form->FilterEdit->clear();
        // An empty filter shows all 9 rows again.
        QCOMPARE(form->Filtered->rowCount(), 9);
    }

    // Once the ring is full each new exchange drops the oldest row; the
    // filtered rows follow.
    void followsTheRing()
    {
        QTest::keyClicks(form->FilterEdit, "P");
        // Capacity sends push all 9 rows from init out of the ring; odd i gives "P20", so half of
        // them, 5000, pass the "P" filter.
        for (int i = 0; i < TProtocolTrace::Capacity; ++i)
            ProtocolTrace().RecordSent(i % 2 ? "P20" : "G05", QByteArray::number(i));
        form->Refresh();
        QCOMPARE(form->Model->rowCount(), 10000);
        QCOMPARE(form->Filtered->rowCount(), 5000);
        // The first "P20" is i=1, so its bytes are "1".
        QCOMPARE(form->Filtered->index(0, TTraceModel::ColBytes).data().toString(), QStringLiteral("1"));
        for (const char* bytes : {"new0", "new1", "new2"})
            ProtocolTrace().RecordSent("P20", bytes);
        // Taken in by the window on its own, a moment later.
        QTRY_COMPARE(form->Filtered->rowCount(), 5002);
        // The three new sends drop i=0, 1 and 2, which removes one shown row (the "1"). The shown
        // count becomes 5000 - 1 + 3 = 5002, and the first shown row is i=3.
        QCOMPARE(form->Filtered->index(0, TTraceModel::ColBytes).data().toString(), QStringLiteral("3"));
        QCOMPARE(form->Filtered->index(5001, TTraceModel::ColBytes).data().toString(), QStringLiteral("new2"));
        QCOMPARE(form->Model->rowCount(), 10000);
        QCOMPARE(form->Model->index(0, TTraceModel::ColBytes).data().toString(), QStringLiteral("3"));
        QCOMPARE(form->Model->index(9999, TTraceModel::ColBytes).data().toString(), QStringLiteral("new2"));
    }

    void saveWritesWhatIsShown()
    {
        const QString path = tmp.filePath("shown.log");
        // Replaces the file dialog, so the save goes to a known path without user input.
        form->RunSaveDialog = [&] { return path; };
        QTest::keyClicks(form->FilterEdit, "G");
        QTest::mouseClick(form->SaveButton, Qt::LeftButton);
        const QList<QByteArray> lines = ReadBytes(path).split('\n');
        // Splitting on '\n' after the fourth line's newline leaves an empty fifth piece.
        QCOMPARE(lines.size(), 5);   // four and the end of the last
        QVERIFY(lines[0].endsWith("\t->\tG01"));
        // Control bytes in the answer are written as bracketed names, followed by the result
        // column.
        QVERIFY(lines[1].contains("\t<-\tG01<CR><LF><ETX>\t0\t"));
        QVERIFY(lines[3].contains("\t<-\t\t-2\t"));
        QVERIFY(ui.errors.isEmpty());
    }

    // A disk that takes nothing keeps the file as it was, and says so.
    void saveOnAFullDisk()
    {
        const QString path = tmp.filePath("kept.log");
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("what was there");
        old.close();
        form->RunSaveDialog = [&] { return path; };
        {
            // Scoped so the disk is no longer full when the file is read back below.
            TDiskFull full(8);
            QVERIFY(full.Active());
            QVERIFY(!form->SaveClick());
        }
        QCOMPARE(ReadBytes(path), QByteArray("what was there"));
        QCOMPARE(ui.errors.size(), 1);
        QVERIFY2(ui.errors[0].startsWith("The protocol trace cannot be saved to " + path), qPrintable(ui.errors[0]));
    }

    void cancelledSaveWritesNothing()
    {
        // An empty path from the dialog counts as a cancel: the save returns false and no error is
        // shown.
        form->RunSaveDialog = [] { return QString(); };
        QVERIFY(!form->SaveClick());
        QVERIFY(ui.errors.isEmpty());
    }

    void clearAndRecordingOff()
    {
        QTest::mouseClick(form->ClearButton, Qt::LeftButton);
        QCOMPARE(form->Model->rowCount(), 0);
        QCOMPARE(form->ShownCount->text(), QStringLiteral("0 of 0 entries shown"));
        // Unchecking recording leaves no active trace, so the next exchange is not recorded at
        // all.
        form->TraceOn->click();
        QCOMPARE(ActiveTrace(), nullptr);
        Exchange("G01", "G01\r\n\x03", 0);
        form->Refresh();
        QCOMPARE(form->Model->rowCount(), 0);
    }

    // The failure comes in the middle of an exchange: the window tells it
    // without a box that would hold the exchange up.
    void failingTraceFileShowsInTheWindow()
    {
        // Hidden first, so the test can see that the failure brings the window back into view.
        form->hide();
        if (!QFile::exists(QStringLiteral("/dev/full")))
            QSKIP("this system has no /dev/full");
        QVERIFY(form->StartFileTrace(QStringLiteral("/dev/full")));
        QCOMPARE(form->FileStatus->text(), QStringLiteral("Trace file: /dev/full"));
        Exchange("G01", "G01\r\n\x03", 0);
        QVERIFY(form->isVisible());
        QVERIFY(form->FileStatus->text().startsWith("Writing the trace file /dev/full failed: "));
        // The failure is reported by one beep and the status line, not through ShowError.
        QCOMPARE(ui.beeps, 1);
        QVERIFY(ui.errors.isEmpty());
        // The 9 rows from init plus the sent and received rows of this exchange; writing the file
        // failed but the rows are still in the ring.
        QCOMPARE(ProtocolTrace().Count(), 11);
    }

    void unopenableTraceFile()
    {
        const QString path = tmp.filePath("no/dir/x.log");
        QVERIFY(!form->StartFileTrace(path));
        QVERIFY(form->FileStatus->text().startsWith("The trace file " + path + " cannot be opened"));
        // Failing to open the trace file leaves recording into the ring switched on.
        QVERIFY(form->TraceOn->isChecked());
    }
};

QTEST_MAIN(TstTraceWin)
#include "tst_tracewin.moc"
