// The commands that build the user menus of an instrument with a
// programmable display (scenario key UserMenus = yes):
//
//   "f7" / "f8" / "f9", then "$" + title + CR   title of U1 / U2 / U3
//   "f5" / "f6", then "$" + text + CR           comment line 1 / 2
//   "i" + nn                                     menu line nn (00..12) for the next "o"
//   "f1" / "f2" / "f3", then "o" + nn            function nn on that line of U1 / U2 / U3;
//                                                "o99" ends the menu at that line
//
// The menus print back with "f1P20".."f3P20", the comments with "f5P20" and
// "f6P20" (Instrument::UserMenu). An instrument without the flag refuses
// them with "ERROR". An "o" that follows no "i" is not a menu line: it is
// left to the instrument's other "o" commands (the function sets).
//
// Scenario keys read for the menus: UserMenus, Menu1..Menu3 ("title | 39,
// 12, 16"), MenuComment1, MenuComment2 (see Instrument::Load); this file adds
// none.
#include "Instrument.h"

#include "SimCp437.h"

namespace otlsim {

namespace {

constexpr int kLines = 13;
constexpr int kTextWidth = 21;     // characters of one display line
constexpr int kEmptyLine = 30;
constexpr int kEndMarker = 99;

// "i07", "o12": a letter and exactly two digits.
int TwoDigits(const QByteArray& command, char letter)
{
    if (command.size() != 3 || command.at(0) != letter)
        return -1;
    const char a = command.at(1), b = command.at(2);
    if (a < '0' || a > '9' || b < '0' || b > '9')
        return -1;
    return (a - '0') * 10 + (b - '0');
}

} // namespace

bool Instrument::UserMenuCommand(const QByteArray& prefix, const QByteArray& command, Reply* r)
{
    const int digit = prefix.size() == 2 ? prefix.at(1) - '0' : -1;

    if (prefix.isEmpty()) {
        const int line = TwoDigits(command, 'i');
        if (line < 0)
            return false;
        r->refused = !userMenus || line >= kLines;
        menuLine = r->refused ? -1 : line;
        return true;
    }

    if (digit >= 1 && digit <= 3 && userMenus && menuLine >= 0) {
        const int function = TwoDigits(command, 'o');
        if (function < 0)
            return false;
        const int line = menuLine;
        menuLine = -1;
        QList<int>& lines = menus[size_t(digit - 1)].functions;
        if (function == kEndMarker) {
            if (lines.size() > line)
                lines.resize(line);
            return true;
        }
        while (lines.size() <= line)
            lines.append(kEmptyLine);
        lines[line] = function;
        return true;
    }

    if (digit >= 5 && digit <= 9 && command.startsWith('$')) {
        if (!userMenus) {
            r->refused = true;
            return true;
        }
        const QString text = FromCp437(command.mid(1)).left(kTextWidth);
        if (digit >= 7)
            menus[size_t(digit - 7)].title = text;
        else
            menuComments[size_t(digit - 5)] = text;
        return true;
    }
    return false;
}

} // namespace otlsim
