// Scaling: the calculation as a table, and the window against the simulator.
#include "TestPaths.h"
#include "../devices/SimBus.h"
#include "ChanScal.h"
#include "DisabledReason.h"
#include "DeviceData.h"
#include "DeviceScan.h"
#include "Language.h"
#include "LanguageComponent.h"
#include "LinkUi.h"
#include "OtlError.h"
#include "Printout.h"
#include "Scaling.h"
#include "Transaction.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

// Registers the outcome enum so QTest can use it as a data column.
Q_DECLARE_METATYPE(TScalingOutcome)

namespace {

// Address of the simulated instrument. The scaling caption shows it as "04".
constexpr int kAddr = 4;

// Collects messages and counts beeps, so tests can check both without any visible dialog.
class TRecordingUi : public TLinkUi {
public:
    QStringList errors;
    int beeps = 0;
    void ShowError(const QString& text) override { errors << text; }
    void Beep() override { ++beeps; }
};
// Installed in initTestCase. The fixture clears it after its setup, so only the test's own actions
// count.
TRecordingUi g_ui;

} // namespace

class TstScaling : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void calc_data();
    void calc();
    void exponentThatIsNoNumber();
    void parseNumber_data();
    void parseNumber();
    void windowWorkedExampleSends();
    void windowMessages_data();
    void windowMessages();
    void refusedValueKeepsWindowOpen();
    void keysOtherThanNumbersAreDropped();
    void editFormatKeepsTheValue_data();
    void editFormatKeepsTheValue();
    void decimalCommaOfTheLanguage_data();
    void decimalCommaOfTheLanguage();
    void reformattedNumberKeepsItsValue();
};

// Selects English for the run and sets the answer timeout that RunCommand waits on.
void TstScaling::initTestCase()
{
    SetLinkUi(&g_ui);
    SetLanguageFileMask(TestBinDir() + QStringLiteral("/OTLv5_%d.lng"));
    QVERIFY(SwitchLanguage(1033));
    EtxTime = 4000;
    TimeOutTimer()->setInterval(EtxTime);
}

