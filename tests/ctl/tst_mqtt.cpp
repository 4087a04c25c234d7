// Live values to an MQTT broker: the address, topics and payloads, and a
// real mosquitto that the tests start, stop and start again on a free port.
#include "MqttBroker.h"
#include "CtlHome.h"
#include "SimProcess.h"
#include "TestPaths.h"

#include "Ctl.h"
#include "Language.h"
#include "MqttPublisher.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <optional>

namespace {

TTrendBlock Block(int address, const QDateTime& time, const QList<std::pair<int, QString>>& values)
{
    TTrendBlock b;
    b.address = address;
    b.time = time;
    for (const auto& [point, text] : values) {
        TTrendSample s;
        s.point = TTrendPoint{point, QStringLiteral("Ofen %1").arg(point), QStringLiteral("°C")};
        s.text = text;
        b.samples << s;
    }
    return b;
}

// The values of a run in the order they first arrived. A value the broker
// took but had not acknowledged when it went comes again after the return
// (QoS 1 delivers at least once): it counts once. The tests send each value
// once.
QList<double> Values(const QList<QByteArray>& payloads)
{
    QList<double> out;
    for (const QByteArray& p : payloads) {
        const double v = QJsonDocument::fromJson(p).object().value(QStringLiteral("value")).toDouble();
        if (!out.contains(v))
            out << v;
    }
    return out;
}

QList<double> Range(int from, int to)
{
    QList<double> out;
    for (int i = from; i <= to; ++i)
        out << i;
    return out;
}

// A running broker, a subscriber to "works/#" that has subscribed, and the
// publisher's target on that broker.
struct TWorks {
    TBroker broker;
    std::optional<TSubscriber> sub;
    TMqttTarget target;
    bool Start()
    {
        if (!broker.Start())
            return false;
        sub.emplace(broker.Port(), QStringLiteral("works/#"));
        return QTest::qWaitFor([this] { return sub->Subscribed(); }, 10000)
               && ParseMqttUrl(broker.Url(QStringLiteral("works")), &target, nullptr);
    }
};

} // namespace

