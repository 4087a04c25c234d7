#include "Instrument.h"

#include "Cp437.h"

namespace otlsim {

namespace {

bool ParseBool(const QString& v, bool* ok)
{
    const QString t = v.trimmed().toLower();
    *ok = true;
    if (t == "1" || t == "yes" || t == "true" || t == "on")
        return true;
    if (t == "0" || t == "no" || t == "false" || t == "off")
        return false;
    *ok = false;
    return false;
}

} // namespace

bool Instrument::Load(const QHash<QString, QString>& keys, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    auto text = [&](const char* key, QString& field) {
        auto it = keys.constFind(QLatin1String(key));
        if (it != keys.constEnd())
            field = it.value();
    };
    auto flag = [&](const char* key, bool& field) {
        auto it = keys.constFind(QLatin1String(key));
        if (it == keys.constEnd())
            return true;
        bool ok = false;
        field = ParseBool(it.value(), &ok);
        return ok;
    };
    auto number = [&](const char* key, int& field, int lo, int hi) {
        auto it = keys.constFind(QLatin1String(key));
        if (it == keys.constEnd())
            return true;
        bool ok = false;
        const int v = it.value().trimmed().toInt(&ok);
        if (!ok || v < lo || v > hi)
            return false;
        field = v;
        return true;
    };

    if (keys.contains("wording")) {
        const QString w = keys.value("wording").trimmed().toLower();
        if (w == "german" || w == "deutsch" || w == "de")
            german = true;
        else if (w == "english" || w == "en")
            german = false;
        else
            return fail(QStringLiteral("Wording must be German or English"));
    }
    text("name", name);
    text("version", version);
    text("type", type);
    text("moduleid", moduleId);
    if (!flag("addresssuffix", addressSuffix))
        return fail("AddressSuffix is not a yes/no value");
    if (!flag("programmable", programmable))
        return fail("Programmable is not a yes/no value");
    if (!flag("usermenus", userMenus))
        return fail("UserMenus is not a yes/no value");
    if (keys.contains("usermenutext"))
        userMenuText = ToCp437(keys.value("usermenutext").replace(QLatin1String("\\r\\n"), QLatin1String("\r\n")));
    if (!number("maxchan", maxChan, 1, 100))
        return fail("MaxChan must be 1 to 100");
    if (keys.contains("boards")) {
        // "5/20/10": sockets, main-unit points, points per scanner block; "none": no group
        const QString b = keys.value("boards").trimmed();
        if (b.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0) {
            connCount = -1;
        } else {
            const QStringList p = b.split(QLatin1Char('/'));
            bool ok1 = false, ok2 = false, ok3 = false;
            if (p.size() == 3) {
                connCount = p[0].toInt(&ok1);
                deviceChannels = p[1].toInt(&ok2);
                scannerChannels = p[2].toInt(&ok3);
            }
            if (!(ok1 && ok2 && ok3) || connCount < 0 || connCount > 99 || deviceChannels < 0
                || deviceChannels > 99 || scannerChannels < 0 || scannerChannels > 99)
                return fail("Boards must be three numbers 0..99 as sockets/points/scanner points, or none");
        }
    }
    text("atmpressure", atmPressure);
    text("reftemp", refTemp);
    text("usensor", uSensor);
    text("hysteresis", hysteresis);
    if (keys.contains("config")) {
        // switch numbers that are on, e.g. "2,4"
        config.fill(false);
        for (const QString& s : keys.value("config").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            bool ok = false;
            const int n = s.trimmed().toInt(&ok);
            if (!ok || n < 1 || n > 8)
                return fail("Config lists switch numbers 1 to 8");
            config[n - 1] = true;
        }
    }
    if (keys.contains("relays")) {
        relays.fill(false);
        for (const QString& s : keys.value("relays").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            bool ok = false;
            const int n = s.trimmed().toInt(&ok);
            if (!ok || n < 0 || n > 3)
                return fail("Relays lists relay numbers 0 to 3");
            relays[n] = true;
        }
    }
    text("analogchannel", analogChannel);
    text("anaoutval", anaOutVal);
    text("modulea1", moduleA1);
    text("modulea2", moduleA2);
    moduleA1 = moduleA1.leftJustified(3, QLatin1Char(' '), true);
    moduleA2 = moduleA2.leftJustified(3, QLatin1Char(' '), true);
    if (!number("format", format, 0, 3))
        return fail("Format must be 0 to 3");
    text("meascycle", measCycle);
    text("measrate", measRate);
    text("printcycle", printCycle);
    if (!flag("measstoring", measStoring) || !flag("printstoring", printStoring)
        || !flag("contscan", contScan) || !flag("contstore", contStore) || !flag("contprint", contPrint))
        return fail("a storing or continuous switch is not a yes/no value");
    text("starttime", startTime);
    text("startdate", startDate);
    text("endtime", endTime);
    text("enddate", endDate);

    // Measuring points: "Point NN = range | max | min | base | dim | factor | exp | average | comment"
    // and optionally "PointX NN = zero | slope | locking | decimals | function | caloffset |
    // calfactor | analogstart | analogend | ref1 | ref2 | flags(hex) | actmax | relmax |
    // actmin | relmin | printfactor | minvoltage".
    points.clear();
    QList<int> numbers;
    for (auto it = keys.constBegin(); it != keys.constEnd(); ++it) {
        const QStringList kp = it.key().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (kp.size() == 2 && kp[0] == QLatin1String("point")) {
            bool ok = false;
            const int n = kp[1].toInt(&ok);
            if (!ok || n < 0 || n > 99)
                return fail(QStringLiteral("bad point number in key %1").arg(it.key()));
            numbers.append(n);
        }
    }
    std::sort(numbers.begin(), numbers.end());
    for (int n : numbers) {
        Point p;
        p.number = n;
        const QString key = QStringLiteral("point %1").arg(n, 2, 10, QLatin1Char('0'));
        QString v = keys.value(key);
        if (v.isEmpty())
            v = keys.value(QStringLiteral("point %1").arg(n));
        const QStringList f = v.split(QLatin1Char('|'));
        auto at = [&](const QStringList& l, int i) { return i < l.size() ? l[i].trimmed() : QString(); };
        if (f.size() > 0 && !at(f, 0).isEmpty())
            p.range = f[0].trimmed().leftJustified(4, QLatin1Char(' '));
        if (f.size() > 0 && f[0].size() >= 4 && f[0].startsWith(QLatin1Char(' ')) == false && f[0].trimmed().size() < 4)
            p.range = f[0].left(4).leftJustified(4, QLatin1Char(' '));
        p.limitMax = at(f, 1);
        p.limitMin = at(f, 2);
        p.base = at(f, 3);
        if (f.size() > 4)
            p.dimension = at(f, 4);
        p.factor = at(f, 5);
        p.exponent = at(f, 6);
        p.averageMode = at(f, 7);
        p.comment = at(f, 8);
        QString x = keys.value(QStringLiteral("pointx %1").arg(n, 2, 10, QLatin1Char('0')));
        if (x.isEmpty())
            x = keys.value(QStringLiteral("pointx %1").arg(n));
        if (!x.isEmpty()) {
            const QStringList e = x.split(QLatin1Char('|'));
            p.zero = at(e, 0);
            p.slope = at(e, 1);
            const QString lock = at(e, 2);
            if (lock.size() == 3 && lock.startsWith(QLatin1Char('(')) && lock.endsWith(QLatin1Char(')'))) {
                p.locking = lock.at(1);
                p.lockingBracketed = true;
            } else if (lock.size() == 1) {
                p.locking = lock.at(0);
            } else if (!lock.isEmpty()) {
                return fail(QStringLiteral("%1: locking is one character or one in parentheses").arg(key));
            }
            if (!at(e, 3).isEmpty()) {
                bool ok = false;
                p.decimals = at(e, 3).toInt(&ok);
                if (!ok || p.decimals < 0 || p.decimals > 9)
                    return fail(QStringLiteral("%1: decimals must be 0 to 9").arg(key));
            }
            p.outputFunction = at(e, 4);
            p.calOffset = at(e, 5);
            p.calFactor = at(e, 6);
            p.analogStart = at(e, 7);
            p.analogEnd = at(e, 8);
            p.refB1 = at(e, 9);
            p.refB2 = at(e, 10);
            if (!at(e, 11).isEmpty()) {
                bool ok = false;
                const uint flags = at(e, 11).toUInt(&ok, 16);
                if (!ok || flags > 0xFF)
                    return fail(QStringLiteral("%1: element flags are one hexadecimal byte").arg(key));
                p.elementFlags = quint8(flags);
            }
            auto ch = [&](int i, QChar& c) { if (!at(e, i).isEmpty()) c = at(e, i).at(0); };
            ch(12, p.actionMax);
            ch(13, p.relayMax);
            ch(14, p.actionMin);
            ch(15, p.relayMin);
            p.printCycleFactor = at(e, 16);
            p.minSensorVoltage = at(e, 17);
        }
        points.append(p);
    }
    return true;
}

Reply Instrument::Handle(const QByteArray& prefix, const QByteArray& command)
{
    Reply r;
    const QByteArray cmd = prefix + command;
    if (command == "X") // nothing running: an empty answer
        return r;
    if (cmd == "t0") {
        r.body = ToCp437(version) + "\r\n";
        return r;
    }
    if (prefix.isEmpty() && command.size() == 2 && command.at(0) == 'N' && command.at(1) >= '0'
        && command.at(1) <= '3') {
        format = command.at(1) - '0';
        return r;
    }
    r.refused = true;
    return r;
}

} // namespace otlsim