// The line column is the factor, base and exponent commands as ScalingCommandLine joins them. The
// rows keep the factor's digits between 0.2 and 2 and move the rest into the V power.
void TstScaling::calc_data()
{
    QTest::addColumn<double>("x1");
    QTest::addColumn<double>("x2");
    QTest::addColumn<double>("y1");
    QTest::addColumn<double>("y2");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("exponent");
    QTest::addColumn<TScalingOutcome>("outcome");
    QTest::addColumn<QString>("line");   // factor, base, exponent command
    const auto exact = TScalingOutcome::Exact;
    // Slope = 100 / (20 - 4) = 6.25, sent as 0.6250 with V1. The base is measured value 4 in units
    // of one decimal, 40.
    QTest::newRow("worked example") << 4.0 << 20.0 << 0.0 << 100.0 << 1 << "E 0" << exact
                                    << "F06250   O+00040    V1  ";
    QTest::newRow("slope exactly 2 stays") << 0.0 << 1.0 << 0.0 << 2.0 << 0 << "E 0" << exact
                                           << "F20000   O+00000    V0  ";
    QTest::newRow("slope 0.2 stays") << 0.0 << 10.0 << 0.0 << 2.0 << 0 << "E 0" << exact
                                     << "F02000   O+00000    V0  ";
    // 0.19 falls below 0.2, so it is sent as 1.9 with V-1.
    QTest::newRow("slope 0.19 becomes 1.9") << 0.0 << 100.0 << 0.0 << 19.0 << 1 << "E 0" << exact
                                            << "F19000   O+00000    V-1  ";
    // The base is -0.004 in units of two decimals, -0.4. It truncates to 0, so the outcome is
    // Rounded and no line is compared.
    QTest::newRow("base -0.004 at t=2 truncates to zero") << -0.004 << 0.996 << 0.0 << 1.0 << 2 << "E 0"
                                                          << TScalingOutcome::Rounded << QString();
    QTest::newRow("slope 50 with no decimals is out of range") << 0.0 << 1.0 << 0.0 << 50.0 << 0 << "E 0"
                                                               << TScalingOutcome::OutOfRange << QString();
    QTest::newRow("negative slope") << 0.0 << 2.0 << 0.0 << -3.0 << 0 << "E 0" << exact
                                    << "F-15000   O+00000    V0  ";
    QTest::newRow("negative base") << 7.0 << 8.0 << 0.0 << 1.0 << 0 << "E 0" << exact
                                   << "F10000   O+00007    V0  ";
    QTest::newRow("base below zero") << -7.0 << -6.0 << 0.0 << 1.0 << 0 << "E 0" << exact
                                     << "F10000   O-00007    V0  ";
    // A base wider than five digits keeps every digit instead of being cut.
    QTest::newRow("large base keeps its digits") << 123456.0 << 123457.0 << 0.0 << 1.0 << 0 << "E 0" << exact
                                                 << "F10000   O+123456    V0  ";
    // The point's exponent counts along with the decimals. E-2 pushes slope 50 out of range, while
    // E 2 below lets it be sent as 0.5 with V2.
    QTest::newRow("point exponent counts") << 0.0 << 1.0 << 0.0 << 50.0 << 1 << "E-2" << TScalingOutcome::OutOfRange
                                           << QString();
    QTest::newRow("point exponent raises t") << 0.0 << 1.0 << 0.0 << 50.0 << 0 << "E 2" << exact
                                             << "F05000   O+00000    V2  ";
    // Binary fractions put 2.8 x 10000 just below 28000: within the
    // tolerance it is the integer, exact.
    QTest::newRow("0..10 as 0..28 is exact") << 0.0 << 10.0 << 0.0 << 28.0 << 1 << "E 0" << exact
                                            << "F02800   O+00000    V1  ";
    QTest::newRow("0..10 as 0..33 is exact") << 0.0 << 10.0 << 0.0 << 33.0 << 1 << "E 0" << exact
                                            << "F03300   O+00000    V1  ";
    QTest::newRow("0..1 as 0..20.05 is exact") << 0.0 << 1.0 << 0.0 << 20.05 << 2 << "E 0" << exact
                                              << "F02005   O+00000    V2  ";
    // -0.3 at one decimal is -3 units, an exact base.
    QTest::newRow("base of -0.3 at one decimal") << -0.3 << 0.7 << 0.0 << 1.0 << 1 << "E 0" << exact
                                                 << "F10000   O-00003    V0  ";
    // Equal measured values, or equal scaled values, leave no slope to calculate.
    QTest::newRow("equal measured values") << 3.0 << 3.0 << 0.0 << 1.0 << 1 << "E 0" << TScalingOutcome::SameValues
                                           << QString();
    QTest::newRow("equal scaled values") << 3.0 << 4.0 << 1.0 << 1.0 << 1 << "E 0" << TScalingOutcome::SameValues
                                         << QString();
}

void TstScaling::calc()
{
    QFETCH(double, x1);
    QFETCH(double, x2);
    QFETCH(double, y1);
    QFETCH(double, y2);
    QFETCH(int, decimals);
    QFETCH(QString, exponent);
    QFETCH(TScalingOutcome, outcome);
    QFETCH(QString, line);
    const TScaling s = CalcScaling(x1, x2, y1, y2, decimals, exponent);
    QCOMPARE(s.outcome, outcome);
    if (!line.isEmpty())
        QCOMPARE(ScalingCommandLine(s), line);
    // Only this row checks the base command directly, because its outcome carries no line to
    // compare.
    if (QByteArray(QTest::currentDataTag()).startsWith("base -0.004"))
        QCOMPARE(s.baseCommand, QStringLiteral("O+00000"));
}

void TstScaling::exponentThatIsNoNumber()
{
    // An exponent text that does not parse as a number must throw, not yield a factor.
    QVERIFY_THROWS_EXCEPTION(EOtlError, CalcScaling(0, 1, 0, 1, 1, QStringLiteral("Exy")));
}

void TstScaling::parseNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("x");
    QTest::addColumn<QString>("shown");
    // Empty input counts as zero. Exponent notation and commas are refused unless a decimal comma
    // is asked for.
    QTest::newRow("empty is zero") << "" << true << 0.0 << "0";
    QTest::newRow("decimal") << "4.0" << true << 4.0 << "4";
    QTest::newRow("leading point") << "-.5" << true << -0.5 << "-0.5";
    // GeneralFormat shows six significant digits, then switches to E notation: 1234567 becomes
    // 1.23457E6.
    QTest::newRow("six digits") << "1234567" << true << 1234567.0 << "1.23457E6";
    QTest::newRow("small") << "0.00000015" << true << 1.5e-7 << "1.5E-7";
    QTest::newRow("two signs") << "+-3" << false << 0.0 << "0";
    QTest::newRow("exponent is no input") << "1e5" << false << 0.0 << "0";
    QTest::newRow("comma") << "1,5" << false << 0.0 << "0";
}

