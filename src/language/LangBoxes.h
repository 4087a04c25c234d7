#pragma once
// Message boxes whose buttons speak the current language; Qt's own button
// texts would stay English in every language.
#include <QString>

class QWidget;

enum class TYesNoCancel { Yes, No, Cancel };

// Question with Yes and No; No is the default and Escape means No.
bool LangAskYesNo(QWidget* parent, const QString& caption, const QString& text);
// Question with Yes, No and Cancel; Yes is the default, Escape cancels.
TYesNoCancel LangAskYesNoCancel(QWidget* parent, const QString& caption, const QString& text);
// Warning with OK (and Cancel when asked for); true when OK was chosen.
bool LangWarning(QWidget* parent, const QString& caption, const QString& text, bool withCancel = false);
