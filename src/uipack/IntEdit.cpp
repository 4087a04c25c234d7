/*
 * A line edit that holds an int and shows it divided by 10^Decimals. Parse and Format convert
 * between text and value. The validator calls Parse with the edit's current Decimals on each
 * keystroke, and editingFinished runs normalize, which rewrites an accepted text in Format's form.
 * SetDecimals and SetDecimalPoint parse the text with the old settings before changing them, so
 * the value survives the reformatting.
 */
#include "IntEdit.h"

#include <QValidator>

#include <limits>

namespace {

class TIntEditValidator : public QValidator {
public:
    explicit TIntEditValidator(TIntEdit* edit) : QValidator(edit), m_edit(edit) {}

    State validate(QString& input, int&) const override
    {
        const QString t = input.trimmed();
        if (TIntEdit::Parse(t, m_edit->Decimals()))
            return Acceptable;
        // Partial forms on the way to a number.
        if (t.isEmpty() || t == QLatin1String("-") || t == QLatin1String("+"))
            return Intermediate;
        // A trailing point is allowed while typing when decimals are allowed: with 2 decimals
        // "12." is Intermediate because "12" parses; with 0 decimals it is Invalid.
        if (m_edit->Decimals() > 0 && (t.endsWith(QLatin1Char('.')) || t.endsWith(QLatin1Char(',')))
            && TIntEdit::Parse(t.left(t.size() - 1), m_edit->Decimals()))
            return Intermediate;
        return Invalid;
    }

private:
    TIntEdit* m_edit;
};

// Callers pass 0 to 9, since decimals are bounded to 0..9, so the largest result, 10^9, fits
// easily.
qint64 Pow10(int n)
{
    qint64 p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

} // namespace

TIntEdit::TIntEdit(QWidget* parent) : QLineEdit(parent)
{
    setValidator(new TIntEditValidator(this));
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(this, &QLineEdit::editingFinished, this, &TIntEdit::normalize);
}

void TIntEdit::SetDecimals(int n)
{
    // For example, "2.500" with 3 decimals is 2500; after SetDecimals(1) the edit shows "250.0".
    const std::optional<int> v = Parse(text(), m_decimals);
    m_decimals = qBound(0, n, 9);
    if (v)
        setText(FormatValue(*v));
}

void TIntEdit::SetDecimalPoint(QChar point)
{
    const std::optional<int> v = Parse(text(), m_decimals);
    m_point = point;
    if (v)
        setText(FormatValue(*v));
}

// Text that does not parse reads as 0.
int TIntEdit::Value() const { return Parse(text(), m_decimals).value_or(0); }

void TIntEdit::SetValue(int v) { setText(FormatValue(v)); }

bool TIntEdit::InRange() const
{
    const std::optional<int> v = Parse(text(), m_decimals);
    return v && *v >= m_min && *v <= m_max;
}

QString TIntEdit::Format(qint64 v, int decimals, QChar point)
{
    const bool neg = v < 0;
    // This takes the absolute value without overflow for the smallest qint64: -(v + 1) still fits,
    // and the 1 is added back as unsigned.
    const quint64 a = neg ? quint64(-(v + 1)) + 1 : quint64(v);
    const quint64 p = quint64(Pow10(decimals));
    // Format(2500, 3, ',') gives 2 and 500, so "2,500". Format(-5, 2) gives "0.05" and then
    // "-0.05".
    QString s = QString::number(a / p);
    if (decimals > 0)
        s += point + QString::number(a % p).rightJustified(decimals, QLatin1Char('0'));
    return neg ? QLatin1Char('-') + s : s;
}

std::optional<int> TIntEdit::Parse(const QString& text, int decimals)
{
    const QString t = text.trimmed();
    int i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+'))) {
        neg = t[i] == QLatin1Char('-');
        ++i;
    }
    qint64 whole = 0;
    int wholeDigits = 0;
    // Only ASCII digits count. The whole part is checked against the int maximum after each digit,
    // so the qint64 cannot overflow.
    for (; i < t.size() && t[i].isDigit() && t[i].unicode() < 128; ++i) {
        whole = whole * 10 + (t[i].unicode() - '0');
        if (whole > std::numeric_limits<int>::max())
            return std::nullopt;
        ++wholeDigits;
    }
    qint64 frac = 0;
    int fracDigits = 0;
    // With 0 decimals, any decimal point makes the text invalid.
    if (i < t.size() && (t[i] == QLatin1Char('.') || t[i] == QLatin1Char(','))) {
        if (decimals == 0)
            return std::nullopt;
        ++i;
        for (; i < t.size() && t[i].isDigit() && t[i].unicode() < 128; ++i) {
            // Extra fraction digits are rejected, not rounded: "1.234" with 2 decimals gives
            // nothing.
            if (++fracDigits > decimals)
                return std::nullopt;
            frac = frac * 10 + (t[i].unicode() - '0');
        }
    }
    // Trailing characters, or no digit at all, are rejected: "-" and "." give nothing, while ".5"
    // with 1 decimal gives 5.
    if (i != t.size() || wholeDigits + fracDigits == 0)
        return std::nullopt;
    // For example, "2.5" with 3 decimals gives 2 * 1000 + 5 * 100 = 2500.
    qint64 v = whole * Pow10(decimals) + frac * Pow10(decimals - fracDigits);
    if (neg)
        v = -v;
    // The range is checked after scaling: "3000000.000" with 3 decimals is 3e9, out of range.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(v);
}

void TIntEdit::normalize()
{
    // Only text that parses is rewritten; anything else is left as typed.
    if (const std::optional<int> v = Parse(text(), m_decimals); v)
        setText(FormatValue(*v));
}
