#pragma once
// The conventions of the program's language for what the user reads:
// decimal separator and Qt's own texts. Files and instrument commands keep
// their own fixed format.
#include <QLocale>

// The locale of a language ID (1031 German, 1033 English, 1036 French …);
// English for an ID the table does not know.
QLocale LanguageLocale(int languageId);
// The locale of the language in use.
QLocale DisplayLocale();
