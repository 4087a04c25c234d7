/*
 * Turns a numeric language ID into a QLocale by keeping its low ten bits and looking them up in a
 * fixed table. Any value the table lacks gives English (United States), and DisplayLocale applies
 * the same mapping to the ID in use.
 */
#include "LanguageLocale.h"

#include "Language.h"

QLocale LanguageLocale(int languageId)
{
    // The low ten bits of an ID name the language; the rest, its region.
    struct Entry {
        int primary;
        QLocale::Language language;
    };
    static const Entry table[] = {
        {0x07, QLocale::German},  {0x09, QLocale::English}, {0x0c, QLocale::French},
        {0x10, QLocale::Italian}, {0x0a, QLocale::Spanish}, {0x13, QLocale::Dutch},
        {0x16, QLocale::Portuguese}, {0x15, QLocale::Polish}, {0x05, QLocale::Czech},
        {0x1d, QLocale::Swedish}, {0x06, QLocale::Danish}, {0x14, QLocale::NorwegianBokmal},
        {0x0b, QLocale::Finnish}, {0x0e, QLocale::Hungarian}, {0x19, QLocale::Russian},
        {0x1f, QLocale::Turkish},
    };
    // Example: 1033 & 0x3ff = 9, the English entry; 1031 gives 7, German.
    const int primary = languageId & 0x3ff;
    for (const Entry& e : table)
        if (e.primary == primary)
            return e.language == QLocale::English ? QLocale(QLocale::English, QLocale::UnitedStates)
                                                  : QLocale(e.language);
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

QLocale DisplayLocale() { return LanguageLocale(CurrentLanguageId()); }
