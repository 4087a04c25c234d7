// A window's instrument context: it selects its instrument and point on the
// bus whenever the bus may have another one selected, and only then.
#include "TestPaths.h"
#include "BusSelection.h"
#include "COMMLink.h"
#include "DeviceContext.h"
#include "Language.h"
#include "LinkUi.h"
#include "OtlError.h"
#include "Serial.h"
#include "SimBus.h"
#include "Transaction.h"

#include <QtTest>

// Each test builds its own TSimBus, so instruments and log start fresh, while Serial1 and the comm
// link over it live from initTestCase to cleanupTestCase.
class TstDeviceContext : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void selectsOnlyWhenNeeded_data();
    void selectsOnlyWhenNeeded();
    void refusedSelectionSendsNothing();
    void reopenedPortSelectsAgain();
    void noPortIsToldAsSuch();
};

namespace {

// Link UI whose Beep does nothing; it is installed for the whole run in initTestCase.
struct TQuietUi : TLinkUi {
    void Beep() override {}
} g_ui;

// Instruments at addresses 0 and 4, each with points numbered 0 to 9, added under the model's lock
// through TSimBus::Add.
void AddTwo(TSimBus& bus)
{
    for (int a : {0, 4})
        bus.Add(a, [](otlsim::Instrument& i) {
            for (int n = 0; n < 10; ++n) {
                otlsim::Point p;
                p.number = n;
                i.points << p;
            }
        });
}

// Runs command in context c with a 4000 ms limit and returns the code as text, so a failing
// QCOMPARE against "0" shows the code; the answer is dropped.
QString Ok(const TDeviceContext& c, const QString& command)
{
    QByteArray answer;
    return QString::number(c.Run(command, answer, 4000));
}

} // namespace

void TstDeviceContext::initTestCase()
{
    SetLinkUi(&g_ui);
    SetLanguageFileMask(TestBinDir() + QStringLiteral("/OTLv5_%d.lng"));
    // The error texts checked with LangText below come from the language switched to here.
    QVERIFY(SwitchLanguage(1033));
    CreateCommLink(Serial1());
    EtxTime = 2000;
}

// Serial1 is closed before the link created over it is destroyed, the reverse of initTestCase.
void TstDeviceContext::cleanupTestCase()
{
    Serial1().Close();
    DestroyCommLink();
    SetLinkUi(nullptr);
}

// Each row: what runs in between two commands of the point window of 00/03,
// and what the bus must receive for the second one.
void TstDeviceContext::selectsOnlyWhenNeeded_data()
{
    QTest::addColumn<QString>("between");
    QTest::addColumn<QStringList>("expected");
    // Expected lists start after ClearLog. After a window of instrument 4, only G00 precedes P06,
    // as 00 still has 03 selected; after free terminal text, G00 and E03 are both sent again.
    QTest::newRow("nothing: no selection again") << "" << QStringList{"P06"};
    QTest::newRow("another instrument's window") << "other" << QStringList{"G04", "P15", "G00", "P06"};
    QTest::newRow("another point of the same instrument")
        << "point" << QStringList{"E05", "P06", "E03", "P06"};
    QTest::newRow("the terminal's free text") << "terminal" << QStringList{"G04", "G00", "E03", "P06"};
    QTest::newRow("a device window of the same instrument") << "device" << QStringList{"P10", "P06"};
    // Sent joins "f9" and "E05" into "f9E05"; afterwards P06 needs no selection at all.
    QTest::newRow("the analogue output's channel is no point") << "channel" << QStringList{"f9E05", "P06"};
}

