#pragma once
// What a broker gets of the cyclic display, without a connection: the
// broker's address, the topics and the payload of each value.
#include "TrendData.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

struct TMqttTarget {
    bool tls = false;
    QString host;
    int port = 0;
    QString prefix;    // topic levels before the address, without end slash
    QString user;      // empty: no login
    QString password;
};

// "mqtt://host[:port]/prefix" or "mqtts://…". False with a message for an
// address a broker cannot be reached or published to with.
bool ParseMqttUrl(const QString& url, TMqttTarget* target, QString* error);
// The address without a password, for messages.
QString MqttUrlText(const TMqttTarget& target);

// Instrument texts may hold "+", "#" or "/", which would make wildcards or
// extra levels of a topic: they, "%" and control characters are percent-encoded.
QString EscapeTopicPart(const QString& part);
// "<prefix>/<address>/<point>", address and point with two digits.
QString MqttValueTopic(const TMqttTarget& target, int address, int point);
// "<prefix>/<address>/status": "online" while published, "offline" after.
QString MqttStatusTopic(const TMqttTarget& target, int address);

// One value as a JSON object: time, value (null when the instrument printed
// no number), text, unit, comment, device.
QByteArray MqttPayload(const TTrendSample& sample, const QDateTime& time, const QString& device);

// The first line of a password file. False with a message.
bool ReadMqttPasswordFile(const QString& path, QString* password, QString* error);
// `[MQTT] QueueLimit` of the settings: values kept while the broker is away.
int MqttQueueLimitSetting();
