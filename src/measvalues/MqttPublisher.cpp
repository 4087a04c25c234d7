/*
 * Runs a libmosquitto client inside the Qt event loop: socket notifiers feed the library's read
 * and write passes, the one-second m_misc timer runs its keep-alive pass and ends a connect that
 * gets no answer, and m_retry reconnects after a doubling delay. Values wait in m_queue. There,
 * mid is -1 for not sent on this connection, the library's id while in flight, and -2 for
 * acknowledged but still behind an unacknowledged message. Pump hands at most MaxInFlight of them
 * to the library, and OnPublish removes acknowledged ones only from the front. Lose and
 * DropConnection turn every failure into a fresh connection that sends the rest again in order.
 * The static callbacks find the publisher through the userdata pointer given to mosquitto_new.
 */
#include "MqttPublisher.h"

#include "Language.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QHostInfo>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <mosquitto.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcMqtt, "otl.mqtt")

namespace {

// As many as the library keeps in flight by default: more would wait in its
// own queue, where a lost connection would resend them out of our order.
constexpr int MaxInFlight = 20;
// Keep-alive in seconds, handed to the broker; the pings come from mosquitto_loop_misc, which
// m_misc calls every second.
constexpr int KeepAliveS = 30;
// A connect not acknowledged within this many milliseconds of Connect is given up by the m_misc
// timer, and a retry is scheduled.
constexpr int ConnectLimitMs = 10000;

// The static's initializer runs once per process, so every publisher may call this from its
// constructor.
void InitLibrary()
{
    static const bool done = [] {
        mosquitto_lib_init();
        return true;
    }();
    (void)done;
}

// MOSQ_ERR_ERRNO leaves the actual cause in errno, which only strerror can name.
QString ErrorText(int rc)
{
    return QString::fromUtf8(rc == MOSQ_ERR_ERRNO ? strerror(errno) : mosquitto_strerror(rc));
}

} // namespace

TMqttPublisher::TMqttPublisher(const TMqttTarget& target, int address, int queueLimit, QObject* parent)
    : QObject(parent), m_target(target), m_statusTopic(MqttStatusTopic(target, address).toUtf8()),
      m_limit(qMax(1, queueLimit))
{
    InitLibrary();
    m_misc.setInterval(1000);
    // Between connections m_mosq is null and the tick does nothing.
    connect(&m_misc, &QTimer::timeout, this, [this] {
        if (!m_mosq)
            return;
        // m_connectStartMs is set just before the asynchronous connect, so this counts from there
        // until OnConnect sets m_connected.
        if (!m_connected && QDateTime::currentMSecsSinceEpoch() - m_connectStartMs > ConnectLimitMs) {
            Lose(LangText(QStringLiteral("MqttNoAnswer")));
            return;
        }
        // Goes through Service, so a failed keep-alive pass counts as a lost connection like any
        // other.
        Service(mosquitto_loop_misc(m_mosq));
    });
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &TMqttPublisher::Connect);
}

TMqttPublisher::~TMqttPublisher()
{
    // Without a DISCONNECT: the broker publishes the last will, "offline".
    DropConnection();
}

void TMqttPublisher::SetRetryMs(int first, int most)
{
    // Example: SetRetryMs(5, 3) gives a first and longest delay of 10 ms each.
    m_retryFirstMs = qMax(10, first);
    m_retryMostMs = qMax(m_retryFirstMs, most);
    m_retryMs = m_retryFirstMs;
}

void TMqttPublisher::Start()
{
    m_misc.start();
    Connect();
}

