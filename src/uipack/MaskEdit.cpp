/*
 * A line edit that takes classic masks of the form "body;keep;blank". SetEditMask parses the mask
 * into a list of places, each either a literal or an input place, and sets the Qt input mask built
 * by ToQtInputMask. Text and SetText walk that list position by position against displayText,
 * converting between the stored value and the shown form, with the blank character standing for a
 * space. Both conversions treat each body character as one place, except case markers and "!", and
 * treat an escape pair as one place.
 */
#include "MaskEdit.h"

namespace {

struct TParsedMask {
    QString body;
    bool keepLiterals = true;
    QChar blank = QLatin1Char('_');
};

// "mask;1;_": the last two fields are optional. A ";" escaped with "\" is
// part of the mask.
TParsedMask ParseMask(const QString& mask)
{
    QList<int> semis;
    for (int i = 0; i < mask.size(); ++i) {
        // The escaped character is skipped, so "\;" is not taken as a separator.
        if (mask[i] == QLatin1Char('\\')) {
            ++i;
            continue;
        }
        if (mask[i] == QLatin1Char(';'))
            semis << i;
    }
    TParsedMask p;
    p.body = mask;
    // The last two unescaped semicolons split the mask: "00/00;0;*" gives body "00/00", literals
    // not kept, blank "*". Any earlier semicolons stay in the body.
    if (semis.size() >= 2) {
        const int a = semis.at(semis.size() - 2), b = semis.last();
        const QString keep = mask.mid(a + 1, b - a - 1);
        const QString blank = mask.mid(b + 1);
        p.body = mask.left(a);
        // Any keep field other than "0", the empty one included, keeps the literals.
        p.keepLiterals = keep != QLatin1String("0");
        if (!blank.isEmpty())
            p.blank = blank.at(0);
    } else if (semis.size() == 1) {
        p.body = mask.left(semis.last());
        p.keepLiterals = mask.mid(semis.last() + 1) != QLatin1String("0");
    }
    return p;
}

bool IsCaseChar(QChar c) { return c == QLatin1Char('>') || c == QLatin1Char('<'); }

// Qt's letters for each classic place character.
QChar QtPlace(QChar c)
{
    switch (c.unicode()) {
    // In Qt's mask, "9" requires a digit while "0" only permits one, so the classic required and
    // optional digits swap letters.
    case '0': return QLatin1Char('9');
    case '9': return QLatin1Char('0');
    case '#': return QLatin1Char('#');
    case 'L': return QLatin1Char('A');
    case 'l': return QLatin1Char('a');
    case 'A': return QLatin1Char('N');
    case 'a': return QLatin1Char('n');
    case 'C': return QLatin1Char('X');
    case 'c': return QLatin1Char('x');
    default: return QChar();
    }
}

bool QtSpecial(QChar c)
{
    // These characters carry a meaning in Qt's input mask, so a literal one needs a backslash.
    return QStringLiteral("AaNnXx90DdHhBb#><![]{}\\").contains(c);
}

} // namespace

TMaskEdit::TMaskEdit(QWidget* parent) : QLineEdit(parent) {}

QString TMaskEdit::ToQtInputMask(const QString& classicMask)
{
    const TParsedMask p = ParseMask(classicMask);
    QString out;
    const QString& m = p.body;
    for (int i = 0; i < m.size(); ++i) {
        const QChar c = m[i];
        // The pair "<>" becomes Qt's "!", which turns case conversion off.
        if (c == QLatin1Char('<') && i + 1 < m.size() && m[i + 1] == QLatin1Char('>')) {
            out += QLatin1Char('!');
            ++i;
        } else if (IsCaseChar(c)) {
            out += c;
        } else if (c == QLatin1Char('!')) {
            // Leading blanks are not stored: no meaning for the places here.
        } else if (c == QLatin1Char('\\') && i + 1 < m.size()) {
            ++i;
            if (QtSpecial(m[i]))
                out += QLatin1Char('\\');
            out += m[i];
        } else if (!QtPlace(c).isNull()) {
            out += QtPlace(c);
        } else if (c == QLatin1Char('_')) {
            // "_" becomes a literal space in the display; SetEditMask stores it as a literal space
            // as well.
            out += QLatin1Char(' ');
        } else {
            if (QtSpecial(c))
                out += QLatin1Char('\\');
            out += c;
        }
    }
    // An empty body gives an empty string, which clears Qt's input mask; otherwise the blank
    // character follows the ";".
    if (out.isEmpty())
        return QString();
    return out + QLatin1Char(';') + p.blank;
}

void TMaskEdit::SetEditMask(const QString& mask)
{
    m_mask = mask;
    const TParsedMask p = ParseMask(mask);
    m_keepLiterals = p.keepLiterals;
    m_blank = p.blank;
    m_places.clear();
    const QString& m = p.body;
    for (int i = 0; i < m.size(); ++i) {
        const QChar c = m[i];
        // Case markers and "!" take no place, matching ToQtInputMask, which gives them no display
        // position.
        if (IsCaseChar(c) || c == QLatin1Char('!'))
            continue;
        // An escaped character is a literal place holding that character itself.
        if (c == QLatin1Char('\\') && i + 1 < m.size())
            m_places << TPlace{true, m[++i]};
        else if (!QtPlace(c).isNull())
            m_places << TPlace{false, QChar()};
        else
            m_places << TPlace{true, c == QLatin1Char('_') ? QLatin1Char(' ') : c};
    }
    setInputMask(ToQtInputMask(mask));
}

QString TMaskEdit::Text() const
{
    if (m_places.isEmpty())
        return QLineEdit::text();
    // displayText() holds every place, the blank character where unfilled.
    const QString shown = displayText();
    QString out;
    for (int i = 0; i < m_places.size(); ++i) {
        const TPlace& p = m_places.at(i);
        // With literals not kept, mask "00/00;0;_" and shown "12/3_" give "123 ".
        if (p.literal) {
            if (m_keepLiterals)
                out += p.ch;
            continue;
        }
        // A place beyond the shown text, or one showing the blank, reads as a space.
        const QChar c = i < shown.size() ? shown[i] : m_blank;
        out += c == m_blank ? QLatin1Char(' ') : c;
    }
    return out;
}

void TMaskEdit::SetText(const QString& text)
{
    if (m_places.isEmpty()) {
        QLineEdit::setText(text);
        return;
    }
    // Build the full display form, then let the input mask validate it.
    QString full;
    int j = 0;
    for (const TPlace& p : m_places) {
        if (p.literal) {
            full += p.ch;
            // When literals are kept, the text contains them, so one input character is skipped
            // per literal. Otherwise the text holds only input characters: with literals not kept,
            // "1234" becomes "12/34".
            if (m_keepLiterals && j < text.size())
                ++j;
            continue;
        }
        const QChar c = j < text.size() ? text[j++] : QLatin1Char(' ');
        // Spaces, and places past the end of the text, become the blank character.
        full += c == QLatin1Char(' ') ? m_blank : c;
    }
    // setText hands the full form to the input mask, which accepts or rejects each character.
    QLineEdit::setText(full);
}

bool TMaskEdit::IsEmpty() const
{
    const QString shown = displayText();
    // The edit counts as empty when every input place within the shown text shows the blank;
    // literals are ignored.
    for (int i = 0; i < m_places.size(); ++i)
        if (!m_places.at(i).literal && i < shown.size() && shown[i] != m_blank)
            return false;
    return true;
}
