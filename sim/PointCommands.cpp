// The measuring-point commands of an instrument, its measured values and the
// connector memory.
//
// Point selection: "E" + nn selects point nn; every point command after it
// acts on that point. A number at or beyond the instrument's point count is
// refused. A switched-off point can be selected; it takes a range command
// (which switches it on, "B14" with the range Batt) and "C00", and refuses
// every other parameter command. The selection survives "G" selections.
//
// Commands (n: a digit, nn: two digits, v: a value of 7 characters):
//   B nn            range by code; also ends a multiplexer. Unknown code: ERROR
//   f1..f5 B nn     range with multiplexer M1..M5 (sensor ranges only)
//   C00             switches the point off
//   O/F/H/L v       base, factor, upper and lower limit
//   f1O v, f1F v    zero and slope correction
//   a v, e v        analogue output start and end
//   C06..C09        base to 0, factor to 1, limits unset
//   f1C06, f1C07    zero to 0, slope to 1;  C16, C17: analogue start/end unset
//   V [-]n          exponent -4..4, printed "E-2", "E 3"
//   u nnn           minimum sensor voltage in tenths of a volt (000: off)
//   z nn            print cycle factor 01..99
//   h n / l n       action at the upper / lower limit: 0 none (relay off too),
//                   1 start, 2 stop
//   f1h n / f1l n   alarm relay 0..3 of the upper / lower limit
//   f1E/f2E [+-]nn  reference channel B1/B2; "-00" clears it. On a sensor
//                   range B2 is the multiplexer and f2E is refused.
//   f1$ text CR     dimension (2 characters);  f2$ text CR: comment (10)
//   f1k n           locking mode (refused while the mode is in parentheses)
//   f2k n, f2k-n    element flag n (1..8) on / off
//   f1m n           output function 0..5;  m n: averaging 0, 1, 2, 5, 6
//   P06..P09, f1P06, f1P07, f1P00: one value line; the value at column 17,
//                   the locking mode at column 13
// A value holds a decimal point, or else counts units of its last place
// ("O+00040" is 4.0 on a point with one decimal, "F06250" is 0.6250). Base,
// zero, limits and analogue values carry the point's decimals (at most 4),
// factor and slope four; a value that does not fit its 7 characters: ERROR.
//
// Measured values: each "P18" and each "s" takes a measurement of every active
// point; the raw value runs from "Value NN" start by its step per measurement,
// the shown value is (raw - zero) x slope. The line holds the value and an
// alarm mark (H/L) at column 3, maximum 12, minimum 20, average 28 and the
// number of averaged measurements at 36. "C01" takes the present raw value as
// zero correction (the point then shows 0), "f1C01" runs the input adjustment
// (one fresh measurement, no parameter changes), "C02"/"C03"/"C14" clear the
// point's maximum, minimum, average ("C18": of every point) until the next
// measurement. "M" + nn puts an active point on the display.
// "S2" starts cyclic output: one measured-value block (ended by ETX) every
// measuring cycle while the instrument is selected, until "X".
//
// Connector memory: 256 bytes per connector. "f0" "k" n and "f0" "k-" n set
// the memory switches; "f0" "w" aaa bbb writes byte bbb at address aaa of the
// selected point's connector, accepted only while switches 8 and 9 are on.
// The point with index i on its connector prints its calibration offset from
// the word at i*60+62 (high byte first; bit 15 the sign, magnitude in units
// of its last place) and its factor from the word at i*60+64 (units of
// 0.0001). Connectors: points below the main unit's count go round its
// sockets (point n on socket n mod sockets, index n div sockets), further
// blocks on connectors 10, 11, ... ten to a block.
//
// Scenario keys of a device section:
//   Value NN = start | step   raw value of point NN (default 20.0 | 0.1)
//   CycleMs = N               interval of "S2" blocks in ms (default: MeasCycle)
//   Ranges = B04, B14, ...    the range codes the instrument knows (default all)
#include "Instrument.h"

#include "SimCp437.h"

#include <QRegularExpression>

#include <cmath>