void TMqttPublisher::Connect()
{
    // The retry timer may fire while a handle still exists or after Finish has begun; both make
    // this a no-op.
    if (m_mosq || m_finishing)
        return;
    // Unique per process and instrument: a second publisher with the same id
    // would throw this one off the broker.
    const QByteArray id = QStringLiteral("otl-%1-%2-%3")
                              .arg(QHostInfo::localHostName().left(40))
                              .arg(getpid())
                              .arg(QString::fromUtf8(m_statusTopic).section(QLatin1Char('/'), -2, -2))
                              .toUtf8();
    // A clean session, with this publisher as the userdata that each static callback casts back.
    m_mosq = mosquitto_new(id.constData(), true, this);
    if (!m_mosq) {
        Lose(ErrorText(MOSQ_ERR_NOMEM));
        return;
    }
    static const QByteArray offline("offline");
    // QoS 1 and retained, set before the connect so the broker holds it and publishes it when the
    // client goes without a DISCONNECT.
    mosquitto_will_set(m_mosq, m_statusTopic.constData(), int(offline.size()), offline.constData(), 1, true);
    // Without a user no credentials are sent; an empty password is passed as null, so only the
    // name goes out.
    if (!m_target.user.isEmpty())
        mosquitto_username_pw_set(m_mosq, m_target.user.toUtf8().constData(),
                                  m_target.password.isEmpty() ? nullptr : m_target.password.toUtf8().constData());
    // The system's trusted authorities, and the broker's name checked
    // against its certificate: without them TLS would trust anyone.
    if (m_target.tls) {
        mosquitto_int_option(m_mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        const int rc = mosquitto_tls_set(m_mosq, nullptr, "/etc/ssl/certs", nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            Lose(ErrorText(rc));
            return;
        }
    }
    mosquitto_connect_callback_set(m_mosq, &TMqttPublisher::OnConnect);
    mosquitto_disconnect_callback_set(m_mosq, &TMqttPublisher::OnDisconnect);
    mosquitto_publish_callback_set(m_mosq, &TMqttPublisher::OnPublish);
    m_connectStartMs = QDateTime::currentMSecsSinceEpoch();
    // Success only means the connect has begun; the broker's answer reaches OnConnect from a later
    // read pass.
    const int rc = mosquitto_connect_async(m_mosq, m_target.host.toUtf8().constData(), m_target.port, KeepAliveS);
    if (rc != MOSQ_ERR_SUCCESS) {
        Lose(ErrorText(rc));
        return;
    }
    UpdateNotifiers();
}

// The notifiers are rebuilt only when the library's descriptor changes, since a QSocketNotifier
// watches one descriptor. Reading stays on. The write notifier is enabled only while the library
// has bytes waiting; otherwise an idle, writable socket would wake the loop without pause.
void TMqttPublisher::UpdateNotifiers()
{
    const int fd = m_mosq ? mosquitto_socket(m_mosq) : -1;
    if (fd < 0) {
        m_read.reset();
        m_write.reset();
        return;
    }
    if (!m_read || m_read->socket() != fd) {
        m_read = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(m_read.get(), &QSocketNotifier::activated, this, [this] {
            if (m_mosq)
                Service(mosquitto_loop_read(m_mosq, 1));
        });
        m_write = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        connect(m_write.get(), &QSocketNotifier::activated, this, [this] {
            if (m_mosq)
                Service(mosquitto_loop_write(m_mosq, 1));
        });
    }
    m_write->setEnabled(mosquitto_want_write(m_mosq));
}

// Every library loop pass ends here: a failure becomes Lose, and a success checks again whether
// writing is still wanted. A null handle means DropConnection has already run.
void TMqttPublisher::Service(int result)
{
    if (!m_mosq)
        return;
    if (result != MOSQ_ERR_SUCCESS) {
        Lose(ErrorText(result));
        return;
    }
    UpdateNotifiers();
}

// The notifiers go before the handle and its socket. The in-flight count and ids are reset because
// the library's ids die with the handle; acknowledged entries (-2) keep their mark.
void TMqttPublisher::DropConnection()
{
    m_read.reset();
    m_write.reset();
    if (m_mosq) {
        mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
    }
    m_connected = false;
    m_inFlight = 0;
    // Not acknowledged: sent again, in order, on the next connection.
    for (TMessage& m : m_queue)
        if (m.mid >= 0)
            m.mid = -1;
}

// Callbacks, loop passes and Connect all send failures here. The handle is destroyed one
// event-loop turn later, and only if no connection has come up meanwhile; the notifiers are muted
// at once so that no pass runs on the failing socket. One message is told per outage: either on
// losing a working connection or on the first failure before any connection. With delays of 1000
// and 30000, retries follow after 1, 2, 4, 8, 16, 30, 30 … seconds.
void TMqttPublisher::Lose(const QString& why)
{
    const bool wasConnected = m_connected;
    // Never from inside the library's own call: it still uses the handle.
    QTimer::singleShot(0, this, [this] {
        if (m_mosq && !m_connected)
            DropConnection();
    });
    m_connected = false;
    if (m_read)
        m_read->setEnabled(false);
    if (m_write)
        m_write->setEnabled(false);
    if (!m_lostTold && (wasConnected || !m_everConnected)) {
        m_lostTold = true;
        const QString text = FormatText(LangText(QStringLiteral("MqttLost")), {MqttUrlText(m_target), why, m_limit});
        qCWarning(lcMqtt).noquote() << text;
        Q_EMIT Told(text);
    }
    if (m_finishing)
        return;
    m_retry.start(m_retryMs);
    m_retryMs = qMin(m_retryMs * 2, m_retryMostMs);
}

// rc is the broker's CONNACK code. A refusal is told here with the broker's reason, and m_lostTold
// is set so that Lose does not tell it a second time.
void TMqttPublisher::OnConnect(mosquitto*, void* self, int rc)
{
    auto* p = static_cast<TMqttPublisher*>(self);
    if (rc != 0) {
        const QString text = FormatText(LangText(QStringLiteral("MqttRefused")),
                                        {MqttUrlText(p->m_target), QString::fromUtf8(mosquitto_connack_string(rc))});
        qCWarning(lcMqtt).noquote() << text;
        Q_EMIT p->Told(text);
        p->m_lostTold = true;
        p->Lose(text);
        return;
    }
    p->m_connected = true;
    p->m_everConnected = true;
    p->m_retryMs = p->m_retryFirstMs;
    static const QByteArray online("online");
    // Published directly, not through the queue, so it goes ahead of waiting values; its
    // acknowledgement matches no queued mid.
    mosquitto_publish(p->m_mosq, nullptr, p->m_statusTopic.constData(), int(online.size()), online.constData(), 1,
                      true);
    // Reports the values waiting and those dropped since the last report: with 130 dropped and 100
    // told, it reports 30.
    if (p->m_lostTold) {
        p->m_lostTold = false;
        const QString text = FormatText(LangText(QStringLiteral("MqttBack")),
                                        {MqttUrlText(p->m_target), p->Queued(), p->m_dropped - p->m_droppedTold});
        p->m_droppedTold = p->m_dropped;
        qCInfo(lcMqtt).noquote() << text;
        Q_EMIT p->Told(text);
    }
    p->Pump();
}

void TMqttPublisher::OnDisconnect(mosquitto*, void* self, int rc)
{
    auto* p = static_cast<TMqttPublisher*>(self);
    // During Finish the disconnect is wanted and is no loss; rc 0 is reported as a lost
    // connection.
    if (p->m_connected && !p->m_finishing)
        p->Lose(ErrorText(rc == 0 ? MOSQ_ERR_CONN_LOST : rc));
}

// The acknowledged message is marked, but only an unbroken run at the front is removed, so
// m_delivered grows in queue order even when acknowledgements arrive out of order. Pump then
// refills the freed places, and Drained, which Finish waits for, follows once nothing is left.
void TMqttPublisher::OnPublish(mosquitto*, void* self, int mid)
{
    auto* p = static_cast<TMqttPublisher*>(self);
    for (TMessage& m : p->m_queue)
        if (m.mid == mid) {
            m.mid = -2;
            break;
        }
    while (!p->m_queue.empty() && p->m_queue.front().mid == -2) {
        p->m_queue.pop_front();
        --p->m_inFlight;
        ++p->m_delivered;
    }
    p->Pump();
    if (p->m_queue.empty())
        Q_EMIT p->Drained();
}

// Walks from the front and sends only messages marked -1 until MaxInFlight are out; while
// disconnected everything stays queued. The library's mid is stored so that OnPublish can find the
// message.
void TMqttPublisher::Pump()
{
    if (!m_connected || !m_mosq)
        return;
    for (TMessage& m : m_queue) {
        if (m_inFlight >= MaxInFlight)
            break;
        if (m.mid != -1)
            continue;
        int mid = -1;
        const int rc = mosquitto_publish(m_mosq, &mid, m.topic.constData(), int(m.payload.size()),
                                         m.payload.constData(), 1, m.retain);
        if (rc != MOSQ_ERR_SUCCESS) {
            Lose(ErrorText(rc));
            return;
        }
        m.mid = mid;
        ++m_inFlight;
    }
    // New bytes are waiting, so the write notifier is switched on here.
    UpdateNotifiers();
}

void TMqttPublisher::Publish(const QString& topic, const QByteArray& payload, bool retain)
{
    // At the limit the oldest message goes, even one in flight, which frees its place in the
    // window; m_limit is at least 1, so a front exists. Example: with m_droppedTold 0 the first
    // drop (m_dropped 1) is told, later ones are not until OnConnect raises m_droppedTold.
    if (int(m_queue.size()) >= m_limit) {
        if (m_queue.front().mid >= 0)
            --m_inFlight;
        m_queue.pop_front();
        ++m_dropped;
        // Told once per outage; the count follows when the broker is back.
        if (m_dropped == m_droppedTold + 1) {
            const QString text = FormatText(LangText(QStringLiteral("MqttDropping")), {MqttUrlText(m_target), m_limit});
            qCWarning(lcMqtt).noquote() << text;
            Q_EMIT Told(text);
        }
    }
    m_queue.push_back(TMessage{topic.toUtf8(), payload, retain, -1});
    Pump();
}

void TMqttPublisher::PublishBlock(const TTrendBlock& block, const QString& device)
{
    // Samples not measured or with a negative point number produce no message; the rest are sent
    // without retain.
    for (const TTrendSample& s : block.samples)
        if (s.measured && s.point.number >= 0)
            Publish(MqttValueTopic(m_target, block.address, s.point.number), MqttPayload(s, block.time, device));
}

// The retained "offline" is queued behind every value, so it goes out last. The local loop ends on
// the time limit, on Drained, or on a Told while disconnected, which is a loss during the wait.
// With an empty queue the loop is not entered. Because a DISCONNECT makes the broker drop the last
// will, "offline" is published explicitly. The returned count includes "offline" if it did not go
// out.
int TMqttPublisher::Finish(int waitMs)
{
    if (m_connected) {
        Publish(QString::fromUtf8(m_statusTopic), QByteArrayLiteral("offline"), true);
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(this, &TMqttPublisher::Drained, &loop, &QEventLoop::quit);
        connect(this, &TMqttPublisher::Told, &loop, [this, &loop] {
            if (!m_connected)
                loop.quit();
        });
        limit.start(waitMs);
        if (!m_queue.empty())
            loop.exec();
    }
    // Set before the DISCONNECT so that OnDisconnect and Lose schedule no new connection.
    m_finishing = true;
    m_retry.stop();
    m_misc.stop();
    if (m_mosq && m_connected) {
        mosquitto_disconnect(m_mosq);
        // One write pass pushes the DISCONNECT out before the handle is destroyed.
        mosquitto_loop_write(m_mosq, 1);
    }
    const int left = int(m_queue.size());
    DropConnection();
    if (left > 0) {
        const QString text = FormatText(LangText(QStringLiteral("MqttNotDelivered")), {left, MqttUrlText(m_target)});
        qCWarning(lcMqtt).noquote() << text;
        Q_EMIT Told(text);
    }
    return left;
}