void TstScaling::parseNumber()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(double, x);
    QFETCH(QString, shown);
    // A refused text still reports x as 0.
    const TParsedNumber p = ParseNumber(text);
    QCOMPARE(p.ok, ok);
    QCOMPARE(p.x, x);
    QCOMPARE(GeneralFormat(p.x), shown);
}

namespace {

// Sets up a simulated instrument holding point 3 and a device record giving that point's decimals
// and exponent. It then selects the address and the point directly, prepares the window for point
// 3 and counts OnPointChanged calls.
struct TScalingFixture {
    TSimBus bus;
    TChanScalForm form;
    int reopened = 0;
    explicit TScalingFixture(int decimals, const QString& exponent)
    {
        bus.Add(kAddr, [](otlsim::Instrument& i) {
            i.german = false;
            otlsim::Point p;
            p.number = 3;
            i.points.append(p);
        });
        TDeviceData& d = DeviceTable()[kAddr];
        d = TDeviceData();
        d.Present = true;
        d.Chans[3].Present = true;
        d.Chans[3].DecimalPlaces = decimals;
        d.Chans[3].Exponent = exponent;
        SelectedDevice = kAddr;
        QByteArray answer;
        RunCommand(AddressCommand(kAddr), answer, 100);
        RunCommand(QStringLiteral("E03"), answer, 100);
        ApplyFormTexts(&form);
        form.OnPointChanged = [this] { ++reopened; };
        form.PrepareScaling(kAddr, 3);
        // Cleared after setup, so messages raised while preparing the window are not counted.
        g_ui.errors.clear();
        g_ui.beeps = 0;
    }
    // setText bypasses the key filter, so these values reach the edits exactly as given.
    void Enter(const QString& x1, const QString& x2, const QString& y1, const QString& y2)
    {
        form.MeasValue1->setText(x1);
        form.MeasValue2->setText(x2);
        form.ScalValue1->setText(y1);
        form.ScalValue2->setText(y2);
    }
};

} // namespace

void TstScaling::windowWorkedExampleSends()
{
    TScalingFixture f(1, QStringLiteral("E 0"));
    QCOMPARE(f.form.windowTitle(), FormatText(LangText("DefEchelleChan_Cap"), {"03", "04"}));
    f.Enter("4.0", "20.0", "0", "100");
    f.form.Calc->click();
    // The info line carries a leading blank before the command line.
    QCOMPARE(f.form.InfoLine(0), QStringLiteral(" F06250   O+00040    V1  "));
    // Calc rewrites the edit in its short form: "4.0" becomes "4".
    QCOMPARE(f.form.MeasValue1->text(), QStringLiteral("4"));
    QVERIFY(f.form.TakeValues->isEnabled());
    QCOMPARE(g_ui.beeps, 0);

    // Another window selects another point meanwhile.
    QByteArray answer;
    // Selecting point 0 stands in for another window moving the selection. Sending must select
    // point 3 again first.
    QCOMPARE(RunCommand(QStringLiteral("E00"), answer, 100), 0);
    f.bus.host.ClearLog();
    f.form.TakeValues->click();
    const QStringList log = f.bus.host.Log();
    // After the point is selected again, the order is base, factor and exponent. A re-read (P15)
    // follows, and the point is reported changed once.
    QCOMPARE(log.mid(0, 4), (QStringList{"E03", "O+00040", "F06250", "V1"}));
    QVERIFY(log.contains("P15"));
    QCOMPARE(f.reopened, 1);
    // What the instrument holds now, as the point list printout shows it.
    QCOMPARE(DeviceTable()[kAddr].Chans[3].Factor.trimmed().toDouble(), 0.625);
}

