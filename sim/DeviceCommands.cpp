// The commands that program an instrument's own settings: name, cycles,
// clock, measurement start and end, pressure, hysteresis, analogue output,
// conversion rate, switches, alarm relays and board sizes.
//
// Commands (hhmmss / ddmmyy: six digits, or with their ":" / "." separators):
//   f4 $ text CR      device name, cut to 40 characters
//   Z hhmmss          print cycle                          -> P11
//   I+ hhmmss         measuring cycle, storing on          -> P12
//   I- hhmmss         measuring cycle, storing off
//   I hhmmss          measuring cycle, storing unchanged
//   I+A1 / I-A1       storing in the measuring cycle on / off
//   A4 / A1           storing in the print cycle on / off (ToolCommands.cpp)
//   U hhmmss          clock time                           -> P10 "UHRZEIT:" / "TIME:"
//   d ddmmyy          clock date                           -> P13 "DATUM:" / "DATE:"
//   f1U / f2U hhmmss  measurement start / end time         -> f1P10 / f2P10
//   f1d / f2d ddmmyy  measurement start / end date         -> f1P13 / f2P13
//   f1C10 / f2C10     start / end time unset ("- - -")
//   f1C13 / f2C13     start / end date unset
//   g nnnnn           atmospheric pressure in mb           -> P19 "LUFTDRUCK:"
//   Y nn              alarm hysteresis                     -> P19 "HYSTERESE:"
//   f9 a value        fixed analogue output value; zero takes it away -> P19 "KONFIG:" col. 18
//   f9 E [+]nn        point nn drives the analogue output; "E-00": none -> col. 14
//   f5 k n, k-n       measuring switches: 1, 7, 8 the conversion rate 10, 50,
//                     100 a second (one at a time; none: 3 a second), 2
//                     continuous scan, 4 continuous storing, 5 continuous
//                     output; "k0" all off -> P15 " W" group
//   f6 k n, k-n       configuration switch 1..8 on / off; "k0" all off -> P19 "KONFIG:"
//   R nn / R- nn      alarm relay 00..03 on / off          -> P19 "ALARM:"
//   f9 M nn           measuring board of 10, 20, 30 or 40 points; only where the
//                     main unit has 10 sockets or more
//   f8 M nn           scanner board of 10, 20, 30 or 40 points; only where one is fitted
//   P05               the entered number ("f3$", Instrument.cpp), in the spreadsheet
//                     form when the output format is 2
// A board change takes effect at once: the point count follows the boards and
// points beyond it are gone. A time, date or value out of range, a rate the
// instrument lacks, an unknown switch and a point or relay it does not have
// are answered "ERROR" and change nothing. A non-programmable instrument
// refuses the "f5" switches.
//
// Scenario keys of a device section:
//   Clock = dd.mm.yyyy hh:mm:ss   the instrument clock at start (default: the
//                                 computer's); it runs on from there
//   Rates = 003, 010, 050, 100    the conversion rates the instrument has (default all)
#include "Instrument.h"

#include "SimCp437.h"

#include <algorithm>

