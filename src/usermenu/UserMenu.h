#pragma once
// The user menus of instruments with a programmable display, without
// widgets: the catalogue of display functions, a menu of display lines with
// its layout rule and edit operations, sending to and loading from the
// instrument over the command link, and the ".mvb" menu files.
#include <QList>
#include <QString>

#include <array>

class TCOMMLink;
class TDeviceContext;
class TTextParser;

namespace usermenu {

constexpr int CatalogueRows = 48;
constexpr int DisplayLines = 13;
constexpr int MaxTextLength = 21;
constexpr int LineHeight = 16;           // pixels per display line
constexpr int PictureWidth = 200;

constexpr int EmptyLineRow = 30;         // stands for every line without a function
constexpr int FullPageRow = 35;
constexpr int Comment1Row = 37;
constexpr int Comment2Row = 38;
constexpr int TitleRow = 39;
constexpr int EndMarkerRow = 47;
constexpr int EndMarkerNumber = 99;

struct TDisplayFunction {
    int number = -1;    // sent to the instrument and stored in files; -1: a hidden row
    int lines = 1;
    bool editable = false;
    int picture = -1;   // picture number; -1: none
    int width = PictureWidth;
};

// The catalogue row `row`, 0..47. Rows 40 and 41 hold no function.
const TDisplayFunction& CatalogueEntry(int row);
// A row that exists and holds a function.
bool IsFunctionRow(int row);
// The row of a function number from a file or a printout (99: the end
// marker's row); -1 when no function has that number.
int RowOfNumber(int number);
// "B05", "EB100": the picture's lookup key for a language ID.
QString PictureName(int picture, int languageId);
// Picture height of a row: 16 per display line.
inline int PictureHeight(int row) { return IsFunctionRow(row) ? CatalogueEntry(row).lines * LineHeight : LineHeight; }

// The menu being designed. A line holds a catalogue row or none (-1). The
// title and comment texts belong to their catalogue functions, so every line
// that shows one of them shows the same text.
class TUserMenu {
public:
    TUserMenu();

    int LineCount() const { return int(m_lines.size()); }
    int Row(int line) const;                      // -1: empty or no such line
    // The number the instrument and the files know a line by: 30 for an empty line.
    int Number(int line) const;
    int LineHeightOf(int line) const { return Row(line) < 0 ? LineHeight : PictureHeight(Row(line)); }
    QList<int> Rows() const { return m_lines; }

    QString Text(int row) const;                  // title and comments; empty for the others
    void SetText(int row, const QString& text);   // cut to 21 characters
    QString Title() const { return Text(TitleRow); }

    // `lines` empty lines, no layout.
    void Reset(int lines = DisplayLines);
    // Sets a line without layout (loading).
    void SetRow(int line, int row);

    // The display has 13 lines; each function of k lines takes k - 1 of them
    // from the menu. Run twice, so that the lines dropped by the first run
    // give their room back.
    void Layout();

    // The edits of the designer; each ends with a layout. They return the
    // line that is selected afterwards.
    int Replace(int line, int row);
    int Add(int line, int row);                   // then the next line, wrapping, when more than 2 lines
    int Insert(int line, int row);                // the last line's function is lost
    int Clear(int line);
    int MoveUp(int line);                         // from the first line to the last
    int MoveDown(int line);                       // from the last line to the first

    bool CanDelete(int line) const { return Row(line) >= 0; }
    bool CanEdit(int line) const { return Row(line) >= 0 && CatalogueEntry(Row(line)).editable; }

private:
    void LayoutOnce();
    QList<int> m_lines;
    std::array<QString, 3> m_texts;   // comment 1, comment 2, title
};

// Sends the menu as user menu `menuIndex` (0..2) of the instrument of
// `device`. Returns 0, or the step code of the first command list that got
// no complete answer or was refused: 1 the title, 2 a line, 4 a comment,
// 3 the end marker. Nothing after that list is sent. A line holding the end
// marker ends the menu: the lines after it are not sent.
int SendMenu(const TUserMenu& menu, int menuIndex, const TDeviceContext& device, TCOMMLink& link);

// The title and the lines of a "P20" answer as the parser holds it, for
// user menu `menuIndex`. Sets the menu to 13 lines of function 30 first;
// reading stops at the first line number that is not followed by a whole
// number. No layout.
void ParseMenuPrintout(TTextParser& parser, int menuIndex, TUserMenu& menu);
// The text of a comment printout ("f5P20"/"f6P20" answer).
QString ParseCommentPrintout(TTextParser& parser);

// Loads user menu `menuIndex` from the instrument of `device`. False when
// the menu could not be read: the menu is then unchanged. A comment that
// cannot be read keeps its text.
bool LoadMenu(TUserMenu& menu, int menuIndex, const TDeviceContext& device, TCOMMLink& link);

// Menu files, written in Windows-1252 (the code page of their format; read
// in it or UTF-8). Save removes the "L" keys of an earlier, longer menu in
// the same file; the file is replaced atomically. False with `error` set (a
// language text) when the file could not be written or read.
bool SaveMenuFile(const TUserMenu& menu, const QString& fileName, QString* error);
bool LoadMenuFile(TUserMenu& menu, const QString& fileName, QString* error);

} // namespace usermenu