void TstScaling::windowMessages_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("line0");
    QTest::addColumn<QString>("line1");
    QTest::addColumn<int>("beeps");
    QTest::addColumn<bool>("take");
    QTest::addColumn<QString>("reason");   // key of the text beside a greyed-out Send
    QTest::newRow("range, German") << 1031 << QStringList{"0", "1", "0", "50"} << 0
                                   << "Skalierung nicht möglich - Bereich zu groß!" << " " << 1 << false
                                   << "ScalingRangeTooLarge";
    QTest::newRow("range, English") << 1033 << QStringList{"0", "1", "0", "50"} << 0
                                    << "Scaling not possible - range too large!" << " " << 1 << false
                                    << "ScalingRangeTooLarge";
    QTest::newRow("rounding, German") << 1031 << QStringList{"-0.004", "0.996", "0", "1"} << 2
                                      << "Achtung: ganzzahlige Skalierung nicht möglich -> Rundungsfehler!"
                                      << "( F10000   O+00000    V0  )" << 1 << true << "";
    QTest::newRow("rounding, French") << 1036 << QStringList{"-0.004", "0.996", "0", "1"} << 2
                                      << "Attention : mise à l'échelle entière impossible -> erreur d'arrondi !"
                                      << "( F10000   O+00000    V0  )" << 1 << true << "";
    QTest::newRow("same values beep twice") << 1033 << QStringList{"3", "3", "0", "1"} << 1 << " " << " " << 2
                                            << false << "ScalSameValues";
}

void TstScaling::windowMessages()
{
    QFETCH(int, language);
    QFETCH(QStringList, values);
    QFETCH(int, decimals);
    QFETCH(QString, line0);
    QFETCH(QString, line1);
    QFETCH(int, beeps);
    QFETCH(bool, take);
    QFETCH(QString, reason);
    // The language is switched before the fixture builds its window, so the message lines are
    // written in that language.
    QVERIFY(SwitchLanguage(language));
    TScalingFixture f(decimals, QStringLiteral("E 0"));
    f.form.show();
    // Nothing calculated yet: Send is greyed out and says what to do.
    QVERIFY(!f.form.TakeValues->isEnabled());
    QVERIFY(f.form.TakeValuesReason->isVisible());
    QCOMPARE(f.form.TakeValuesReason->text(), LangText(QStringLiteral("ScalNeedsCalc")));
    f.Enter(values[0], values[1], values[2], values[3]);
    f.bus.host.ClearLog();
    QTest::mouseClick(f.form.Calc, Qt::LeftButton);
    // Switching back to English after Calc shows that the reason text follows the new language
    // while the info lines keep the language they were written in.
    QVERIFY(SwitchLanguage(1033));
    // The reason follows the language switch.
    QCOMPARE(f.form.TakeValuesReason->isVisible(), !take);
    QCOMPARE(f.form.TakeValuesReason->text(), reason.isEmpty() ? QString() : LangText(reason));
    QCOMPARE(f.form.TakeValues->toolTip(), f.form.TakeValuesReason->text());
    QCOMPARE(f.form.InfoLine(0), line0);
    QCOMPARE(f.form.InfoLine(1), line1);
    QCOMPARE(g_ui.beeps, beeps);
    QCOMPARE(f.form.TakeValues->isEnabled(), take);
    // Calc alone never talks to the instrument.
    QVERIFY(f.bus.host.Log().isEmpty());
}

void TstScaling::refusedValueKeepsWindowOpen()
{
    TScalingFixture f(1, QStringLiteral("E 0"));
    f.form.show();
    f.Enter("4.0", "20.0", "0", "100");
    f.form.Calc->click();
    // The fault refuses only the factor command.
    f.bus.host.SetFault(MakeFault(otlsim::Fault::Refuse, kAddr, QStringLiteral("F06250")));
    f.bus.host.ClearLog();
    f.form.TakeValues->click();
    // Base went through, the factor was refused, the exponent never sent.
    QCOMPARE(f.bus.host.Log().mid(0, 2), (QStringList{"O+00040", "F06250"}));
    QVERIFY(!f.bus.host.Log().contains("V1"));
    QCOMPARE(f.form.InfoLine(0), LangText("ScalingSendError"));
    QCOMPARE(g_ui.beeps, 1);
    // Even after a failed send, the point is reported changed once and the window stays open.
    QCOMPARE(f.reopened, 1);
    QVERIFY(f.form.isVisible());
}

void TstScaling::keysOtherThanNumbersAreDropped()
{
    TScalingFixture f(1, QStringLiteral("E 0"));
    f.form.MeasValue1->clear();
    // Letters are dropped while typing. Digits, sign, point and blank are kept, so "a-1x.5e 7"
    // becomes "-1.5 7".
    QTest::keyClicks(f.form.MeasValue1, "a-1x.5e 7");
    QCOMPARE(f.form.MeasValue1->text(), QStringLiteral("-1.5 7"));
    // Leaving a field that is no number beeps and keeps what was typed.
    f.form.show();
    f.form.MeasValue1->setFocus();
    // editingFinished on text that is no number beeps once and leaves the text as typed.
    Q_EMIT f.form.MeasValue1->editingFinished();
    QCOMPARE(g_ui.beeps, 1);
    QCOMPARE(f.form.MeasValue1->text(), QStringLiteral("-1.5 7"));
}

