/*
 * Runs mosquitto in a test's own temporary directory, from a config file the constructor writes
 * there, on a port the OS picked as free. AddUntrustedTls appends a second listener to that
 * config, so it must come before Start, which passes the file with -c and then polls until the
 * plain port accepts a connection. TSubscriber connects through libmosquitto's own network thread
 * and subscribes from the connect callback, so every reconnect subscribes again. Its callbacks set
 * an atomic flag and append messages under a mutex, while the test thread polls Subscribed and
 * reads copies through Messages and Payloads.
 */
#pragma once
// A real mosquitto for a test, on a free port of its own, and a subscriber
// that collects what arrives.
#include <QFile>
#include <QHostAddress>
#include <QMutex>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <mosquitto.h>
#include <pwd.h>
#include <unistd.h>

// A broker of its own for each test, with its state kept on disk so that a
// durable subscriber's session and its waiting messages survive a restart.
class TBroker {
public:
    TBroker()
    {
        // Listening on port 0 makes the OS choose a free port; it is read and released so
        // mosquitto can bind it.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
        probe.close();
        // Persistence in the temporary directory with a one-second autosave lets a durable session
        // and its queued messages outlast Stop followed by Start.
        QFile conf(m_dir.filePath(QStringLiteral("broker.conf")));
        if (conf.open(QIODevice::WriteOnly))
            conf.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\npersistence true\n"
                                      "persistence_location %2/\nautosave_interval 1\n"
                                      // Started as root it would become "mosquitto", who may not write here.
                                      "user %3\n")
                           .arg(m_port)
                           .arg(m_dir.path())
                           .arg(QString::fromLocal8Bit(getpwuid(getuid())->pw_name))
                           .toUtf8());
    }
    ~TBroker() { Stop(); }
    // A TLS listener with a certificate of its own making, which no system
    // trusts. False when openssl could not make one.
    bool AddUntrustedTls(int* port)
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        *port = probe.serverPort();
        probe.close();
        const QString key = m_dir.filePath(QStringLiteral("broker.key"));
        const QString cert = m_dir.filePath(QStringLiteral("broker.crt"));
        QProcess ssl;
        ssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
        // Waits up to 30 s for openssl; on a timeout or a nonzero exit no listener is added and
        // false is returned.
        if (!ssl.waitForFinished(30000) || ssl.exitCode() != 0)
            return false;
        QFile conf(m_dir.filePath(QStringLiteral("broker.conf")));
        if (!conf.open(QIODevice::Append))
            return false;
        // Appended after the constructor's plain listener, so the broker serves both ports.
        conf.write(QStringLiteral("listener %1 127.0.0.1\ncertfile %2\nkeyfile %3\n").arg(*port).arg(cert, key).toUtf8());
        return true;
    }
    bool Start()
    {
        m_proc.start(QStringLiteral("/usr/sbin/mosquitto"), {QStringLiteral("-c"), m_dir.filePath(QStringLiteral("broker.conf"))});
        if (!m_proc.waitForStarted(5000))
            return false;
        // Ready when it accepts a connection.
        for (int i = 0; i < 100; ++i) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, quint16(m_port));
            if (s.waitForConnected(200))
                return true;
            QTest::qWait(50);
        }
        return false;
    }
    void Stop()
    {
        // Returns at once when nothing runs, so the destructor after an explicit Stop does no
        // more.
        if (m_proc.state() == QProcess::NotRunning)
            return;
        m_proc.terminate();
        m_proc.waitForFinished(10000);
    }
    int Port() const { return m_port; }
    QString Url(const QString& prefix) const { return QStringLiteral("mqtt://127.0.0.1:%1/%2").arg(m_port).arg(prefix); }

private:
    QTemporaryDir m_dir;
    QProcess m_proc;
    int m_port = 0;
};

struct TReceived {
    QString topic;
    QByteArray payload;
    bool retained = false;
};

// A durable subscriber (fixed id, no clean session, QoS 1) on its own thread.
class TSubscriber {
public:
    TSubscriber(int port, const QString& filter, const QString& id = QStringLiteral("tst-sub"))
    {
        mosquitto_lib_init();
        // A fixed id with clean_session false makes the broker keep the subscription and queue QoS
        // 1 messages while disconnected; this is passed to every callback as userdata.
        m_mosq = mosquitto_new(id.toUtf8().constData(), false, this);
        m_filter = filter.toUtf8();
        mosquitto_connect_callback_set(m_mosq, [](mosquitto* m, void* self, int rc) {
            auto* s = static_cast<TSubscriber*>(self);
            if (rc == 0)
                mosquitto_subscribe(m, nullptr, s->m_filter.constData(), 1);
        });
        // The granted QoS values are not checked; any subscribe acknowledgement sets the flag.
        mosquitto_subscribe_callback_set(m_mosq, [](mosquitto*, void* self, int, int, const int*) {
            static_cast<TSubscriber*>(self)->m_subscribed.storeRelease(1);
        });
        // Runs on the library's loop thread, hence the mutex; the payload is copied because the
        // message belongs to the library.
        mosquitto_message_callback_set(m_mosq, [](mosquitto*, void* self, const mosquitto_message* msg) {
            auto* s = static_cast<TSubscriber*>(self);
            QMutexLocker lock(&s->m_mutex);
            s->m_messages.append({QString::fromUtf8(msg->topic),
                                  QByteArray(static_cast<const char*>(msg->payload), msg->payloadlen), msg->retain});
        });
        // A fixed one-second retry with no backoff brings the subscriber back soon after the
        // broker restarts.
        mosquitto_reconnect_delay_set(m_mosq, 1, 1, false);
        mosquitto_connect_async(m_mosq, "127.0.0.1", port, 30);
        mosquitto_loop_start(m_mosq);
    }
    ~TSubscriber()
    {
        mosquitto_disconnect(m_mosq);
        mosquitto_loop_stop(m_mosq, true);
        mosquitto_destroy(m_mosq);
    }
    bool Subscribed() const { return m_subscribed.loadAcquire() != 0; }
    QList<TReceived> Messages() const
    {
        QMutexLocker lock(&m_mutex);
        // A copy, so callers can iterate while the loop thread keeps appending.
        return m_messages;
    }
    QList<QByteArray> Payloads(const QString& topic) const
    {
        QList<QByteArray> out;
        for (const TReceived& r : Messages())
            if (r.topic == topic)
                out << r.payload;
        return out;
    }

private:
    mosquitto* m_mosq = nullptr;
    QByteArray m_filter;
    QAtomicInt m_subscribed;
    mutable QMutex m_mutex;
    QList<TReceived> m_messages;
};