void TstDeviceContext::selectsOnlyWhenNeeded()
{
    QFETCH(QString, between);
    QFETCH(QStringList, expected);
    TSimBus bus;
    AddTwo(bus);
    const TDeviceContext point(0, 3);
    QCOMPARE(Ok(point, QStringLiteral("P06")), QStringLiteral("0"));
    // The first command selects instrument and point; the log is cleared so the row's list covers
    // only what follows.
    QCOMPARE(bus.Sent(), (QStringList{"G00", "E03", "P06"}));
    bus.host.ClearLog();

    if (between == QLatin1String("other"))
        QCOMPARE(Ok(TDeviceContext(4), QStringLiteral("P15")), QStringLiteral("0"));
    else if (between == QLatin1String("point"))
        QCOMPARE(Ok(TDeviceContext(0, 5), QStringLiteral("P06")), QStringLiteral("0"));
    else if (between == QLatin1String("terminal")) {
        // Free text goes past any context; the delay lets the instrument answer and Purge drops
        // that answer before the next Run.
        SendText(QStringLiteral("G04"));
        Delay(300);
        Serial1().Purge();
    } else if (between == QLatin1String("channel")) {
        QVERIFY(TDeviceContext(0).RunLines(*CommLink(), {QStringLiteral("f9"), QStringLiteral("E05")}));
    } else if (between == QLatin1String("device"))
        QCOMPARE(Ok(TDeviceContext(0), QStringLiteral("P10")), QStringLiteral("0"));

    QCOMPARE(Ok(point, QStringLiteral("P06")), QStringLiteral("0"));
    QCOMPARE(bus.Sent(), expected);
}

void TstDeviceContext::refusedSelectionSendsNothing()
{
    TSimBus bus;
    AddTwo(bus);
    bus.host.SetFault(MakeFault(otlsim::Fault::Refuse, 0, QStringLiteral("E07")));
    const TDeviceContext ctx(0, 7);
    QByteArray answer;
    // Address 0 refuses E07, so Run fails with rcTimedOut after 100 ms and the command itself
    // never reaches the bus.
    QCOMPARE(ctx.Run(QStringLiteral("f1O1.50000"), answer, 100), int(rcTimedOut));
    QCOMPARE(bus.Sent(), (QStringList{"G00", "E07"}));
    try {
        // Select alone throws EOtlError with the NoReaction text.
        ctx.Select();
        QFAIL("a refused selection must fail");
    } catch (const EOtlError& e) {
        QCOMPARE(e.Text(), LangText(QStringLiteral("NoReaction")));
    }
    // Nothing is selected for a context that names no instrument.
    bus.host.ClearLog();
    // A context that names no instrument sends nothing, yet still times out.
    QCOMPARE(TDeviceContext().Run(QStringLiteral("P10"), answer, 100), int(rcTimedOut));
    QVERIFY(bus.Sent().isEmpty());
}

void TstDeviceContext::reopenedPortSelectsAgain()
{
    TSimBus bus;
    AddTwo(bus);
    const TDeviceContext ctx(4, 2);
    QCOMPARE(Ok(ctx, QStringLiteral("P06")), QStringLiteral("0"));
    // Reopening Serial1 forces a full selection, G04 then E02, although the instruments kept their
    // state.
    Serial1().Close();
    QVERIFY(Serial1().Open());
    bus.host.ClearLog();
    QCOMPARE(Ok(ctx, QStringLiteral("P06")), QStringLiteral("0"));
    QCOMPARE(bus.Sent(), (QStringList{"G04", "E02", "P06"}));
}

// A window's action on a closed port is told as a missing port, not as an
// instrument that does not answer.
void TstDeviceContext::noPortIsToldAsSuch()
{
    TSimBus bus;
    AddTwo(bus);
    Serial1().Close();
    try {
        // With Serial1 closed, Select reports NoPortToSend rather than NoReaction, and nothing
        // reaches the bus.
        TDeviceContext(4, 2).Select();
        QFAIL("a closed port cannot select");
    } catch (const EOtlError& e) {
        QCOMPARE(e.Text(), LangText(QStringLiteral("NoPortToSend")));
    }
    QVERIFY(bus.Sent().isEmpty());
}

// Runs the tests with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TstDeviceContext)
#include "tst_devicecontext.moc"
