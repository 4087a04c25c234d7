/*
 * Turns a broker address into a target made of a TLS flag, host, port and topic prefix, and builds
 * from it the topics and JSON payloads the measured values are published with. ParseMqttUrl checks
 * the address and MqttUrlText writes it back in full. EscapeTopicPart keeps topic parts from
 * adding levels or wildcards, and MqttPayload carries one sample. The password comes from a
 * separate file, and the queue limit is read from the settings within fixed bounds.
 */
#include "MqttMessage.h"

#include "FileRead.h"
#include "IniFile.h"
#include "Language.h"
#include "Settings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <cmath>

bool ParseMqttUrl(const QString& url, TMqttTarget* target, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = FormatText(LangText(QStringLiteral("MqttBadUrl")), {url, why});
        return false;
    };
    const QUrl u(url, QUrl::StrictMode);
    if (!u.isValid())
        return fail(u.errorString());
    TMqttTarget t;
    const QString scheme = u.scheme().toLower();
    if (scheme == QLatin1String("mqtts"))
        t.tls = true;
    else if (scheme != QLatin1String("mqtt"))
        return fail(LangText(QStringLiteral("MqttUrlScheme")));
    t.host = u.host();
    if (t.host.isEmpty())
        return fail(LangText(QStringLiteral("MqttUrlHost")));
    // 1883 and 8883 are the standard MQTT ports without and with TLS, used when the address names
    // none.
    t.port = u.port(t.tls ? 8883 : 1883);
    if (t.port < 1 || t.port > 65535)
        return fail(LangText(QStringLiteral("MqttUrlHost")));
    // The login comes from its own options: a password in the address would
    // stand in the process list and the shell's history.
    if (!u.userInfo().isEmpty() || u.hasQuery() || u.hasFragment())
        return fail(LangText(QStringLiteral("MqttUrlExtra")));
    QString prefix = u.path(QUrl::FullyDecoded);
    while (prefix.startsWith(QLatin1Char('/')))
        prefix.remove(0, 1);
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    // The prefix starts every published topic, so it must not hold MQTT wildcards or an empty
    // level.
    if (prefix.isEmpty() || prefix.contains(QLatin1Char('+')) || prefix.contains(QLatin1Char('#'))
        || prefix.contains(QStringLiteral("//")))
        return fail(LangText(QStringLiteral("MqttUrlPrefix")));
    for (QChar c : prefix)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return fail(LangText(QStringLiteral("MqttUrlPrefix")));
    t.prefix = prefix;
    *target = t;
    return true;
}

QString MqttUrlText(const TMqttTarget& target)
{
    // The port is always written, so a default port comes out explicit.
    return QStringLiteral("%1://%2:%3/%4")
        .arg(target.tls ? QStringLiteral("mqtts") : QStringLiteral("mqtt"), target.host)
        .arg(target.port)
        .arg(target.prefix);
}

QString EscapeTopicPart(const QString& part)
{
    QString out;
    out.reserve(part.size());
    for (QChar c : part) {
        const ushort u = c.unicode();
        // '%' is escaped too, so every escape reads back without ambiguity; for example, "a/b"
        // becomes "a%2Fb".
        if (u == '+' || u == '#' || u == '/' || u == '%' || u < 0x20 || u == 0x7f)
            out += QStringLiteral("%%1").arg(u, 2, 16, QLatin1Char('0')).toUpper();
        else
            out += c;
    }
    return out;
}

static QString TwoDigitsPart(int n)
{
    return EscapeTopicPart(QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')));
}

QString MqttValueTopic(const TMqttTarget& target, int address, int point)
{
    // For example, prefix "plant", address 5 and point 7 give "plant/05/07".
    return target.prefix + QLatin1Char('/') + TwoDigitsPart(address) + QLatin1Char('/') + TwoDigitsPart(point);
}

QString MqttStatusTopic(const TMqttTarget& target, int address)
{
    return target.prefix + QLatin1Char('/') + TwoDigitsPart(address) + QStringLiteral("/status");
}

QByteArray MqttPayload(const TTrendSample& sample, const QDateTime& time, const QString& device)
{
    double value = 0;
    // The value is null unless the sample was measured and its text reads as a finite number,
    // since JSON has no NaN or infinity; the printed text is sent either way.
    const bool number = sample.measured && ReadPrintedValue(sample.text, &value) && std::isfinite(value);
    QJsonObject o{{QStringLiteral("time"), IsoTimeText(time)},
                  {QStringLiteral("value"), number ? QJsonValue(value) : QJsonValue(QJsonValue::Null)},
                  {QStringLiteral("text"), sample.text},
                  {QStringLiteral("unit"), sample.point.unit.trimmed()},
                  {QStringLiteral("comment"), sample.point.comment.trimmed()},
                  {QStringLiteral("device"), device.trimmed()}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

bool ReadMqttPasswordFile(const QString& path, QString* password, QString* error)
{
    const TFileRead read = ReadRegularFile(path, 64 * 1024);
    if (!read.ok()) {
        if (error)
            *error = FormatText(LangText(QStringLiteral("MqttPasswordFile")),
                                {path, read.reason.isEmpty() ? LangText(QStringLiteral("MqttNoPlainFile")) : read.reason});
        return false;
    }
    QByteArray line = read.bytes;
    // Only the first line counts, with a trailing CR removed, so a file ending in a newline or
    // written with CRLF gives the bare password.
    const int end = line.indexOf('\n');
    if (end >= 0)
        line.truncate(end);
    if (line.endsWith('\r'))
        line.chop(1);
    *password = QString::fromUtf8(line);
    return true;
}

int MqttQueueLimitSetting()
{
    const TIniFile* ini = SettingsFile();
    const int limit = ini ? ini->ReadInteger(QStringLiteral("MQTT"), QStringLiteral("QueueLimit"), 10000) : 10000;
    // A missing settings file, or a value outside 1 to 10,000,000 such as 0, gives 10000.
    return limit >= 1 && limit <= 10000000 ? limit : 10000;
}
