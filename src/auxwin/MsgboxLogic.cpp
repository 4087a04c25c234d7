/*
 * Turns a message-box flag word into a caption, colours and buttons, and a raw message text into
 * paragraphs, all without touching the screen. The flag word is read in fields: kind in bits 0..3,
 * colour in bits 4..6, stay-on-top in bit 7 and one button per bit from 8 up. Texts go through
 * PrepareMsgText before MsgParagraphs, which splits only at the CR LF pairs the first one
 * produces. The input-box histories live in one hash that is created on first use and kept for the
 * run.
 */
#include "MsgboxLogic.h"

#include "Language.h"

#include <QHash>

namespace {

// Indexed by kind 0..7; the null entry for the plain kind makes the caption the title alone.
const char* const kKindWords[8] = {
    nullptr, "Fehler", "Information", "Confirmfation", "Warnung",
    "Netzwerk Error", "Invalid Input", "Invalid action",
};

constexpr int kHistoryLimit = 25;

QHash<int, QStringList>& Histories()
{
    static QHash<int, QStringList> histories;
    return histories;
}

} // namespace

QString MsgCaption(quint32 flags, const QString& appTitle)
{
    const quint32 kind = flags & MsgKindMask;
    // Kinds 8..15 all carry this bit, so the lookup below only ever sees 0..7 and stays inside the
    // table.
    if (kind & MsgTitleOnly)
        return appTitle;
    const char* word = kKindWords[kind];
    if (!word)
        return appTitle;
    // The word in the user's language; the built-in one without a language file.
    const QString key = LangKeyIndexed(QStringLiteral("MsgKind_"), int(kind));
    const QString text = LangTextOr(key, QString::fromLatin1(word));
    return appTitle + QStringLiteral(": ") + text;
}

QColor MsgBackground(quint32 flags)
{
    switch ((flags & MsgColourMask) >> 4) {
    case 1: return QColor(0x00, 0xFF, 0x00);   // lime
    case 2: return QColor(0x00, 0x00, 0xFF);   // blue
    case 3: return QColor(0x00, 0xFF, 0xFF);   // aqua
    case 4: return QColor(0xFF, 0x00, 0x00);   // red
    default: return QColor(0xC0, 0xC0, 0xC0);  // silver
    }
}

QColor MsgTextColour(quint32 flags)
{
    // Judged by perceived brightness: pure blue and pure red have a middle
    // lightness, yet black text on them is hard to read.
    const QColor bg = MsgBackground(flags);
    // Integer luma out of 255: blue gives 29 and red 76, so they get white text; lime gives 149,
    // aqua 178 and silver 192, so they get black.
    const int luma = (299 * bg.red() + 587 * bg.green() + 114 * bg.blue()) / 1000;
    return luma < 128 ? QColor(Qt::white) : QColor(Qt::black);
}

bool MsgStaysOnTop(quint32 flags)
{
    return (flags & MB_STAYONTOP) != 0;
}

TMsgButton MsgButtonOfType(int type)
{
    struct Row { const char* caption; int result; TMsgGlyph glyph; };
    // One row per button type, indexed by the type number.
    static const Row rows[BtnTypeCount] = {
        {"Ok", mrOk, TMsgGlyph::Ok},
        {"Ja", mrYes, TMsgGlyph::Yes},
        {"Geht", mrOk, TMsgGlyph::None},
        {"Widerholen", mrRetry, TMsgGlyph::Retry},
        {"Abbrechen", mrAbort, TMsgGlyph::None},
        {"Nein", mrNo, TMsgGlyph::No},
        {"Ignore", mrIgnore, TMsgGlyph::None},
        {"J", mrOk, TMsgGlyph::None},
        {"Ok1", mrOk, TMsgGlyph::None},
        {"Wi1", mrRetry, TMsgGlyph::None},
        {"Ab1", mrAbort, TMsgGlyph::None},
        {"Ja1", mrYes, TMsgGlyph::None},
        {"Ok2", mrOk, TMsgGlyph::None},
        {"No1", mrNo, TMsgGlyph::None},
        {"Ig1", mrIgnore, TMsgGlyph::None},
        {"***", mrCancel, TMsgGlyph::None},
        {"***", mrCancel, TMsgGlyph::None},
        {"***", mrCancel, TMsgGlyph::None},
        {"***", mrCancel, TMsgGlyph::None},
        {"***", mrCancel, TMsgGlyph::None},
        {"***", mrCancel, TMsgGlyph::None},
        {"***", mrCancel, TMsgGlyph::None},
        {"Abbr1", mrCancel, TMsgGlyph::None},
        {"Abbrechen", mrCancel, TMsgGlyph::Cancel},
    };
    TMsgButton b;
    // A type out of range yields a default button with type 0, no caption and result mrCancel.
    if (type < 0 || type >= BtnTypeCount)
        return b;
    b.type = type;
    b.caption = QString::fromLatin1(rows[type].caption);
    b.result = rows[type].result;
    b.glyph = rows[type].glyph;
    return b;
}

