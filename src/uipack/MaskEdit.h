#pragma once
// An edit with a classic edit mask such as "99:99:99;1;_": mask, then
// whether the text keeps the literals (1) or not (0), then the character
// that marks an unfilled place. Text() keeps the literals (when the mask
// says so) and gives unfilled places as blanks: the empty "99:99:99" reads
// "  :  :  ".
//
// Mask characters: 0 digit, 9 optional digit, # optional digit or sign,
// L letter, l optional letter, A letter or digit, a optional letter or
// digit, C any character, c optional character, > upper case, < lower
// case, <> no case change, \ the next character is a literal, _ a blank.
// Everything else is a literal.
#include <QLineEdit>

class TMaskEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TMaskEdit(QWidget* parent = nullptr);

    QString EditMask() const { return m_mask; }
    void SetEditMask(const QString& mask);

    // The text as the window reads it (see above).
    QString Text() const;
    // Takes a text in the Text() form: literals in place, blanks unfilled.
    void SetText(const QString& text);
    // Through a TMaskEdit pointer the usual names give the same forms, so
    // code written against QLineEdit reads "  :  :  " and not "::".
    QString text() const { return Text(); }
    void setText(const QString& t) { SetText(t); }

    // No place is filled.
    bool IsEmpty() const;

    // The mask converted to QLineEdit's input-mask syntax.
    static QString ToQtInputMask(const QString& classicMask);

private:
    struct TPlace {
        bool literal;
        QChar ch;   // the literal
    };
    QString m_mask;
    QList<TPlace> m_places;
    bool m_keepLiterals = true;
    QChar m_blank = QLatin1Char('_');
};
