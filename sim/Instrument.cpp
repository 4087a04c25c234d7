/*
 * Turns a device section's scenario keys into the instrument's state, answers each command with a
 * Reply, and builds the device, point-list and point-detail printouts. Load fills the general
 * settings and the points first, then LoadTools, LoadDevice, the data memory (one column per
 * active point) and LoadPointKeys, so each later step sees what the earlier ones set. Handle
 * passes a command through a fixed chain (point commands, format switch, memory, device,
 * printouts, user menus, tools) and the first handler that claims it answers; anything unclaimed
 * is refused. Printouts are built as text lines and sent as code page 437 bytes, each line ended
 * with CR LF.
 */
#include "Instrument.h"

#include "SimCp437.h"

namespace otlsim {

namespace {

// Trims and lowercases before comparing, so " Yes " gives true with *ok set; any word outside the
// two lists returns false and clears *ok.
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

// A missing key leaves its field as it was, so a reload only changes what the section names.
// Loading stops at the first bad value with *error set and false returned; fields assigned before
// that point keep their new values.
bool Instrument::Load(const QHash<QString, QString>& keys, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // Copies the value as written, without trimming.
    auto text = [&](const char* key, QString& field) {
        auto it = keys.constFind(QLatin1String(key));
        if (it != keys.constEnd())
            field = it.value();
    };
    // A missing key counts as success and leaves the field alone; an unreadable value still writes
    // false into the field before reporting failure.
    auto flag = [&](const char* key, bool& field) {
        auto it = keys.constFind(QLatin1String(key));
        if (it == keys.constEnd())
            return true;
        bool ok = false;
        field = ParseBool(it.value(), &ok);
        return ok;
    };
    // The range is inclusive; a value outside it or not a number leaves the field unchanged and
    // fails.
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
    // The compact guess is rebuilt from the model codes in the type or version text on every load,
    // then a "Compact" key read just after can override it either way.
    compact = false;
    for (const char* model : {"7340-1", "7340-2", "7340-3", "9340-7"})
        compact = compact || type.contains(QLatin1String(model)) || version.contains(QLatin1String(model));
    if (!flag("compact", compact))
        return fail("Compact is not a yes/no value");
    // User menus: "Menu1 = title | 39, 12, 16", comments "MenuComment1".
    for (int m = 0; m < 3; ++m) {
        // A missing or empty menu key leaves that menu untouched. "Menu1 = Log | 39, 12, 16" gives
        // the title "Log" and functions 39, 12, 16; a value without '|' is all title and empties
        // the list; a fourteenth number fails.
        const QString v = keys.value(QStringLiteral("menu%1").arg(m + 1));
        if (v.isEmpty())
            continue;
        const int bar = v.indexOf(QLatin1Char('|'));
        menus[m].title = (bar < 0 ? v : v.left(bar)).trimmed();
        menus[m].functions.clear();
        if (bar >= 0) {
            for (const QString& f : v.mid(bar + 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                bool ok = false;
                const int n = f.trimmed().toInt(&ok);
                if (!ok || n < 0 || n > 99 || menus[m].functions.size() >= 13)
                    return fail(QStringLiteral("Menu%1 lists at most 13 function numbers 0 to 99").arg(m + 1));
                menus[m].functions.append(n);
            }
        }
    }
    text("menucomment1", menuComments[0]);
    text("menucomment2", menuComments[1]);
    // Left untouched when absent; MaxChannels only uses it when above zero.
    if (!number("maxchan", maxChan, 1, 100))
        return fail("MaxChan must be 1 to 100");
    if (keys.contains("boards")) {
        // "5/20/10": sockets, main-unit points, points per scanner block; "none": no group
        const QString b = keys.value("boards").trimmed();
        // "none" marks the board group as absent (connCount -1), so DeviceInfo leaves out the " P"
        // group; anything other than three slash-separated numbers fails.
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
    // Present but empty, the key turns every switch off; each listed number 1..8 turns on switch
    // number-1.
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
    // Cut or padded with blanks to exactly three characters, the width DeviceInfo prints.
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
    // Numbers are gathered from every "point NN" key and sorted, so the points list runs in
    // ascending point order whatever order the hash yields.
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
        // For point 5 "point 05" is tried first, then "point 5".
        const QString key = QStringLiteral("point %1").arg(n, 2, 10, QLatin1Char('0'));
        QString v = keys.value(key);
        if (v.isEmpty())
            v = keys.value(QStringLiteral("point %1").arg(n));
        const QStringList f = v.split(QLatin1Char('|'));
        // Missing fields beyond the end of the list read as empty, so short lines are accepted.
        auto at = [&](const QStringList& l, int i) { return i < l.size() ? l[i].trimmed() : QString(); };
        // The range is only padded, not cut, to four characters, and only replaced when given.
        if (f.size() > 0 && !at(f, 0).isEmpty())
            p.range = f[0].trimmed().leftJustified(4, QLatin1Char(' '));
        // Only non-empty fields replace the values the Point starts with.
        auto set = [](QString& field, const QString& v) { if (!v.isEmpty()) field = v; };
        // Limits and comment are always overwritten; empty means unset, which the point list
        // prints as " - - - " and the alarm check ignores.
        p.limitMax = at(f, 1);
        p.limitMin = at(f, 2);
        set(p.base, at(f, 3));
        // The dimension is only touched when a fifth field exists; an empty fifth field then
        // clears it.
        if (f.size() > 4)
            p.dimension = at(f, 4);
        set(p.factor, at(f, 5));
        set(p.exponent, at(f, 6));
        set(p.averageMode, at(f, 7));
        p.comment = at(f, 8);
        QString x = keys.value(QStringLiteral("pointx %1").arg(n, 2, 10, QLatin1Char('0')));
        if (x.isEmpty())
            x = keys.value(QStringLiteral("pointx %1").arg(n));
        if (!x.isEmpty()) {
            const QStringList e = x.split(QLatin1Char('|'));
            set(p.zero, at(e, 0));
            set(p.slope, at(e, 1));
            const QString lock = at(e, 2);
            // "(x)" stores x and marks it bracketed, which PointDetails shows as a '.' after the
            // character; a single character is taken as it is; anything longer fails.
            if (lock.size() == 3 && lock.startsWith(QLatin1Char('(')) && lock.endsWith(QLatin1Char(')'))) {
                p.locking = lock.at(1);
                p.lockingBracketed = true;
            } else if (lock.size() == 1) {
                p.locking = lock.at(0);
            } else if (!lock.isEmpty()) {
                return fail(QStringLiteral("%1: locking is one character or one in parentheses").arg(key));
            }
            // Limited to 0..9 because PointDetails prints it as one digit.
            if (!at(e, 3).isEmpty()) {
                bool ok = false;
                p.decimals = at(e, 3).toInt(&ok);
                if (!ok || p.decimals < 0 || p.decimals > 9)
                    return fail(QStringLiteral("%1: decimals must be 0 to 9").arg(key));
            }
            set(p.outputFunction, at(e, 4));
            set(p.calOffset, at(e, 5));
            set(p.calFactor, at(e, 6));
            set(p.analogStart, at(e, 7));
            set(p.analogEnd, at(e, 8));
            set(p.refB1, at(e, 9));
            set(p.refB2, at(e, 10));
            if (!at(e, 11).isEmpty()) {
                bool ok = false;
                // Read as hexadecimal: "1A" gives 26, printed back as "1A"; anything above FF
                // fails.
                const uint flags = at(e, 11).toUInt(&ok, 16);
                if (!ok || flags > 0xFF)
                    return fail(QStringLiteral("%1: element flags are one hexadecimal byte").arg(key));
                p.elementFlags = quint8(flags);
            }
            // Only the first character of the field is kept.
            auto ch = [&](int i, QChar& c) { if (!at(e, i).isEmpty()) c = at(e, i).at(0); };
            ch(12, p.actionMax);
            ch(13, p.relayMax);
            ch(14, p.actionMin);
            ch(15, p.relayMin);
            set(p.printCycleFactor, at(e, 16));
            set(p.minSensorVoltage, at(e, 17));
        }
        points.append(p);
    }

    // Tools and device keys come after the points; the memory columns are built only from points
    // that are active at this stage.
    if (!LoadTools(keys, error))
        return false;
    if (!LoadDevice(keys, error))
        return false;
    QList<DataMemory::Column> columns;
    for (const Point& p : points)
        if (p.active)
            columns.append({p.number, ToCp437(p.dimension)});
    QString why;
    if (!memory.Load(keys, columns, &why))
        return fail(why);
    // Point keys are loaded last, after the memory, and their result is the result of the whole
    // load.
    return LoadPointKeys(keys, error);
}

// The order of handlers decides which one owns a command: PointCommand sees everything first, and
// MemoryCommand runs before DeviceCommand, so it owns "f3"/"f4" span commands and "P05" while
// "f4$" falls through to DeviceCommand.
Reply Instrument::Handle(const QByteArray& prefix, const QByteArray& command)
{
    Reply r;
    const QByteArray cmd = prefix + command;
    if (PointCommand(prefix, command, &r))
        return r;
    if (command == "X") // nothing running: an empty answer
        return r;
    if (cmd == "t0") {
        r.body = ToCp437(version) + "\r\n";
        return r;
    }
    // "N0".."N3" select the output format silently with an empty answer.
    if (prefix.isEmpty() && command.size() == 2 && command.at(0) == 'N' && command.at(1) >= '0'
        && command.at(1) <= '3') {
        format = command.at(1) - '0';
        return r;
    }
    // Any command reaching this call disarms a pending number selection unless it is itself "f3$";
    // commands answered above leave the selection armed.
    if (MemoryCommand(prefix, command, &r))
        return r;
    if (DeviceCommand(prefix, command, &r))
        return r;
    if (cmd == "P19") {
        r.body = DeviceInfo();
        return r;
    }
    if (cmd == "P15") {
        r.body = PointList();
        return r;
    }
    if (cmd == "f1P15") {
        r.body = PointDetails();
        return r;
    }
    // The prefix's second character picks the menu: "f2P20" gives menu 2, "f5P20" the first
    // comment; other characters are refused inside UserMenu.
    if (command == "P20" && prefix.size() == 2)
        return UserMenu(prefix.at(1) - '0');
    if (UserMenuCommand(prefix, command, &r))
        return r;
    if (ToolCommand(prefix, command, &r))
        return r;
    // Nothing claimed the command, so it is answered "ERROR".
    r.refused = true;
    return r;
}

int Instrument::ActiveCount() const
{
    int n = 0;
    for (const Point& p : points)
        n += p.active ? 1 : 0;
    return n;
}

// Without a MaxChan value the count is both boards plus one for a compact unit, raised to cover
// the highest point number and capped at 100. Boards 20 and 10 on a compact unit give 31; a point
// 35 raises it to 36.
int Instrument::MaxChannels() const
{
    if (maxChan > 0)
        return maxChan;
    int n = qMax(0, deviceChannels) + qMax(0, scannerChannels) + (compact ? 1 : 0);
    for (const Point& p : points)
        n = qMax(n, p.number + 1);
    return qMin(n, 100);
}

namespace {

// A value in its printed width: cut or padded with blanks on the right.
QString Fit(const QString& v, int width)
{
    return v.leftJustified(width, QLatin1Char(' '), true);
}

// Two-digit count as the instruments print it: the tens digit runs on past
// '9' in the character set, so 100 prints as ":0".
QString Count2(int n)
{
    // For 36 this gives "36"; counts of 100 or more push the tens character past '9'.
    return QString(QChar('0' + n / 10)) + QChar('0' + n % 10);
}

QString Two(int n)
{
    // Pads to two digits with a leading zero; 100 and above print in full.
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// Places text at a column, widening the line with blanks as needed.
void Put(QString& line, int col, const QString& text)
{
    // Overwrites rather than inserts: Put on "ab" at column 4 with "X" gives "ab  X".
    if (line.size() < col + text.size())
        line = line.leftJustified(col + text.size(), QLatin1Char(' '));
    line.replace(col, text.size(), text);
}

QByteArray Lines(const QStringList& lines)
{
    QByteArray out;
    for (const QString& l : lines)
        out += ToCp437(l) + "\r\n";
    return out;
}

} // namespace

// The module keyword is printed when a module id is set, in both wordings.
QByteArray Instrument::DeviceInfo() const
{
    QStringList l;
    l << QString(); // the printer's line feed before every printout
    QString dev = QString::fromLatin1(moduleId.isEmpty() ? Kw("GERAET: ", "DEVICE: ") : "MODULE: ") + type;
    dev += QStringLiteral(" M") + Count2(MaxChannels()) + QStringLiteral(" A") + Count2(ActiveCount());
    if (connCount >= 0)
        dev += QStringLiteral(" P%1/%2/%3").arg(Two(connCount), Two(deviceChannels), Two(scannerChannels));
    l << dev;
    l << QString::fromLatin1(Kw("LUFTDRUCK:  ", "A.PRESSURE: ")) + atmPressure;
    l << QString::fromLatin1(Kw("VK-TEMP:    ", "CJ-TEMP:    ")) + refTemp;
    l << QStringLiteral("U-SENSOR:   ") + uSensor;
    l << QString::fromLatin1(Kw("HYSTERESE:  ", "HYSTERESIS: ")) + hysteresis;

    // Columns 0-7 the switches, 9-12 reserved, "B" + channel at 14, "a" + value at 18.
    QString conf;
    // Each switch that is on prints its own digit. Switches 2 and 4 on give "-2-4---- ----"; with
    // analogue point "05" and value "+0.500" the line widens to "-2-4---- ---- B05 a+0.500".
    for (int i = 0; i < 8; ++i)
        conf += config[i] ? QChar('1' + i) : QChar('-');
    conf += QStringLiteral(" ----");
    if (!analogChannel.isEmpty())
        Put(conf, 14, QStringLiteral("B") + Fit(analogChannel, 2));
    if (!anaOutVal.isEmpty())
        Put(conf, 18, QStringLiteral("a") + Fit(anaOutVal, 6));
    l << QString::fromLatin1(Kw("KONFIG:     ", "CONFIG:     ")) + conf;

    QString alarm;
    // A relay that is on prints its number, one that is off a '-'.
    for (int i = 0; i < 4; ++i)
        alarm += relays[i] ? QChar('0' + i) : QChar('-');
    l << QStringLiteral("ALARM:      ") + alarm;

    // Output sockets: module code at column 11, output format letter at 16.
    static const char kFormatLetter[4] = {'l', 'n', 't', 'a'};
    const QString socket = QString::fromLatin1(Kw("MODUL: ", "MODULE "));
    // "A1: " plus the seven-character socket keyword and the three-character code end at column
    // 14, so the format letter at 16 follows two blanks; the format is clamped to 0..3 before
    // indexing the letters.
    QString a1 = QStringLiteral("A1: ") + socket + Fit(moduleA1, 3);
    Put(a1, 16, QString(QChar(kFormatLetter[qBound(0, format, 3)])));
    l << a1;
    l << QStringLiteral("A2: ") + socket + Fit(moduleA2, 3);
    return Lines(l);
}

// With a module id the line opens with the module header and the id cut or padded to eight
// characters; the address suffix adds the two-digit address at the end.
QByteArray Instrument::NameLine() const
{
    QString line;
    if (!moduleId.isEmpty())
        line = QStringLiteral("OTL QUORVA 8840-3 MODUL:") + Fit(moduleId, 8) + QLatin1Char(' ');
    line += name;
    if (addressSuffix)
        line += QStringLiteral(" MODUL:") + Two(m_address);
    return ToCp437(line);
}

QString Instrument::DateText(const QString& date) const
{
    // Held as dd.mm.yyyy; switch 4 selects four-digit years.
    if (config[3] || date.size() < 10)
        return date;
    // Only a full dd.mm.yyyy text is shortened: "dd.mm." plus the last two year digits; shorter
    // texts pass through unchanged.
    return date.left(6) + date.mid(8, 2);
}

// Only active points are listed, with fixed columns that must match the headings placed below.
QByteArray Instrument::PointList() const
{
    // A line feed, the name line, a blank line, then the list.
    QByteArray out = "\r\n" + NameLine() + "\r\n";
    QStringList l;
    l << QString();
    QString head;
    if (german) {
        head = "MS BER";
        Put(head, 8, "MAX");
        Put(head, 16, "MIN");
        Put(head, 24, "BASIS");
        Put(head, 31, "DM");
        Put(head, 34, "FAKTOR");
        Put(head, 41, "EXP");
        Put(head, 45, "MITTEL");
        Put(head, 52, "KOMMENTAR");
    } else {
        head = "CH RANGE";
        Put(head, 9, "MAX");
        Put(head, 16, "MIN");
        Put(head, 24, "BASE");
        Put(head, 31, "DM");
        Put(head, 34, "FACTOR");
        Put(head, 41, "EXP");
        Put(head, 45, "AVERAG");
        Put(head, 52, "COMMENT");
    }
    l << head;
    for (const Point& p : points) {
        if (!p.active)
            continue;
        QString line = Two(p.number) + QLatin1Char(':') + Fit(p.range, 4);
        Put(line, 8, Fit(p.limitMax.isEmpty() ? QStringLiteral(" - - - ") : p.limitMax, 7));
        Put(line, 16, Fit(p.limitMin.isEmpty() ? QStringLiteral(" - - - ") : p.limitMin, 7));
        Put(line, 24, Fit(p.base, 7));
        Put(line, 31, Fit(p.dimension, 2));
        Put(line, 33, Fit(p.factor, 7));
        Put(line, 41, Fit(p.exponent, 3));
        Put(line, 45, Fit(p.averageMode, 6));
        Put(line, 52, Fit(p.comment, 10));
        l << line;
    }
    l << QString();

    QString meas = QString::fromLatin1(Kw("MESSZYKLUS:  ", "MEAS. CYCLE: ")) + Fit(measCycle, 8)
        + (measStoring ? " S" : " -");
    // The " W" group only exists on a programmable unit: rate "010", continuous scan on, storing
    // off and output on print " W010 C -U".
    if (programmable) {
        // " W" group: rate at +2, flags C at +6, S at +8, U at +9
        meas += QStringLiteral(" W") + Fit(measRate, 3) + QLatin1Char(' ') + (contScan ? 'C' : '-')
            + QLatin1Char(' ') + (contStore ? 'S' : '-') + (contPrint ? 'U' : '-');
    }
    l << meas;
    l << QString::fromLatin1(Kw("DRUCKZYKLUS: ", "PRINT CYCLE: ")) + Fit(printCycle, 8)
            + (printStoring ? " S" : " -");
    const QString unset = QStringLiteral("- - -");
    // An empty setting prints "- - -"; dates are shortened by DateText unless switch 4 asks for
    // four-digit years.
    auto when = [&](const char* de, const char* en, const QString& v) {
        l << QString::fromLatin1(Kw(de, en)) + (v.isEmpty() ? unset : v);
    };
    when("ANFANGSZEIT:  ", "START TIME:   ", startTime);
    when("ANFANGSDATUM: ", "START DATE:   ", startDate.isEmpty() ? QString() : DateText(startDate));
    when("ENDEZEIT:     ", "END TIME:     ", endTime);
    when("ENDEDATUM:    ", "END DATE:     ", endDate.isEmpty() ? QString() : DateText(endDate));
    return out + Lines(l);
}

QByteArray Instrument::PointDetails() const
{
    QStringList l;
    l << QString();
    QString head;
    if (german) {
        head = "MS NULLPKT STEIG.";
        Put(head, 19, "V");
        Put(head, 22, "D");
        Put(head, 24, "FKT");
        Put(head, 28, "KOFFS");
        Put(head, 35, "KFAKT");
        Put(head, 42, "ANANF");
        Put(head, 50, "ANEND");
        Put(head, 57, "B1");
        Put(head, 60, "B2");
        Put(head, 64, "EF");
        Put(head, 67, "GO");
        Put(head, 70, "GU");
        Put(head, 73, "DF");
        Put(head, 76, "USEN");
    } else {
        head = "CH ZERO    SLOPE";
        Put(head, 19, "L");
        Put(head, 22, "D");
        Put(head, 24, "FCT");
        Put(head, 28, "COFFS");
        Put(head, 35, "CFACT");
        Put(head, 42, "ANSTA");
        Put(head, 50, "ANEND");
        Put(head, 57, "R1");
        Put(head, 60, "R2");
        Put(head, 64, "EF");
        Put(head, 67, "HI");
        Put(head, 70, "LO");
        Put(head, 73, "PF");
        Put(head, 76, "USEN");
    }
    l << head;
    // The same column layout as the headings; bracketed locking shows a '.' after the character
    // and the element flags print as two uppercase hex digits, 10 giving "0A".
    for (const Point& p : points) {
        if (!p.active)
            continue;
        QString line = Two(p.number) + QLatin1Char(':') + Fit(p.zero, 7);
        Put(line, 11, Fit(p.slope, 7));
        Put(line, 19, QString(p.locking) + (p.lockingBracketed ? QChar('.') : QChar(' ')));
        Put(line, 22, QString(QChar('0' + p.decimals)));
        Put(line, 24, Fit(p.outputFunction, 4));
        Put(line, 28, Fit(p.calOffset, 7));
        Put(line, 35, Fit(p.calFactor, 7));
        Put(line, 42, Fit(p.analogStart, 7));
        Put(line, 50, Fit(p.analogEnd, 7));
        Put(line, 57, Fit(p.refB1, 3));
        Put(line, 60, Fit(p.refB2, 3));
        Put(line, 64, QStringLiteral("%1").arg(p.elementFlags, 2, 16, QLatin1Char('0')).toUpper());
        Put(line, 67, QString(p.actionMax) + p.relayMax);
        Put(line, 70, QString(p.actionMin) + p.relayMin);
        Put(line, 73, Fit(p.printCycleFactor, 2));
        Put(line, 76, Fit(p.minSensorVoltage, 4));
        l << line;
    }
    return Lines(l) + "\x12\r\n";
}

bool Instrument::MemoryCommand(const QByteArray& prefix, const QByteArray& command, Reply* r)
{
    // "P04" and "P-04" both print the memory; with prefix "f3" only blocks in the read-out time
    // span are printed.
    const bool output = (command == "P04" || command == "P-04") && (prefix.isEmpty() || prefix == "f3");
    // Read before clearing, so an "f3$" immediately before this request still restricts it to the
    // selected number.
    const bool armed = memory.numberArmed;
    // A number selection holds for the output request that follows it, and only for that.
    memory.numberArmed = false;
    if (output) {
        DataMemory::Style style;
        style.german = german;
        style.year4 = config[3];
        style.format = format;
        // The first matching point whose limit reads as a number decides: a value of 51 against a
        // maximum "+0050.0" gives 'H'; the maximum is checked before the minimum, and empty or
        // dashed limits never trigger.
        style.alarm = [this](int point, double value) -> char {
            for (const Point& p : points) {
                if (p.number != point)
                    continue;
                bool ok = false;
                const double hi = p.limitMax.toDouble(&ok);
                if (ok && value > hi)
                    return 'H';
                const double lo = p.limitMin.toDouble(&ok);
                if (ok && value < lo)
                    return 'L';
            }
            return 0;
        };
        DataMemory::Selection sel;
        sel.span = prefix == "f3";
        sel.byNumber = armed;
        sel.number = memory.number;
        r->body = memory.Printout(style, sel);
        return true;
    }
    // The number is cut or padded to six characters and armed for the next output request only.
    if (prefix == "f3" && command.startsWith('$')) {
        memory.number = DataMemory::FitNumber(command.mid(1));
        memory.numberArmed = true;
        return true;
    }
    if (command == "P05" && prefix.isEmpty()) {
        const QByteArray kw = german ? "NUMMER:" : "NUMBER:";
        // In format 2 this prints "NUMBER:";"ABC   " with quotes and a semicolon; otherwise the
        // keyword, six blanks and the number.
        r->body = (format == 2 ? '"' + kw + "\";\"" + memory.number + '"' : kw + "      " + memory.number) + "\r\n";
        return true;
    }
    if (command == "P05" && prefix == "f1") {
        r->body = memory.NumberList(german);
        return true;
    }
    // With or without "f1" this empties the stored blocks.
    if ((command == "C04" || command == "C-04") && (prefix.isEmpty() || prefix == "f1")) {
        // "f1" clears the measured values too; the model keeps none beyond the memory.
        memory.blocks.clear();
        return true;
    }

    // The read-out time span: "f3" its start, "f4" its end.
    if (prefix != "f3" && prefix != "f4")
        return false;
    // These fields are references, so the commands below change the memory's span directly.
    const bool start = prefix == "f3";
    QTime& time = start ? memory.spanStartTime : memory.spanEndTime;
    QDate& date = start ? memory.spanStartDate : memory.spanEndDate;
    if (command == "P10" || command == "P13") {
        const bool isDate = command == "P13";
        const char* kw = isDate ? (start ? Kw("ANFANGSDATUM: ", "START DATE:   ") : Kw("ENDEDATUM:    ", "END DATE:     "))
                                : (start ? Kw("ANFANGSZEIT:  ", "START TIME:   ") : Kw("ENDEZEIT:     ", "END TIME:     "));
        // An unset (invalid) time or date prints as "- - -".
        QByteArray value = "- - -";
        if (isDate && date.isValid())
            value = DataMemory::DateText(date, config[3]);
        else if (!isDate && time.isValid())
            value = time.toString(QStringLiteral("hh:mm:ss")).toLatin1();
        r->body = QByteArray(kw) + value + "\r\n";
        return true;
    }
    if (command == "C10") {
        time = QTime();
        return true;
    }
    if (command == "C13") {
        date = QDate();
        return true;
    }
    // The parse writes straight into the span field; the command is answered "ERROR" when the text
    // does not read as a time or date.
    if (command.startsWith('U') || command.startsWith('d')) {
        const bool ok = command.startsWith('U') ? DataMemory::ParseTime(command.mid(1), &time)
                                                : DataMemory::ParseDate(command.mid(1), &date);
        r->refused = !ok;
        return true;
    }
    return false;
}

Reply Instrument::UserMenu(int prefixDigit) const
{
    Reply r;
    // With user menus off every menu request is refused.
    if (!userMenus) {
        r.refused = true;
        return r;
    }
    // Menu 1 titled "Log" with functions 39, 12, 16 prints "U1:Log", "00:39", "01:12", "02:16".
    if (prefixDigit >= 1 && prefixDigit <= 3) {
        // "U1:" + title, then one "line:function" pair a line
        const Menu& m = menus[prefixDigit - 1];
        QStringList l;
        l << QStringLiteral("U%1:").arg(prefixDigit) + m.title;
        for (int i = 0; i < m.functions.size(); ++i)
            l << Two(i) + QLatin1Char(':') + Two(m.functions[i]);
        r.body = Lines(l);
        return r;
    }
    // Prefix digits 5 and 6 return the first and second menu comment as one line.
    if (prefixDigit == 5 || prefixDigit == 6) {
        r.body = Lines({menuComments[prefixDigit - 5]});
        return r;
    }
    r.refused = true;
    return r;
}

} // namespace otlsim
