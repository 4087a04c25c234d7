#pragma once
// Runs otlctl in this process and keeps what it printed.
#include "Ctl.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>

struct TRun {
    int code = -1;
    QString out;
    QString err;
};

// A message as otlctl tells it on standard error: named, first line only.
inline QString Told(const QString& text)
{
    return QStringLiteral("otlctl: ") + text;
}

// The commands as sent: the simulator logs an "f" prefix ("f3") apart from
// the command it selects.
inline QStringList JoinPrefixes(const QStringList& log)
{
    QStringList out;
    bool prefix = false;
    for (const QString& c : log) {
        if (prefix)
            out.last() += c;
        else
            out << c;
        prefix = c.size() == 2 && c[0] == QLatin1Char('f') && c[1].isDigit();
    }
    return out;
}

inline TRun Ctl(const QStringList& words)
{
    TRun r;
    QTextStream out(&r.out);
    QTextStream err(&r.err);
    r.code = CtlMain(QStringList{QStringLiteral("otlctl")} + words, out, err);
    out.flush();
    err.flush();
    return r;
}

namespace ctljson {

// What is wrong with `value` under `path` as otlctl's JSON; empty when
// nothing. Every key lowerCamelCase; every string free of control
// characters; a key "xText" beside "x" means "x" is a number or null; a
// "time" is ISO 8601 with the UTC offset.
inline QString Fault(const QJsonValue& value, const QString& path)
{
    static const QRegularExpression camel(QStringLiteral("^[a-z][a-zA-Z0-9]*$"));
    static const QRegularExpression offset(QStringLiteral("T\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d$"));
    if (value.isString()) {
        for (QChar c : value.toString())
            if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f))
                return path + QStringLiteral(": control character in ") + value.toString();
        return {};
    }
    if (value.isArray()) {
        const QJsonArray a = value.toArray();
        for (qsizetype i = 0; i < a.size(); ++i)
            if (const QString f = Fault(a.at(i), path + QStringLiteral("[%1]").arg(i)); !f.isEmpty())
                return f;
        return {};
    }
    if (!value.isObject())
        return {};
    const QJsonObject o = value.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QString at = path + QLatin1Char('.') + it.key();
        if (!camel.match(it.key()).hasMatch())
            return at + QStringLiteral(": not lowerCamelCase");
        if (it.key().endsWith(QLatin1String("Text")) && it.key().size() > 4) {
            const QJsonValue number = o.value(it.key().chopped(4));
            if (!it.value().isString() || !(number.isDouble() || number.isNull()))
                return at + QStringLiteral(": no number or null beside its text");
        }
        if (it.key() == QLatin1String("time")) {
            const QString t = it.value().toString();
            if (!offset.match(t).hasMatch() || !QDateTime::fromString(t, Qt::ISODateWithMs).isValid())
                return at + QStringLiteral(": no ISO 8601 time with offset: ") + t;
        }
        if (const QString f = Fault(it.value(), at); !f.isEmpty())
            return f;
    }
    return {};
}

} // namespace ctljson

// Standard output as otlctl's JSON: one object a line, each checked as
// above. The objects go to `objects`; the result says what is wrong.
inline QString JsonLines(const QString& out, QList<QJsonObject>* objects)
{
    objects->clear();
    const QStringList lines = out.split(QLatin1Char('\n'));
    if (lines.isEmpty() || !lines.last().isEmpty())
        return QStringLiteral("output does not end with a line end");
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        QJsonParseError e;
        const QJsonDocument doc = QJsonDocument::fromJson(lines[i].toUtf8(), &e);
        if (e.error != QJsonParseError::NoError || !doc.isObject())
            return QStringLiteral("line %1 is no JSON object: %2").arg(i + 1).arg(lines[i]);
        if (const QString f = ctljson::Fault(doc.object(), QStringLiteral("line %1").arg(i + 1)); !f.isEmpty())
            return f;
        *objects << doc.object();
    }
    return {};
}