QList<TMsgButton> MsgButtons(quint32 flags)
{
    QList<TMsgButton> list;
    // Buttons come in type order, whatever the order of the caller's flags, and each type appears
    // at most once.
    for (int type = 0; type < BtnTypeCount; ++type)
        if (flags & BtnBit(type))
            list.append(MsgButtonOfType(type));
    return list;
}

int MsgDefaultIndex(int requested, int buttonCount)
{
    if (buttonCount <= 0)
        return -1;
    // For example, requested 5 with 3 buttons gives 0.
    return (requested >= 0 && requested < buttonCount) ? requested : 0;
}

QString PrepareMsgText(const QString& text, const QVariantList& args)
{
    QString s = text;
    if (!args.isEmpty()) {
        bool ok = false;
        const QString formatted = FormatText(text, args, &ok);
        // When formatting fails, the raw text is shown after an error line; the CR here becomes a
        // CR LF below, so that line gets a paragraph of its own.
        s = ok ? formatted : QStringLiteral("Format error\r") + text;
    }
    qsizetype end = s.size();
    while (end > 0 && (s.at(end - 1) == QLatin1Char('\r') || s.at(end - 1) == QLatin1Char('\n')))
        --end;
    s.truncate(end);
    // The order matters: trailing breaks go first, then lone LFs are dropped, then each CR gets an
    // LF. So A, CR, LF, B, CR, LF becomes A, CR, LF, B.
    s.remove(QLatin1Char('\n'));
    s.replace(QLatin1Char('\r'), QStringLiteral("\r\n"));
    return s;
}

QList<TMsgParagraph> MsgParagraphs(const QString& prepared)
{
    QList<TMsgParagraph> list;
    // An empty text still gives one empty paragraph, since split keeps empty parts.
    const QStringList lines = prepared.split(QStringLiteral("\r\n"));
    for (const QString& line : lines) {
        TMsgParagraph p;
        p.text.reserve(line.size());
        for (QChar c : line) {
            switch (c.unicode()) {
            // A code character applies to its whole paragraph wherever it stands in it, and no
            // code character is kept in the text.
            case 3: p.align = Qt::AlignHCenter; break;
            case 12: p.align = Qt::AlignLeft; break;
            case 18: p.align = Qt::AlignRight; break;
            case 15: p.bullet = true; break;
            case 2: case 9: case 14: case 16: break;
            default: p.text.append(c);
            }
        }
        list.append(p);
    }
    return list;
}

int MsgWrapWidth(int naturalWidth, int screenWidth, int charWidth)
{
    // Example: a 1920 px screen with 8 px characters has a limit of 1536; a 2000 px line then
    // wraps at max(1536 - 80, 32) = 1456.
    const int limit = screenWidth * 4 / 5;
    if (naturalWidth <= limit)
        return 0;
    // Never below a few characters, however odd the screen.
    return qMax(limit - 10 * charWidth, 4 * charWidth);
}

QSize MsgClampArea(const QSize& wanted, const QSize& screen)
{
    return QSize(qMin(wanted.width(), screen.width() - 10),
                 qMin(wanted.height(), screen.height() - 80));
}

QStringList MsgHistory(int number)
{
    // An unknown number gives an empty list.
    return Histories().value(number);
}

void AddMsgHistory(int number, const QString& entry)
{
    if (entry.isEmpty())
        return;
    // A repeated entry moves to the front instead of appearing twice; the list keeps the 25 most
    // recent entries.
    QStringList& h = Histories()[number];
    h.removeAll(entry);
    h.prepend(entry);
    while (h.size() > kHistoryLimit)
        h.removeLast();
}

void ClearMsgHistories()
{
    Histories().clear();
}
