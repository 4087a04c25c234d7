// The commands of the output-module window, the function-set window and the
// device test.
//
// Scenario keys of a device section:
//   FunctionSets = yes/no   the instrument has the two function sets (default
//                           yes); without them "f9P19" and "f1o".."f3o" are refused
//   Functions    = 29 values, comma-separated, one per function 0..28 in order
//                  (bit 0: set 1, bit 1: set 2); missing values are 0
//   FreeBlocks   = free places of the data memory ("f1P04"), default 65000
//
// "f9P19" prints one line a function: the value first, then the number, so a
// reader that takes the first number of each line gets the values in order.
// "f1o"/"f2o" + two digits puts the function into set 1/2, with "-" takes it
// out; "f3o-" + two digits takes it out of both. "f9k" + digit switches the
// module in socket A2 to that variant of its kind; "P19" then reports it.
#include "Instrument.h"
#include "SimCp437.h"
#include "ToolCommands.h"

#include <QDateTime>

namespace otlsim {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

QByteArray Two(int n)
{
    return QByteArray::number(n).rightJustified(2, '0');
}

} // namespace

ToolFraming FrameToolCommand(const QByteArray& cmd)
{
    const int n = int(cmd.size());
    switch (cmd.at(0)) {
    case 'A':   // "A1", "A4": print storing
    case 'S':   // "S1": one measurement by hand
        return n >= 2 ? ToolFraming::Complete : ToolFraming::Incomplete;
    case 'p':   // the measured values of the moment
        return ToolFraming::Complete;
    case 'o':   // "o10", "o-05": a function into or out of a set
        if (n >= 2 && (cmd.at(1) == '-' || cmd.at(1) == '+'))
            return n >= 4 ? ToolFraming::Complete : ToolFraming::Incomplete;
        return n >= 3 ? ToolFraming::Complete : ToolFraming::Incomplete;
    default:
        return ToolFraming::NotMine;
    }
}

bool Instrument::LoadTools(const QHash<QString, QString>& keys, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (keys.contains("functionsets")) {
        const QString v = keys.value("functionsets").trimmed().toLower();
        if (v != "yes" && v != "no" && v != "1" && v != "0" && v != "true" && v != "false")
            return fail("FunctionSets is not a yes/no value");
        functionSets = v == "yes" || v == "1" || v == "true";
    }
    if (keys.contains("functions")) {
        functions.fill(0);
        const QStringList values = keys.value("functions").split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (values.size() > int(functions.size()))
            return fail("Functions lists at most 29 values");
        for (int i = 0; i < values.size(); ++i) {
            bool ok = false;
            functions[size_t(i)] = values[i].trimmed().toInt(&ok);
            if (!ok || functions[size_t(i)] < 0 || functions[size_t(i)] > 3)
                return fail("Functions lists values 0 to 3");
        }
    }
    if (keys.contains("freeblocks")) {
        bool ok = false;
        freeBlocks = keys.value("freeblocks").trimmed().toInt(&ok);
        if (!ok || freeBlocks < 0)
            return fail("FreeBlocks must be a count");
    }
    return true;
}

bool Instrument::ToolCommand(const QByteArray& prefix, const QByteArray& command, Reply* r)
{
    const QByteArray cmd = prefix + command;
    if (cmd == "f9P19" || (prefix.size() == 2 && prefix.at(1) >= '1' && prefix.at(1) <= '3' && command.startsWith('o'))) {
        if (!functionSets) {
            r->refused = true;
            return true;
        }
        if (cmd == "f9P19") {
            QByteArray out = "\r\n";
            for (size_t i = 0; i < functions.size(); ++i)
                out += QByteArray::number(functions[i]) + (german ? "  FKT " : "  FCT ") + Two(int(i)) + "\r\n";
            r->body = out;
            return true;
        }
        const QByteArray arg = command.mid(1);
        const bool remove = arg.startsWith('-');
        const QByteArray digits = arg.startsWith('-') || arg.startsWith('+') ? arg.mid(1) : arg;
        bool ok = false;
        const int f = digits.toInt(&ok);
        const int set = prefix.at(1) - '0';
        if (!ok || digits.size() != 2 || f < 0 || f >= int(functions.size()) || (set == 3 && !remove)) {
            r->refused = true;
            return true;
        }
        int& v = functions[size_t(f)];
        if (set == 3)
            v = 0;
        else if (remove)
            v &= ~set;
        else
            v |= set;
        return true;
    }
    if (prefix == "f9" && command.size() == 2 && command.at(0) == 'k' && IsDigit(command.at(1))) {
        // Only a module whose code ends in its variant digit can be switched.
        if (moduleA2.size() != 3 || !IsDigit(moduleA2.at(2).toLatin1())) {
            r->refused = true;
            return true;
        }
        moduleA2 = moduleA2.left(2) + QLatin1Char(command.at(1));
        return true;
    }
    if ((prefix == "f3" || prefix == "f4") && command.size() == 2 && command.at(0) == 'k' && IsDigit(command.at(1))) {
        switches[prefix.at(1) - '3'] = command.at(1) - '0';
        return true;
    }
    if (prefix.isEmpty() && (command == "A1" || command == "A4")) {
        printStoring = command == "A4";
        return true;
    }
    const bool plain = prefix.isEmpty() || prefix == "f1";
    if (plain && command == "P11") {
        r->body = ToCp437(QString::fromLatin1(Kw("DRUCKZYKLUS: ", "PRINT CYCLE: ")) + printCycle
                          + (printStoring ? " S" : " -")) + "\r\n";
        return true;
    }
    if (plain && command == "P12") {
        r->body = ToCp437(QString::fromLatin1(Kw("MESSZYKLUS:  ", "MEAS. CYCLE: ")) + measCycle
                          + (measStoring ? " S" : " -")) + "\r\n";
        return true;
    }
    if (prefix.isEmpty() && (command == "p" || command == "S1" || command == "P18")) {
        // The model holds no live values: every point reads its base value.
        QByteArray out = "\r\n";
        if (command == "P18")
            out += QByteArray(Kw("MS MESSWERT", "CH MEAS.VAL")) + "\r\n";
        for (const Point& p : points)
            if (p.active)
                out += Two(p.number) + ": " + ToCp437(p.base) + ' ' + ToCp437(p.dimension) + "\r\n";
        r->body = out;
        return true;
    }
    if (cmd == "f7P15") {
        r->body = PointList();
        return true;
    }
    if (cmd == "f1P04" || cmd == "f2P04") {
        r->body = cmd == "f1P04" ? QByteArray(Kw("FREI:   ", "FREE:   ")) + QByteArray::number(freeBlocks)
                                 : QByteArray(Kw("BELEGT: ", "USED:   ")) + QByteArray::number(memory.blocks.size());
        r->body += "\r\n";
        return true;
    }
    return false;
}

} // namespace otlsim