class TstMqtt : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFileInfo::exists(QStringLiteral("/usr/sbin/mosquitto")), "mosquitto is missing: scripts/install-deps installs it");
        SetLanguageFileMask(TestBinDir() + QStringLiteral("/OTLv5_%d.lng"));
        QVERIFY(SwitchLanguage(1033));
    }

    void parsesTheBrokerAddress_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("plain, default port") << "mqtt://broker.local/plant" << true << false << 1883 << "plant";
        QTest::newRow("tls, own port, levels") << "mqtts://10.1.2.3:8884/site/hall-2/" << true << true << 8884 << "site/hall-2";
        QTest::newRow("tls default port") << "MQTTS://broker/p" << true << true << 8883 << "p";
        QTest::newRow("other scheme") << "http://broker/plant" << false << false << 0 << "";
        QTest::newRow("no host") << "mqtt:///plant" << false << false << 0 << "";
        QTest::newRow("no prefix") << "mqtt://broker" << false << false << 0 << "";
        QTest::newRow("only a slash") << "mqtt://broker/" << false << false << 0 << "";
        QTest::newRow("wildcard +") << "mqtt://broker/a/+/b" << false << false << 0 << "";
        QTest::newRow("wildcard # encoded") << "mqtt://broker/a%23" << false << false << 0 << "";
        QTest::newRow("empty level") << "mqtt://broker/a//b" << false << false << 0 << "";
        QTest::newRow("password in address") << "mqtt://user:secret@broker/plant" << false << false << 0 << "";
        QTest::newRow("query") << "mqtt://broker/plant?x=1" << false << false << 0 << "";
        QTest::newRow("port out of range") << "mqtt://broker:70000/plant" << false << false << 0 << "";
        QTest::newRow("port zero") << "mqtt://broker:0/plant" << false << false << 0 << "";
    }
    void parsesTheBrokerAddress()
    {
        QFETCH(QString, url);
        QFETCH(bool, ok);
        TMqttTarget t;
        QString error;
        QCOMPARE(ParseMqttUrl(url, &t, &error), ok);
        if (!ok) {
            // Told with the address as given, and never a password.
            QVERIFY2(error.contains(url.left(12)), qPrintable(error));
            return;
        }
        QTEST(t.tls, "tls");
        QTEST(t.port, "port");
        QTEST(t.prefix, "prefix");
        QVERIFY(error.isEmpty());
    }

    void topicsCannotBeWidened_data()
    {
        QTest::addColumn<QString>("part");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("plain") << "07" << "07";
        QTest::newRow("wildcards and level") << "a+b/c#d" << "a%2Bb%2Fc%23d";
        QTest::newRow("percent itself") << "50%" << "50%25";
        QTest::newRow("control bytes") << QStringLiteral("x\x03y\ny") << "x%03y%0Ay";
        QTest::newRow("umlaut stays") << QStringLiteral("Kühl") << QStringLiteral("Kühl");
    }
    void topicsCannotBeWidened()
    {
        QFETCH(QString, part);
        QTEST(EscapeTopicPart(part), "escaped");
    }

    void payloadHoldsNumberAndText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("value");   // invalid: null
        QTest::newRow("number") << "+00065.4" << QVariant(65.4);
        QTest::newRow("negative") << "-0012.50" << QVariant(-12.5);
        QTest::newRow("alarm mark") << "+0099.9H" << QVariant(99.9);
        QTest::newRow("over range") << "+OVERFL" << QVariant();
        QTest::newRow("no value") << " - - - " << QVariant();
        QTest::newRow("empty") << "" << QVariant();
    }
    void payloadHoldsNumberAndText()
    {
        QFETCH(QString, text);
        QFETCH(QVariant, value);
        const QDateTime time(QDate(2026, 12, 17), QTime(5, 50, 26, 46), Qt::OffsetFromUTC, 3600);
        const TTrendBlock b = Block(0, time, {{3, text}});
        const QJsonObject o = QJsonDocument::fromJson(MqttPayload(b.samples[0], time, QStringLiteral("KESSELHAUS WEST"))).object();
        QCOMPARE(o.value(QStringLiteral("time")).toString(), QStringLiteral("2026-12-17T05:50:26.046+01:00"));
        if (value.isValid())
            QCOMPARE(o.value(QStringLiteral("value")).toDouble(), value.toDouble());
        else
            QVERIFY(o.value(QStringLiteral("value")).isNull());
        QCOMPARE(o.value(QStringLiteral("text")).toString(), text);
        QCOMPARE(o.value(QStringLiteral("unit")).toString(), QStringLiteral("°C"));
        QCOMPARE(o.value(QStringLiteral("comment")).toString(), QStringLiteral("Ofen 3"));
        QCOMPARE(o.value(QStringLiteral("device")).toString(), QStringLiteral("KESSELHAUS WEST"));
    }

    void timeAlwaysCarriesItsOffset()
    {
        const QDateTime utc(QDate(2026, 1, 2), QTime(3, 4, 5, 6), Qt::UTC);
        QCOMPARE(IsoTimeText(utc), QStringLiteral("2026-01-02T03:04:05.006+00:00"));
        const QDateTime west(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::OffsetFromUTC, -(3 * 3600 + 1800));
        QCOMPARE(IsoTimeText(west), QStringLiteral("2026-01-02T03:04:05.000-03:30"));
    }

    // Values under their topics, the status retained "online" while it runs
    // and "offline" after a clean end; a point without a reading is not sent.
    void publishesEveryValueAndItsStatus()
    {
        TWorks w;
        QVERIFY(w.Start());
        TMqttPublisher pub(w.target, 5);
        pub.Start();
        QTRY_VERIFY_WITH_TIMEOUT(pub.Connected(), 10000);
        TTrendBlock b = Block(5, QDateTime::currentDateTime(), {{0, QStringLiteral("+0021.5")}, {12, QStringLiteral("+OVERFL")}, {13, QString()}});
        b.samples[2].measured = false;
        pub.PublishBlock(b, QStringLiteral("TEST BENCH 3"));
        QTRY_COMPARE_WITH_TIMEOUT(w.sub->Payloads(QStringLiteral("works/05/12")).size(), 1, 10000);
        const QJsonObject first = QJsonDocument::fromJson(w.sub->Payloads(QStringLiteral("works/05/00")).value(0)).object();
        QCOMPARE(first.value(QStringLiteral("value")).toDouble(), 21.5);
        QCOMPARE(first.value(QStringLiteral("device")).toString(), QStringLiteral("TEST BENCH 3"));
        QVERIFY(w.sub->Payloads(QStringLiteral("works/05/13")).isEmpty());
        QCOMPARE(w.sub->Payloads(QStringLiteral("works/05/status")).value(0), QByteArray("online"));

        QCOMPARE(pub.Finish(5000), 0);
        QTRY_COMPARE_WITH_TIMEOUT(w.sub->Payloads(QStringLiteral("works/05/status")).value(1), QByteArray("offline"), 10000);
        // Retained: who subscribes later learns it at once.
        TSubscriber late(w.broker.Port(), QStringLiteral("works/05/status"), QStringLiteral("tst-late"));
        QTRY_COMPARE_WITH_TIMEOUT(late.Payloads(QStringLiteral("works/05/status")).value(0), QByteArray("offline"), 10000);
    }

    // A publisher that vanishes without a clean end leaves its last will.
    void vanishedPublisherIsOffline()
    {
        TWorks w;
        QVERIFY(w.Start());
        {
            TMqttPublisher pub(w.target, 1);
            pub.Start();
            QTRY_COMPARE_WITH_TIMEOUT(w.sub->Payloads(QStringLiteral("works/01/status")).value(0), QByteArray("online"), 10000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(w.sub->Payloads(QStringLiteral("works/01/status")).value(1), QByteArray("offline"), 10000);
    }

    // The broker stops and starts again while values keep coming: every
    // value arrives, in order, and the loss and the return are told.
    void brokerRestartLosesNothing()
    {
        TWorks w;
        QVERIFY(w.Start());
        TMqttPublisher pub(w.target, 2);
        pub.SetRetryMs(200, 1000);
        QStringList told;
        connect(&pub, &TMqttPublisher::Told, this, [&](const QString& t) { told << t; });
        pub.Start();
        QTRY_VERIFY_WITH_TIMEOUT(pub.Connected(), 10000);

        const QDateTime t0 = QDateTime::currentDateTime();
        auto send = [&](int from, int to) {
            for (int i = from; i <= to; ++i)
                pub.PublishBlock(Block(2, t0.addSecs(i), {{4, QStringLiteral("+%1.0").arg(i, 4, 10, QLatin1Char('0'))}}),
                                 QStringLiteral("LAB"));
        };
        send(1, 30);
        QTRY_COMPARE_WITH_TIMEOUT(Values(w.sub->Payloads(QStringLiteral("works/02/04"))).size(), 30, 10000);
        w.broker.Stop();
        QTRY_VERIFY_WITH_TIMEOUT(!pub.Connected(), 10000);
        send(31, 60);
        QCOMPARE(pub.Queued(), 30);
        QVERIFY(w.broker.Start());
        send(61, 80);
        QTRY_COMPARE_WITH_TIMEOUT(Values(w.sub->Payloads(QStringLiteral("works/02/04"))), Range(1, 80), 20000);
        QCOMPARE(pub.Dropped(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(told.size(), 2, 10000);
        QVERIFY2(told[0].contains(QStringLiteral("cannot be reached")), qPrintable(told[0]));
        QVERIFY2(told[1].contains(QStringLiteral("reached again")), qPrintable(told[1]));
    }

    // While the broker is away the queue keeps the newest values up to its
    // limit; the oldest are dropped and counted.
    void fullQueueDropsTheOldest()
    {
        TBroker broker;
        TMqttTarget target;
        QVERIFY(ParseMqttUrl(broker.Url(QStringLiteral("works")), &target, nullptr));
        TMqttPublisher pub(target, 3, 5);
        pub.SetRetryMs(200, 500);
        QStringList told;
        connect(&pub, &TMqttPublisher::Told, this, [&](const QString& t) { told << t; });
        pub.Start();
        QTRY_VERIFY_WITH_TIMEOUT(!told.isEmpty(), 10000);   // cannot be reached
        for (int i = 1; i <= 8; ++i)
            pub.PublishBlock(Block(3, QDateTime::currentDateTime(), {{0, QStringLiteral("+%1.0").arg(i)}}), QStringLiteral("LAB"));
        QCOMPARE(pub.Queued(), 5);
        QCOMPARE(pub.Dropped(), qint64(3));
        QVERIFY(broker.Start());
        // The queue waits on the publisher, not the broker: a subscriber
        // that comes first gets all that is left.
        TSubscriber sub(broker.Port(), QStringLiteral("works/#"));
        QTRY_VERIFY_WITH_TIMEOUT(sub.Subscribed(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(Values(sub.Payloads(QStringLiteral("works/03/00"))), Range(4, 8), 20000);
        QVERIFY(std::any_of(told.cbegin(), told.cend(), [](const QString& t) { return t.contains(QStringLiteral("oldest")); }));
    }

    // mqtts trusts the system's authorities only: a broker with a
    // certificate of its own is refused, nothing is published to it.
    void untrustedBrokerIsRefused()
    {
        TBroker broker;
        int tlsPort = 0;
        QVERIFY(broker.AddUntrustedTls(&tlsPort));
        QVERIFY(broker.Start());
        TMqttTarget target;
        QVERIFY(ParseMqttUrl(QStringLiteral("mqtts://127.0.0.1:%1/works").arg(tlsPort), &target, nullptr));
        QVERIFY(target.tls);
        TMqttPublisher pub(target, 0);
        QStringList told;
        connect(&pub, &TMqttPublisher::Told, this, [&](const QString& t) { told << t; });
        pub.Start();
        QTRY_VERIFY_WITH_TIMEOUT(!told.isEmpty(), 20000);
        QVERIFY2(told[0].contains(QStringLiteral("cannot be reached")), qPrintable(told[0]));
        QVERIFY(!pub.Connected());
        // The plain listener of the same broker works: the refusal was the certificate.
        TMqttTarget plain;
        QVERIFY(ParseMqttUrl(broker.Url(QStringLiteral("works")), &plain, nullptr));
        TMqttPublisher ok(plain, 0);
        ok.Start();
        QTRY_VERIFY_WITH_TIMEOUT(ok.Connected(), 10000);
        QVERIFY(!pub.Connected());
    }

    // The command as an administrator runs it, against otl-sim.
    void otlctlPublishesTheWatch()
    {
        TBroker broker;
        QVERIFY(broker.Start());
        TSubscriber sub(broker.Port(), QStringLiteral("plant/#"));
        QTRY_VERIFY_WITH_TIMEOUT(sub.Subscribed(), 10000);
        TSimProcess sim(QString::fromUtf8(kBus));
        QVERIFY(sim.Started());
        QTemporaryDir home;
        QVERIFY(PrepareCtlHome(home, sim));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OTL_HOME"), home.path());
        p.setProcessEnvironment(env);
        p.start(TestBinDir() + QStringLiteral("/otlctl"),
                {QStringLiteral("--port=COM2"), QStringLiteral("values"), QStringLiteral("0"), QStringLiteral("--watch"),
                 QStringLiteral("--mqtt"), broker.Url(QStringLiteral("plant"))});
        QVERIFY(p.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(sub.Payloads(QStringLiteral("plant/00/01")).size() >= 2, 20000);
        ::kill(pid_t(p.processId()), SIGINT);
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), int(CtlOk));
        const QJsonObject o = QJsonDocument::fromJson(sub.Payloads(QStringLiteral("plant/00/00")).value(0)).object();
        QCOMPARE(o.value(QStringLiteral("device")).toString(), QStringLiteral("KESSELHAUS WEST"));
        QCOMPARE(o.value(QStringLiteral("comment")).toString(), QStringLiteral("Ofen"));
        QCOMPARE(o.value(QStringLiteral("unit")).toString(), QStringLiteral("°C"));
        QVERIFY(o.value(QStringLiteral("value")).isDouble());
        QVERIFY(QDateTime::fromString(o.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs).isValid());
        QTRY_COMPARE_WITH_TIMEOUT(sub.Payloads(QStringLiteral("plant/00/status")).value(1), QByteArray("offline"), 10000);
    }

    // Wrong options end the command before anything is sent.
    void otlctlRefusesBadOptions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::newRow("no --watch") << QStringList{QStringLiteral("--mqtt"), QStringLiteral("mqtt://h/p")} << int(CtlBadArgs);
        QTest::newRow("bad address") << QStringList{QStringLiteral("--watch"), QStringLiteral("--mqtt"), QStringLiteral("mqtt://h")}
                                     << int(CtlBadArgs);
        QTest::newRow("user without --mqtt") << QStringList{QStringLiteral("--watch"), QStringLiteral("--mqtt-user"), QStringLiteral("u")}
                                             << int(CtlBadArgs);
        QTest::newRow("password file missing")
            << QStringList{QStringLiteral("--watch"), QStringLiteral("--mqtt"), QStringLiteral("mqtt://h/p"),
                           QStringLiteral("--mqtt-password-file"), QStringLiteral("/nonexistent/pw")}
            << int(CtlFailed);
    }
    void otlctlRefusesBadOptions()
    {
        QFETCH(QStringList, args);
        TSimProcess sim(QString::fromUtf8(kBus));
        QVERIFY(sim.Started());
        QTemporaryDir home;
        QVERIFY(PrepareCtlHome(home, sim));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OTL_HOME"), home.path());
        p.setProcessEnvironment(env);
        p.start(TestBinDir() + QStringLiteral("/otlctl"), QStringList{QStringLiteral("--port=COM2"), QStringLiteral("values"), QStringLiteral("0")} + args);
        QVERIFY(p.waitForFinished(20000));
        QTEST(p.exitCode(), "status");
        QVERIFY(!p.readAllStandardError().isEmpty());
        QVERIFY2(sim.Log().isEmpty(), qPrintable(sim.Log().join(QLatin1Char(' '))));
    }

private:
    static constexpr const char* kBus = R"([Bus]

[Device 00]
Wording = English
Name = KESSELHAUS WEST
Version = OTL 5120-9 V5.12
Type = 5120-9
Boards = 5/20/0
Config = 4
MeasCycle = 00:00:10
MeasRate = 010
PrintCycle = 00:01:00
CycleMs = 300
Point 00 = NiCr | +0500.0 | -0010.0 | +0000.0 | °C | +1.0000 | E 0 | ------ | Ofen
Point 01 = P104 |         |         | +0000.0 | °C | +1.0000 | E 0 | ------ | Raum
)";

};

QTEST_GUILESS_MAIN(TstMqtt)
#include "tst_mqtt.moc"
