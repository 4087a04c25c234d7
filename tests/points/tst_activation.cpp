// The activation window: which choices a connector offers, and the two
// commands that switch a point, checked on the simulator's command log.
#include "TestPaths.h"
#include "../devices/SimBus.h"
#include "ChanSwitch.h"
#include "DeviceScan.h"
#include "Language.h"
#include "LanguageComponent.h"
#include "LinkUi.h"
#include "Transaction.h"

#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

namespace {

// Address of the one simulated instrument; the window title expects it as "05", and every
// DeviceTable lookup in this test uses it.
constexpr int kAddr = 5;

// Counts Beep calls instead of sounding, so okSwitches can tell how many refusals the form
// reported; it is installed once in initTestCase and reset to zero in init.
class TBeepUi : public TLinkUi {
public:
    int beeps = 0;
    void Beep() override { ++beeps; }
};
TBeepUi g_ui;

// Points by number, each with its connector and whether it is active.
struct TPointSpec {
    int point;
    int connector;
    bool present;
};

// Writes the host-side record of kAddr directly, without asking the simulator. Every point's
// Connector is first set to -1 so that only the listed points sit on a real connector; a spec with
// connector -1 therefore shares it with every unlisted point.
void SetPoints(const QList<TPointSpec>& points, int deviceChannels, int connCount)
{
    TDeviceData& d = DeviceTable()[kAddr];
    d = TDeviceData();
    d.Programmable = true;
    d.DeviceChannels = deviceChannels;
    d.ConnCount = connCount;
    for (TChanData& p : d.Chans)
        p.Connector = -1;
    for (const TPointSpec& s : points) {
        d.Chans[s.point].Connector = s.connector;
        d.Chans[s.point].Present = s.present;
    }
}

// Expected caption of a choice: the point title, the number padded to two digits, three blanks,
// then the deactivate text for an active point or the activate text for an inactive one; point 7
// inactive gives the title, " 07   " and the activate text.
QString ChoiceText(int point, bool active)
{
    return LangText("MptMeasPointTitle") + QStringLiteral(" %1   ").arg(point, 2, 10, QLatin1Char('0'))
           + LangText(active ? "MptDeactivate" : "MptActivate");
}

} // namespace

class TstActivation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void prepareOffersChoices_data();
    void prepareOffersChoices();
    void okSwitches_data();
    void okSwitches();

private:
    std::unique_ptr<TSimBus> m_bus;
    std::unique_ptr<TChanSwitchForm> m_form;
};

void TstActivation::initTestCase()
{
    SetLinkUi(&g_ui);
    SetLanguageFileMask(TestBinDir() + QStringLiteral("/OTLv5_%d.lng"));
    QVERIFY(SwitchLanguage(1033));
    EtxTime = 4000;
    TimeOutTimer()->setInterval(EtxTime);
    ActivationSettleMs = 20;
}

void TstActivation::init()
{
    // A fresh simulator for each test: 40 channels, 10 connectors, point 7 set inactive and point
    // 23 left at its default. The address command runs once and the log is cleared, so each test
    // sees only its own commands.
    m_bus = std::make_unique<TSimBus>();
    m_bus->Add(kAddr, [](otlsim::Instrument& i) {
        i.deviceChannels = 40;
        i.connCount = 10;
        otlsim::Point off;
        off.number = 7;
        off.active = false;
        otlsim::Point on;
        on.number = 23;
        i.points = {off, on};
    });
    QByteArray answer;
    QCOMPARE(RunCommand(AddressCommand(kAddr), answer, 100), 0);
    m_bus->host.ClearLog();
    m_form = std::make_unique<TChanSwitchForm>();
    ApplyFormTexts(m_form.get());
    g_ui.beeps = 0;
}

void TstActivation::cleanup()
{
    m_form.reset();
    m_bus.reset();
}

void TstActivation::prepareOffersChoices_data()
{
    QTest::addColumn<QList<int>>("points");      // point, connector, present triples
    QTest::addColumn<int>("deviceChannels");
    QTest::addColumn<int>("connCount");
    QTest::addColumn<QList<int>>("offered");     // point per choice, -1 none
    QTest::addColumn<QList<int>>("active");      // 1 red (switch off), 0 green, -1 disabled

    // Points 3, 13, 23 and 33 share connector 3, with 13 and 33 active; active points are offered
    // first, each group in rising order, and point 4 on connector 4 is not offered.
    QTest::newRow("two active first, then two inactive")
        << QList<int>{3, 3, 0, 13, 3, 1, 23, 3, 0, 33, 3, 1, 4, 4, 1} << 40 << 10 << QList<int>{13, 33, 3, 23}
        << QList<int>{1, 1, 0, 0};
    QTest::newRow("all active leaves the rest without access")
        << QList<int>{3, 3, 1, 13, 3, 1} << 40 << 10 << QList<int>{3, 13, -1, -1} << QList<int>{1, 1, -1, -1};
    // 20 device channels over 10 connectors gives 2 choices, so of points 13, 3 and 23 only the
    // first two are offered and the last two choices are disabled.
    QTest::newRow("count from the board: 20 div 10 is 2")
        << QList<int>{3, 3, 0, 13, 3, 1, 23, 3, 0} << 20 << 10 << QList<int>{13, 3, -1, -1}
        << QList<int>{1, 0, -1, -1};
    // With deviceChannels and connCount both -1, all four choices are used: active 0 and 1, then
    // inactive 2 and 3, which leaves point 4 without a place.
    QTest::newRow("no board printed: four")
        << QList<int>{0, -1, 1, 1, -1, 1, 2, -1, 0, 3, -1, 0, 4, -1, 0} << -1 << -1 << QList<int>{0, 1, 2, 3}
        << QList<int>{1, 1, 0, 0};
    // 80 over 10 would give 8, but there are only four choices, so point 41 is left out.
    QTest::newRow("at most four, whatever the count")
        << QList<int>{1, 1, 1, 11, 1, 1, 21, 1, 1, 31, 1, 1, 41, 1, 1} << 80 << 10 << QList<int>{1, 11, 21, 31}
        << QList<int>{1, 1, 1, 1};
    QTest::newRow("ConnCount 0 offers nothing") << QList<int>{1, 1, 1} << 40 << 0 << QList<int>{-1, -1, -1, -1}
                                                << QList<int>{-1, -1, -1, -1};
}

