#pragma once
// An integer edit with a fixed number of decimals: the value is a whole
// number, shown divided by 10^Decimals (2500 with 3 decimals reads "2.500").
// Typed text is accepted in the shown form; "," and "." both count as the
// decimal point, whichever the edit shows.
#include <QLineEdit>
#include <limits>
#include <optional>

class TIntEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TIntEdit(QWidget* parent = nullptr);

    int Decimals() const { return m_decimals; }
    void SetDecimals(int n);   // 0..9; the shown value is reformatted
    int MinValue() const { return m_min; }
    void SetMinValue(int v) { m_min = v; }
    int MaxValue() const { return m_max; }
    void SetMaxValue(int v) { m_max = v; }
    // The decimal point shown ("," in German); the value stays the same.
    QChar DecimalPoint() const { return m_point; }
    void SetDecimalPoint(QChar point);
    int MaxLength() const { return maxLength(); }
    void SetMaxLength(int n) { setMaxLength(n); }

    // The value of the text as it stands; 0 when it is not a number.
    int Value() const;
    void SetValue(int v);
    // True when the text is a number within MinValue..MaxValue.
    bool InRange() const;
    bool IsValid() const { return Parse(text(), m_decimals).has_value(); }

    QString FormatValue(int v) const { return Format(v, m_decimals, m_point); }
    static QString Format(qint64 v, int decimals, QChar point = QLatin1Char('.'));
    // The value of a shown or typed text; nothing for a text that is not a
    // number with at most `decimals` decimals in the int range.
    static std::optional<int> Parse(const QString& text, int decimals);

private:
    void normalize();

    int m_decimals = 0;
    QChar m_point = QLatin1Char('.');
    int m_min = std::numeric_limits<int>::min();
    int m_max = std::numeric_limits<int>::max();
};
