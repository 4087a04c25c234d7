#pragma once
// The part of the message box that needs no screen: what a flag word means,
// which buttons it asks for, and how a message text becomes paragraphs.
#include <QColor>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantList>

// Results, numbered as the callers have always compared them.
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrAbort = 3;
constexpr int mrRetry = 4;
constexpr int mrIgnore = 5;
constexpr int mrYes = 6;
constexpr int mrNo = 7;

// Kind (bits 0..3): the word after the application title in the caption.
constexpr quint32 MsgKindPlain = 0;
constexpr quint32 MsgKindError = 1;
constexpr quint32 MsgKindInfo = 2;
constexpr quint32 MsgKindConfirm = 3;
constexpr quint32 MsgKindWarning = 4;
constexpr quint32 MsgKindNetError = 5;
constexpr quint32 MsgKindInvalidInput = 6;
constexpr quint32 MsgKindInvalidAction = 7;
constexpr quint32 MsgTitleOnly = 1u << 3;   // caption is the application title alone
constexpr quint32 MsgKindMask = 0x0Fu;

// Background colour of the text (bits 4..6); any other value is silver.
constexpr quint32 MsgLime = 1u << 4;
constexpr quint32 MsgBlue = 2u << 4;
constexpr quint32 MsgAqua = 3u << 4;
constexpr quint32 MsgRed = 4u << 4;
constexpr quint32 MsgColourMask = 7u << 4;

constexpr quint32 MB_STAYONTOP = 1u << 7;

// Button types (bits 8..31, one button per set bit, type = bit - 8).
constexpr int BtnOk = 0, BtnYes = 1, BtnGeht = 2, BtnRetry = 3, BtnAbort = 4, BtnNo = 5,
              BtnIgnore = 6, BtnJ = 7, BtnOk1 = 8, BtnWi1 = 9, BtnAb1 = 10, BtnJa1 = 11,
              BtnOk2 = 12, BtnNo1 = 13, BtnIg1 = 14, BtnAbbr1 = 22, BtnCancel = 23;
constexpr int BtnTypeCount = 24;   // 15..21 are the "***" buttons

constexpr quint32 BtnBit(int type) { return (type >= 0 && type < BtnTypeCount) ? (1u << (type + 8)) : 0u; }

// Which standard glyph a button carries.
enum class TMsgGlyph { None, Ok, Yes, Retry, No, Cancel };

struct TMsgButton {
    int type = 0;
    QString caption;
    int result = mrCancel;
    TMsgGlyph glyph = TMsgGlyph::None;
};

// The caption, background colour and buttons of one flag word.
QString MsgCaption(quint32 flags, const QString& appTitle);
QColor MsgBackground(quint32 flags);
// Black or white, whichever reads better on the background of flags.
QColor MsgTextColour(quint32 flags);
bool MsgStaysOnTop(quint32 flags);
TMsgButton MsgButtonOfType(int type);
QList<TMsgButton> MsgButtons(quint32 flags);
// The index of the default button: the requested one when it exists, else the first
// (-1 when there are no buttons at all).
int MsgDefaultIndex(int requested, int buttonCount);

// Formats (when args are given) and cleans the text: trailing CR/LF removed,
// every LF removed, every CR followed by LF.
QString PrepareMsgText(const QString& text, const QVariantList& args);

// One paragraph of the display with the formatting codes taken out.
struct TMsgParagraph {
    QString text;
    Qt::Alignment align = Qt::AlignLeft;
    bool bullet = false;
    bool operator==(const TMsgParagraph& o) const
    {
        return text == o.text && align == o.align && bullet == o.bullet;
    }
};
// Splits a prepared text at CR LF and applies the formatting codes to the
// paragraph they stand in (the last alignment code of a paragraph wins).
QList<TMsgParagraph> MsgParagraphs(const QString& prepared);

// Wrap width for a text whose widest unwrapped line is naturalWidth: 0 (no
// wrapping) up to four fifths of the screen width, beyond that those four
// fifths less ten character widths.
int MsgWrapWidth(int naturalWidth, int screenWidth, int charWidth);
// The text area never exceeds the screen less 10 px across and 80 px down.
QSize MsgClampArea(const QSize& wanted, const QSize& screen);

// Entry histories of the input box, one per history number, for the whole run.
QStringList MsgHistory(int number);
void AddMsgHistory(int number, const QString& entry);
void ClearMsgHistories();
