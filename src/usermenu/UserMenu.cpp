/*
 * Models and transfers the user menus. A catalogue of 48 display functions is built once.
 * TUserMenu holds one catalogue row per display line, plus the title and two comment texts. Every
 * edit ends in Layout, which trims or pads the line list so the functions' display lines fill the
 * 13-line page. SendMenu and LoadMenu issue command lists over the link, and the menu files use
 * ini sections. Both loaders fill a copy and assign it only when reading worked, so a failed load
 * leaves the caller's menu as it was.
 */
#include "UserMenu.h"

#include "COMMLink.h"
#include "DeviceContext.h"
#include "FileReadText.h"
#include "IniFile.h"
#include "Language.h"

#include <QLoggingCategory>
#include <QRegularExpression>

#include <algorithm>

Q_LOGGING_CATEGORY(lcUserMenu, "otl.usermenu", QtWarningMsg)

namespace usermenu {

namespace {

const std::array<TDisplayFunction, CatalogueRows>& Catalogue()
{
    // The table is built once, on the first call. Every row starts with its own number and
    // picture, one line, not editable and full width. The overrides below set the multi-line
    // functions, the text functions, the two hidden rows and the end marker's number 99.
    static const auto table = [] {
        std::array<TDisplayFunction, CatalogueRows> t{};
        for (int row = 0; row < CatalogueRows; ++row)
            t[size_t(row)] = TDisplayFunction{row, 1, false, row, PictureWidth};
        t[16].lines = 3;
        t[17].lines = 7;
        t[34].lines = 2;
        t[35].lines = 13;
        // The text functions show a short label; the user's text runs beside it.
        t[Comment1Row] = TDisplayFunction{Comment1Row, 1, true, Comment1Row, 40};
        t[Comment2Row] = TDisplayFunction{Comment2Row, 1, true, Comment2Row, 40};
        // The title keeps number 39 but shows picture 100, the label entry of the picture table.
        t[TitleRow] = TDisplayFunction{TitleRow, 1, true, 100, 80};
        t[40] = TDisplayFunction{-1, 1, false, -1, PictureWidth};
        t[41] = TDisplayFunction{-1, 1, false, -1, PictureWidth};
        t[47].number = EndMarkerNumber;
        return t;
    }();
    return table;
}

// Maps the three text rows to m_texts slots in the order comment 1, comment 2, title. Every other
// row gets -1, which Text and SetText treat as having no text.
int TextSlot(int row)
{
    switch (row) {
    case Comment1Row: return 0;
    case Comment2Row: return 1;
    case TitleRow: return 2;
    default: return -1;
    }
}

// A display line holds printable characters only: a CR would end the
// instrument's text command early, and an answer's ETX is no part of a text.
QString DisplayText(const QString& text)
{
    QString out;
    for (QChar c : text) {
        if (c.unicode() < 0x20)
            break;
        out += c;
    }
    // The cut to 21 characters comes after the text was ended at its first control character, e.g.
    // "Boiler\rNorth" keeps "Boiler".
    return out.left(MaxTextLength);
}

// Zero-pads to at least two digits: 5 gives "05", and 100 stays "100".
QString Two(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// The callers build f1..f3 for a menu's lines, f5 and f6 for the comments, and f7..f9 for a menu's
// title.
QString Prefix(int digit)
{
    return QStringLiteral("f") + QString::number(digit);
}

// A list answered up to its ETX, and not refused, on the instrument the
// window shows.
bool Run(const TDeviceContext& device, TCOMMLink& link, const QStringList& lines)
{
    return device.RunLines(link, lines);
}

const QString kUX = QStringLiteral("UX");
const QString kComments = QStringLiteral("Comments");

} // namespace

const TDisplayFunction& CatalogueEntry(int row)
{
    static const TDisplayFunction none{};
    // Rows out of range get a static default entry with number and picture -1, so callers can read
    // any row without a bounds check.
    return row >= 0 && row < CatalogueRows ? Catalogue()[size_t(row)] : none;
}

bool IsFunctionRow(int row)
{
    return CatalogueEntry(row).number >= 0;
}

int RowOfNumber(int number)
{
    // Every function is stored under its row but the end marker.
    if (number == EndMarkerNumber)
        return EndMarkerRow;
    // Every other number equals its row; a number whose row is hidden (40, 41) or outside 0..47
    // gives -1.
    return IsFunctionRow(number) ? number : -1;
}

QString PictureName(int picture, int languageId)
{
    const char* prefix = languageId == 1031 ? "B" : languageId == 1036 ? "FB" : "EB";
    return QLatin1String(prefix) + Two(picture);
}

TUserMenu::TUserMenu()
{
    Reset();
}

int TUserMenu::Row(int line) const
{
    return line >= 0 && line < m_lines.size() ? m_lines[line] : -1;
}

int TUserMenu::Number(int line) const
{
    const int row = Row(line);
    return row < 0 ? EmptyLineRow : CatalogueEntry(row).number;
}

QString TUserMenu::Text(int row) const
{
    const int slot = TextSlot(row);
    return slot < 0 ? QString() : m_texts[size_t(slot)];
}

void TUserMenu::SetText(int row, const QString& text)
{
    const int slot = TextSlot(row);
    if (slot >= 0)
        m_texts[size_t(slot)] = DisplayText(text);
}

void TUserMenu::Reset(int lines)
{
    // Only the lines are reset and the texts survive, which ParseMenuPrintout relies on when it
    // sets the title before resetting.
    m_lines = QList<int>(std::clamp(lines, 1, DisplayLines), -1);
}

void TUserMenu::SetRow(int line, int row)
{
    if (line >= 0 && line < m_lines.size())
        m_lines[line] = IsFunctionRow(row) ? row : -1;
}

void TUserMenu::LayoutOnce()
{
    // Each function of k lines costs k - 1 menu lines. Example: rows 17 (7 lines) and 16 (3 lines)
    // give extra 8, so the menu keeps 5 lines.
    int extra = 0;
    for (int row : m_lines)
        if (row >= 0)
            extra += CatalogueEntry(row).lines - 1;
    // More than the page holds (a file or an instrument may say so): the
    // first line stays, so the second run has something to settle on.
    const int count = std::max(1, DisplayLines - extra);
    if (m_lines.size() > count)
        m_lines.resize(count);
    while (m_lines.size() < count)
        m_lines.append(-1);
}

void TUserMenu::Layout()
{
    LayoutOnce();
    LayoutOnce();
}

namespace {
int Within(int line, int count)
{
    return std::clamp(line, 0, std::max(0, count - 1));
}
} // namespace

int TUserMenu::Replace(int line, int row)
{
    if (line < 0 || line >= LineCount() || !IsFunctionRow(row))
        return Within(line, LineCount());
    m_lines[line] = row;
    Layout();
    return Within(line, LineCount());
}

int TUserMenu::Add(int line, int row)
{
    if (line < 0 || line >= LineCount() || !IsFunctionRow(row))
        return Within(line, LineCount());
    line = Replace(line, row);
    if (LineCount() > 2)
        line = (line + 1) % LineCount();
    return line;
}

int TUserMenu::Insert(int line, int row)
{
    if (line < 0 || line >= LineCount() || !IsFunctionRow(row))
        return Within(line, LineCount());
    m_lines.insert(line, row);
    // Dropping the last entry restores the length the menu had before the insert, so the function
    // on the last line is pushed off before layout runs.
    m_lines.removeLast();
    Layout();
    return Within(line, LineCount());
}

int TUserMenu::Clear(int line)
{
    if (line < 0 || line >= LineCount())
        return Within(line, LineCount());
    m_lines[line] = -1;
    Layout();
    return Within(line, LineCount());
}

int TUserMenu::MoveUp(int line)
{
    if (line < 0 || line >= LineCount())
        return Within(line, LineCount());
    const int other = line == 0 ? LineCount() - 1 : line - 1;
    std::swap(m_lines[line], m_lines[other]);
    Layout();
    return Within(other, LineCount());
}

int TUserMenu::MoveDown(int line)
{
    if (line < 0 || line >= LineCount())
        return Within(line, LineCount());
    const int other = line == LineCount() - 1 ? 0 : line + 1;
    std::swap(m_lines[line], m_lines[other]);
    Layout();
    return Within(other, LineCount());
}

int SendMenu(const TUserMenu& menu, int menuIndex, const TDeviceContext& device, TCOMMLink& link)
{
    if (!device.IsSet())
        return 1;
    const int m = std::clamp(menuIndex, 0, 2);
    // The selection opens the list whatever the bus has selected: its answer
    // tells that the instrument is there before its title is changed.
    if (!link.RunLines({QStringLiteral("G") + Two(device.Address()), Prefix(7 + m),
                        QStringLiteral("$") + menu.Title() + QLatin1Char('\r')}))
        return 1;
    for (int i = 0; i < menu.LineCount(); ++i) {
        const int n = menu.Number(i);
        // The title goes out as 39, 40 or 41 depending on the menu, the numbers of the two hidden
        // rows included; ParseMenuPrintout subtracts the menu index again.
        const int sent = n == TitleRow ? TitleRow + m : n;
        if (!Run(device, link, {QStringLiteral("i") + Two(i), Prefix(m + 1), QStringLiteral("o") + Two(sent)}))
            return 2;
        if (n == Comment1Row || n == Comment2Row) {
            // Each comment line resends its text with f5 for row 37 or f6 for row 38, from 37 - 32
            // and 38 - 32.
            if (!Run(device, link, {Prefix(n - 32), QStringLiteral("$") + menu.Text(n) + QLatin1Char('\r')}))
                return 4;
        }
        // The menu ends at its end marker: a line sent after it would
        // extend the menu over it again.
        if (n == EndMarkerNumber)
            return 0;
    }
    // A menu shorter than the page gets an o99 line after its last line; a 7-line menu sends it as
    // line i07.
    if (menu.LineCount() < DisplayLines) {
        if (!Run(device, link, {QStringLiteral("i") + Two(menu.LineCount()), Prefix(m + 1), QStringLiteral("o99")}))
            return 3;
    }
    return 0;
}

void ParseMenuPrintout(TTextParser& parser, int menuIndex, TUserMenu& menu)
{
    parser.ReadWord(10);             // the echo
    parser.ReadWordEx(2, false);     // "U1"
    parser.Skip(2);                  // ":"
    menu.SetText(TitleRow, parser.ReadLine(false));
    // Resetting after the title is read keeps the title. Every line then holds row 30, so lines
    // the printout does not list show as empty functions.
    menu.Reset(DisplayLines);
    for (int i = 0; i < DisplayLines; ++i)
        menu.SetRow(i, EmptyLineRow);
    for (int i = 0; i < DisplayLines; ++i) {
        parser.ReadWord(2);          // the line number
        parser.Skip(2);
        const QString word = parser.ReadWord(4);
        bool ok = false;
        int n = word.toInt(&ok);
        if (word.isEmpty() || !ok)
            break;
        // Each menu keeps its title under its own number.
        if (n >= TitleRow && n <= TitleRow + 2)
            n -= menuIndex;
        menu.SetRow(i, RowOfNumber(n));
    }
}

QString ParseCommentPrintout(TTextParser& parser)
{
    parser.ReadWord(4);
    return DisplayText(parser.ReadLine(true));
}

bool LoadMenu(TUserMenu& menu, int menuIndex, const TDeviceContext& device, TCOMMLink& link)
{
    const int m = std::clamp(menuIndex, 0, 2);
    if (!device.IsSet()
        || !link.RunLines({QStringLiteral("G") + Two(device.Address()), Prefix(m + 1), QStringLiteral("P20")})) {
        qCInfo(lcUserMenu) << "user menu" << m + 1 << "of device" << device.Address() << "not read";
        return false;
    }
    // Everything is read into a copy, so `menu` stays unchanged until the final assignment. A
    // comment whose f5/f6 printout fails keeps the copied text.
    TUserMenu loaded = menu;
    ParseMenuPrintout(*link.Parser(), m, loaded);
    for (int k = 1; k <= 2; ++k)
        if (Run(device, link, {Prefix(k + 4), QStringLiteral("P20")}))
            loaded.SetText(k == 1 ? Comment1Row : Comment2Row, ParseCommentPrintout(*link.Parser()));
    loaded.Layout();
    menu = loaded;
    return true;
}

namespace {

// A missing file is one to create when saving, and a fault when loading.
bool FileReadable(const TIniFile& ini, QString* error)
{
    if (ini.ReadOutcome().ok() || ini.ReadOutcome().error == TFileReadError::Missing)
        return true;
    const QString text = IniReadErrorText(ini, QStringLiteral("FileUnreadable"));
    if (error)
        *error = text;
    return false;
}

} // namespace

bool SaveMenuFile(const TUserMenu& menu, const QString& fileName, QString* error)
{
    TIniFile ini(fileName);
    if (!FileReadable(ini, error))
        return false;
    // The format's code page, so that the file loads unchanged elsewhere.
    ini.SetWriteCp1252(true);
    // With auto-flush off, all writes are gathered into the single Flush below, whose result
    // decides success.
    ini.SetAutoFlush(false);
    ini.WriteString(kUX, QStringLiteral("Titel"), menu.Title());
    for (int i = 0; i < menu.LineCount(); ++i)
        ini.WriteInteger(kUX, QStringLiteral("L") + QString::number(i), menu.Number(i));
    // An earlier, longer menu in this file would otherwise come back with
    // its last lines once the file is loaded.
    static const QRegularExpression lineKey(QStringLiteral("^L(\\d+)$"), QRegularExpression::CaseInsensitiveOption);
    // Example: a file that held L0..L12, saved with a 7-line menu, loses L7..L12. The
    // case-insensitive match also removes keys written as "l9".
    for (const QString& key : ini.ReadSection(kUX)) {
        const auto match = lineKey.match(key);
        if (match.hasMatch() && match.captured(1).toInt() >= menu.LineCount())
            ini.DeleteKey(kUX, key);
    }
    ini.WriteString(kComments, QStringLiteral("K1"), menu.Text(Comment1Row));
    ini.WriteString(kComments, QStringLiteral("K2"), menu.Text(Comment2Row));
    if (ini.Flush())
        return true;
    if (error)
        *error = FormatText(LangText(QStringLiteral("UmFileWriteErr")), {fileName, ini.ErrorReason()});
    return false;
}

bool LoadMenuFile(TUserMenu& menu, const QString& fileName, QString* error)
{
    const TIniFile ini(fileName, MaxExchangeFileBytes);
    // Unlike in SaveMenuFile, a missing file is an error here, with its own message ahead of the
    // shared readability check.
    if (ini.ReadOutcome().error == TFileReadError::Missing) {
        if (error)
            *error = FormatText(LangText(QStringLiteral("UmFileMissing")), {fileName});
        return false;
    }
    if (!FileReadable(ini, error))
        return false;
    TUserMenu loaded = menu;
    loaded.Reset(DisplayLines);
    loaded.SetText(TitleRow, ini.ReadString(kUX, QStringLiteral("Titel"), QString()));
    for (int i = 0; i < DisplayLines; ++i) {
        bool ok = false;
        // An absent L key reads as 30, the empty-line function; a value that is not a number
        // leaves that line empty (-1).
        const int n = ini.ReadString(kUX, QStringLiteral("L") + QString::number(i), QString::number(EmptyLineRow)).toInt(&ok);
        loaded.SetRow(i, ok ? RowOfNumber(n) : -1);
    }
    // Missing comment keys keep the menu's current texts, while a missing title reads as empty.
    loaded.SetText(Comment1Row, ini.ReadString(kComments, QStringLiteral("K1"), menu.Text(Comment1Row)));
    loaded.SetText(Comment2Row, ini.ReadString(kComments, QStringLiteral("K2"), menu.Text(Comment2Row)));
    loaded.Layout();
    menu = loaded;
    return true;
}

} // namespace usermenu