namespace otlsim {

namespace {

bool AllDigits(const QByteArray& s)
{
    if (s.isEmpty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Rate switch -> the rate the " W" group prints; switch 0 is the rate left when none is on.
const struct {
    int code;
    const char* rate;
} kRates[] = {{0, "003"}, {1, "010"}, {7, "050"}, {8, "100"}};

// "+0.500", "+12.50": the six characters of the analogue output value, as
// many decimals as fit.
bool AnalogueText(const QByteArray& text, QString* out)
{
    QByteArray body = text.trimmed();
    const bool negative = body.startsWith('-');
    if (body.startsWith('+') || body.startsWith('-'))
        body.remove(0, 1);
    if (body.count('.') > 1 || !AllDigits(QByteArray(body).replace('.', "")))
        return false;
    const double v = body.toDouble();
    if (v == 0) {
        out->clear();
        return true;
    }
    for (int places = 3; places >= 0; --places) {
        const QString digits = QString::number(v, 'f', places);
        if (digits.size() <= 5) {
            *out = QString(negative ? QChar('-') : QChar('+')) + digits.rightJustified(5, QLatin1Char('0'));
            return true;
        }
    }
    return false;
}

} // namespace

int Instrument::SettingLength(const QByteArray& cmd)
{
    const int n = int(cmd.size());
    switch (cmd.at(0)) {
    case 'Z':
        return 7;
    case 'Y':
        return 3;
    case 'g':
        return n >= 2 && cmd.at(1) == '-' ? 7 : 6;
    case 'I':
        if (n >= 2 && cmd.at(1) >= '0' && cmd.at(1) <= '9')
            return 7;
        return n >= 3 && cmd.at(2) == 'A' ? 4 : 8;
    default:
        return 1;
    }
}

QDateTime Instrument::Now() const
{
    return QDateTime::currentDateTime().addMSecs(clockOffsetMs);
}

void Instrument::SetClock(const QDateTime& at)
{
    clockOffsetMs = QDateTime::currentDateTime().msecsTo(at);
}

bool Instrument::LoadDevice(const QHash<QString, QString>& keys, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (keys.contains("clock")) {
        const QDateTime at = QDateTime::fromString(keys.value("clock").simplified(), QStringLiteral("dd.MM.yyyy hh:mm:ss"));
        if (!at.isValid())
            return fail("Clock reads dd.mm.yyyy hh:mm:ss");
        SetClock(at);
    }
    if (keys.contains("rates")) {
        rates.clear();
        for (const QString& s : keys.value("rates").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            bool known = false;
            for (const auto& r : kRates)
                known = known || s.trimmed() == QLatin1String(r.rate);
            if (!known)
                return fail(QStringLiteral("Rates lists 003, 010, 050 or 100, not \"%1\"").arg(s.trimmed()));
            rates.append(s.trimmed());
        }
    }
    return true;
}

void Instrument::SetBoards(int device, int scanner)
{
    deviceChannels = device;
    scannerChannels = scanner;
    maxChan = -1;
    const int total = qMin(100, qMax(0, deviceChannels) + qMax(0, scannerChannels));
    points.erase(std::remove_if(points.begin(), points.end(), [&](const Point& p) { return p.number >= total; }),
                 points.end());
    if (selectedPoint >= total)
        selectedPoint = 0;
    if (displayPoint >= total)
        displayPoint = -1;
    bool ok = false;
    if (analogChannel.toInt(&ok) >= total && ok)
        analogChannel.clear();
}

bool Instrument::DeviceCommand(const QByteArray& prefix, const QByteArray& command, Reply* r)
{
    if (command.isEmpty())
        return false;
    const char c0 = command.at(0);
    const QByteArray arg = command.mid(1);
    const QByteArray cmd = prefix + command;
    auto refuse = [r]() {
        r->refused = true;
        return true;
    };
    auto line = [r](const QString& text) {
        r->body = ToCp437(text) + "\r\n";
        return true;
    };
    auto timeText = [](const QTime& t) { return t.toString(QStringLiteral("hh:mm:ss")); };
    auto dateText = [this](const QDate& d) { return QString::fromLatin1(DataMemory::DateText(d, config[3])); };

    if (prefix == "f4" && c0 == '$') {
        name = FromCp437(arg).left(40);
        return true;
    }
    if (prefix.isEmpty() && (c0 == 'Z' || c0 == 'I')) {
        QByteArray digits = arg;
        int storing = -1;
        if (c0 == 'I' && (arg.startsWith('+') || arg.startsWith('-'))) {
            storing = arg.at(0) == '+';
            digits = arg.mid(1);
            if (digits == "A1") {
                measStoring = storing;
                return true;
            }
        }
        QTime t;
        if (digits.size() != 6 || !DataMemory::ParseTime(digits, &t))
            return refuse();
        (c0 == 'Z' ? printCycle : measCycle) = timeText(t);
        if (storing >= 0)
            measStoring = storing;
        return true;
    }

    // The clock, and the measurement's start and end.
    const bool span = prefix == "f1" || prefix == "f2";
    const bool start = prefix == "f1";
    if ((prefix.isEmpty() || span) && (c0 == 'U' || c0 == 'd')) {
        QTime t;
        QDate d;
        if (c0 == 'U' ? !DataMemory::ParseTime(arg, &t) : !DataMemory::ParseDate(arg, &d))
            return refuse();
        if (span) {
            if (c0 == 'U')
                (start ? startTime : endTime) = timeText(t);
            else
                (start ? startDate : endDate) = d.toString(QStringLiteral("dd.MM.yyyy"));
        } else {
            const QDateTime now = Now();
            SetClock(c0 == 'U' ? QDateTime(now.date(), t) : QDateTime(d, now.time()));
        }
        return true;
    }
    if (span && (command == "C10" || command == "C13")) {
        (command == "C10" ? (start ? startTime : endTime) : (start ? startDate : endDate)).clear();
        return true;
    }
    if (span && command == "P10") {
        const QString v = start ? startTime : endTime;
        return line(QString::fromLatin1(start ? Kw("ANFANGSZEIT:  ", "START TIME:   ") : Kw("ENDEZEIT:     ", "END TIME:     "))
                    + (v.isEmpty() ? QStringLiteral("- - -") : v));
    }
    if (span && command == "P13") {
        const QString v = start ? startDate : endDate;
        const QDate d = QDate::fromString(v, QStringLiteral("dd.MM.yyyy"));
        return line(QString::fromLatin1(start ? Kw("ANFANGSDATUM: ", "START DATE:   ") : Kw("ENDEDATUM:    ", "END DATE:     "))
                    + (v.isEmpty() ? QStringLiteral("- - -") : d.isValid() ? dateText(d) : v));
    }
    if (cmd == "P10")
        return line(QString::fromLatin1(Kw("UHRZEIT: ", "TIME:    ")) + timeText(Now().time()));
    if (cmd == "P13") {
        const QDateTime now = Now();
        return line(QString::fromLatin1(Kw("DATUM: ", "DATE:  ")) + dateText(now.date()) + QStringLiteral("  ")
                    + QString::fromLatin1(Kw("ZEIT: ", "TIME: ")) + timeText(now.time()));
    }

    if (prefix.isEmpty() && c0 == 'g') {
        if (arg.size() != 5 || !AllDigits(arg))
            return refuse();
        atmPressure = QStringLiteral("+%1. mb").arg(QString::fromLatin1(arg));
        return true;
    }
    if (prefix.isEmpty() && c0 == 'Y') {
        if (arg.size() != 2 || !AllDigits(arg))
            return refuse();
        hysteresis = QString::fromLatin1(arg);
        return true;
    }
    if (prefix.isEmpty() && c0 == 'R') {
        const bool off = arg.startsWith('-');
        const QByteArray d = off ? arg.mid(1) : arg;
        if (d.size() != 2 || !AllDigits(d) || d.toInt() > 3)
            return refuse();
        relays[size_t(d.toInt())] = !off;
        return true;
    }

    if (prefix == "f9" && c0 == 'a') {
        QString v;
        if (!AnalogueText(arg, &v))
            return refuse();
        anaOutVal = v;
        return true;
    }
    if (prefix == "f9" && c0 == 'E') {
        if (arg == "-00") {
            analogChannel.clear();
            return true;
        }
        const QByteArray d = arg.startsWith('+') ? arg.mid(1) : arg;
        if (d.size() != 2 || !AllDigits(d) || d.toInt() >= MaxChannels())
            return refuse();
        analogChannel = QString::fromLatin1(d);
        return true;
    }
    if ((prefix == "f9" || prefix == "f8") && c0 == 'M') {
        const int size = AllDigits(arg) && arg.size() == 2 ? arg.toInt() : -1;
        if (size != 10 && size != 20 && size != 30 && size != 40)
            return refuse();
        if (prefix == "f9" ? connCount < 10 : scannerChannels <= 0)
            return refuse();
        if (prefix == "f9")
            SetBoards(size, scannerChannels);
        else
            SetBoards(deviceChannels, size);
        return true;
    }

    if ((prefix == "f5" || prefix == "f6") && c0 == 'k') {
        const bool off = arg.startsWith('-');
        const QByteArray d = off ? arg.mid(1) : arg;
        if (d.size() != 1 || !AllDigits(d))
            return refuse();
        const int n = d.at(0) - '0';
        if (prefix == "f6") {
            if (n == 0 && !off)
                config.fill(false);
            else if (n >= 1 && n <= 8)
                config[size_t(n - 1)] = !off;
            else
                return refuse();
            return true;
        }
        if (!programmable)
            return refuse();
        const char* rate = nullptr;
        for (const auto& k : kRates)
            if (k.code == n)
                rate = k.rate;
        const bool continuous = n == 2 || n == 4 || n == 5;
        if ((!rate && !continuous) || (off && n == 0))
            return refuse();
        if (rate) {
            const QString wanted = QString::fromLatin1(off ? "003" : rate);
            // Switching off a rate that is not on leaves the rate as it is.
            if (off && measRate != QLatin1String(rate))
                return true;
            if (!rates.isEmpty() && !rates.contains(wanted))
                return refuse();
            measRate = wanted;
            if (n == 0)
                contScan = contStore = contPrint = false;
            return true;
        }
        (n == 2 ? contScan : n == 4 ? contStore : contPrint) = !off;
        return true;
    }
    return false;
}

} // namespace otlsim