void TstActivation::prepareOffersChoices()
{
    QFETCH(QList<int>, points);
    QFETCH(int, deviceChannels);
    QFETCH(int, connCount);
    QFETCH(QList<int>, offered);
    QFETCH(QList<int>, active);
    QList<TPointSpec> specs;
    // The flat list is read in triples; an incomplete triple at the end is ignored.
    for (int i = 0; i + 2 < points.size(); i += 3)
        specs << TPointSpec{points[i], points[i + 1], points[i + 2] != 0};
    SetPoints(specs, deviceChannels, connCount);
    // Each row puts its points on the first spec's connector, and the window is opened on that
    // one.
    const int connector = specs.first().connector;
    // A choice left checked from the last opening is cleared.
    m_form->SwitchChan[0]->setEnabled(true);
    m_form->SwitchChan[0]->setChecked(true);

    m_form->PrepareActivation(kAddr, connector);
    // The title carries the address and the connector, both padded with zeros to two digits.
    QCOMPARE(m_form->windowTitle(),
             FormatText(LangText("DefChanSwitchForm_Cap"),
                        {QStringLiteral("05"), QString::number(connector).rightJustified(2, QLatin1Char('0'))}));
    for (int i = 0; i < ActivationChoices; ++i) {
        const QRadioButton* b = m_form->SwitchChan[size_t(i)];
        QVERIFY(!b->isChecked());
        QCOMPARE(m_form->ChoicePoint(i), offered[i]);
        QCOMPARE(b->isEnabled(), active[i] >= 0);
        if (active[i] < 0) {
            QCOMPARE(b->text(), LangText("MptNoAccess"));
            continue;
        }
        QCOMPARE(b->text(), ChoiceText(offered[i], active[i] == 1));
        // Red marks an active point that the choice would switch off; dark green marks an inactive
        // one it would switch on.
        const QColor colour = b->palette().color(QPalette::WindowText);
        QCOMPARE(colour, active[i] == 1 ? QColor(Qt::red) : QColor(Qt::darkGreen));
    }
}

void TstActivation::okSwitches_data()
{
    QTest::addColumn<int>("choose");          // point to choose, -1 none
    QTest::addColumn<QString>("refused");     // command the instrument refuses
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("beeps");
    // Each expected log is the point's selection followed by the switching command; with no choice
    // nothing is sent and the dialog is not accepted.
    QTest::newRow("activate point 7") << 7 << QString() << QStringList{"E07", "B14"} << true << 0;
    QTest::newRow("deactivate point 23") << 23 << QString() << QStringList{"E23", "C00"} << true << 0;
    QTest::newRow("nothing chosen sends nothing") << -1 << QString() << QStringList{} << false << 0;
    // When the selection is refused the switch is never sent, yet the dialog still closes
    // accepted, with one beep.
    QTest::newRow("refused selection: no switch") << 23 << QStringLiteral("E23") << QStringList{"E23"} << true << 1;
    QTest::newRow("refused switch beeps, still OK") << 23 << QStringLiteral("C00") << QStringList{"E23", "C00"}
                                                    << true << 1;
}

void TstActivation::okSwitches()
{
    QFETCH(int, choose);
    QFETCH(QString, refused);
    QFETCH(QStringList, sent);
    QFETCH(bool, accepted);
    QFETCH(int, beeps);
    // Connector 7 holds point 7 (off); connector 3 holds point 23 (on).
    SetPoints({{7, 7, false}, {17, 7, true}, {23, 3, true}}, 40, 10);
    if (!refused.isEmpty())
        m_bus->host.SetFault(MakeFault(otlsim::Fault::Refuse, kAddr, refused));
    m_form->PrepareActivation(kAddr, choose == 7 ? 7 : 3);
    // Only the choice whose point equals choose gets checked; with -1 none does, so OK finds
    // nothing selected.
    for (int i = 0; i < ActivationChoices; ++i)
        if (choose >= 0 && m_form->ChoicePoint(i) == choose)
            m_form->SwitchChan[size_t(i)]->setChecked(true);
    m_form->Ok->click();
    QCOMPARE(m_bus->host.Log(), sent);
    QCOMPARE(m_form->result() == QDialog::Accepted, accepted);
    QCOMPARE(g_ui.beeps, beeps);
    // Whether the commands succeed or are refused, every busy section opened by the switch must be
    // closed again.
    QCOMPARE(BusyDepth(), 0);
}

QTEST_MAIN(TstActivation)
#include "tst_activation.moc"