// EditFormat must fit into seven characters and parse back to the same value. A leading zero is
// dropped, as in ",25" and "-.00001".
void TstScaling::editFormatKeepsTheValue_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("comma");
    QTest::addColumn<QString>("shown");
    QTest::newRow("seven digits") << "1234567" << false << "1234567";
    QTest::newRow("small, no exponent") << "-.00001" << false << "-.00001";
    QTest::newRow("trailing zeros go") << "20.500" << false << "20.5";
    QTest::newRow("plus sign goes") << "+4.0" << false << "4";
    QTest::newRow("decimal comma") << "0,25" << true << ",25";
    QTest::newRow("zero") << "-0" << false << "0";
}

void TstScaling::editFormatKeepsTheValue()
{
    QFETCH(QString, typed);
    QFETCH(bool, comma);
    QFETCH(QString, shown);
    const TParsedNumber p = ParseNumber(typed, comma);
    QVERIFY(p.ok);
    const QString text = EditFormat(p.x, comma);
    QCOMPARE(text, shown);
    // Seven characters is the limit these rows check for the edit.
    QVERIFY(text.size() <= 7);
    const TParsedNumber again = ParseNumber(text, comma);
    QVERIFY(again.ok);
    QCOMPARE(again.x, p.x);
}

// German and French read 20,5 as 20.5. The slope is 2.05, sent as 0.2050 with V1.
void TstScaling::decimalCommaOfTheLanguage_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("line0");   // empty: no calculation
    QTest::newRow("German") << 1031 << " F02050   O+00000    V1  ";
    QTest::newRow("French") << 1036 << " F02050   O+00000    V1  ";
    // No decimal comma in English: refused, never read as 205.
    QTest::newRow("English") << 1033 << QString();
}

void TstScaling::decimalCommaOfTheLanguage()
{
    QFETCH(int, language);
    QFETCH(QString, line0);
    QVERIFY(SwitchLanguage(language));
    TScalingFixture f(1, QStringLiteral("E 0"));
    // The fourth edit is left empty here and typed into with keys below, so the language's key
    // filter applies to the comma.
    f.Enter("0", "10", "0", "");
    f.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.form));
    QTest::mouseClick(f.form.ScalValue2, Qt::LeftButton);
    QTest::keyClicks(f.form.ScalValue2, "20,5");
    QCOMPARE(f.form.ScalValue2->text(), QStringLiteral("20,5"));
    QTest::mouseClick(f.form.Calc, Qt::LeftButton);
    QVERIFY(SwitchLanguage(1033));
    if (line0.isEmpty()) {
        // In English the comma is refused: a beep, Send stays disabled and the value is never read
        // as 205.
        QVERIFY(g_ui.beeps > 0);
        QVERIFY(!f.form.TakeValues->isEnabled());
        QVERIFY(!f.form.InfoLine(0).contains("F20500"));
        return;
    }
    QCOMPARE(f.form.InfoLine(0), line0);
    QCOMPARE(f.form.ScalValue2->text(), QStringLiteral("20,5"));
    QVERIFY(f.form.TakeValues->isEnabled());
    QCOMPARE(g_ui.beeps, 0);
}

// With no decimals and 1234567 as a measured value, the edit must keep all seven digits instead of
// showing 1.23457E6. Otherwise a second Calc would read a different number.
void TstScaling::reformattedNumberKeepsItsValue()
{
    TScalingFixture f(0, QStringLiteral("E 0"));
    f.Enter("0", "1234567", "0", "1");
    f.form.show();
    QTest::mouseClick(f.form.Calc, Qt::LeftButton);
    const QString first = f.form.InfoLine(0) + f.form.InfoLine(1);
    QCOMPARE(f.form.MeasValue2->text(), QStringLiteral("1234567"));
    // The next calculation reads what the edit now shows: the same numbers.
    QTest::mouseClick(f.form.Calc, Qt::LeftButton);
    QCOMPARE(f.form.InfoLine(0) + f.form.InfoLine(1), first);
    QCOMPARE(f.form.MeasValue2->text(), QStringLiteral("1234567"));
}

QTEST_MAIN(TstScaling)
#include "tst_scaling.moc"
