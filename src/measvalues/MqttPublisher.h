#pragma once
// Publishes the values of the cyclic display to an MQTT broker (QoS 1), in
// the event loop of the caller: no thread of its own. A broker that goes away
// stops nothing: the values wait in a bounded queue, oldest dropped first,
// and go out in order when the connection is back.
#include "MqttMessage.h"

#include <QObject>
#include <QTimer>

#include <deque>
#include <memory>

class QSocketNotifier;
struct mosquitto;

class TMqttPublisher : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultQueueLimit = 10000;

    // `address` names the status topic: retained "online" while connected,
    // "offline" as the last will and after Finish.
    TMqttPublisher(const TMqttTarget& target, int address, int queueLimit = DefaultQueueLimit,
                   QObject* parent = nullptr);
    ~TMqttPublisher() override;

    // Begins connecting; the values may be queued at once.
    void Start();
    // Every value of the block, one message per point that was measured.
    void PublishBlock(const TTrendBlock& block, const QString& device);
    void Publish(const QString& topic, const QByteArray& payload, bool retain = false);
    // Publishes "offline", waits in the event loop until the queue is out or
    // `waitMs` has passed, and disconnects. The messages not delivered.
    int Finish(int waitMs);

    bool Connected() const { return m_connected; }
    int Queued() const { return int(m_queue.size()); }
    qint64 Dropped() const { return m_dropped; }
    qint64 Delivered() const { return m_delivered; }
    void SetRetryMs(int first, int most);

Q_SIGNALS:
    // Losses, returns and dropped values, for the log or the status line.
    void Told(const QString& text);
    // The queue ran empty: everything handed over was acknowledged.
    void Drained();

private:
    struct TMessage {
        QByteArray topic;
        QByteArray payload;
        bool retain = false;
        int mid = -1;   // -1: not (yet) sent on this connection
    };
    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnDisconnect(mosquitto*, void* self, int rc);
    static void OnPublish(mosquitto*, void* self, int mid);
    void Connect();
    void Lose(const QString& why);
    void DropConnection();
    void Pump();
    void Service(int result);
    void UpdateNotifiers();

    TMqttTarget m_target;
    QByteArray m_statusTopic;
    int m_limit;
    mosquitto* m_mosq = nullptr;
    std::unique_ptr<QSocketNotifier> m_read;
    std::unique_ptr<QSocketNotifier> m_write;
    QTimer m_misc;     // keep-alive and the connect's time limit
    QTimer m_retry;
    std::deque<TMessage> m_queue;
    int m_inFlight = 0;
    bool m_connected = false;
    bool m_everConnected = false;
    bool m_lostTold = false;
    bool m_finishing = false;
    qint64 m_connectStartMs = 0;
    qint64 m_dropped = 0;
    qint64 m_droppedTold = 0;
    qint64 m_delivered = 0;
    int m_retryMs = 1000;
    int m_retryFirstMs = 1000;
    int m_retryMostMs = 30000;
};