namespace otlsim {

namespace {

// Range code number -> the name the instrument prints; several names of the
// program's table share a code, the instrument prints the first.
const struct {
    int code;
    const char* name;
} kRanges[] = {
    {1, "P104"}, {3, "P204"}, {63, "N104"}, {4, "NiCr"}, {34, "NiSi"}, {5, "FeCo"}, {35, "IrCo"},
    {6, "CuCo"}, {36, "CoCo"}, {7, "Pt10"}, {37, "Pt13"}, {8, "El18"}, {38, "AuFe"}, {9, "Ntc "},
    {10, "mV  "}, {27, "mV 1"}, {28, "mV 2"}, {11, "Volt"}, {50, "D 55"}, {51, "D 26"}, {52, "D260"},
    {53, "D2.6"}, {12, "mA  "}, {13, "%   "}, {14, "Batt"}, {15, "Ohm "}, {29, "Freq"}, {54, "Puls"},
    {55, "DIGI"}, {70, "Inp "}, {17, "Ir 1"}, {18, "Ir 2"}, {19, "Ir 3"}, {61, "Ir 4"}, {62, "Ir 6"},
    {30, "S120"}, {31, "S140"}, {32, "S220"}, {33, "S240"}, {24, "L420"}, {25, "L605"}, {40, "L840"},
    {41, "L890"}, {16, "% rH"}, {56, "H rH"}, {43, "H AH"}, {44, "H DT"}, {59, "H VP"}, {58, "H En"},
    {45, "P HT"}, {46, "P RH"}, {47, "P AH"}, {48, "P DT"}, {49, "P VP"}, {57, "P En"}, {60, "LF  "},
    {64, "CO2 "}, {65, "O2-S"}, {66, "O2-C"}, {71, "Diff"}, {72, "Max "}, {73, "Min "}, {74, "M(t)"},
    {75, "M(n)"}, {76, "S(n)"}, {77, "S(t)"}, {78, "S(P)"}, {79, "q/dt"}, {2, "WBGT"}, {80, "Alrm"},
    {81, "Mess"}, {82, "CJ  "}, {83, "n(t)"}, {84, "Flow"}, {42, "HcrH"}, {39, "KTY "}, {21, "R134"},
    {20, "R22 "}, {22, "R404"}, {23, "R407"}, {26, "R417"},
};

const char* RangeName(int code)
{
    for (const auto& r : kRanges)
        if (r.code == code)
            return r.name;
    return nullptr;
}

// Function ranges compute from other points; they have no multiplexer.
bool IsFunctionRange(const QString& name)
{
    for (const auto& r : kRanges)
        if (name == QLatin1String(r.name))
            return r.code >= 70;
    return false;
}

const char* const kAveraging[] = {" - - -", "CONT  ", "CYCL  ", nullptr, nullptr, "STSTOP", "SINGLE"};
const char* const kOutputFunctions[] = {"Mess", "Diff", "Max ", "Min ", "M(t)", "Alrm"};
const QString kUnset = QStringLiteral(" - - - ");

bool Digits(const QByteArray& s)
{
    if (s.isEmpty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// A value in the instrument's 7-character form: sign, zero-padded digits, a
// point and `places` decimals (a trailing point with none). False when it
// does not fit.
bool FormatValue(double v, int places, QString* out)
{
    places = qBound(0, places, 4);
    QString digits = QString::number(std::fabs(v), 'f', places);
    if (places == 0)
        digits += QLatin1Char('.');
    if (digits.size() > 6)
        return false;
    bool nonZero = false;
    for (QChar c : digits)
        nonZero = nonZero || (c >= QLatin1Char('1') && c <= QLatin1Char('9'));
    *out = QString(v < 0 && nonZero ? QChar('-') : QChar('+')) + digits.rightJustified(6, QLatin1Char('0'));
    return true;
}

// The value of a command: a decimal number, or without a point a count of
// units of the last place. Then rounded and fitted to the field.
bool ParseValue(const QByteArray& text, int places, QString* out)
{
    const QByteArray t = text.trimmed();
    QByteArray body = t;
    if (body.startsWith('+') || body.startsWith('-'))
        body.remove(0, 1);
    const int point = body.indexOf('.');
    if (body.isEmpty() || body.count('.') > 1 || !Digits(QByteArray(body).replace('.', "")))
        return false;
    bool ok = false;
    double v = t.toDouble(&ok);
    if (!ok)
        return false;
    if (point < 0)
        v /= std::pow(10.0, qBound(0, places, 4));
    return FormatValue(v, places, out);
}

// A field keeps the decimal places it is printed with; an unset one takes the default.
int PlacesOf(const QString& text, int fallback)
{
    const int point = text.indexOf(QLatin1Char('.'));
    if (point < 0 || !text.contains(QRegularExpression(QStringLiteral("[0-9]"))))
        return fallback;
    int n = 0;
    while (point + 1 + n < text.size() && text.at(point + 1 + n).isDigit())
        ++n;
    return n;
}

double ValueOf(const QString& text, double fallback)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok ? v : fallback;
}

QString Two(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

void Put(QString& line, int col, const QString& text)
{
    if (line.size() < col + text.size())
        line = line.leftJustified(col + text.size(), QLatin1Char(' '));
    line.replace(col, text.size(), text);
}

} // namespace

bool Instrument::LoadPointKeys(const QHash<QString, QString>& keys, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (keys.contains("cyclems")) {
        bool ok = false;
        cycleMs = keys.value("cyclems").trimmed().toInt(&ok);
        if (!ok || cycleMs < 10)
            return fail("CycleMs must be a number of at least 10");
    }
    if (keys.contains("ranges")) {
        knownRanges.clear();
        for (const QString& s : keys.value("ranges").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QString c = s.trimmed().toUpper();
            bool ok = c.size() == 3 && c.startsWith(QLatin1Char('B'));
            const int n = ok ? c.mid(1).toInt(&ok) : -1;
            if (!ok || !RangeName(n))
                return fail(QStringLiteral("Ranges lists range codes such as B04, not \"%1\"").arg(s.trimmed()));
            knownRanges.append(n);
        }
    }
    for (auto it = keys.constBegin(); it != keys.constEnd(); ++it) {
        const QStringList kp = it.key().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (kp.size() != 2 || kp[0] != QLatin1String("value"))
            continue;
        bool ok = false;
        const int n = kp[1].toInt(&ok);
        Point* p = ok ? FindPoint(n) : nullptr;
        if (!p)
            return fail(QStringLiteral("%1: no such point").arg(it.key()));
        const QStringList f = it.value().split(QLatin1Char('|'));
        bool ok1 = false, ok2 = true;
        p->valueStart = f[0].trimmed().toDouble(&ok1);
        if (f.size() > 1)
            p->valueStep = f[1].trimmed().toDouble(&ok2);
        if (!ok1 || !ok2 || f.size() > 2)
            return fail(QStringLiteral("%1: start | step, two numbers").arg(it.key()));
    }
    // The calibration values live in the connector memory from now on.
    QList<int> connectors;
    for (const Point& p : points) {
        int index = 0;
        const int c = ConnectorOf(p.number, &index);
        if (index > 3)
            continue;
        QByteArray& mem = connectorMemory[c];
        if (mem.isEmpty())
            mem = QByteArray(256, '\0');
        const double off = ValueOf(p.calOffset, 0) * std::pow(10.0, PlacesOf(p.calOffset, p.decimals));
        const int offMag = qMin(0x7FFF, int(std::lround(std::fabs(off))));
        const int offWord = offMag | (off < 0 && offMag ? 0x8000 : 0);
        const int facWord = qMin(0xFFFF, int(std::lround(std::fabs(ValueOf(p.calFactor, 1)) * std::pow(10.0, PlacesOf(p.calFactor, 4)))));
        const int at = index * 60 + 62;
        mem[at] = char(offWord >> 8);
        mem[at + 1] = char(offWord & 0xFF);
        mem[at + 2] = char(facWord >> 8);
        mem[at + 3] = char(facWord & 0xFF);
        if (!connectors.contains(c))
            connectors.append(c);
    }
    for (int c : connectors)
        SyncCalibration(c);
    return true;
}

Point* Instrument::FindPoint(int n)
{
    for (Point& p : points)
        if (p.number == n)
            return &p;
    return nullptr;
}

Point& Instrument::PointAt(int n)
{
    if (Point* p = FindPoint(n))
        return *p;
    // A point the instrument has but that was never switched on.
    Point p;
    p.number = n;
    p.active = false;
    int i = 0;
    while (i < points.size() && points[i].number < n)
        ++i;
    points.insert(i, p);
    return points[i];
}

int Instrument::ConnectorOf(int n, int* index) const
{
    const int socketPoint = n - (compact ? 1 : 0);
    if (connCount > 0 && socketPoint >= 0 && socketPoint < deviceChannels) {
        *index = socketPoint / connCount;
        return socketPoint % connCount;
    }
    if (connCount > 0 && scannerChannels > 0 && socketPoint >= deviceChannels) {
        const int k = n - qMax(0, deviceChannels);
        *index = (k % scannerChannels) / 10;
        return (k / scannerChannels + 1) * 10 + k % 10;
    }
    *index = n % 4;
    return 1000 + n / 4;
}

void Instrument::SyncCalibration(int connector)
{
    const QByteArray mem = connectorMemory.value(connector);
    if (mem.size() < 256)
        return;
    for (Point& p : points) {
        int index = 0;
        if (ConnectorOf(p.number, &index) != connector || index > 3)
            continue;
        auto word = [&](int at) { return (quint8(mem[at]) << 8) | quint8(mem[at + 1]); };
        const int off = word(index * 60 + 62);
        const int offPlaces = PlacesOf(p.calOffset, p.decimals);
        const int facPlaces = PlacesOf(p.calFactor, 4);
        FormatValue(((off & 0x8000) ? -1 : 1) * (off & 0x7FFF) / std::pow(10.0, offPlaces), offPlaces, &p.calOffset);
        FormatValue(word(index * 60 + 64) / std::pow(10.0, facPlaces), facPlaces, &p.calFactor);
    }
}

void Instrument::Measure()
{
    for (Point& p : points) {
        if (!p.active)
            continue;
        const double raw = p.valueStart + p.valueStep * p.samples++;
        p.value = (raw - ValueOf(p.zero, 0)) * ValueOf(p.slope, 1);
        if (!p.maxValid || p.value > p.maxValue)
            p.maxValue = p.value;
        if (!p.minValid || p.value < p.minValue)
            p.minValue = p.value;
        p.maxValid = p.minValid = true;
        p.sum += p.value;
        ++p.averaged;
    }
}

QByteArray Instrument::MeasuredValues() const
{
    QStringList l;
    l << QString();
    QString head = QString::fromLatin1(Kw("MS MESSWERT", "CH MEAS.VAL"));
    Put(head, 12, "MAX");
    Put(head, 20, "MIN");
    Put(head, 28, QString::fromLatin1(Kw("MITTEL", "AVERAGE")));
    Put(head, 36, QString::fromLatin1(Kw("ANZAHL", "COUNT")));
    l << head;
    auto shown = [](double v, int places) {
        QString t;
        if (!FormatValue(v, places, &t))
            t = v < 0 ? QStringLiteral("-OVERFL") : QStringLiteral("+OVERFL");
        return t;
    };
    for (const Point& p : points) {
        if (!p.active)
            continue;
        QString line = Two(p.number) + QLatin1Char(':') + shown(p.value, p.decimals);
        bool ok = false;
        const double hi = p.limitMax.toDouble(&ok);
        if (ok && p.value > hi)
            line += QLatin1Char('H');
        const double lo = p.limitMin.toDouble(&ok);
        if (ok && p.value < lo)
            line += QLatin1Char('L');
        Put(line, 12, p.maxValid ? shown(p.maxValue, p.decimals) : kUnset);
        Put(line, 20, p.minValid ? shown(p.minValue, p.decimals) : kUnset);
        Put(line, 28, p.averaged ? shown(p.sum / p.averaged, p.decimals) : kUnset);
        Put(line, 36, QString::number(p.averaged).rightJustified(8, QLatin1Char(' ')));
        l << line;
    }
    l << QString();
    QByteArray out;
    for (const QString& s : l)
        out += ToCp437(s) + "\r\n";
    return out;
}

QByteArray Instrument::CycleOutput(qint64 nowMs)
{
    if (!m_cycling)
        return QByteArray();
    int period = cycleMs;
    if (period < 0) {
        const QTime t = QTime::fromString(measCycle, QStringLiteral("hh:mm:ss"));
        period = qMax(1000, t.isValid() ? t.msecsSinceStartOfDay() : 60000);
    }
    if (m_nextCycleMs < 0) {
        m_nextCycleMs = nowMs + period;
        return QByteArray();
    }
    if (nowMs < m_nextCycleMs)
        return QByteArray();
    m_nextCycleMs = nowMs + period;
    Measure();
    return "\r\n" + MeasuredValues() + '\x03';
}

qint64 Instrument::NextCycleMs() const
{
    return m_cycling ? m_nextCycleMs : -1;
}

bool Instrument::PointCommand(const QByteArray& prefix, const QByteArray& command, Reply* r)
{
    if (command == "X") {
        m_cycling = false;
        return false; // answered as any "X"
    }
    if (command.isEmpty())
        return false;
    const char c0 = command.at(0);
    const QByteArray arg = command.mid(1);
    const QByteArray cmd = prefix + command;
    auto refuse = [r]() {
        r->refused = true;
        return true;
    };
    auto digitArg = [&](int lo, int hi, int* v) {
        bool ok = Digits(arg);
        *v = ok ? arg.toInt() : -1;
        return ok && *v >= lo && *v <= hi;
    };

    // Commands that do not act on one point.
    if (prefix.isEmpty() && c0 == 'E' && arg.size() == 2) {
        int n = 0;
        if (!digitArg(0, MaxChannels() - 1, &n))
            return refuse();
        PointAt(n);
        selectedPoint = n;
        return true;
    }
    if (cmd == "P18") {
        Measure();
        r->body = MeasuredValues();
        return true;
    }
    if (cmd == "s") {
        Measure();
        return true;
    }
    if (cmd == "S2") {
        m_cycling = true;
        m_nextCycleMs = -1;
        return true;
    }
    if (cmd == "C18") {
        for (Point& p : points) {
            p.maxValid = p.minValid = false;
            p.sum = 0;
            p.averaged = 0;
        }
        return true;
    }
    if (prefix.isEmpty() && c0 == 'M' && arg.size() == 2) {
        int n = 0;
        const Point* p = digitArg(0, 99, &n) ? FindPoint(n) : nullptr;
        if (!p || !p->active)
            return refuse();
        displayPoint = n;
        return true;
    }
    if (prefix == "f0" && c0 == 'k') {
        const bool off = arg.startsWith('-');
        const QByteArray d = off ? arg.mid(1) : arg;
        if (d.size() != 1 || !Digits(d))
            return refuse();
        memorySwitches[d.at(0) - '0'] = !off;
        return true;
    }
    if (prefix == "f0" && c0 == 'w') {
        int index = 0;
        const int connector = ConnectorOf(selectedPoint, &index);
        if (arg.size() != 6 || !Digits(arg) || !memorySwitches[8] || !memorySwitches[9])
            return refuse();
        const int address = arg.left(3).toInt();
        const int byte = arg.mid(3).toInt();
        if (address > 255 || byte > 255)
            return refuse();
        QByteArray& mem = connectorMemory[connector];
        if (mem.isEmpty())
            mem = QByteArray(256, '\0');
        mem[address] = char(byte);
        SyncCalibration(connector);
        return true;
    }

    // The selected point's parameters.
    const bool rangeCommand = c0 == 'B' && (prefix.isEmpty() || (prefix.size() == 2 && prefix.at(1) >= '1' && prefix.at(1) <= '5'));
    static const QList<QByteArray> kPointCommands = {
        "C00", "C01", "f1C01", "C02", "C03", "C14", "C06", "C07", "C08", "C09", "f1C06", "f1C07", "C16", "C17",
        "P06", "P07", "P08", "P09", "f1P06", "f1P07", "f1P00"};
    const bool valueCommand = (prefix.isEmpty() && QByteArray("OFHLaeVuzhlm").contains(c0))
        || ((prefix == "f1" || prefix == "f2") && QByteArray("E$k").contains(c0))
        || (prefix == "f1" && QByteArray("OFhlm").contains(c0));
    if (!rangeCommand && !valueCommand && !kPointCommands.contains(cmd))
        return false;
    Point& p = PointAt(selectedPoint);
    if (rangeCommand) {
        int code = 0;
        const char* name = digitArg(0, 99, &code) && arg.size() == 2 ? RangeName(code) : nullptr;
        if (!name || (!knownRanges.isEmpty() && !knownRanges.contains(code)))
            return refuse();
        const bool function = code >= 70;
        if (!prefix.isEmpty() && function)
            return refuse(); // a multiplexer switches sensor inputs only
        if (prefix.isEmpty() ? !function || !IsFunctionRange(p.range) : true)
            p.refB2 = prefix.isEmpty() ? QStringLiteral("---") : QStringLiteral("M%1 ").arg(prefix.at(1));
        p.range = QString::fromLatin1(name);
        p.active = true;
        return true;
    }
    if (cmd == "C00") {
        p.active = false;
        if (displayPoint == p.number)
            displayPoint = -1;
        return true;
    }
    if (!p.active)
        return refuse();

    const int places = p.decimals;
    auto setValue = [&](QString& field, int fallbackPlaces) {
        QString v;
        if (!ParseValue(arg, PlacesOf(field, fallbackPlaces), &v))
            return refuse();
        field = v;
        return true;
    };
    auto line = [&](const char* de, const char* en, const QString& value) {
        // keyword, value at column 17
        r->body = ToCp437(QString::fromLatin1(Kw(de, en)).leftJustified(17, QLatin1Char(' ')) + value) + "\r\n";
        return true;
    };
    auto orUnset = [](const QString& v) { return v.isEmpty() ? kUnset : v; };

    if (prefix.isEmpty()) {
        switch (c0) {
        case 'O': return setValue(p.base, places);
        case 'F': return setValue(p.factor, 4);
        case 'H': return setValue(p.limitMax, places);
        case 'L': return setValue(p.limitMin, places);
        case 'a': return setValue(p.analogStart, places);
        case 'e': return setValue(p.analogEnd, places);
        case 'V': {
            const bool neg = arg.startsWith('-');
            const QByteArray d = neg || arg.startsWith('+') ? arg.mid(1) : arg;
            if (d.size() != 1 || !Digits(d) || d.toInt() > 4)
                return refuse();
            p.exponent = QStringLiteral("E") + (neg && d != "0" ? '-' : ' ') + QChar(d.at(0));
            return true;
        }
        case 'u': {
            int v = 0;
            if (arg.size() != 3 || !digitArg(0, 999, &v))
                return refuse();
            p.minSensorVoltage = v == 0 ? QStringLiteral("----") : QString::number(v / 10.0, 'f', 1).rightJustified(4, QLatin1Char('0'));
            return true;
        }
        case 'z': {
            int v = 0;
            if (arg.size() != 2 || !digitArg(1, 99, &v))
                return refuse();
            p.printCycleFactor = Two(v);
            return true;
        }
        case 'h':
        case 'l': {
            int v = 0;
            if (arg.size() != 1 || !digitArg(0, 2, &v))
                return refuse();
            static const char kAction[] = {'-', 'S', 'E'};
            (c0 == 'h' ? p.actionMax : p.actionMin) = QChar(kAction[v]);
            if (v == 0)
                (c0 == 'h' ? p.relayMax : p.relayMin) = QChar('-');
            return true;
        }
        case 'm': {
            int v = 0;
            if (arg.size() != 1 || !digitArg(0, 6, &v) || !kAveraging[v])
                return refuse();
            p.averageMode = QString::fromLatin1(kAveraging[v]);
            return true;
        }
        }
        if (cmd == "C01") {
            p.value = 0;
            FormatValue(p.valueStart + p.valueStep * qMax(0, p.samples - 1), PlacesOf(p.zero, places), &p.zero);
            return true;
        }
        if (cmd == "C02") { p.maxValid = false; return true; }
        if (cmd == "C03") { p.minValid = false; return true; }
        if (cmd == "C14") { p.sum = 0; p.averaged = 0; return true; }
        if (cmd == "C06") return FormatValue(0, PlacesOf(p.base, places), &p.base);
        if (cmd == "C07") return FormatValue(1, PlacesOf(p.factor, 4), &p.factor);
        if (cmd == "C08") { p.limitMax.clear(); return true; }
        if (cmd == "C09") { p.limitMin.clear(); return true; }
        if (cmd == "C16") { p.analogStart = kUnset; return true; }
        if (cmd == "C17") { p.analogEnd = kUnset; return true; }
        if (cmd == "P06") return line("BASIS:", "BASE:", p.base);
        if (cmd == "P07") return line("FAKTOR:", "FACTOR:", p.factor);
        if (cmd == "P08") return line("GRENZWERT MAX:", "LIMIT MAX:", orUnset(p.limitMax));
        if (cmd == "P09") return line("GRENZWERT MIN:", "LIMIT MIN:", orUnset(p.limitMin));
        return false;
    }

    // "f1" and "f2" forms.
    const bool first = prefix == "f1";
    switch (c0) {
    case 'O': return setValue(p.zero, places);
    case 'F': return setValue(p.slope, 4);
    case 'h':
    case 'l': {
        int v = 0;
        if (arg.size() != 1 || !digitArg(0, 3, &v))
            return refuse();
        (c0 == 'h' ? p.relayMax : p.relayMin) = QChar('0' + v);
        return true;
    }
    case 'm': {
        int v = 0;
        if (arg.size() != 1 || !digitArg(0, 5, &v))
            return refuse();
        p.outputFunction = QString::fromLatin1(kOutputFunctions[v]);
        return true;
    }
    case 'E': {
        QByteArray d = arg;
        char sign = '+';
        if (d.startsWith('+') || d.startsWith('-')) {
            sign = d.at(0);
            d.remove(0, 1);
        }
        if (d.size() != 2 || !Digits(d) || (!first && !IsFunctionRange(p.range)))
            return refuse();
        if (sign == '-' && d == "00") {
            (first ? p.refB1 : p.refB2) = QStringLiteral("---");
            return true;
        }
        if (d.toInt() >= MaxChannels())
            return refuse();
        (first ? p.refB1 : p.refB2) = QString(QChar(sign)) + QString::fromLatin1(d);
        return true;
    }
    case '$': {
        const QString text = FromCp437(arg);
        if (first)
            p.dimension = text.leftJustified(2, QLatin1Char(' '), true);
        else
        {
            p.comment = text.left(10);
            while (p.comment.endsWith(QLatin1Char(' ')))
                p.comment.chop(1);
        }
        return true;
    }
    case 'k': {
        if (first) {
            if (arg.size() != 1 || !Digits(arg) || p.lockingBracketed)
                return refuse();
            p.locking = QChar(arg.at(0));
            return true;
        }
        const bool off = arg.startsWith('-');
        const QByteArray d = off ? arg.mid(1) : arg;
        int bit = 0;
        if (d.size() != 1 || !Digits(d) || (bit = d.toInt()) < 1 || bit > 8)
            return refuse();
        if (off)
            p.elementFlags &= quint8(~(1u << (bit - 1)));
        else
            p.elementFlags |= quint8(1u << (bit - 1));
        return true;
    }
    }
    if (cmd == "f1C01") {
        // The adjustment ends with a fresh measurement.
        Measure();
        return true;
    }
    if (cmd == "f1C06") return FormatValue(0, PlacesOf(p.zero, places), &p.zero);
    if (cmd == "f1C07") return FormatValue(1, PlacesOf(p.slope, 4), &p.slope);
    if (cmd == "f1P06") return line("NULLPUNKT:", "ZERO:", p.zero);
    if (cmd == "f1P07") return line("STEIGUNG:", "SLOPE:", p.slope);
    if (cmd == "f1P00") {
        // the locking mode at column 13
        const QString mode = p.lockingBracketed ? QStringLiteral("(%1)").arg(p.locking) : QString(p.locking);
        r->body = ToCp437(QString::fromLatin1(Kw("SPERRMODUS:", "LOCK MODE:")).leftJustified(13, QLatin1Char(' ')) + mode) + "\r\n";
        return true;
    }
    return false;
}

} // namespace otlsim
